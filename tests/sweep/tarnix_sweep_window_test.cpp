// The screen sweep of the workbench tarnix: started as the launcher leaves it (work folder seeded
// from the default package, setting.xml naming it), a device and a drug export loaded through
// "文件/载入文件" and prepared by the pipeline of their kind ("以…定制模式打开（执行规整）", which
// replays the preset cleaning trail and brings the report toolbar); then every menu row, tool-row
// and toolbar button shown on those tables is run as a click and checked (tests/support/screen_sweep.h).
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/style.h"
#include "tests/support/screen_sweep.h"
#include "workbench/frame/menu_bar_window.h"
#include "workbench/frame/start_up.h"
#include "workbench/frame/toolbars.h"
#include "workbench/frame/workspace_window.h"
#include "workbench/library/resource_db.h"

namespace veltora::testing {
namespace tarnix_sweep_window_test {

namespace fs = std::filesystem;
namespace wb = veltora::workbench;
using Step = SweepStep;

// Files the entries read besides the exports: a cleaning trail and keyword rules of the program's
// own resource library, saved as the workbooks a user keeps them in.
struct InputFiles {
  fs::path trail, rules;
};

// What the entries need beyond the defaults, and what the program's design makes of a rule.
std::vector<SweepInput> inputTable(const InputFiles& files, const std::string& mainTitle) {
  std::vector<SweepInput> rows;
  const auto row = [&rows](std::string entry) -> SweepInput& { return inputRow(rows, std::move(entry)); };
  const auto openFile = [](const fs::path& file) {
    return SweepAnswerer::Given{"openmany", "", std::vector<std::string>{platform::pathToUtf8(file)}};
  };
  row("菜单 文件/退出").skip = "ends the program";
  row("菜单 预制清洗/自定义标准清洗(字典任务)").answers = {openFile(files.trail)};
  row("菜单 预制清洗/自定义标准清洗（赋关键词）").answers = {openFile(files.rules)};
  row("菜单 预制清洗/自定义标准清洗（加关键词）").answers = {openFile(files.rules)};
  // A chart drawn and exported: the export's success box belongs to the plotting window, and so does
  // its file dialog, which the design gives the plotting window while the export dialog asks.
  SweepInput& chart = row("工具行/图形绘制");
  chart.steps = {Step::press("数据绘图工具", "绘图"), Step::press("数据绘图工具", "导出图像"),
                 Step::press("导出设置", "确定导出")};
  chart.owners = {{"导出PNG图像", "数据绘图工具"}};
  // The count buttons count by the column chosen in the search row.
  for (const auto& [bar, codes, terms] : {std::tuple{"器械工具栏", "-产品名称", "器械故障表现"},
                                          std::tuple{"药品工具栏", "通用名称", "不良反应名称（规整）"}}) {
    row(std::string(bar) + "/PT计数").before = {Step::choose(mainTitle, 0, terms)};
    row(std::string(bar) + "/编码唯一值计数").before = {Step::choose(mainTitle, 0, codes)};
  }
  // The dictionary text of the whole table is one line of megabytes in the word-wrapping text
  // viewer: named so that the sample always runs it.
  row("菜单 文件/文件转字典");
  return rows;
}

// One table tab the entries run on, and which of them run there.
struct Context {
  std::string name;
  std::string frame;
  std::function<bool(const std::string& entry)> takes;
};

class TarnixSweep {
 public:
  TarnixSweep(ui::Interp& interp, Sweep& sweep, wb::Workspace& workspace, const wb::WorkbenchTools& tools)
      : interp_(interp), sweep_(sweep), workspace_(workspace), tools_(tools) {}

  std::string selected() const { return workspace_.notebook_main().selected(); }
  void select(const std::string& frame) {
    if (selected() != frame) workspace_.notebook_main().select(ui::Widget(interp_, frame));
    interp_.processPendingEvents();
  }

