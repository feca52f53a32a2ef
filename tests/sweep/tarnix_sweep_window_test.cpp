// The screen sweep of the workbench tarnix: started as the launcher leaves it (work folder seeded
// from the default package, setting.xml naming it), a device and a drug export loaded through
// "文件/载入文件" and prepared by the pipeline of their kind ("以…定制模式打开（执行规整）", which
// replays the preset cleaning trail and brings the report toolbar); then every menu row, tool-row
// and toolbar button shown on those tables is run as a click and checked (tests/support/screen_sweep.h).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>

#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/style.h"
#include "tests/support/screen_sweep.h"
#include "workbench/database/table_writer.h"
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
using Rule = SweepRule;

// The model tools run a second time with the service answering in mode Malformed: their entries are
// the menu's, named with this after them.
constexpr std::string_view kUnreadableAnswer = "（模型回答无法解析）";
// And a third time with the service answering only after a minute, named with this after them. The
// sample runs two of them: a request with the waiting line and a run with its own stop.
constexpr std::string_view kSlowAnswer = "（模型慢答）";
const std::set<std::string> kSlowInSample = {"菜单 智能辅助/大模型API设置", "菜单 智能辅助/大模型辅助规整（逐行模式）"};

// Files the entries read besides the exports: a cleaning trail and keyword rules of the program's
// own resource library, saved as the workbooks a user keeps them in, and the device export saved as
// a database.
struct InputFiles {
  fs::path trail, rules, database;
};

// The model-assisted tools run through to their results with the sweep's model service answering:
// each is given what its run needs (columns, a request, a database) and its run started; batches are
// large and pauses none, so that a run of the whole export takes a few requests.
void modelToolRows(std::vector<SweepInput>& rows, const InputFiles& files, const std::string& serviceUrl) {
  const auto row = [&rows](const std::string& label) -> SweepInput& { return inputRow(rows, "菜单 智能辅助/" + label); };
  const std::string manager = "API管理器 v1.1";
  row("大模型API设置").steps = {Step::selectRows(manager, 0, 1), Step::press(manager, "测试模型")};
  // The manager's other buttons with the form filled in as a user fills it: a model added, the
  // first one's deletion declined, and the first one changed to what it was, so that the tools
  // after it still find it.
  const auto form = [&](const std::string& name, const std::string& model) {
    return std::vector<SweepStep>{Step::type(manager, 0, name), Step::type(manager, 1, serviceUrl),
                                  Step::type(manager, 2, model), Step::type(manager, 3, "sk-sweep")};
  };
  inputRow(rows, "工具窗口 " + manager + "/新增模型").before = form("本地模型", "local");
  SweepInput& removal = inputRow(rows, "工具窗口 " + manager + "/删除模型");
  removal.before = {Step::selectRows(manager, 0, 1)};
  removal.answers = {{"yesno", "", false}};
  SweepInput& change = inputRow(rows, "工具窗口 " + manager + "/修改模型");
  change.before = form("DeepSeek", "deepseek-chat");
  change.before.insert(change.before.begin(), Step::selectRows(manager, 0, 1));
  for (const auto& [label, title] : {std::pair{"大模型辅助规整（逐行模式）", "通用AI数据处理工具 V1.1-逐行模式"},
                                     std::pair{"大模型辅助分析（整表模式）", "通用AI数据处理工具 V1.1-整表模式"}}) {
    SweepInput& batch = row(label);
    batch.steps = {Step::pick(title, 0, "DeepSeek"), Step::selectRows(title, 0, 2),
                   Step::write(title, 0, "请把每行的内容规整为标准术语")};
    if (std::string(label).find("逐行") != std::string::npos) {
      batch.steps.insert(batch.steps.end(), {Step::type(title, 0, "1000"), Step::type(title, 1, "0")});
      batch.exempt = {{Rule::Stacking,
                       "the merged table opens as a tab, and a new tab raises the main window above the others"}};
    }
    batch.steps.push_back(Step::press(title, "处理数据"));
  }
  for (const auto& [label, title, ask, run] :
       {std::tuple{"大模型辅助数据统计", "智能数据分析", "分析数据需求", "执行分析"},
        std::tuple{"大模型辅助数据可视化", "智能数据可视化", "分析可视化需求", "执行方案"}}) {
    row(label).steps = {Step::write(title, 0, "按第一列统计报告数"), Step::press(title, ask), Step::press(title, run),
                        Step::press("确认执行代码", "执行")};
  }
  // Each tool once more with a service whose answer cannot be read: up to its first request, then
  // the tool's own failure report, as a box in Chinese over its window (the row mode's is the
  // warning of its batches without results).
  const auto faulty = [&rows](const std::string& label, std::vector<SweepStep> steps) {
    SweepInput& one = inputRow(rows, "菜单 智能辅助/" + label + std::string(kUnreadableAnswer));
    one.steps = std::move(steps);
    if (label.find("逐行") == std::string::npos) one.refuses = "the model service's answer is cut off in the middle of its JSON";
    return std::ref(one);
  };
  faulty("大模型API设置", {Step::selectRows("API管理器 v1.1", 0, 1), Step::press("API管理器 v1.1", "测试模型")});
  faulty("大模型辅助分析（整表模式）",
         {Step::pick("通用AI数据处理工具 V1.1-整表模式", 0, "DeepSeek"), Step::selectRows("通用AI数据处理工具 V1.1-整表模式", 0, 2),
          Step::press("通用AI数据处理工具 V1.1-整表模式", "处理数据")});
  faulty("大模型辅助规整（逐行模式）",
         {Step::pick("通用AI数据处理工具 V1.1-逐行模式", 0, "DeepSeek"), Step::selectRows("通用AI数据处理工具 V1.1-逐行模式", 0, 2),
          Step::type("通用AI数据处理工具 V1.1-逐行模式", 0, "5000"), Step::type("通用AI数据处理工具 V1.1-逐行模式", 1, "0"),
          Step::press("通用AI数据处理工具 V1.1-逐行模式", "处理数据")})
      .get()
      .exempt = {{Rule::Stacking, "the table, its results left empty, opens as a tab, which raises the main window"}};
  faulty("大模型辅助数据统计", {Step::write("智能数据分析", 0, "按第一列统计报告数"), Step::press("智能数据分析", "分析数据需求")});
  faulty("大模型辅助数据可视化",
         {Step::write("智能数据可视化", 0, "按第一列统计报告数"), Step::press("智能数据可视化", "分析可视化需求")});
  faulty("大模型辅助数据库操作", {Step::press("SQL智能查询", "打开"), Step::write("SQL智能查询", 0, "按第一列统计报告数"),
                                 Step::press("SQL智能查询", "生成 SQL 查询")})
      .get()
      .answers = {{"open", "", platform::pathToUtf8(files.database)}};
  faulty("大模型辅助自动化规整和统计可视化（器械）",
         {Step::type("医疗器械不良事件报告智能规整系统 V1.70", 0, "1000"), Step::type("医疗器械不良事件报告智能规整系统 V1.70", 1, "0"),
          Step::press("医疗器械不良事件报告智能规整系统 V1.70", "开始处理")});

  SweepInput& sql = row("大模型辅助数据库操作");
  sql.answers = {{"open", "", platform::pathToUtf8(files.database)}};
  sql.steps = {Step::press("SQL智能查询", "打开"), Step::write("SQL智能查询", 0, "按第一列统计报告数"),
               Step::press("SQL智能查询", "生成 SQL 查询"), Step::press("SQL智能查询", "执行 SQL 查询")};
  // The normaliser on the prepared device export: the proposed terms confirmed, the columns it
  // offers sent, then the panel of its result.
  const std::string normaliser = "医疗器械不良事件报告智能规整系统 V1.70";
  row("大模型辅助自动化规整和统计可视化（器械）").steps = {
      Step::type(normaliser, 0, "1000"), Step::type(normaliser, 1, "0"), Step::press(normaliser, "开始处理"),
      Step::press("术语集确认", "确认所有术语"), Step::press("选择发送给API的列", "确认")};
}

