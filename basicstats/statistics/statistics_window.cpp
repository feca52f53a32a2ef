/*
 * Connects the statistics to the program's windows by registering three menu tools, the quick
 * buttons and the hooks that build the product table. The menu tools work on the table shown in
 * the window that ran the command, while the quick buttons start from the imported table in
 * `state`. The product button computes nothing itself: it opens `state.ini.byRegistration`, which
 * the `tableChanged` hook refreshes.
 */
#include "basicstats/statistics/statistics_window.h"

#include "basicstats/cleaning/grading.h"
#include "basicstats/importing/normalisation.h"
#include "basicstats/shell/menu_model.h"
#include "basicstats/statistics/briefing.h"
#include "basicstats/statistics/countall.h"
#include "core/io/own_files.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/busy.h"
#include "core/ui/dialogs.h"
#include "core/ui/save_report.h"

namespace veltora::basicstats {

// The first marker in `kindMarkers()` order wins, so a table holding the marker columns of two
// kinds gets the mode of the earlier entry.
std::string modeOfTable(const table::Table& data) {
  for (const KindMarker& kind : kindMarkers())
    if (data.has(kind.marker)) return kind.mode;
  return "其他";
}

namespace {

// Opens `make`'s table of the imported table in a viewer over `ori`; a failure shows the tool's error
// box.
void showStatistic(const BrenvoState& state, const BrenvoTools& tools, const std::string& label,
                   const std::function<table::Table(const Countall&)>& make) {
  // The statistic is counted from `data`, but the viewer also needs `ori`; if either is absent the
  // button does nothing and shows no message.
  if (!state.data || !state.ori) return;
  table::Table result;
  try {
    result = make(Countall(*state.data, state.importedMode()));
  } catch (const std::exception& failure) {
    reportFailure(state, label, platform::describeFailure(failure));
    return;
  }
  // Runs outside the try, so an exception from the viewer is not reported as a failure of the
  // statistic.
  if (tools.hasViewer()) tools.viewer(result, 1, *state.ori, state.importedMode());
}

}  // namespace

// The registered callbacks keep references to `window`, `state` and `tools`, so these must outlive
// every callback installed here.
void installStatistics(ImportServices& services, MainWindow& window, BrenvoState& state, BrenvoTools& tools) {
  tools.addMenuTool(kBriefingTool, [&state](int row, const MenuTarget& target) {
    // The menu row alone picks the kind: 17 and 18 are fixed, and any other row falls to "化妆品".
    // Moving these menu entries means changing the numbers here. Row 18, for example, gives the
    // label "器械简报" and suggests "器械" as the file name.
    const char* word = row == 17 ? "药品" : row == 18 ? "器械" : "化妆品";
    const std::string label = std::string(word) + "简报";
    const BriefingKind& kind = *briefingKind(word);
    std::vector<io::NamedTable> sheets;
    try {
      const io::OwnFile workbook{state.peizhidir, kUnitsWorkbook};
      const table::Table institutions = io::OwnFiles::sheet(workbook, std::string("监测机构"));
      const table::Table units = io::OwnFiles::sheet(workbook, std::string("报告单位"));
      // Checked after both sheets are read, so an unreadable workbook is reported before a table
      // of the wrong kind.
      if (!target.tables.shown.has(kind.marker)) {
        ui::dialogs().info("错误信息", kind.wrongKind);
        return;
      }
      // The sheets are complete before the save dialog opens, so a failed count never asks the
      // user for a file name.
      sheets = TOOLS_autocount(target.tables.shown, kind, target.dataMode, institutions, units);
    } catch (const std::exception& failure) {
      reportFailure(state, label, platform::describeFailure(failure));
      return;
    }
    ui::FileDialogOptions options;
    options.title = "保存文件";
    options.initialFile = word;
    options.defaultExtension = ".xls";
    options.fileTypes = {{"Excel 97-2003 工作簿", {"*.xls"}}};
    const std::string chosen = ui::dialogs().saveFile(options);
    if (chosen.empty()) return;  // a cancelled dialog ends quietly
    io::WriteReport report;
    try {
      report = io::writeWorkbook(platform::pathFromUtf8(chosen), sheets);
    } catch (const std::exception& failure) {
      reportFailure(state, label, platform::describeFailure(failure));
      return;
    }
    ui::reportSaved(report, "提示", "文件写入成功。", state.console);
  });
  tools.addMenuTool(kPersonTool, [&state, &tools](int, const MenuTarget& target) {
    EvaluatorCounts counts;
    try {
      counts = TOOL_person(target.tables.shown,
                           io::OwnFiles::sheet({state.peizhidir, kRegistrantsWorkbook}, std::string("专家列表")));
    } catch (const std::exception& failure) {
      reportFailure(state, "评价人员", platform::describeFailure(failure));
      return;
    }
    // Without a result the command ends silently, and the window's table is not replaced either.
    if (!counts.result) return;
    // The window that ran the command takes the table with 评表人员.
    if (target.commit) target.commit(counts.data);
    if (tools.hasViewer()) tools.viewer(*counts.result, 0, *counts.result, target.dataMode);
  });

  tools.addMenuTool(kDigestTool, [&window, &state, &tools](int, const MenuTarget& target) {
    std::optional<table::Table> digest;
    // The grading and the digest run on the window's thread; what the user clicks meanwhile is
    // dropped.
    const ui::BusyHold busy(window.root.interp());
    try {
      digest = lumoread_sz(target.tables.shown);
    } catch (const std::exception& failure) {
      reportFailure(state, "规整查看", platform::describeFailure(failure));
      return;
    }
    // An empty digest is not an exception: it gets this fixed message, while a thrown error is
    // shown with its own text above.
    if (!digest) {
      ui::dialogs().info("错误信息", "未选择文件或文件数据读取错误。");
      return;
    }
    if (tools.hasViewer()) tools.viewer(*digest, 1, target.tables.shown, target.dataMode);
  });

  // Takes the mode from the table it is handed, not from `state`, and catches nothing, so an Error
  // from the count reaches the caller.
  services.pipeline.completion = [](const table::Table& data) { return Countall(data, modeOfTable(data)).df_zhenghao(); };
  window.tableChanged = [&state] {
    const std::string mode = state.importedMode();
    if (!state.data || mode == "其他") return;
    try {
      // The assignment happens only once `df_zhenghao` has returned, so a throw leaves the
      // previous table in place.
      state.ini.byRegistration = Countall(*state.data, mode).df_zhenghao();
    } catch (const std::exception& failure) {
      // The kept table stays that of the last table it could be built for.
      reportFailure(state, "产品统计", platform::describeFailure(failure));
    }
  };
  // Each call builds a new list, but the buttons refer to the shared `state`, so a click uses the
  // table held at that moment.
  services.quickButtons = [&state, &tools] {
    QuickButtons buttons;
    buttons.emplace_back("地市统计", [&state, &tools] {
      showStatistic(state, tools, "地市统计", [](const Countall& stats) { return stats.df_org("市级监测机构"); });
    });
    buttons.emplace_back("县区统计", [&state, &tools] {
      showStatistic(state, tools, "县区统计", [](const Countall& stats) { return stats.df_org("监测机构"); });
    });
    buttons.emplace_back("上报单位", [&state, &tools] {
      showStatistic(state, tools, "上报单位", [](const Countall& stats) { return stats.df_user(); });
    });
    buttons.emplace_back("生产企业", [&state, &tools] {
      // No time is passed, so the deadlines count to the program clock at the click.
      showStatistic(state, tools, "生产企业", [](const Countall& stats) { return stats.df_chiyouren(); });
    });
    buttons.emplace_back("产品统计", [&state, &tools] {
      if (!state.ini.byRegistration || !state.ori) return;
      // The dedicated product viewer takes precedence; the general one is only the fallback.
      if (tools.productViewer) {
        tools.productViewer(*state.ini.byRegistration, *state.ori, state.importedMode());
      } else if (tools.hasViewer()) {
        tools.viewer(*state.ini.byRegistration, 1, *state.ori, state.importedMode());
      }
    });
    return buttons;
  };
}

}  // namespace veltora::basicstats