  // Every entry the selected tab shows: its menu bar, tool row, report toolbar and count buttons.
  std::vector<SweepEntry> shownEntries() {
    std::vector<SweepEntry> entries = sweep_.menuBarEntries(".", "菜单 ");
    const std::shared_ptr<wb::TableTab> tab = workspace_.tab(selected());
    if (!tab) return entries;
    const std::vector<std::string> columns = tab->ori_owercount_lumoread.names();
    const auto buttonsOf = [this](const ui::Widget& frame) {
      std::vector<std::string> out;
      for (const ui::Widget& child : frame.children()) {
        const std::string kind = child.widgetClass();
        if (kind == "TButton" || kind == "Button") out.push_back(child.path());
      }
      return out;
    };
    // The buttons the registry says the tab has, matched in order to the buttons its frames hold.
    const auto add = [&](const std::vector<wb::ToolbarButton>& model, const ui::Widget& frame, bool searchRow) {
      std::vector<std::string> widgets = buttonsOf(frame);
      std::size_t next = 0;
      for (const wb::ToolbarButton& button : model) {
        if (button.inSearchRow != searchRow) continue;
        std::string found;
        for (; next < widgets.size(); ++next) {
          if (interp_.call({widgets[next], "cget", "-text"}).str() == button.label) {
            found = widgets[next++];
            break;
          }
        }
        entries.push_back({button.id, ".",
                           [this, found, label = button.label]() -> std::string {
                             if (found.empty()) return "the registry's button \"" + label + "\" is not in its row";
                             return sweep_.clickButton(found);
                           },
                           false});
      }
    };
    add(wb::toolRowButtons(columns, tools_.registry()), tab->toolRow, false);
    const std::vector<wb::ToolbarButton> report = wb::reportToolbarButtons(columns, tools_.registry());
    add(report, tab->toolbar, false);
    add(report, tab->pagerRow, true);
    return entries;
  }

  // Runs the entries of each context that have not run yet, in the contexts' order.
  void sweepContexts(const std::vector<Context>& contexts) {
    for (const Context& context : contexts) {
      current_ = context.frame;
      select(context.frame);
      for (const SweepEntry& entry : shownEntries()) {
        if (sweep_.ran(entry.name) || !context.takes(entry.name)) continue;
        select(context.frame);
        sweep_.run(entry);
      }
    }
  }

  // After an entry: the tabs it opened close, and the context's tab is selected again.
  void restore() {
    for (const std::string& frame : workspace_.notebook_main().tabs()) {
      if (!kept_.count(frame)) closeTab(frame);
    }
    if (!current_.empty()) select(current_);
  }

  void keep(const std::string& frame) { kept_.insert(frame); }

 private:
  // Closes a tab as its label's close click does.
  void closeTab(const std::string& frame) {
    const std::vector<std::string> frames = workspace_.notebook_main().tabs();
    const int index = static_cast<int>(std::find(frames.begin(), frames.end(), frame) - frames.begin());
    interp_.call({"update", "idletasks"});
    const int width = workspace_.notebook_main().width();
    for (int x = 1; x < width; x += 2) {
      if (workspace_.notebook_main().indexAt(x, 10) == index) {
        workspace_.safe_tab_close(x, 10);
        interp_.processPendingEvents();
        return;
      }
    }
    // A label beyond the notebook's width: the tab is closed without its label.
    workspace_.notebook_main().forget(frame);
    interp_.call({"destroy", frame});
  }

