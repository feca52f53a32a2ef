// The sweep's own checks, on small windows that carry each fault the sweep is there to catch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/chart/chart_canvas.h"
#include "core/platform/http.h"
#include "core/text/unicode.h"
#include "core/ui/input_hold.h"
#include "core/ui/tasks.h"
#include "core/ui/waiting.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/http_pass.h"
#include "tests/support/replay_probe.h"
#include "tests/support/screen_sweep.h"
#include "tests/support/temp_folder.h"

namespace veltora::testing {
namespace screen_sweep_window_test {

namespace fs = std::filesystem;
using Rule = SweepRule;
using Texts = std::vector<std::string>;

// An entry that opens windows carrying a fault, and the rules it is to fail.
struct FaultCase {
  std::string name;
  std::function<void()> opens;
  Texts failed;
};

class SweepRulesTest : public ::testing::Test {
 protected:
  SweepRulesTest() {
    previous = ui::installDialogs(answerer);
    interp.call({"wm", "geometry", ".", "300x700+0+0"});
    interp.call({"update"});
  }
  ~SweepRulesTest() override { ui::installDialogs(previous); }

  // An entry that is a button of the main window running `command`.
  SweepEntry button(const std::string& name, std::function<void()> command) {
    ui::Widget widget = ui::createWidget("ttk::button", ui::mainWindow(interp), {{"-text", name}});
    widget.setCommand(std::move(command));
    widget.pack();
    interp.call({"update"});
    const std::string path = widget.path();
    return {name, ".", [this, path] { return sweep.clickButton(path); }, false};
  }
  // A window of `width` × `height` titled `title`.
  ui::Toplevel window(const std::string& title, int width, int height) {
    ui::Toplevel top = ui::Toplevel::create(ui::mainWindow(interp));
    top.title(title);
    top.geometry(std::to_string(width) + "x" + std::to_string(height) + "+50+50");
    return top;
  }
  // The rules a record failed, by name, in order.
  static Texts rules(const SweepRecord& record) {
    Texts out;
    for (const std::string& failure : record.failures) out.push_back(failure.substr(0, failure.find(':')));
    return out;
  }

