// The screen sweep of the basic-statistics tool brenvo: started as on a first start (setting.cfg
// written, the configuration folder chosen and seeded from the default package), a device and then a
// drug export loaded through "导入数据"; then every main-window button and menu row shown for each
// kind of data is run as a click, and every report viewer they open gets its buttons and right-click
// entries run too (tests/support/screen_sweep.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "basicstats/program/program_window.h"
#include "basicstats/shell/start_up.h"
#include "basicstats/viewer/viewer_window.h"
#include "core/platform/paths.h"
#include "core/platform/process.h"
#include "core/table/dates.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "tests/support/screen_sweep.h"

namespace veltora::testing {
namespace brenvo_sweep_window_test {

namespace fs = std::filesystem;
namespace bs = veltora::basicstats;
using Step = SweepStep;
using Rule = SweepRule;

constexpr const char* kViewerTitle = "报表查看器";

// The last report date of an export: a warning date inside its span.
std::string lastReportDate(const table::Table& exported) {
  const auto dates = exported.column("报告日期").int64s();
  return table::formatDateTime(table::DateTime{*std::max_element(dates.begin(), dates.end())}, "%Y-%m-%d");
}

// What the entries need beyond the defaults, and what the program's design makes of a rule.
struct Inputs {
  std::string warningDate;       // inside the device export's span
  std::filesystem::path config;  // the configuration folder
};

std::vector<SweepInput> inputTable(const Inputs& inputs) {
  std::vector<SweepInput> rows;
  const auto row = [&rows](std::string entry) -> SweepInput& { return inputRow(rows, std::move(entry)); };
  const auto openFile = [&inputs](const std::string& name) {
    return SweepAnswerer::Given{"open", "", platform::pathToUtf8(inputs.config / platform::pathFromUtf8(name))};
  };
  // The single-day warning on the export's last report date.
  row("菜单 实用工具/预警（单日）").steps = {Step::type("风险预警", 0, inputs.warningDate),
                                             Step::press("风险预警", "确定")};
  // The rule workbooks of the configuration folder.
  row("菜单 实用工具/数据规整（自定义）").answers = {openFile("0（范例）数据规整.xlsx")};
  row("菜单 实用工具/批量筛选（自定义）").answers = {openFile("0（范例）批量筛选.xls")};
  // The viewer shows every row at once, as its design has it: the item view of a whole export takes
  // seconds to fill.
  const std::string viewer = kViewerTitle;
  row("查看器 " + viewer + "/视图").exempt = {
      {Rule::Progress, "the item view fills every row on the window's thread without a progress display, as designed"}};
  return rows;
}

class BrenvoSweep {
 public:
  BrenvoSweep(ui::Interp& interp, Sweep& sweep, bs::BrenvoProgram& program, bs::BrenvoState& state)
      : interp_(interp), sweep_(sweep), program_(program), state_(state) {}

  // The entries the main window shows: its buttons, then its menu bar.
  std::vector<SweepEntry> shownEntries() {
    std::vector<SweepEntry> entries = sweep_.buttonEntries(program_.window->frame0.path(), "按钮 ", ".");
    for (SweepEntry& entry : sweep_.menuBarEntries(".", "菜单 ")) entries.push_back(std::move(entry));
    return entries;
  }

  void sweepShown() {
    for (const SweepEntry& entry : shownEntries()) {
      if (!sweep_.ran(entry.name)) sweep_.run(entry);
    }
  }

  // The viewers an entry of the main window opened: the buttons and right-click entries of each kind
  // of viewer not met before run as entries of their own, while the viewer is open. (The viewers those
  // open in turn are of the kinds met here.)
  void sweepViewers(const SweepRecord& record) {
    if (record.depth > 1) return;
    for (const std::shared_ptr<bs::ReportViewer>& viewer : program_.viewers.openViewers()) {
      const std::string window = viewer->win.path();
      if (std::find(record.opened.begin(), record.opened.end(), window) == record.opened.end()) continue;
      if (!viewer->win.exists()) continue;
      const std::string title = interp_.call({"wm", "title", window}).str();
      std::string kind = title + "|" + std::to_string(viewer->methon);
      for (const std::string& label : viewer->buttonLabels()) kind += "|" + label;
      if (viewer->menu.valid()) kind += "|右键";
      if (!kinds_.insert(kind).second) continue;
      const std::string prefix = "查看器 " + title + "/";
      for (const ui::Widget& button : viewer->buttons) {
        if (!button.exists()) continue;
        const std::string path = button.path();
        const std::string label = button.text("-text");
        const std::string name = prefix + label;
        const SweepInput* given = sweep_.input(name);
        SweepInput input = given ? *given : SweepInput{};
        input.entry = name;
        addSearch(*viewer, label, input);
        sweep_.setInputs({input});
        sweep_.run({name, window, [this, path] { return sweep_.clickButton(path); }, false});
      }
      if (!viewer->menu.valid() || !viewer->tree.valid()) continue;
      const ui::Menu menu = viewer->menu;
      for (int index = 0; index < menu.entryCount(); ++index) {
        const std::string label = menu.entryLabel(index);
        if (label.empty()) continue;
        sweep_.run({"右键 " + title + "/" + label, window,
                    [this, viewer, menu, index] { return rightClick(*viewer, menu, index); }, false});
      }
    }
  }

