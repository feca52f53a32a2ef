#include "core/ui/interp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "tests/support/temp_folder.h"

namespace veltora::ui {
namespace interp_file_commands_test {

namespace fs = std::filesystem;

struct Way {
  const char* what;
  std::vector<std::string> words;  // "$F": the file that must not appear, "$S": an existing file
};

std::vector<Obj> wordsOf(const Way& way, const fs::path& target, const fs::path& existing) {
  std::vector<Obj> words;
  for (std::string word : way.words) {
    for (const auto& [mark, path] : {std::pair{"$F", target.string()}, std::pair{"$S", existing.string()}}) {
      for (std::size_t at = word.find(mark); at != std::string::npos; at = word.find(mark)) word.replace(at, 2, path);
    }
    words.emplace_back(word);
  }
  return words;
}

// Every way a Tcl call or script could write, copy, rename, delete or make a file, run a program or
// reach the network is refused, and leaves the disk as it was.
TEST(InterpFileCommands, EveryWayOfWritingThroughTclIsRefused) {
  const std::vector<Way> ways = {
      {"open for writing", {"open", "$F", "w"}},
      {"open for appending", {"open", "$F", "a"}},
      {"open for update", {"open", "$S", "r+"}},
      {"open with write flags", {"open", "$F", "WRONLY CREAT"}},
      {"open with read-write flags", {"open", "$S", "RDWR"}},
      {"open read-only with creation", {"open", "$F", "RDONLY CREAT"}},
      {"open with permissions", {"open", "$F", "w", "0600"}},
      {"open of a pipe", {"open", "|touch $F"}},
      {"open through eval", {"eval", "close [open {$F} w]"}},
      {"open through uplevel", {"uplevel", "#0", "close [open {$F} w]"}},
      {"open in a proc body", {"apply", "{{} {close [open {$F} w]}}"}},
      {"open under another name", {"eval", "rename open myopen; close [myopen {$F} w]"}},
      {"open in a new interpreter", {"eval", "[interp create] eval {close [open {$F} w]}"}},
      {"file copy", {"file", "copy", "$S", "$F"}},
      {"file copy by its command", {"::tcl::file::copy", "$S", "$F"}},
      {"file rename", {"file", "rename", "$S", "$F"}},
      {"file delete", {"file", "delete", "$S"}},
      {"file mkdir", {"file", "mkdir", "$F"}},
      {"file link", {"file", "link", "$F", "$S"}},
      {"file tempfile", {"file", "tempfile", "name", "$F"}},
      {"exec", {"exec", "touch", "$F"}},
      {"exec through eval", {"eval", "exec touch {$F}"}},
      {"socket", {"socket", "-server", "list", "0"}},
  };
  testing::TempFolder folder;
  const fs::path existing = folder / "existing.txt";
  const fs::path target = folder / "made";
  Interp interp(false);
  for (const Way& way : ways) {
    platform::writeFileAtomically(existing, "kept");
    std::string error;
    EXPECT_FALSE(interp.tryCall(wordsOf(way, target, existing), &error)) << way.what;
    EXPECT_FALSE(fs::exists(target)) << way.what;
    EXPECT_TRUE(fs::exists(existing) && platform::readFile(existing) == "kept") << way.what;
    std::error_code ignored;
    fs::remove_all(target, ignored);
  }
}

// What the programs and Tk's own scripts need of these commands still works: reading a file, the
// questions `file` answers, and `interp` for anything but a new interpreter.
TEST(InterpFileCommands, ReadingAndAskingStillWork) {
  testing::TempFolder folder;
  const fs::path existing = folder / "读取.txt";
  platform::writeFileAtomically(existing, "第一行\n");
  Interp interp(false);
  for (const char* access : {"", "r", "rb", "RDONLY", "RDONLY BINARY"}) {
    std::vector<Obj> open = {"open", existing.string()};
    if (*access) open.emplace_back(access);
    const std::string channel = interp.call(open).str();
    interp.call({"fconfigure", channel, "-encoding", "utf-8"});
    EXPECT_EQ(interp.call({"gets", channel}).str(), "第一行") << access;
    interp.call({"close", channel});
  }
  EXPECT_TRUE(interp.call({"file", "exists", existing.string()}).toBool());
  EXPECT_EQ(interp.call({"file", "size", existing.string()}).toInt(), 10);
  EXPECT_EQ(interp.call({"file", "tail", existing.string()}).str(), "读取.txt");
  EXPECT_EQ(interp.call({"interp", "exists", "nothing"}).str(), "0");
}

}  // namespace interp_file_commands_test
}  // namespace veltora::ui