  TempFolder folder;
  ui::Interp interp;
  std::shared_ptr<SweepAnswerer> answerer = std::make_shared<SweepAnswerer>(interp, folder / "answers");
  std::shared_ptr<ui::Dialogs> previous;
  Sweep sweep{interp, *answerer, "rules", folder / "rules-sweep.txt"};
};

TEST_F(SweepRulesTest, WhatAUserCannotSeeFailsItsRule) {
  const std::string inside = sweepRuleName(Rule::Inside), lists = sweepRuleName(Rule::Lists);
  // A control cut off its window is out of reach as well.
  const std::string reach = sweepRuleName(Rule::Reach);
  const std::vector<FaultCase> cases = {
      {"a button beyond the window's fixed width",
       [&] {
         ui::Toplevel top = window("窄窗口", 200, 60);
         ui::createWidget("ttk::label", top, {{"-text", "日期："}}).grid({{"-row", 0}, {"-column", 0}});
         ui::createWidget("ttk::entry", top, {{"-width", 30}}).grid({{"-row", 0}, {"-column", 1}});
         ui::createWidget("ttk::button", top, {{"-text", "确定"}}).grid({{"-row", 0}, {"-column", 2}});
       },
       {inside, reach}},
      {"a button the packer had no room for",
       [&] {
         ui::Toplevel top = window("挤掉", 120, 40);
         ui::createWidget("ttk::label", top, {{"-text", "一段很长很长很长的说明文字"}}).pack({{"-side", "top"}});
         ui::createWidget("ttk::label", top, {{"-text", "第二行说明文字"}}).pack({{"-side", "top"}});
         ui::createWidget("ttk::button", top, {{"-text", "确定"}}).pack({{"-side", "top"}});
       },
       {inside, reach}},
      {"a label wider than its fixed window, cut at both ends",
       [&] {
         ui::Toplevel top = window("切换规则", 200, 80);
         ui::createWidget("label", top, {{"-text", "查找位置：器械故障表现+伤害表现+使用过程+事件原因分析描述"}}).pack();
       },
       {inside}},
      {"list texts in the hidden tree column",
       [&] {
         ui::Toplevel top = window("列表", 300, 200);
         ui::Treeview list = ui::Treeview::create(top, {{"-columns", "a"}, {"-show", "headings"}});
         list.call({"insert", "", "end", "-text", "报告编码"});
         list.pack({{"-fill", "both"}, {"-expand", 1}});
       },
       {lists}},
      {"a list that shows its texts",
       [&] {
         ui::Toplevel top = window("好列表", 300, 200);
         ui::Treeview list = ui::Treeview::create(top, {{"-columns", "a"}});
         list.call({"insert", "", "end", "-text", "报告编码", "-values", ui::Obj::list({"x"})});
         list.pack({{"-fill", "both"}, {"-expand", 1}});
       },
       {}},
  };
  for (const FaultCase& one : cases) {
    const SweepRecord& record = sweep.run(button(one.name, one.opens));
    EXPECT_EQ(rules(record), one.failed) << one.name << ": " << ::testing::PrintToString(record.failures);
    EXPECT_EQ(record.windows.size(), 1u) << one.name;
  }
  // The windows an entry opened are closed after it.
  EXPECT_EQ(sweep.toplevels(), Texts{"."});
}

// Charts: a legend cut at the canvas's edges (more entries than even half the size holds) and one
// cut by the window the canvas stands in fail the chart rule; a pie with its legend beside it
// passes.
TEST_F(SweepRulesTest, AChartWithItsLegendCutFailsItsRule) {
  const std::string inside = sweepRuleName(Rule::Inside), charts = sweepRuleName(Rule::Charts);
  std::vector<std::unique_ptr<chart::Figure>> figures;
  std::vector<std::unique_ptr<chart::ChartCanvas>> canvases;
  const auto chartIn = [&](const ui::Toplevel& top, int entries) {
    auto figure = std::make_unique<chart::Figure>(6, 4);
    chart::Axes& axes = figure->addSubplot();
    std::vector<double> sizes(static_cast<std::size_t>(entries), 1.0);
    const chart::Pie& pie = axes.pie(sizes, {}, "", 90, false);
    std::vector<chart::LegendEntry> legend;
    for (int k = 0; k < entries; ++k) legend.push_back({chart::LegendEntry::Patch, pie.colors[k], 1, "故障" + std::to_string(k)});
    axes.setLegend("center left", legend, false).anchor = std::pair{1.0, 0.5};
    axes.title = "统计对象占比分布";
    canvases.push_back(std::make_unique<chart::ChartCanvas>(top, *figure));
    figures.push_back(std::move(figure));
    return canvases.back().get();
  };
  const std::vector<FaultCase> cases = {
      {"a legend of more entries than the canvas holds",
       [&] {
         ui::Toplevel top = window("长图例", 400, 260);
         top.resizable(false, false);
         chartIn(top, 120)->widget().pack({{"-fill", "both"}, {"-expand", 1}});
       },
       {charts}},
      {"a canvas wider than its window, the legend beyond the window's edge",
       [&] {
         ui::Toplevel top = window("宽画布", 300, 220);
         top.resizable(false, false);
         interp.call({"place", chartIn(top, 8)->widget().path(), "-x", 0, "-y", 0, "-width", 640, "-height", 400});
       },
       {inside, charts}},
      {"a pie with its legend beside it",
       [&] { chartIn(window("饼图", 640, 400), 16)->widget().pack({{"-fill", "both"}, {"-expand", 1}}); },
       {}},
  };
  for (const FaultCase& one : cases) {
    const SweepRecord& record = sweep.run(button(one.name, one.opens));
    EXPECT_EQ(rules(record), one.failed) << one.name << ": " << ::testing::PrintToString(record.failures);
  }
  canvases.clear();
}

TEST_F(SweepRulesTest, ErrorsBoxesClicksAndLongRuns) {
  ui::Progressbar bar = ui::Progressbar::create(ui::mainWindow(interp), {{"-maximum", 10}});
  bar.pack();
  // Busy for `seconds` of this process's processor time, which the sweep counts as work: on a busy
  // machine that takes longer than `seconds`, never less work.
  const auto work = [](double seconds) {
    const auto cpu = [] {
      timespec now{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
      return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    const double end = cpu() + seconds;
    volatile double sink = 0;
    while (cpu() < end) sink = sink + 1;
  };
  // A bar created but never placed, moved while a worker runs; the watch goes when it ends.
  ui::Progressbar unplaced = ui::Progressbar::create(ui::mainWindow(interp), {{"-maximum", 100}});
  std::atomic<bool> workerDone{true};
  std::function<void()> tick = [&] {
    unplaced.configure({{"-value", static_cast<int>(unplaced.call({"cget", "-value"}).toDouble() + 1) % 100}});
    if (!workerDone) {
      interp.after(100, tick);
    } else {
      interp.call({".", "configure", "-cursor", ""});
    }
  };
  SweepInput refused;
  refused.entry = "refused";
  refused.refuses = "this table has no such column";
  SweepInput skipped;
  skipped.entry = "skipped";
  skipped.skip = "ends the program";
  // A dialog whose button shows a box: owned by the dialog, or wrongly by the main window.
  const auto dialogWith = [&](const std::string& owner) {
    return [this, owner] {
      ui::Toplevel top = window("对话", 200, 100);
      ui::Widget ok = ui::createWidget("ttk::button", top, {{"-text", "好"}});
      ok.setCommand([owner] { ui::dialogs().info("成功", "完成", owner); });
      ok.pack();
    };
  };
  SweepInput ownedByDialog, ownedByMain;
  ownedByDialog.entry = "box over its dialog";
  ownedByMain.entry = "box behind its dialog";
  ownedByDialog.steps = ownedByMain.steps = {SweepStep::press("对话", "好")};
  sweep.setInputs({refused, skipped, ownedByDialog, ownedByMain});
  struct Case {
    SweepEntry entry;
    Texts failed;
  };
  const std::vector<Case> cases = {
      {button("throws", [] { throw std::runtime_error("没有这一列"); }), {sweepRuleName(Rule::Errors)}},
      {button("worker throws", [] { ui::startBackgroundTask([] { throw std::runtime_error("后台失败"); }); }),
       {sweepRuleName(Rule::Errors)}},
      {button("error box", [] { ui::dialogs().error("错误", "没有这一列"); }), {sweepRuleName(Rule::ErrorBox)}},
      {button("refused", [] { ui::dialogs().error("错误", "没有这一列"); }), {}},
      // Twice a long run's work. On the window's thread it shows the watch (the input hold).
      {button("long on the window's thread", [&] { work(2 * Sweep::longRun()); }), {}},
      {button("long on a worker and silent",
              [&] {
                ui::startBackgroundTask([&] { work(2 * Sweep::longRun()); });
              }),
       {sweepRuleName(Rule::Progress)}},
      {button("long on a worker with a bar no one sees",
              [&] {
                workerDone = false;
                ui::startBackgroundTask([&] {
                  work(2 * Sweep::longRun());
                  workerDone = true;
                });
                interp.after(100, tick);
              }),
       {sweepRuleName(Rule::Progress)}},
      {button("long on a worker with the watch",
              [&] {
                workerDone = false;
                interp.call({".", "configure", "-cursor", "watch"});
                ui::startBackgroundTask([&] {
                  work(2 * Sweep::longRun());
                  workerDone = true;
                });
                interp.after(100, tick);
              }),
       {}},
      {button("long with progress",
              [&] {
                for (int step = 1; step <= 10; ++step) {
                  work(0.2 * Sweep::longRun());
                  ui::PROGRAM_update_progress_bar(ui::mainWindow(interp), bar, step, 10);
                }
              }),
       {}},
      {button("skipped", [] { FAIL() << "a skipped entry ran"; }), {}},
      {button("box over its dialog", dialogWith("")), {}},
      {button("box behind its dialog", dialogWith(".")), {sweepRuleName(Rule::Owner)}},
  };
  for (const Case& one : cases) {
    const SweepRecord& record = sweep.run(one.entry);
    EXPECT_EQ(rules(record), one.failed) << one.entry.name << ": " << ::testing::PrintToString(record.failures);
  }

  // A button its window cannot show cannot be clicked.
  ui::Toplevel top = window("小窗口", 100, 40);
  ui::Widget far = ui::createWidget("ttk::button", top, {{"-text", "远处"}});
  interp.call({"place", far.path(), "-x", 150, "-y", 5});
  far.setCommand([] { FAIL() << "a button outside its window was clicked"; });
  interp.call({"update"});
  const SweepRecord& record = sweep.run({"outside", top.path(), [&] { return sweep.clickButton(far.path()); }, false});
  EXPECT_EQ(rules(record), Texts{sweepRuleName(Rule::Click)});

  EXPECT_EQ(sweep.finish(), "5 entries passed, 7 failed, 1 skipped");
  std::ifstream report(folder / "rules-sweep.txt");
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[SKIP] skipped  skipped: ends the program"), std::string::npos) << text;
  EXPECT_NE(text.find("[FAIL] error box"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("5 entries passed, 7 failed, 1 skipped\n")) << text;
}

// Controls a user cannot reach on the screen, at the window's size or maximised, and boxes taller than
// the screen fail their rules; a long list cut to its first items fits.
TEST_F(SweepRulesTest, ControlsOffTheScreenAndBoxesTallerThanItFail) {
  const std::string reach = sweepRuleName(Rule::Reach), screen = sweepRuleName(Rule::Screen),
                    boxSize = sweepRuleName(Rule::BoxSize);
  const int screenWidth = static_cast<int>(interp.call({"winfo", "screenwidth", "."}).toInt());
  std::string lines;
  std::vector<std::string> columns;
  for (int i = 0; i < 70; ++i) {
    lines += "\n重复列" + std::to_string(i);
    columns.push_back("重复列" + std::to_string(i));
  }
  const std::vector<FaultCase> cases = {
      {"a window wider than the screen with its button beyond the screen's edge",
       [&] {
         ui::Toplevel top = window("宽窗口", screenWidth + 400, 80);
         top.geometry(std::to_string(screenWidth + 400) + "x80+0+50");
         ui::Widget far = ui::createWidget("ttk::button", top, {{"-text", "确定"}});
         interp.call({"place", far.path(), "-relx", 1, "-x", -10, "-y", 10, "-anchor", "ne"});
       },
       {screen, reach}},
      {"a button that the window shows within the screen",
       [&] { ui::createWidget("ttk::button", window("好窗口", 300, 80), {{"-text", "确定"}}).pack(); },
       {}},
      {"a question listing 70 columns a line each",
       [&] { ui::dialogs().askYesNo("重复列警告", "发现 70 个重复列:\n" + lines + "\n\n是否继续合并？"); },
       {boxSize}},
      {"a question listing the first 30 of 70 columns",
       [&] {
         ui::dialogs().askYesNo("重复列警告", "发现 70 个重复列:\n\n" + text::boxList(columns, "\n") + "\n\n是否继续合并？");
       },
       {}},
  };
  for (const FaultCase& one : cases) {
    const SweepRecord& record = sweep.run(button(one.name, one.opens));
    EXPECT_EQ(rules(record), one.failed) << one.name << ": " << ::testing::PrintToString(record.failures);
  }
}

// Clicks made through the display while an entry keeps the window's thread, onto another button and
// onto the window the entry opened, are dropped; a click that a widget still takes afterwards (here
// a widget kept live, as a run's stop button is) fails the rule. The other button clicked is never
// one kept live, whose clicks the program takes at any time.
TEST_F(SweepRulesTest, ClicksMadeWhileAnEntryRunsAreNotRunAfterwards) {
  const auto slow = [] { std::this_thread::sleep_for(ReplayProbe::stuckAfter() + std::chrono::milliseconds(1200)); };
  int viewerClicks = 0;
  const auto slowOpening = [&] {
    ui::Toplevel opened = window("查看器", 300, 200);
    opened.geometry("300x200+600+100");  // beside the main window's buttons
    ui::Widget inside = ui::createWidget("ttk::button", opened, {{"-text", "图"}});
    inside.setCommand([&] { ++viewerClicks; });
    inside.pack({{"-fill", "both"}, {"-expand", 1}});
    interp.updateIdleTasks();
    slow();
  };
  const SweepEntry first = button("程序命令", slow);
  const SweepEntry second = button("又一个程序命令", slowOpening);
  int otherClicks = 0, stopClicks = 0;
  button("别的按钮", [&] { ++otherClicks; });
  // The last button, kept live as a run's stop is.
  button("停止", [&] { ++stopClicks; });
  ui::keepLive(ui::Widget(interp, interp.call({"winfo", "children", "."}).strings().back()));
  {
    // An area kept live over the middle of the window, where the rule's double-click, right-click and
    // keys go when the entry opens no window.
    int areaPresses = 0;
    ui::Widget area = ui::createWidget("ttk::label", ui::mainWindow(interp), {{"-text", "区域"}});
    area.pack({{"-fill", "both"}, {"-expand", 1}});
    area.bind("<ButtonPress>", [&] { ++areaPresses; });
    ui::keepLive(area);
    interp.call({"update"});
    const SweepRecord& taken = sweep.run(first);
    EXPECT_EQ(rules(taken), Texts{sweepRuleName(Rule::Replay)}) << ::testing::PrintToString(taken.failures);
    EXPECT_GT(areaPresses, 0);
    interp.call({"destroy", area.path()});
    interp.call({"update"});
  }
  const SweepRecord& dropped = sweep.run(second);
  EXPECT_EQ(rules(dropped), Texts{}) << ::testing::PrintToString(dropped.failures);
  EXPECT_EQ(otherClicks, 0);
  EXPECT_EQ(viewerClicks, 0);
  EXPECT_EQ(stopClicks, 0);
}


// A long command whose work goes on afterwards in pieces (a window it opens, then laid out and drawn
// bit by bit), each shorter than a hold's threshold: the rule makes a double-click, a right-click and
// typed letters onto that window while the pieces run. The program drops them, and the entry passes;
// a list that takes its clicks anyway (kept live, as a stop button is) fails the rule.
TEST_F(SweepRulesTest, InputMadeWhileTheWorkThatFollowsRunsIsNotRunAfterwards) {
  int doubles = 0, rights = 0;
  interp.call({"set", "::typed", ""});
  interp.call({"bind", "all", "<KeyPress>", "append ::typed %A"});
  bool live = false;
  std::vector<ui::Toplevel> opened;
  int pieces = 0;
  std::function<void()> piece = [&] {
    if (++pieces == 1) {
      ui::Toplevel top = window("查看器", 300, 200);
      top.geometry("300x200+600+100");
      ui::Treeview rows = ui::Treeview::create(top, {{"-height", 5}});
      rows.setColumns({"名称"});
      for (int row = 0; row < 8; ++row) rows.insert({"第 " + std::to_string(row) + " 行"});
      rows.pack({{"-fill", "both"}, {"-expand", 1}});
      rows.bind("<Double-1>", [&] { ++doubles; });
      top.bind("<Button-3>", [&] { ++rights; });
      if (live) ui::keepLive(rows);
      opened.push_back(top);
      interp.updateIdleTasks();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (pieces < 6) interp.after(0, piece);
  };
  const auto slowThenPieces = [&] {
    pieces = 0;
    std::this_thread::sleep_for(ReplayProbe::stuckAfter() + std::chrono::milliseconds(300));
    interp.after(0, piece);
  };
  const SweepEntry dropped = button("程序命令", slowThenPieces);
  const SweepRecord& quiet = sweep.run(dropped);
  EXPECT_EQ(rules(quiet), Texts{}) << ::testing::PrintToString(quiet.failures);
  EXPECT_EQ(pieces, 6);
  EXPECT_EQ(doubles, 0);
  EXPECT_EQ(rights, 0);
  EXPECT_EQ(interp.call({"set", "::typed"}).str(), "");
  live = true;
  const SweepRecord& taken = sweep.run(button("又一个程序命令", slowThenPieces));
  EXPECT_EQ(rules(taken), Texts{sweepRuleName(Rule::Replay)}) << ::testing::PrintToString(taken.failures);
  EXPECT_GE(doubles, 1);
  interp.call({"bind", "all", "<KeyPress>", ""});
}

// When the work ends before the probe's clicks reach the display (a slow hand, a loaded machine),
// they are clicks made afterwards, which the program rightly handles: they do not fail the rule.
TEST_F(SweepRulesTest, ClicksThatLandOnceTheEntryEndedAreTheProgramsToHandle) {
  using namespace std::chrono_literals;
  ReplayProbe probe(interp);
  probe.delayClicks(600ms);
  int otherClicks = 0;
  ui::Widget other = ui::createWidget("ttk::button", ui::mainWindow(interp), {{"-text", "别的按钮"}});
  other.setCommand([&] { ++otherClicks; });
  other.pack();
  interp.call({"update"});
  const auto number = [&](const char* what) { return static_cast<int>(interp.call({"winfo", what, other.path()}).toInt()); };
  probe.arm({number("rootx") + number("width") / 2, number("rooty") + number("height") / 2});
  interp.after(0, [] { std::this_thread::sleep_for(ReplayProbe::stuckAfter() + 100ms); });
  const auto until = std::chrono::steady_clock::now() + ReplayProbe::stuckAfter() + 2500ms;
  while (std::chrono::steady_clock::now() < until) {
    probe.pumping(true);
    interp.processPendingEvents();
    probe.pumping(false);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(probe.clicksMade(), 1);
  EXPECT_EQ(probe.disarm(), Texts{});
  EXPECT_EQ(otherClicks, 1);
}

// Boxes that speak English and windows that open behind the window that asked fail their rules.
TEST_F(SweepRulesTest, EnglishBoxesAndWindowsBelowTheirAskerFail) {
  struct Text {
    std::string message;
    bool whole, afterColon;
  };
  for (const Text& one : std::vector<Text>{
           {"导入失败：Permission denied", true, false},
           {"导入失败：无法读取文件。Permission denied", true, true},
           {"保存失败: 磁盘已满", true, true},
           {"File \"/tmp/数据.xlsx\" does not exist.", false, false},
           {"no such table: 报告", false, true},
           {"Excel文件已保存", true, true},
           {"“报告.xlsx”已保存", true, true},
           {"读取失败：/tmp/a.xlsx: No such file", true, false},
           {"已导出到：/tmp/out.xlsx", true, false},
           {"完成", true, true},
       }) {
    EXPECT_EQ(startsWithChineseSentence(one.message, false), one.whole) << one.message;
    EXPECT_EQ(startsWithChineseSentence(one.message, true), one.afterColon) << one.message;
  }
  // English after the Chinese sentence: a run of more than three words is a library's message left
  // in the box; file names, paths, addresses and quoted values are the user's own.
  for (const auto& [message, english] : std::vector<std::pair<std::string, std::string>>{
           {"写入文件 /tmp/a.xlsx 失败：No space left on device", "No space left on device"},
           {"网络请求失败。libcurl：Operation timed out after 60000 milliseconds with 0 bytes received",
            "Operation timed out after 60000 milliseconds with 0 bytes received"},
           {"解析失败：[json.exception.parse_error.101] parse error at line 1, column 43",
            "[json.exception.parse_error.101] parse error at line 1, column 43"},
           {"网络错误: 500 Internal Server Error", ""},
           {"API Key 不能为空", ""},
           {"依赖：veltora-table,boost-math,veltora-io,sqlite3,libxlsxwriter", ""},
           {"连接失败：Couldn't connect to server", "Couldn't connect to server"},
           {"读取失败：“Permission denied to all users”", ""},
           {"已导出到：/tmp/My Documents/out of date.xlsx", ""},
           {"打开 https://example.com/a?b=c 或 user@example.com 失败", ""},
           {"值'one two three four'无效", ""},
           {"输入必须是一个包含a, b, c, d四列的DataFrame", ""},
           {"无法打开 a b c d e 中的文件", ""},
           {"写入失败：I am a file", "I am a file"},
           {"SQL查询执行失败：数据库文件 /tmp/x.db 无法执行该语句（SQLite 错误码 1）", ""},
       }) {
    EXPECT_EQ(longLatinRun(message), english) << message;
  }

  const std::string chinese = sweepRuleName(Rule::Chinese), stacking = sweepRuleName(Rule::Stacking);
  SweepInput refused;
  refused.entry = "library message after the cause";
  refused.refuses = "the file cannot be read";
  SweepInput refusedEnglish = refused;
  refusedEnglish.entry = "library message alone";
  SweepInput refusedLong = refused;
  refusedLong.entry = "long library message after the cause";
  sweep.setInputs({refused, refusedEnglish, refusedLong});
  struct Case {
    SweepEntry entry;
    Texts failed;
  };
  const std::vector<Case> cases = {
      {button("library message after the cause",
              [] { ui::dialogs().error("错误", "导入失败：无法读取文件。Permission denied"); }),
       {}},
      {button("long library message after the cause",
              [] { ui::dialogs().error("错误", "写入文件 /tmp/a.xlsx 失败：No space left on device"); }),
       {chinese}},
      {button("library message alone", [] { ui::dialogs().error("错误", "导入失败：Permission denied"); }), {chinese}},
      {button("English question", [] { ui::dialogs().askYesNo("确认", "Overwrite the file?"); }), {chinese}},
      {button("window above", [&] { window("工具", 200, 100); }), {}},
      {button("window below",
              [&] {
                ui::Toplevel top = window("藏在后面", 200, 100);
                interp.call({"update", "idletasks"});
                interp.after(100, [this, top] { interp.tryCall({"lower", top.path(), "."}); });
              }),
       {stacking}},
  };
  for (const Case& one : cases) {
    const SweepRecord& record = sweep.run(one.entry);
    EXPECT_EQ(rules(record), one.failed) << one.entry.name << ": " << ::testing::PrintToString(record.failures);
  }
}

// A window whose model request waits for the sweep's service, answering slowly: one that hands the
// request to a worker, shows the waiting line and aborts the transfer on its stop passes; one that
// keeps the window's thread while it waits, and one whose stop lets the transfer run on for a while,
// fail.
TEST_F(SweepRulesTest, AWindowThatBlocksOrCannotStopWhileTheModelAnswersFails) {
  using namespace std::chrono_literals;
  FakeChatService service;
  service.setMode(ChatMode::Slow, 30'000);
  sweep.setModelService(&service);
  const std::shared_ptr<platform::HttpClient> client = platform::makeHttpClient();
  const auto request = [](const std::string& url, std::chrono::milliseconds timeout) {
    platform::HttpRequest out =
        platform::HttpRequest::postJson(url, R"({"model": "m", "messages": [{"role": "user", "content": "测试"}]})", 1 << 20);
    out.totalTimeout = timeout;
    return out;
  };
  enum class Fault { None, WindowThread, StopLeavesTheTransfer };
  std::vector<std::unique_ptr<ui::WaitingRequest>> waits;
  // The window: a field, the request's button, its stop and the line beside them.
  const auto opens = [&](Fault fault) {
    return [&, fault] {
      ui::Toplevel top = window("模型窗口", 420, 160);
      top.geometry("420x160+400+50");
      ui::createWidget("ttk::entry", top).pack({{"-fill", "x"}});
      ui::Widget ask = ui::createWidget("ttk::button", top, {{"-text", "请求"}});
      ui::Widget stop = ui::createWidget("ttk::button", top, {{"-text", "停止"}, {"-state", "disabled"}});
      ui::Widget line = ui::createWidget("ttk::label", top, {{"-text", ""}});
      for (const ui::Widget& widget : {ask, stop, line}) widget.pack({{"-side", "left"}});
      if (fault == Fault::WindowThread) {
        // The answer awaited in the button's command, up to the request's time-out.
        ask.setCommand([&] { client->send(testing::HttpTestPass::pass(), request(service.url(), 1s)); });
        return;
      }
      ui::WaitOptions options;
      options.waitingText = "正在等待模型回答…";
      waits.push_back(std::make_unique<ui::WaitingRequest>(interp, ui::WaitControls{ask, stop, line, {}}, options));
      ui::WaitingRequest* waiting = waits.back().get();
      stop.setCommand([waiting] { waiting->stop(); });
      ask.setCommand([&, waiting, fault] {
        waiting->start<int>(
            [client, request, url = service.url(), fault](ui::WaitWork& work) {
              if (fault != Fault::StopLeavesTheTransfer) return client->send(testing::HttpTestPass::pass(), request(url, 20s), &work.cancel()).status;
              // The stop reaches the transfer only a second and a half later.
              platform::HttpCancel late;
              std::atomic<bool> sent{false};
              std::thread watcher([&] {
                while (!sent && !work.cancel().cancelled()) std::this_thread::sleep_for(10ms);
                if (!sent) std::this_thread::sleep_for(1500ms);
                late.cancel();
              });
              const int status = client->send(testing::HttpTestPass::pass(), request(url, 20s), &late).status;
              sent = true;
              watcher.join();
              return status;
            },
            [](int&) {});
      });
    };
  };
  const std::string rule = sweepRuleName(Rule::ModelWait);
  struct Case {
    std::string name;
    Fault fault;
    Texts failed;
  };
  const std::vector<Case> cases = {
      {"a request on a worker, stopped at once", Fault::None, {}},
      {"a request that keeps the window's thread", Fault::WindowThread, {rule}},
      {"a stop that lets the transfer run on for a while", Fault::StopLeavesTheTransfer, {rule}},
  };
  std::vector<SweepInput> inputs;
  for (const Case& one : cases) inputRow(inputs, one.name).steps = {SweepStep::awaitModel("模型窗口", "请求", "停止")};
  sweep.setInputs(inputs);
  for (const Case& one : cases) {
    const SweepRecord& record = sweep.run(button(one.name, opens(one.fault)));
    EXPECT_EQ(rules(record), one.failed) << one.name << ": " << ::testing::PrintToString(record.failures);
    EXPECT_EQ(record.modelWaits, 1u) << one.name;
  }
  sweep.finish();
  std::ifstream report(folder / "rules-sweep.txt");
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("3 model windows checked waiting for a slow answer (live, counting, stopped at once), 2 of them "
                      "failed"),
            std::string::npos)
      << text;
}

// Table views whose numbers, dates or codes show cut, or whose counts show as decimals, fail the
// values rule; a free text may be cut, and a decimal column keeps its decimals.
TEST_F(SweepRulesTest, ValuesShownCutOrCountsShownAsDecimalsFail) {
  const std::string values = sweepRuleName(Rule::Values);
  // A list of `columns` (heading, width) holding `rows`.
  const auto list = [&](const std::string& title, const std::vector<std::pair<std::string, int>>& columns,
                        const std::vector<Texts>& rows) {
    ui::Toplevel top = window(title, 600, 300);
    ui::Treeview tree = ui::Treeview::create(top, {{"-show", "headings"}});
    Texts ids;
    for (std::size_t k = 0; k < columns.size(); ++k) ids.push_back("c" + std::to_string(k));
    tree.configure({{"-columns", ui::Obj::list(ids)}});
    for (std::size_t k = 0; k < columns.size(); ++k) {
      tree.heading(ids[k], columns[k].first);
      tree.column(ids[k], {{"-width", columns[k].second}, {"-stretch", 0}});
    }
    for (const Texts& row : rows) tree.insert(row);
    tree.pack({{"-fill", "both"}, {"-expand", 1}});
  };
  struct Case {
    std::string name;
    std::function<void()> opens;
    Texts failed;
  };
  const std::vector<Case> cases = {
      {"a count column at its fixed width beside a mark",
       [&] { list("混合列", {{"单位", 120}, {"一般", 40}}, {{"甲", "3821602"}, {"乙", "-"}, {"丙", "不详"}}); }, {values}},
      {"a date cut to another date",
       [&] { list("报告日期", {{"报告日期", 80}}, {{"2022-01-01 00:00:00"}, {"2022-01-02 00:00:00"}}); }, {values}},
      {"a registration number cut", [&] { list("证号", {{"注册证编号", 80}}, {{"国械注准20153460001"}}); }, {values}},
      {"counts shown as decimals and nan",
       [&] { list("计数", {{"报告编码一般", 120}, {"报告编码合计", 120}}, {{"3384.0", "15192"}, {"nan", "13"}}); }, {values}},
      {"whole counts and empty cells, values whole, a free text cut",
       [&] {
         list("好列表", {{"报告编码一般", 120}, {"构成比", 200}, {"产品名称", 40}},
              {{"3384", "12.0", "一次性使用无菌注射器带针"}, {"", "87.5", "输液器"}});
       },
       {}},
  };
  for (const Case& one : cases) {
    const SweepRecord& record = sweep.run(button(one.name, one.opens));
    EXPECT_EQ(rules(record), one.failed) << one.name << ": " << ::testing::PrintToString(record.failures);
  }
}

}  // namespace screen_sweep_window_test
}  // namespace veltora::testing