  // After an entry: the main window takes its table and kind of data back when a command changed
  // them.
  void restore() {
    if (!base_ || !state_.data) return;
    const table::Table& now = *state_.data;
    bool same = now.names() == base_->names() && state_.ini.mode == baseIni_.mode;
    for (std::size_t c = 0; same && c < now.columnCount(); ++c) same = now.column(c).sharesBufferWith(base_->column(c));
    if (same) return;
    state_.ini = baseIni_;
    program_.window->takeTable(*base_);
  }
  void keepTable() {
    base_ = state_.data;
    baseIni_ = state_.ini;
  }

 private:
  // The search buttons read the column chosen in the viewer's search row, and the text typed there:
  // a column of the viewer's own table and a value of its first row, a number for the comparisons.
  static void addSearch(const bs::ReportViewer& viewer, const std::string& button, SweepInput& input) {
    static const std::set<std::string> texts = {"含", "无"}, numbers = {"大", "小", "等"},
                                       columns = {"升", "降", "重", "统"};
    const table::Table& shown = viewer.shown;
    const auto isNumber = [&shown](std::size_t c) {
      const table::ColumnType type = shown.column(c).type();
      return type == table::ColumnType::Int64 || type == table::ColumnType::Float64;
    };
    std::optional<std::size_t> chosen;
    for (std::size_t c = 0; c < shown.columnCount() && shown.rowCount() > 0 && !chosen; ++c) {
      if (shown.column(c).isMissing(0)) continue;
      if (numbers.count(button) ? isNumber(c) : shown.column(c).type() == table::ColumnType::Text) chosen = c;
    }
    const std::string title = kViewerTitle;
    if (button == "前") input.before = {Step::type(title, 0, "10")};
    if (!texts.count(button) && !numbers.count(button) && !columns.count(button)) return;
    if (!chosen) {
      input.skip = "the viewer's table has no column such a search reads";
      return;
    }
    input.before = {Step::choose(title, 0, shown.name(*chosen))};
    if (!columns.count(button)) input.before.push_back(Step::type(title, 0, shown.text(0, *chosen)));
  }

  // A right click on the viewer's first row, as a user makes it: the row is clicked, the menu posted
  // over it, and the entry picked.
  std::string rightClick(const bs::ReportViewer& viewer, const ui::Menu& menu, int index) {
    const std::vector<std::string> rows = viewer.tree.items();
    if (rows.empty()) return "the viewer shows no row to right-click";
    interp_.call({"update", "idletasks"});
    const std::vector<std::string> box = viewer.tree.call({"bbox", rows.front()}).strings();
    if (box.size() < 4) return "the viewer's first row is not shown";
    const int x = std::stoi(box[0]) + 5, y = std::stoi(box[1]) + std::stoi(box[3]) / 2;
    const std::string tree = viewer.tree.path();
    const int rootX = static_cast<int>(interp_.call({"winfo", "rootx", tree}).toInt()) + x;
    const int rootY = static_cast<int>(interp_.call({"winfo", "rooty", tree}).toInt()) + y;
    for (const char* sequence : {"<ButtonPress-1>", "<ButtonRelease-1>", "<ButtonPress-3>"}) {
      interp_.call({"event", "generate", tree, sequence, "-x", x, "-y", y, "-rootx", rootX, "-rooty", rootY});
    }
    interp_.processPendingEvents();
    if (!interp_.call({"winfo", "ismapped", menu.path()}).toBool()) return "the right click posted no menu";
    interp_.call({"tk::MenuUnpost", menu.path()});
    return sweep_.invokeMenuEntry(menu.path(), index);
  }

