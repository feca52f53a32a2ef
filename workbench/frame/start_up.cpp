/*
 * Prepares the workbench before there is a main window: it settles the two folders, then fills a
 * WorkbenchState step by step. runStartUp drives the sequence, and each step uses what earlier
 * ones stored: the version goes into the title and the welcome table, the resource-library folder
 * into opening the library, the library into loading the standard tables. ORI_csdir_and_peizhidir
 * writes setting.xml when it is absent and then reads it back, so a first start and a later one
 * obtain the work folder the same way. An exception that leaves runStartUp discards the partly
 * filled state.
 */
#include "workbench/frame/start_up.h"

#include <system_error>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/xml.h"
#include "core/ui/dialogs.h"
#include "workbench/frame/about.h"

namespace fs = std::filesystem;

namespace veltora::workbench {

using table::Column;
using table::Table;

// ----------------------------------------------------------------------------------------- folders

namespace {

// Builds a new text in one pass, so the "&" of an inserted entity is not escaped again: "R&D<1"
// becomes "R&amp;D&lt;1". Quotes stay as they are, which is enough for element text but not for an
// attribute value.
std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The folder as the platform writes it: separators made uniform, "." and ".." parts folded, no
// trailing separator.
fs::path normalisedFolder(const std::string& text) {
  fs::path path = platform::pathFromUtf8(text).lexically_normal();
  // lexically_normal keeps a trailing separator, so "/a/./b/../c/" arrives here as "/a/c/" and
  // leaves as "/a/c". Stopping at one character keeps the root "/" from becoming an empty path.
  std::string shown = path.native();
  while (shown.size() > 1 && shown.back() == fs::path::preferred_separator) shown.pop_back();
  return fs::path(shown);
}

}  // namespace

std::pair<fs::path, fs::path> ORI_csdir_and_peizhidir(const fs::path& programFolder, ui::Dialogs& dialogs,
                                                      std::ostream& console) {
  const fs::path settingFile = programFolder / "setting.xml";
  std::error_code error;
  // symlink_status looks at the link itself, so a setting.xml that is a dangling link counts as
  // present and no folder is asked for.
  if (!fs::exists(fs::symlink_status(settingFile, error))) {
    dialogs.info("提示", "未找到配置文件，请选择工作目录。");
    const std::string chosen = dialogs.chooseFolder("请选择工作目录", "");
    // Thrown before anything is written, so the next start asks again.
    if (chosen.empty()) throw Error("未选择工作目录，程序退出。");
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><python_command>python"
                             "</python_command><work_dir>" + xmlEscape(chosen) +
                             "</work_dir><check_interval>60000</check_interval></settings>";
    platform::writeFileAtomically(settingFile, text);
  }
  const platform::XmlDocument document = platform::XmlDocument::load(settingFile);
  const platform::XmlElement workDir = document.root().child("work_dir");
  const std::string shown = platform::pathToUtf8(settingFile);
  if (!workDir) throw Error("读取配置文件 '" + shown + "' 失败：缺少 work_dir");
  const std::string text = workDir.text();
  if (text.empty()) throw Error("读取配置文件 '" + shown + "' 失败：work_dir 为空");
  const fs::path csdir = normalisedFolder(text);
  const fs::path peizhidir = csdir / platform::pathFromUtf8("资源库");
  // Creating the folder also creates missing parents, the work folder included; a failure throws.
  if (!fs::exists(fs::symlink_status(peizhidir, error))) {
    fs::create_directories(peizhidir);
    console << "已创建资源库目录: " << platform::pathToUtf8(peizhidir) << "\n";
  }
  return {csdir, peizhidir};
}

// --------------------------------------------------------------------------------- standard tables

Table makeWelcomeTable(const std::string& version_now) {
  // The row count matches the four texts given to each column below; a new row needs an entry in
  // both.
  Table out(4);
  out.append("条目", Column::texts({"名称", "版本", "用途说明", "注意事项"}));
  out.append("信息", Column::texts({"Sorvik数据统计分析工具", version_now, "供数据统计使用。",
                                    "1、在标签点击右键可以修改标签名称。2、点击程序右上角关闭按钮会关闭所有窗口，"
                                    "若只需要关闭单个标签请双击标签页。"}));
  return out;
}

// ---------------------------------------------------------------------------------------- start-up

std::unique_ptr<WorkbenchState> runStartUp(const StartUpEnvironment& environment) {
  // Every optional facility group is part of the build, so probing them has nothing to report.
  auto state = std::make_unique<WorkbenchState>();
  state->console = environment.console;
  state->workbookReader = environment.workbookReader;
  state->sheetReader = environment.sheetReader;
  // Dereferenced without a check, as dialogs is below: the caller must set both, although they
  // default to nullptr.
  std::ostream& console = *environment.console;

  state->version_now = LumoInf().at("版本号");
  auto [csdir, peizhidir] = ORI_csdir_and_peizhidir(environment.programFolder, *environment.dialogs, console);
  state->csdir = csdir;
  state->peizhidir = peizhidir;
  console << "工作目录设置为: " << platform::pathToUtf8(csdir) << "\n";
  console << "资源库目录设置为: " << platform::pathToUtf8(peizhidir) << "\n";
  state->my_font_ch = environment.chooseFont ? environment.chooseFont() : std::string("Noto Sans CJK SC");
  state->mytitle = "Sorvik数据分析工具 KVD_" + state->version_now;
  state->default_data = makeWelcomeTable(state->version_now);

  // The library's key settings: a tarnix.cfg that cannot be read ends the start (the library is
  // never opened with defaults in its place); one that cannot be written the first time leaves the
  // defaults, with a console line.
  LibrarySettings settings;
  std::error_code missing;
  // Noted before the load, so that the handler below judges by what was there before the attempt.
  const bool libraryFileThere =
      fs::exists(fs::symlink_status(librarySettingsPath(environment.programFolder), missing));
  try {
    settings = loadLibrarySettings(environment.programFolder);
  } catch (const std::exception& failure) {
    if (libraryFileThere) throw;
    // The assignment did not happen, so settings still holds its defaults when the library is
    // opened.
    console << platform::describeFailure(failure) << "\n";
  }
  state->memory_db =
      openResourceLibrary(state->peizhidir, settings, state->workbookReader, console, &state->libraryFailure);
  state->missingStandardTables = loadStandardTables(state->biaozhun, state->library(), console);
  return state;
}

}  // namespace veltora::workbench
