#include "workbench/frame/start_up.h"

#include <system_error>

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/xml.h"
#include "core/ui/dialogs.h"
#include "workbench/frame/about.h"

namespace fs = std::filesystem;

namespace veltora::workbench {

using table::Column;
using table::Table;

LibraryAccess WorkbenchState::library() const {
  LibraryAccess access;
  access.memory_db = memory_db;
  access.peizhidir = peizhidir;
  access.reader = workbookReader;
  access.console = console;
  return access;
}

const Table* WorkbenchState::standardTable(const std::string& key) const {
  auto it = biaozhun.find(key);
  if (it == biaozhun.end()) return nullptr;
  return std::get_if<Table>(&it->second);
}

// ----------------------------------------------------------------------------------------- folders

namespace {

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
  std::string shown = path.native();
  while (shown.size() > 1 && shown.back() == fs::path::preferred_separator) shown.pop_back();
  return fs::path(shown);
}

}  // namespace

std::pair<fs::path, fs::path> ORI_csdir_and_peizhidir(const fs::path& programFolder, ui::Dialogs& dialogs,
                                                      std::ostream& console) {
  const fs::path settingFile = programFolder / "setting.xml";
  std::error_code error;
  if (!fs::exists(fs::symlink_status(settingFile, error))) {
    dialogs.info("提示", "未找到配置文件，请选择工作目录。");
    const std::string chosen = dialogs.chooseFolder("请选择工作目录", "");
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
  if (!fs::exists(fs::symlink_status(peizhidir, error))) {
    fs::create_directories(peizhidir);
    console << "已创建资源库目录: " << platform::pathToUtf8(peizhidir) << "\n";
  }
  return {csdir, peizhidir};
}

// --------------------------------------------------------------------------------- standard tables

Table makeWelcomeTable(const std::string& version_now) {
  Table out(4);
  out.append("条目", Column::texts({"名称", "版本", "用途说明", "注意事项"}));
  out.append("信息", Column::texts({"Sorvik数据统计分析工具", version_now, "供数据统计使用。",
                                    "1、在标签点击右键可以修改标签名称。2、点击程序右上角关闭按钮会关闭所有窗口，"
                                    "若只需要关闭单个标签请双击标签页。"}));
  return out;
}

const std::vector<std::pair<std::string, std::string>>& standardTableSources() {
  static const std::vector<std::pair<std::string, std::string>> sources = {
      {"药品清洗", "lumo_药品规整-基础清洗"},
      {"药品清洗品种评价", "lumo_药品规整-基础清洗（品种评价）"},
      {"药品清洗-扩行后", "lumo_药品规整-基础清洗-扩行后"},
      {"药品PT清洗", "lumo_药品规整-PT标准化"},
      {"药品不良反应名称规整-AI", "lumo_药品规整-不良反应名称规整-AI"},
      {"药品关键词", "lumo_药品规整-SOC-关键词"},
      {"药品重点关注库", "lumo_药品规整-重点关注"},
      {"药品信息库", "lumo_药品规整-药品信息库"},
      {"药品分类库", "lumo_药品规整-药品分类-关键词"},
      {"器械清洗", "lumo_器械规整-基础清洗"},
      {"器械关键词", "lumo_器械规整-SOC-关键词"},
      {"器械关键词（仅故障表现）", ""},
      {"器械品种库", "lumo_器械规整-品种信息库-测试"},
      {"meddra", ""},
  };
  return sources;
}

void loadStandardTables(WorkbenchState& state) {
  std::ostream& console = *state.console;
  const std::string warning =
      "未载入资源库中的标准库,部分功能可能无法使用。可能资源库未正确配置，如需标准库，请联系开发者索取。\n";
  state.biaozhun["meddra"] = 0;
  if (!state.memory_db) {
    console << warning;
    return;
  }
  const LibraryAccess access = state.library();
  bool failed = false;
  for (const auto& [key, source] : standardTableSources()) {
    if (key == "meddra") continue;
    if (key == "器械关键词（仅故障表现）") {
      const Table* keywords = state.standardTable("器械关键词");
      if (!keywords) {
        failed = true;
        continue;
      }
      Table copy = *keywords;
      copy.assign("查找位置", Column::texts(std::vector<std::string>(copy.rowCount(), "器械故障表现")));
      state.biaozhun[key] = std::move(copy);
      continue;
    }
    std::optional<Table> table = SQL_gettable(access, source);
    if (!table) {
      // The product library has always stood apart: its absence warns no one.
      if (key != "器械品种库") failed = true;
      continue;
    }
    table->resetRowLabels();
    state.biaozhun[key] = std::move(*table);
  }
  console << (failed ? warning : "已载入标准库。\n\n\n");
}

void openResourceLibrary(WorkbenchState& state, const LibrarySettings& settings) {
  std::ostream& console = *state.console;
  try {
    state.memory_db = SQL_decrypt_db_and_print_tables(settings.password, state.peizhidir, console, settings.salt);
  } catch (const std::exception&) {
    state.memory_db.reset();
    console << "未发现内置资源库文件。\n";
    return;
  }
  const std::optional<Table> version = SQL_gettable(state.library(), "version");
  const table::Table* found = version ? &*version : nullptr;
  std::optional<std::string> text;
  if (found && found->has("version")) {
    for (std::size_t row = 0; row < found->rowCount(); ++row) {
      if (table::sameValue(found->rowLabel(row), table::Cell::integer(0))) {
        text = found->column("version").text(row);
        break;
      }
    }
  }
  if (text) console << "资源库版本： " << *text << "\n";
  else console << "未发现内置资源库文件。\n";
}

// ---------------------------------------------------------------------------------------- start-up

std::unique_ptr<WorkbenchState> runStartUp(const StartUpEnvironment& environment) {
  // Every optional facility group is part of the build, so probing them has nothing to report.
  auto state = std::make_unique<WorkbenchState>();
  state->console = environment.console;
  state->workbookReader = environment.workbookReader;
  state->sheetReader = environment.sheetReader;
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

  LibrarySettings settings;
  try {
    settings = loadLibrarySettings(environment.programFolder);
  } catch (const std::exception& failure) {
    console << failure.what() << "\n";
  }
  openResourceLibrary(*state, settings);
  loadStandardTables(*state);
  return state;
}

}  // namespace veltora::workbench