  ui::Interp& interp_;
  Sweep& sweep_;
  wb::Workspace& workspace_;
  const wb::WorkbenchTools& tools_;
  std::set<std::string> kept_;
  std::string current_;
};

bool inCascade(const std::string& entry, const std::string& cascade) {
  return entry.rfind("菜单 " + cascade + "/", 0) == 0;
}

TEST(ScreenSweep, Tarnix) {
  SweepSession session("tarnix", VELTORA_SWEEP_DIR, 11);
  ui::Interp& interp = session.interp;
  Sweep& sweep = session.sweep;
  SweepAnswerer& answerer = *session.answerer;
  const SweepExports& exports = session.exports;

  // The launcher's first run: the work folder seeded from the default package, setting.xml naming it.
  const fs::path program = session.scratch / "bin";
  const fs::path work = session.scratch / "work";
  fs::create_directories(program);
  platform::extractArchive(fs::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip", work);
  platform::writeFileAtomically(program / "setting.xml",
                                "<settings><work_dir>" + platform::pathToUtf8(work) + "</work_dir></settings>");

  // As main() starts the workbench.
  ui::Toplevel(ui::mainWindow(interp)).withdraw();
  wb::StartUpEnvironment environment;
  environment.programFolder = program;
  environment.dialogs = &ui::dialogs();
  environment.console = &session.console;
  environment.chooseFont = [] { return ui::ORI_get_font(); };
  environment.workbookReader = wb::firstSheetReader();
  environment.sheetReader = wb::programSheetReader();
  std::unique_ptr<wb::WorkbenchState> state = wb::runStartUp(environment);
  wb::Workspace workspace(interp, *state);
  workspace.setRunsEventLoop(false);
  auto tools = std::make_shared<wb::WorkbenchTools>();
  wb::registerWorkbenchTools(*tools);
  wb::installWorkbenchTools(workspace, *state, tools);
  const fs::path inputs = session.scratch / "inputs";
  fs::create_directories(inputs);
  const InputFiles inputFiles{inputs / platform::pathFromUtf8("器械清洗轨迹.xlsx"),
                              inputs / platform::pathFromUtf8("器械关键词规则.xlsx")};
  writeExport(inputFiles.trail, *state->standardTable("器械清洗"), ExportFormat::Xlsx);
  writeExport(inputFiles.rules, *state->standardTable("器械关键词"), ExportFormat::Xlsx);
  sweep.setInputs(inputTable(inputFiles, state->mytitle));
  workspace.PROGRAM_display_df_in_treeview(state->default_data, wb::kPlainMode, state->default_data);
  sweep.settle();

  TarnixSweep tarnix(interp, sweep, workspace, *tools);
  const std::string welcome = tarnix.selected();
  tarnix.keep(welcome);
  sweep.setRestore([&tarnix] { tarnix.restore(); });
  sweep.checkWindow("主窗口", ".");
  sweep.maximiseMainWindow();

  // Each export loaded as a user loads it and prepared as the menus lead a user: the pipeline of its
  // kind, which replays the preset cleaning trail and brings the report toolbar.
  struct Kind {
    std::string name;
    fs::path file;
    std::string cleaning;
    std::string raw, prepared;
  };
  std::vector<Kind> kinds = {{"器械", exports.deviceFile, "以器械定制模式打开（执行规整）", {}, {}},
                             {"药品", exports.drugFile, "以药品定制模式打开（执行规整）", {}, {}}};
  for (Kind& kind : kinds) {
    answerer.setFiles({kind.file});
    tarnix.select(welcome);
    const bool first = &kind == &kinds.front();
    sweep.run({first ? "菜单 文件/载入文件" : "菜单 文件/载入文件（" + kind.name + "导出）", ".",
               sweep.menuBarClick(".", "文件", "载入文件"), true});
    kind.raw = tarnix.selected();
    ASSERT_NE(kind.raw, welcome) << "loading the " << kind.name << " export opened no tab";
    tarnix.keep(kind.raw);
    sweep.run({"菜单 预制清洗/" + kind.cleaning, ".", sweep.menuBarClick(".", "预制清洗", kind.cleaning), true});
    kind.prepared = tarnix.selected();
    ASSERT_NE(kind.prepared, kind.raw) << "the " << kind.name << " cleaning opened no tab";
    tarnix.keep(kind.prepared);
  }

  // The entries: the cleaning presets on the raw exports, everything else on the prepared tables,
  // then what only the raw tables and the welcome table show.
  const auto cleaning = [](const std::string& entry) { return inCascade(entry, "预制清洗"); };
  const auto any = [](const std::string&) { return true; };
  const auto withFiles = [&](const Kind& kind, std::function<bool(const std::string&)> takes) {
    return [&answerer, &kind, &kinds, takes](const std::string& entry) {
      std::vector<fs::path> files{kind.file};
      for (const Kind& other : kinds)
        if (&other != &kind) files.push_back(other.file);
      answerer.setFiles(files);
      return takes(entry);
    };
  };
  tarnix.sweepContexts({{"器械原表", kinds[0].raw, withFiles(kinds[0], cleaning)},
                        {"器械", kinds[0].prepared, withFiles(kinds[0], any)},
                        {"药品原表", kinds[1].raw, withFiles(kinds[1], cleaning)},
                        {"药品", kinds[1].prepared, withFiles(kinds[1], any)},
                        {"器械原表", kinds[0].raw, withFiles(kinds[0], any)},
                        {"药品原表", kinds[1].raw, withFiles(kinds[1], any)},
                        {"欢迎", welcome, withFiles(kinds[0], any)}});

  std::cout << sweep.finish() << std::endl;
  EXPECT_TRUE(sweep.failures().empty()) << sweep.summary();
}

}  // namespace tarnix_sweep_window_test
}  // namespace veltora::testing