// The model tools with a service that answers only after a minute: up to the request, whose window
// the sweep checks while it waits and after its stop (SweepStep::awaitModel): the manager's test
// call and the code and SQL assistants' requests with the waiting line beside their stop, the row
// mode's batches and the normaliser's term request with the line beside the run's bar.
void slowAnswerRows(std::vector<SweepInput>& rows, const InputFiles& files) {
  const auto slow = [&rows](const std::string& label, std::vector<SweepStep> steps) -> SweepInput& {
    SweepInput& one = inputRow(rows, "菜单 智能辅助/" + label + std::string(kSlowAnswer));
    one.steps = std::move(steps);
    return one;
  };
  const std::string manager = "API管理器 v1.1";
  slow("大模型API设置", {Step::selectRows(manager, 0, 1), Step::awaitModel(manager, "测试模型", "停止")});
  const std::string form = "通用AI数据处理工具 V1.1-整表模式", rowMode = "通用AI数据处理工具 V1.1-逐行模式";
  slow("大模型辅助分析（整表模式）", {Step::pick(form, 0, "DeepSeek"), Step::selectRows(form, 0, 2),
                                     Step::write(form, 0, "请概括这些报告"), Step::awaitModel(form, "处理数据", "停止")});
  slow("大模型辅助规整（逐行模式）",
       {Step::pick(rowMode, 0, "DeepSeek"), Step::selectRows(rowMode, 0, 2), Step::write(rowMode, 0, "请把每行的内容规整为标准术语"),
        Step::type(rowMode, 0, "1000"), Step::type(rowMode, 1, "0"), Step::awaitModel(rowMode, "处理数据", "停止处理")})
      .exempt = {{Rule::Stacking, "the stopped run's table opens as a tab, which raises the main window"}};
  for (const auto& [label, title, ask] : {std::tuple{"大模型辅助数据统计", "智能数据分析", "分析数据需求"},
                                          std::tuple{"大模型辅助数据可视化", "智能数据可视化", "分析可视化需求"}}) {
    slow(label, {Step::write(title, 0, "按第一列统计报告数"), Step::awaitModel(title, ask, "停止运行")});
  }
  slow("大模型辅助数据库操作", {Step::press("SQL智能查询", "打开"), Step::write("SQL智能查询", 0, "按第一列统计报告数"),
                               Step::awaitModel("SQL智能查询", "生成 SQL 查询", "停止运行")})
      .answers = {{"open", "", platform::pathToUtf8(files.database)}};
  const std::string normaliser = "医疗器械不良事件报告智能规整系统 V1.70";
  slow("大模型辅助自动化规整和统计可视化（器械）", {Step::type(normaliser, 0, "1000"), Step::type(normaliser, 1, "0"),
                                                  Step::awaitModel(normaliser, "开始处理", "停止处理")});
}

