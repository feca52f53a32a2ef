/*
 * Lays out the window, receives log lines and progress through callbacks stored in the state, and
 * keeps the menu bar in step with the loaded table. A table arrives through takeTable, which
 * stores it in the state and rebuilds the bar. A menu command can hand back a changed table
 * through the target's commit, which goes through takeTable again. The buttons read the shared
 * state and tools at the click, so both must outlive the window.
 */
#include "basicstats/shell/main_window.h"

#include "basicstats/shell/helper_window.h"
#include "basicstats/shell/menu_bar_window.h"
#include "core/platform/paths.h"
#include "core/ui/desktop.h"
#include "core/ui/hover.h"

namespace veltora::basicstats {

const char* const kIntroduction =
    "\n"
    " 本程序适用于整理和分析国家医疗器械不良事件信息系统、国家药品不良反应监测系统和国家化妆品不良反应监测系统中导出的监测数据。\n"
    "\n"
    " 20240306 增加了国家药品新系统的兼容性。\n"
    "\n"
    " 20240329 修复了初始打开文件看不到xlsx格式的问题。\n"
    "\n"
    " 20240402 修改药品超时报告统计规则为国家中心接收时间-报告日期。";

namespace {

ui::Obj font10() { return ui::Obj::list({ui::Obj(brenvoFontFamily()), ui::Obj(10)}); }

}  // namespace

MainWindow::MainWindow(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools)
    : interp_(interp), state_(state), tools_(tools) {
  root = ui::Toplevel(ui::mainWindow(interp));
  root.title(state.title_all);
  root.center(700, 620, ui::Rounding::TowardZero);
  root.configure({{"-background", "steelblue"}});

  framecanvas = ui::createWidget("frame", root, {{"-background", "steelblue"}}, "framecanvas");
  framecanvas.pack({{"-side", "top"}});
  canvas = ui::createWidget("canvas", framecanvas,
                            {{"-width", 680}, {"-height", 30}, {"-background", "steelblue"},
                             {"-highlightthickness", 0}},
                            "canvas");
  canvas.pack();
  out_rec = canvas.call({"create", "rectangle", 5, 5, 680, 25, "-outline", "lightsteelblue", "-width", 1}).str();
  // The fill starts with no width (x from 5 to 5). Its item id is kept because
  // PROGRAM_change_schedule only moves the corners of this one rectangle.
  fill_rec = canvas.call({"create", "rectangle", 5, 5, 5, 25, "-outline", "", "-width", 0, "-fill",
                          "lightsteelblue"}).str();
  canvas.call({"create", "text", 350, 15, "-text", "总执行进度", "-fill", "white", "-font", font10()});

  // The button column is one guarded step: a failure keeps what was built and goes on.
  try {
    frame0 = ui::createWidget("ttk::frame", root, {{"-width", 90}, {"-height", 20}}, "frame0");
    frame0.pack({{"-side", "left"}});
    // The importer is looked up at the click, not here, so one set after the window is built still
    // works.
    B_open_files1 = makeButton("导入数据", [this] {
      if (tools_.importer) tools_.importer();
    });
    B_open_files3 = makeButton("数据查看", [this] {
      if (state_.ori && tools_.hasViewer()) tools_.viewer(*state_.ori, 0, *state_.ori, state_.importedMode());
    });
    // No viewer in the program: nothing to show the table in.
    if (!tools_.hasViewer()) B_open_files3.configure({{"-state", "disabled"}});
    B_open_config = makeButton("查看配置", [this] { open_config_dir(); });
  } catch (const std::exception&) {
  }

  text.frame = ui::createWidget("frame", root, {}, "text_area");
  text.text = ui::createWidget("text", text.frame,
                               {{"-width", 400}, {"-height", 400}, {"-background", "#FFFFFF"}}, "text");
  text.scrollbar = ui::createWidget("scrollbar", text.frame, {{"-orient", "vertical"}}, "bar");
  text.text.configure({{"-yscrollcommand", ui::Obj::list({text.scrollbar.path(), "set"})}});
  text.scrollbar.configure({{"-command", ui::Obj::list({text.text.path(), "yview"})}});
  // Packed before the text: pack hands out space in order, and a text asking for 400 columns would
  // leave the bar no room if it came first.
  text.scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  text.text.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  text.frame.pack({{"-side", "top"}, {"-padx", 5}, {"-pady", 5}});
  log(std::string(kIntroduction) + "\n\n");

  // Both callbacks hold `this`, so the window must exist for as long as the state may call them.
  // The deleted copy operations also rule out moving it to another address.
  state.log = [this](const std::string& line) { log(line); };
  state.progress = [this](double now, double all) { PROGRAM_change_schedule(now, all); };
}

ui::Widget MainWindow::makeButton(const std::string& label, std::function<void()> command) const {
  ui::Widget button = ui::createWidget(
      "button", frame0,
      {{"-text", label}, {"-background", "steelblue"}, {"-foreground", "snow"},
       {"-activebackground", "lightsteelblue"}, {"-relief", "groove"}, {"-font", font10()},
       {"-width", 12}, {"-height", 2}});
  button.setCommand(std::move(command));
  // Each button goes below the ones packed before it, so the column follows the order of creation;
  // setQuickButtons has to work around this.
  button.pack({{"-side", "top"}});
  ui::bindHover(button, "steelblue", ui::HoverVariant::Tool);
  return button;
}

void MainWindow::applyIcon() const {
  const std::filesystem::path icon = state_.inConfig("0（范例）ico.png");
  // With the error_code overload, a missing or unreadable folder counts as no icon instead of
  // throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(icon, error)) return;
  try {
    const std::string image =
        interp_.call({"image", "create", "photo", "-file", platform::pathToUtf8(icon)}).str();
    // With -default, Tk also gives the image to toplevels created later, so one call serves them
    // all.
    interp_.call({"wm", "iconphoto", root.path(), "-default", image});
  } catch (const std::exception&) {
    // An unreadable image leaves the default icon.
  }
}

void MainWindow::PROGRAM_change_schedule(double now_schedule, double all_schedule) const {
  const FillCorners fill = progressFill(now_schedule, all_schedule);
  canvas.call({"coords", fill_rec, fill.x1, fill.y1, fill.x2, fill.y2});
  // Redraws without handling input, so a long command can show its progress and no click starts
  // another command in the middle of it.
  interp_.updateIdleTasks();
}

void MainWindow::log(const std::string& line) const { text.text.call({"insert", "end", line}); }

void MainWindow::scrollLogToEnd() const { text.text.call({"see", "end"}); }

void MainWindow::takeTable(table::Table table) {
  // The copy has to come first, while `table` still holds its content; the move below may leave it
  // empty.
  state_.ori = table;
  state_.data = std::move(table);
  rebuildMenuBar();
}

void MainWindow::rebuildMenuBar() {
  // A viewer installed after the window was built makes "数据查看" usable from the next import on.
  if (B_open_files3.valid()) B_open_files3.configure({{"-state", tools_.hasViewer() ? "normal" : "disabled"}});
  // Without a table there are no columns to choose menu rows by, so the present bar stays.
  if (!state_.data) return;
  MenuTarget target;
  target.window = root.path();
  target.tables = TablePair{*state_.data, *state_.data};
  // The bar is built again at every import, so the kind of the latest import is this table's.
  target.dataMode = state_.importedMode();
  // takeTable comes first, so tableChanged finds the state and the menu bar already updated. The
  // call is made here and not in takeTable, so handing a table straight to takeTable does not
  // trigger it.
  target.commit = [this](table::Table changed) {
    takeTable(std::move(changed));
    if (tableChanged) tableChanged();
  };
  PROGRAM_Menubar(root, target, tools_);
}

void MainWindow::setQuickButtons(const std::vector<std::pair<std::string, std::function<void()>>>& buttons) {
  for (const ui::Widget& button : quickButtons) button.destroy();
  quickButtons.clear();
  for (const auto& [label, command] : buttons) quickButtons.push_back(makeButton(label, command));
  // New buttons land at the end of the column, so "查看配置" is taken out and packed again to come
  // last. With two quick buttons the order is "导入数据", "数据查看", the two, "查看配置". The handle is not
  // valid if the guarded step of the constructor failed before setting it.
  if (B_open_config.valid()) {
    interp_.call({"pack", "forget", B_open_config.path()});
    B_open_config.pack({{"-side", "top"}});
  }
}

// The callback holds the state and not `this`, so a late report needs only the state to be still
// there.
void MainWindow::open_config_dir() const {
  // A failure the desktop reports later comes back through the same box as one known at once.
  ui::openFolder(interp_, state_.peizhidir,
                 [&state = state_](const std::string& cause) { reportFailure(state, "查看配置", cause); });
}

}  // namespace veltora::basicstats
