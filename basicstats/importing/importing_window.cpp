#include "basicstats/importing/importing_window.h"

#include "basicstats/importing/batch_filter.h"
#include "basicstats/importing/masking.h"
#include "basicstats/importing/normalisation.h"
#include "basicstats/importing/workbook_reading.h"
#include "basicstats/shell/menu_model.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/busy.h"
#include "core/ui/dialogs.h"

namespace veltora::basicstats {

namespace {

ui::FileDialogOptions workbookChoice() {
  ui::FileDialogOptions options;
  options.fileTypes = {{"Excel Files", {"*.xls", "*.xlsx"}}, {"XLS", {"*.xls"}}, {"XLSX", {"*.xlsx"}}};
  return options;
}

std::vector<std::filesystem::path> chooseWorkbooks() {
  std::vector<std::filesystem::path> files;
  for (const std::string& file : ui::dialogs().openFiles(workbookChoice())) files.push_back(platform::pathFromUtf8(file));
  return files;
}

KeywordListContext keywordContext(const BrenvoState& state) {
  KeywordListContext context;
  context.peizhidir = state.peizhidir;
  context.notify = [](const std::string& title, const std::string& message) { ui::dialogs().info(title, message); };
  return context;
}

void TOOLS_fileopen(BrenvoState& state, const BrenvoTools& tools) {
  const std::vector<std::filesystem::path> files = chooseWorkbooks();
  if (files.empty()) return;
  table::Table raw;
  try {
    raw = withoutUnnamedColumns(Useful_tools_openfiles(files, std::size_t{0}));
  } catch (const std::exception& failure) {
    reportFailure(state, "原始导入", platform::describeFailure(failure));
    return;
  }
  state.ini.mode = "其他";
  if (tools.hasViewer()) tools.viewer(raw, 0, raw, state.importedMode());
}

NormaliseMode normaliseModeOfRow(int row) {
  switch (row) {
    case 11: return NormaliseMode::Units;
    case 12: return NormaliseMode::Products;
    case 13: return NormaliseMode::Category;
    default: return NormaliseMode::Custom;
  }
}

}  // namespace

void TOOLS_allfileopen(MainWindow& window, BrenvoState& state, const ImportServices& services) {
  const std::vector<std::filesystem::path> files = chooseWorkbooks();
  if (files.empty()) return;
  // The import runs on the window's thread; what the user clicks meanwhile is dropped.
  const ui::BusyHold busy(window.root.interp());
  ImportResult result;
  try {
    result = importWorkbooks(files, services.pipeline, state.log);
  } catch (const std::exception& failure) {
    reportFailure(state, "导入数据", platform::describeFailure(failure));
    return;
  }
  state.ini.mode = result.mode;
  state.ini.originalMode = result.originalMode;
  if (result.recognised()) {
    state.ini.cleaned = result.table;
    state.ini.byRegistration = result.byRegistration;
  }
  const std::size_t rows = result.table.rowCount();
  window.takeTable(std::move(result.table));
  state.writeLog("\n数据读取成功，行数：" + std::to_string(rows));
  // The normalisation's lines can be many: the result line is brought into sight.
  window.scrollLogToEnd();
  window.setQuickButtons(result.recognised() && services.quickButtons ? services.quickButtons() : QuickButtons{});
  state.writeLog("\n");
}

void installImportingTools(BrenvoTools& tools, MainWindow& window, BrenvoState& state, const ImportServices& services) {
  tools.importer = [&window, &state, &services] { TOOLS_allfileopen(window, state, services); };

  tools.addMenuTool(kRawImportTool, [&state, &tools](int, const MenuTarget&) { TOOLS_fileopen(state, tools); });

  tools.addMenuTool(kNormaliseTool, [&state, &tools](int row, const MenuTarget& target) {
    const NormaliseMode mode = normaliseModeOfRow(row);
    NormaliseContext context;
    context.peizhidir = state.peizhidir;
    context.log = state.log;
    context.keywords = keywordContext(state);
    context.chooseRules = [] {
      ui::FileDialogOptions options;
      options.fileTypes = {{"XLSX", {".xlsx"}}};
      return ui::dialogs().openFile(options);
    };
    table::Table normalised;
    try {
      normalised = TOOL_guizheng(target.tables.shown, mode, context);
    } catch (const std::exception& failure) {
      reportFailure(state, std::string(menuRow(row).label), platform::describeFailure(failure));
      return;
    }
    // Every mode but the product fields changes the window's own table.
    if (mode != NormaliseMode::Products && target.commit) target.commit(normalised);
    if (tools.hasViewer()) tools.viewer(normalised, 0, normalised, target.dataMode);
  });

  tools.addMenuTool(kBatchFilterTool, [&state, &tools](int, const MenuTarget& target) {
    ui::FileDialogOptions options;
    options.fileTypes = {{"XLS", {".xls"}}};
    const std::string chosen = ui::dialogs().openFile(options);
    if (chosen.empty()) return;
    table::Table filtered;
    try {
      // The run stays on the window's thread; the main window's progress bar shows how far it is.
      filtered = TOOLS_xuanze(target.tables.shown, platform::pathFromUtf8(chosen), state.progress);
    } catch (const std::exception& failure) {
      reportFailure(state, "批量筛选", platform::describeFailure(failure));
      return;
    }
    if (tools.hasViewer()) tools.viewer(filtered, 0, filtered, target.dataMode);
  });

  tools.addMenuTool(kMaskingTool, [&state, &window](int, const MenuTarget& target) {
    MaskingContext context;
    context.peizhidir = state.peizhidir;
    context.log = state.log;
    context.scrollLog = [&window] { window.scrollLogToEnd(); };
    context.progress = state.progress;
    std::optional<table::Table> masked;
    try {
      masked = TOOLS_data_masking(target.tables.shown, context);
    } catch (const std::exception& failure) {
      reportFailure(state, "脱敏保存", platform::describeFailure(failure));
      return;
    }
    if (masked && target.commit) target.commit(*masked);
  });
}

}  // namespace veltora::basicstats