// What the entries need beyond the defaults, and what the program's design makes of a rule.
std::vector<SweepInput> inputTable(const InputFiles& files, const std::string& mainTitle, const std::string& serviceUrl) {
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
  modelToolRows(rows, files, serviceUrl);
  slowAnswerRows(rows, files);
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

  // Makes `frame` the tab the entries start from and come back to.
  void enter(const std::string& frame) {
    current_ = frame;
    select(frame);
  }

  // Runs the entries of each context that have not run yet, in the contexts' order.
  void sweepContexts(const std::vector<Context>& contexts) {
    for (const Context& context : contexts) {
      current_ = context.frame;
      select(context.frame);
      // The main window as the tab shows it (its toolbars and rows), at its own size and maximised.
      if (laidOut_.insert(context.frame).second) sweep_.checkWindow("主窗口 " + context.name, ".");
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
  std::set<std::string> laidOut_;  // the tabs whose main window was checked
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
  session.pointModelsAt(work);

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
                              inputs / platform::pathFromUtf8("器械关键词规则.xlsx"),
                              inputs / platform::pathFromUtf8("器械报告.db")};
  writeExport(inputFiles.trail, *state->standardTable("器械清洗"), ExportFormat::Xlsx);
  writeExport(inputFiles.rules, *state->standardTable("器械关键词"), ExportFormat::Xlsx);
  {
    // A database holds each column name once; the export repeats some.
    std::vector<std::string> names;
    for (const std::string& name : exports.device.names())
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    wb::database::saveTableAsDatabase(inputFiles.database, exports.device.select(names), "table1", session.console);
  }
  sweep.setInputs(inputTable(inputFiles, state->mytitle, session.models.url()));
  workspace.PROGRAM_display_df_in_treeview(state->default_data, wb::kPlainMode, state->default_data);
  sweep.settle();

  TarnixSweep tarnix(interp, sweep, workspace, *tools);
  const std::string welcome = tarnix.selected();
  tarnix.keep(welcome);
  sweep.setRestore([&tarnix] { tarnix.restore(); });
  // The model tools' windows, their runs done: every other button they offer on the results.
  sweep.setAfterEntry([&sweep](const SweepRecord& record) {
    if (record.depth == 1 && inCascade(record.name, "智能辅助") && !record.name.ends_with(kUnreadableAnswer) &&
        !record.name.ends_with(kSlowAnswer))
      sweep.runOpenedWindows(record);
  });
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

  // The model tools once more, on the device export, with answers that cannot be read (in the whole
  // sweep).
  tarnix.enter(kinds[0].prepared);
  session.models.setMode(ChatMode::Malformed);
  for (const SweepEntry& entry : sweep.sampled() ? std::vector<SweepEntry>{} : sweep.menuBarEntries(".", "菜单 ")) {
    if (!inCascade(entry.name, "智能辅助") || !sweep.input(entry.name + std::string(kUnreadableAnswer))) continue;
    sweep.run({entry.name + std::string(kUnreadableAnswer), entry.acting, entry.click, false});
  }
  session.models.setMode(ChatMode::Normal);

  // And with a service that answers only after a minute: every window whose request waits is live,
  // and its stop ends the request at once (two of them in the sample).
  session.models.setMode(ChatMode::Slow, 60'000);
  for (const SweepEntry& entry : sweep.menuBarEntries(".", "菜单 ")) {
    const std::string name = entry.name + std::string(kSlowAnswer);
    if (!inCascade(entry.name, "智能辅助") || !sweep.input(name)) continue;
    if (sweep.sampled() && !kSlowInSample.count(entry.name)) continue;
    sweep.run({name, entry.acting, entry.click, false});
  }
  session.models.setMode(ChatMode::Normal);

  std::cout << sweep.finish() << std::endl;
  EXPECT_TRUE(sweep.failures().empty()) << sweep.summary();
}

}  // namespace tarnix_sweep_window_test
}  // namespace veltora::testing
