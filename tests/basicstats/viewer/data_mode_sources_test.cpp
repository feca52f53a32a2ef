// A window's commands act as the kind of data the window was opened with (MenuTarget::dataMode,
// ContextRequest::dataMode, ReportViewer::dataMode), never as the kind of the latest import. This
// guards the way in: only the import writes `模式`, and only the places that open a window on the
// imported table itself read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace veltora::basicstats {
namespace data_mode_sources_test {

namespace fs = std::filesystem;

// The files of basicstats/ (relative paths) that contain `needle`.
std::set<std::string> filesContaining(const std::string& needle) {
  const fs::path root = fs::path(VELTORA_SOURCE_DIR) / "basicstats";
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().find(needle) != std::string::npos)
      found.insert(fs::relative(entry.path(), root).generic_string());
  }
  return found;
}

TEST(DataModeSourcesTest, OnlyTheImportAndTheMainWindowsOpeningsReadTheCurrentKind) {
  // `ini.mode`: the record itself, its one reader, and the imports that set it.
  EXPECT_EQ(filesContaining("ini.mode"),
            (std::set<std::string>{"shell/state.h", "importing/importing_window.cpp"}));
  // `importedMode()`: the main window's bar, its "数据查看" and quick statistics, the imports' own
  // viewers, and a viewer opened without a kind of its own.
  EXPECT_EQ(filesContaining("importedMode()"),
            (std::set<std::string>{"shell/state.h", "shell/main_window.cpp", "importing/importing_window.cpp",
                                   "statistics/statistics_window.cpp", "viewer/viewer_window.cpp"}));
}

}  // namespace data_mode_sources_test
}  // namespace veltora::basicstats