  ui::Interp& interp_;
  Sweep& sweep_;
  bs::BrenvoProgram& program_;
  bs::BrenvoState& state_;
  std::set<std::string> kinds_;
  std::optional<table::Table> base_;
  bs::Ini baseIni_;
};

TEST(ScreenSweep, Brenvo) {
  SweepSession session("brenvo", VELTORA_SWEEP_DIR, 21);
  Sweep& sweep = session.sweep;
  const SweepExports& exports = session.exports;
  const fs::path program = session.scratch / "bin";
  fs::create_directories(program);

  // As main() starts the tool; the first start asks for the configuration folder and seeds it.
  bs::BrenvoState state;
  state.console = &session.console;
  bs::initialiseState(state, program);
  state.def_path = fs::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip";
  bs::BrenvoTools tools;
  const std::unique_ptr<bs::BrenvoProgram> tool = bs::buildBrenvo(session.interp, state, tools);
  bs::settleConfiguration(state, session.scratch / "home");
  sweep.setInputs(inputTable({lastReportDate(exports.device), state.peizhidir}));
  tool->window->applyIcon();
  sweep.settle();

  BrenvoSweep brenvo(session.interp, sweep, *tool, state);
  sweep.setRestore([&brenvo] { brenvo.restore(); });
  sweep.setAfterEntry([&brenvo](const SweepRecord& record) { brenvo.sweepViewers(record); });
  sweep.checkWindow("主窗口", ".");

  for (const auto& [name, file] : {std::pair{"器械", exports.deviceFile}, std::pair{"药品", exports.drugFile}}) {
    session.answerer->setFiles({file});
    const std::string entry = file == exports.deviceFile ? "按钮 导入数据" : "按钮 导入数据（药品导出）";
    sweep.run({entry, ".", [&sweep, &tool] { return sweep.clickButton(tool->window->B_open_files1.path()); }, true});
    ASSERT_TRUE(state.data) << "the " << name << " export was not imported";
    brenvo.keepTable();
    if (file == exports.deviceFile) sweep.maximiseMainWindow();
    brenvo.sweepShown();
  }

  std::cout << sweep.finish() << std::endl;
  EXPECT_TRUE(sweep.failures().empty()) << sweep.summary();
}

// A province's export (100,000 reports): its import reads and cleans it on a worker for seconds,
// the window showing its progress and the input a user makes meanwhile not run afterwards; 地市统计
// and the drill-down of its "-未规整的-" row (nearly every report) open their viewers at once, with
// the rows they show filled.
TEST(ScreenSweep, BrenvoDrillDownOfALargeExport) {
  SweepSession session("brenvo-large", VELTORA_SWEEP_DIR, 23);
  Sweep& sweep = session.sweep;
  // Its three entries always run.
  sweep.setSample(1);
  sweep.setFilter("");
  const fs::path program = session.scratch / "bin";
  fs::create_directories(program);
  const fs::path large = session.scratch / "data" / platform::pathFromUtf8("器械不良事件报告（全省）.xlsx");
  const table::Table exported = sweepExport(ExportKind::Device, 100000, 23);
  writeExport(large, exported, ExportFormat::Xlsx);

  bs::BrenvoState state;
  state.console = &session.console;
  bs::initialiseState(state, program);
  state.def_path = fs::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip";
  bs::BrenvoTools tools;
  const std::unique_ptr<bs::BrenvoProgram> tool = bs::buildBrenvo(session.interp, state, tools);
  bs::settleConfiguration(state, session.scratch / "home");
  sweep.setInputs(inputTable({lastReportDate(exported), state.peizhidir}));
  sweep.settle();
  session.answerer->setFiles({large});
  sweep.run({"按钮 导入数据", ".", [&sweep, &tool] { return sweep.clickButton(tool->window->B_open_files1.path()); }, true});
  ASSERT_TRUE(state.data) << "the export was not imported";
  bool counted = false;
  for (SweepEntry& entry : sweep.buttonEntries(tool->window->frame0.path(), "按钮 ", ".")) {
    if (entry.name != "按钮 地市统计") continue;
    entry.keep = true;
    sweep.run(entry);
    counted = true;
  }
  ASSERT_TRUE(counted) << "no button 地市统计";
  const std::vector<std::shared_ptr<bs::ReportViewer>> viewers = tool->viewers.openViewers();
  ASSERT_FALSE(viewers.empty()) << "地市统计 opened no viewer";
  const bs::ReportViewer& byCity = *viewers.back();
  std::string unsettled;
  for (const std::string& item : byCity.tree.items()) {
    const std::vector<std::string> values = byCity.tree.values(item);
    if (!values.empty() && values.front() == "-未规整的-") unsettled = item;
  }
  ASSERT_FALSE(unsettled.empty()) << "地市统计 shows no row -未规整的-";
  const std::string tree = byCity.tree.path();
  const SweepRecord& record = sweep.run({"双击 地市统计/-未规整的-", byCity.win.path(), [&] () -> std::string {
    session.interp.call({tree, "see", unsettled});
    session.interp.call({"update", "idletasks"});
    const std::vector<std::string> box = session.interp.call({tree, "bbox", unsettled}).strings();
    if (box.size() < 4) return "the row -未规整的- is not shown";
    const int x = std::stoi(box[0]) + 5, y = std::stoi(box[1]) + std::stoi(box[3]) / 2;
    for (const char* sequence : {"<ButtonPress-1>", "<ButtonRelease-1>", "<ButtonPress-1>", "<ButtonRelease-1>"})
      session.interp.call({"event", "generate", tree, sequence, "-x", x, "-y", y, "-when", "tail"});
    return {};
  }, false});
  EXPECT_FALSE(record.opened.empty()) << "the drill-down opened no viewer";
  std::cout << sweep.finish() << std::endl;
  EXPECT_TRUE(sweep.failures().empty()) << sweep.summary();
}

}  // namespace brenvo_sweep_window_test
}  // namespace veltora::testing
