/*
 * Connects the viewer's commands to the table functions and windows that carry them out. A
 * registered handler gets the clicked viewer's target, computes a result from its tables and
 * passes it to tools.viewer with the table the new viewer opens over, or saves it, draws it or
 * opens a page. The SQL window and the find dialog hold copies of their tables, so they no longer
 * depend on the viewer they came from. Text writes come in from a worker and report back through a
 * message queue, because dialogs belong to the GUI thread.
 */
#include "basicstats/toolbox/toolbox_window.h"

#include <iostream>

#include "basicstats/shell/helper_window.h"
#include "basicstats/toolbox/autotable.h"
#include "basicstats/toolbox/deep_view.h"
#include "basicstats/toolbox/saving.h"
#include "basicstats/toolbox/views.h"
#include "basicstats/viewer/context_menus.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/ui/desktop.h"
#include "core/ui/read_progress.h"
#include "core/table/ops.h"
#include "core/ui/dialogs.h"
#include "core/ui/save_report.h"
#include "core/ui/messages.h"
#include "core/ui/tasks.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {

using table::Table;

namespace {

// The names tie two handlers together: the row handler creates the choosers under them and the
// report command looks them up again. Both go by position (0 method, 1 to 3 X, Y and Z, 4 V, 5 M),
// so a change of order has to be made in both.
const char* const kChooserNames[] = {"autotable_method", "autotable_x", "autotable_y", "autotable_z", "autotable_v", "autotable_m"};

// The chooser of that name under `window`, found by its path's last part.
std::string chooserValue(ui::Interp& interp, const std::string& window, const std::string& name) {
  // Walks the widget tree with its own stack, so the choosers are found however deeply the row is
  // nested in the window.
  std::vector<ui::Widget> pending = ui::Widget(interp, window).children();
  while (!pending.empty()) {
    ui::Widget widget = pending.back();
    pending.pop_back();
    const std::string& path = widget.path();
    // The dot is part of the comparison, so a longer name that merely ends the same does not
    // match. For ".v1.row.autotable_x" (19 characters) and "autotable_x" (11) it compares from
    // position 7, ".autotable_x". The size test comes first because the unsigned subtraction would
    // wrap on a shorter path.
    if (path.size() > name.size() && path.compare(path.size() - name.size() - 1, std::string::npos, "." + name) == 0)
      return ui::Combobox(widget).get();
    for (const ui::Widget& child : widget.children()) pending.push_back(child);
  }
  // A missing chooser gives an empty string, not an error.
  return {};
}

// The bar a viewer shows across its foot while its table is written, on the window's thread:
// redrawn through idle tasks only, gone when the write ends.
class WriteProgressBar {
 public:
  // With no window, or one already closed, frame_ stays empty and the object does nothing:
  // progress() hands out an empty callback and the destructor has nothing to remove. The write
  // itself goes on without a bar.
  WriteProgressBar(ui::Interp& interp, const std::string& window) {
    if (window.empty() || interp.call({"winfo", "exists", window}).toInt() == 0) return;
    frame_ = ui::createWidget("ttk::frame", ui::Widget(interp, window), {{"-padding", 4}});
    label_ = ui::createWidget("ttk::label", *frame_, {{"-text", "正在写入文件……"}});
    label_->pack({{"-side", "left"}});
    bar_ = ui::Progressbar::create(*frame_, {{"-mode", "determinate"}, {"-maximum", 100}, {"-length", 360}});
    bar_->pack({{"-side", "left"}, {"-padx", 6}});
    // Placed, not packed, so the bar lies over the viewer's contents without shifting their
    // layout: centred, its lower edge 6 pixels above the window's. Raising it keeps sibling
    // widgets from covering it.
    interp.call({"place", frame_->path(), "-relx", "0.5", "-rely", "1.0", "-anchor", "s", "-y", "-6"});
    interp.call({"raise", frame_->path()});
    // Draws the bar now, since the write that follows keeps this thread busy and no event loop
    // runs to do it.
    interp.updateIdleTasks();
  }
  ~WriteProgressBar() {
    if (frame_) {
      // An exception leaving a destructor ends the program, so none may pass, least of all while a
      // failed write is already unwinding.
      try {
        frame_->destroy();
      } catch (...) {
        // The viewer went away meanwhile.
      }
    }
  }
  // A copy would destroy the same frame twice, and the callback from progress() points at this one
  // object.
  WriteProgressBar(const WriteProgressBar&) = delete;
  WriteProgressBar& operator=(const WriteProgressBar&) = delete;

  // The callback uses this object through its pointer, so the bar has to outlive the write that
  // calls it.
  WriteProgress progress() {
    if (!frame_) return {};
    return [this](std::size_t done, std::size_t all) {
      // With no rows there is no fraction to show.
      if (all == 0) return;
      label_->configure({{"-text", "正在写入文件……（" + std::to_string(done) + " / " + std::to_string(all) + " 行）"}});
      ui::PROGRAM_update_progress_bar(*frame_, *bar_, static_cast<double>(done), static_cast<double>(all));
    };
  }

 private:
  // The three are filled together or not at all, so testing frame_ is enough before using label_
  // and bar_.
  std::optional<ui::Widget> frame_;
  std::optional<ui::Widget> label_;
  std::optional<ui::Progressbar> bar_;
};

// Saves the table as the viewer shows it, not its source. The file dialog returns an empty name
// when cancelled, and the command then ends without a message.
void saveShown(ui::Interp& interp, BrenvoState& state, const MenuTarget& target) {
  ui::FileDialogOptions options;
  options.title = "保存文件";
  options.initialFile = "排序后的原始数据";
  options.defaultExtension = ".xls";
  options.fileTypes = {{"Excel 97-2003 工作簿", {"*.xls"}}, {"Excel 工作簿", {"*.xlsx"}}};
  const std::string file = ui::dialogs().saveFile(options);
  if (file.empty()) return;
  io::WriteReport report;
  try {
    // The bar's scope is the try block: it is gone before the success message, and after an
    // exception before the catch block opens the error box.
    WriteProgressBar bar(interp, target.window);
    report = TOOLS_save_dict(target.tables.shown, file, bar.progress());
  } catch (const std::exception& failure) {
    reportFailure(state, "导出", platform::describeFailure(failure));
    return;
  }
  ui::reportSaved(report, "提示", "文件写入成功。", state.console);
}

// Lets the user pick several workbooks and joins them into one table, in the order the dialog
// returns them. A cancelled dialog gives nullopt, which the caller can tell from an empty table.
std::optional<Table> externalWorkbooks() {
  ui::FileDialogOptions options;
  options.fileTypes = {{"XLS", {"*.xls"}}, {"XLSX", {"*.xlsx"}}};
  const std::vector<std::string> files = ui::dialogs().openFiles(options);
  if (files.empty()) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  // The dialog's names are UTF-8; a path built directly from such a string would be read in the
  // system code page on Windows.
  for (const std::string& file : files) paths.push_back(platform::pathFromUtf8(file));
  return table::concat(ui::importShowingProgress(paths), true);
}

}  // namespace

// The returned pointer may be dropped, as the menu command does. The null result is the sign that
// no window was made.
std::shared_ptr<SqlWindow> TOOLS_sql(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools, const Table& data,
                                     const std::string& dataMode) {
  auto window = std::make_shared<SqlWindow>();
  window->data = data;
  window->dataMode = dataMode;
  // The database is built before any widget, so a table that cannot be stored leaves no half-made
  // window behind.
  try {
    window->database = std::make_unique<SqlTable>(data);
  } catch (const std::exception&) {
    ui::dialogs().info("提示", "不支持该表格。");
    return nullptr;
  }
  window->win = ui::Toplevel::create(ui::mainWindow(interp));
  window->win.title("SQL查询");
  window->win.geometry("700x500");
  ui::Widget top = ui::createWidget("ttk::frame", window->win, {{"-width", 700}, {"-height", 20}});
  top.pack({{"-side", "top"}});
  ui::Widget bottom = ui::createWidget("ttk::frame", window->win, {{"-width", 700}, {"-height", 20}});
  bottom.pack({{"-side", "bottom"}, {"-fill", "x"}});
  ui::createWidget("label", top, {{"-text", "SQL查询"}, {"-anchor", "w"}}).pack({{"-side", "left"}});
  // The button fills the bottom bar. (Made 700 characters wide to fill it, it would be clipped to the
  // window with its label in the middle of the part that is cut off.)
  window->run = ui::createWidget("button", bottom,
                                 {{"-text", "执行"}, {"-bg", "white"}, {"-font", ui::Obj::list({ui::Obj("微软雅黑"), ui::Obj(10)})},
                                  {"-relief", "groove"}, {"-activebackground", "green"}});
  window->run.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}});
  ui::Widget scrollbar = ui::createWidget("scrollbar", window->win, {{"-orient", "vertical"}});
  // Packed before the text, because pack hands out space in order and a text 150 characters wide
  // would leave the scrollbar none in a 700-pixel window.
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  window->query = ui::createWidget("text", window->win, {{"-height", 80}, {"-width", 150}, {"-bg", "#FFFFFF"}, {"-font", "微软雅黑"}});
  window->query.pack();
  // The two widgets need a link in each direction: the text tells the scrollbar where it stands,
  // and the scrollbar moves the text. Both must exist first, as the links are made of their paths.
  window->query.configure({{"-yscrollcommand", ui::Obj::list({ui::Obj(scrollbar.path()), ui::Obj("set")})}});
  scrollbar.configure({{"-command", ui::Obj::list({ui::Obj(window->query.path()), ui::Obj("yview")})}});
  // A statement that runs as it stands, and shows the user the name the table is stored under.
  window->query.call({"insert", "end", "select * from data"});

  // The menu and the mouse binding hold only a weak pointer, which leaves ownership to the
  // button's command further down. Once the window object is gone, lock() gives null and they do
  // nothing.
  std::weak_ptr<SqlWindow> weak = window;
  window->menu = ui::Menu::create(window->query);
  // Copy and paste are left to Tk's own bindings for text widgets, reached by sending the virtual
  // events.
  window->menu.addCommand("复制", [weak] {
    if (auto self = weak.lock()) self->query.generate("<<Copy>>");
  });
  window->menu.addCommand("粘贴", [weak] {
    if (auto self = weak.lock()) self->query.generate("<<Paste>>");
  });
  window->menu.addCommand("源文件列", [weak, &interp] {
    if (auto self = weak.lock()) PROGRAM_helper(interp, self->data.names());
  });
  // %X and %Y are screen coordinates, which the popup needs, unlike %x and %y, which count from
  // the widget. They arrive as text in the order listed, hence at(0) and at(1).
  window->query.bind(
      "<Button-3>",
      [weak](const ui::CallbackArgs& fields) -> std::string {
        if (auto self = weak.lock()) self->menu.popup(std::stoi(fields.at(0)), std::stoi(fields.at(1)));
        return {};
      },
      {"%X", "%Y"});
  // The window owns itself through its button's command.
  window->run.setCommand([window, &state, &tools] {
    // Tk adds a line feed at "end"; the query accepts it as a trailing blank.
    const std::string sql = window->query.call({"get", "1.0", "end"}).str();
    Table result;
    // A failed statement leaves the window and its text in place, so the user can correct it and
    // run it again.
    try {
      result = window->database->query(sql);
    } catch (const std::exception&) {
      ui::dialogs().info("提示", "SQL语句有误。");
      return;
    }
    // The result opens over the table as it was when the window was made. Changes a statement
    // makes go into the database copy and do not reach window->data.
    if (tools.viewer) tools.viewer(result, 1, window->data, window->dataMode);
    (void)state;
  });
  return window;
}

// `data` is what gets searched, while `ori` is only passed on to the viewer that shows the hits.
std::shared_ptr<FindDialog> TOOLS_findin(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools, const Table& data,
                                         const Table& ori, const std::string& dataMode) {
  auto dialog = std::make_shared<FindDialog>();
  dialog->data = data;
  dialog->ori = ori;
  dialog->dataMode = dataMode;
  dialog->win = ui::Toplevel::create(ui::mainWindow(interp));
  dialog->win.title("高级查找");
  dialog->win.center(400, 120, ui::Rounding::TowardZero);
  ui::createWidget("label", dialog->win, {{"-text", "需要查找的关键字（用|隔开）："}}).pack();
  dialog->keywords = ui::Entry::create(dialog->win, {{"-width", 80}}, false);
  // The keywords are used as one regular expression, where "|" means "or": this default finds rows
  // with either word, and other pattern characters work too. In the column field below, "|" only
  // separates names.
  dialog->keywords.set("破裂|断裂");
  dialog->keywords.pack();
  ui::createWidget("label", dialog->win, {{"-text", "在哪些列查找（用|隔开）："}}).pack();
  dialog->columns = ui::Entry::create(dialog->win, {{"-width", 80}}, false);
  dialog->columns.set("器械故障表现|伤害表现");
  dialog->columns.pack();
  ui::Widget frame = ui::createWidget("labelframe", dialog->win, {{"-text", ""}});
  frame.pack();
  dialog->confirm = ui::createWidget("button", frame, {{"-text", "确定"}, {"-width", 10}});
  dialog->confirm.pack({{"-side", "left"}, {"-padx", 1}, {"-pady", 1}});
  // The command's copy of the pointer keeps the dialog alive after the caller drops the returned
  // one. The dialog stays open after a search or a failure, so another can follow.
  dialog->confirm.setCommand([dialog, &state, &tools] {
    Table found;
    try {
      found = plok(dialog->keywords.get(), dialog->columns.get(), dialog->data);
    } catch (const std::exception& failure) {
      reportFailure(state, "高级查找", platform::describeFailure(failure));
      return;
    }
    if (tools.viewer) tools.viewer(found, 1, dialog->ori, dialog->dataMode);
  });
  return dialog;
}

// No command here refers to C++ state, so nothing has to be kept alive once the window is built;
// the returned handle may be dropped.
ui::Toplevel TOOLS_view_dict(ui::Interp& interp, const std::string& text) {
  ui::Toplevel win = ui::Toplevel::create(ui::mainWindow(interp));
  win.title("查看数据");
  win.geometry("700x500");
  ui::Widget scrollbar = ui::createWidget("scrollbar", win, {{"-orient", "vertical"}});
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  ui::Widget area = ui::createWidget("text", win, {{"-height", 100}, {"-width", 150}});
  area.pack();
  area.configure({{"-yscrollcommand", ui::Obj::list({ui::Obj(scrollbar.path()), ui::Obj("set")})}});
  scrollbar.configure({{"-command", ui::Obj::list({ui::Obj(area.path()), ui::Obj("yview")})}});
  area.call({"insert", "end", text + "\n\n"});
  return win;
}

void installToolbox(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools) {
  // A failure here ends the entry; the viewer shows it in the error box.
  tools.contextHandlers["callbackK1"] = [&tools](const ContextRequest& request) {
    // Pairs the row's texts with their column names, so the two values are found by heading,
    // whatever the column order.
    const SelectedRow row{request.columns, request.texts};
    auto [counts, reports] =
        classDetails(request.tables.source, request.dataMode, row.at("关键字标记"), row.at("排除值"));
    if (tools.viewer) tools.viewer(counts, 1, reports, request.dataMode);
  };
  // The outcomes of the card writers, shown on the GUI thread in the order the writes ended, over
  // the card that asked: the confirmation, or the error box of a write that failed.
  struct CardWrite {
    // `owner` names the window the message box belongs to; `failure` is filled only for an Error
    // message.
    std::string owner, failure;
  };
  // Shared by the pump and saveText, so it exists as long as either holds it. Posting is the
  // worker's only way to the screen.
  auto saved = std::make_shared<ui::MessageQueue>();
  ui::startMessagePump(interp, ".", saved, [&state](const ui::Message& message) {
    // The cast throws on another payload type, so anything posted to this queue must carry a
    // CardWrite.
    const auto& write = std::any_cast<const CardWrite&>(message.payload);
    if (message.kind == ui::MessageKind::Error) {
      reportFailure(state, "导出", write.failure, write.owner);
      return;
    }
    ui::dialogs().info("提示信息", "保存成功。", write.owner);
  });
  // Runs on the card's worker thread and therefore captures just the queue, not the interpreter or
  // the state. Exceptions become messages here, since nothing on that thread could show them.
  tools.saveText = [saved](const std::string& text, const std::string& file, const std::string& owner) {
    try {
      TOOLS_savetxt(text, file);
    } catch (const std::exception& failure) {
      saved->post(ui::MessageKind::Error, CardWrite{owner, platform::describeFailure(failure)});
      return;
    }
    saved->post(ui::MessageKind::Complete, CardWrite{owner, {}});
  };
  tools.addMenuTool("brenvo.viewer.导出", [&interp, &state](int, const MenuTarget& target) { saveShown(interp, state, target); });
  tools.addMenuTool("brenvo.viewer.SQL", [&interp, &state, &tools](int, const MenuTarget& target) {
    TOOLS_sql(interp, state, tools, target.tables.shown, target.dataMode);
  });
  tools.addMenuTool("brenvo.viewer.式", [&interp, &state, &tools](int, const MenuTarget& target) {
    // The shown table is searched, but the hits open over the viewer's full source.
    TOOLS_findin(interp, state, tools, target.tables.shown, target.tables.source, target.dataMode);
  });
  tools.addMenuTool("brenvo.viewer.精简", [&state, &tools](int, const MenuTarget& target) {
    // Declared outside the try block so that only the computation is covered; an exception from
    // opening the viewer is not reported as a failure of this command. The handlers below follow
    // the same pattern.
    Table compact;
    try {
      compact = TOOLS_lumoread2(target.tables.shown);
    } catch (const std::exception& failure) {
      reportFailure(state, "精简", platform::describeFailure(failure));
      return;
    }
    if (tools.viewer) tools.viewer(compact, 1, target.tables.source, target.dataMode);
  });
  tools.addMenuTool("brenvo.viewer.网", [&interp, &state](int, const MenuTarget& target) {
    // The page and its workbook hold report data: they go to the user's private temporary folder,
    // which goes with the program, not to the program folder (which may not be writable).
    std::filesystem::path page;
    try {
      // Warnings from writing the workbook go to the program's console if there is one, otherwise
      // to standard output.
      page = TOOLS_web_view(target.tables.shown, platform::privateTempFolder(), state.console ? *state.console : std::cout);
    } catch (const std::exception& failure) {
      reportFailure(state, "网", platform::describeFailure(failure));
      return;
    }
    ui::openPage(interp, platform::pathToUtf8(page), [&state](const std::string& cause) { reportFailure(state, "网", cause); });
  });
  tools.addMenuTool("brenvo.viewer.时隔", [&state, &tools](int, const MenuTarget& target) {
    DeepView view;
    try {
      view = TOOLS_deep_view(target.tables.shown, {"时隔"}, {"报告编码", "nunique"}, 0);
    } catch (const std::exception& failure) {
      reportFailure(state, "时隔", platform::describeFailure(failure));
      return;
    }
    // The deep view brings its own source table, which goes under the new viewer in place of the
    // clicked viewer's source.
    if (tools.viewer) tools.viewer(view.table, 1, view.source, target.dataMode);
  });
  // The choosers of the toolbox row, placed when a viewer builds the row.
  tools.addMenuTool("brenvo.viewer.自助报表行", [&interp](int, const MenuTarget& target) {
    // Here target.window is the widget the choosers are packed into. The report command searches
    // below its own target.window, so this row must lie inside that window.
    const ui::Widget row(interp, target.window);
    const std::vector<std::string> columns = target.tables.shown.names();
    // `name` becomes the last part of the widget's path, the part chooserValue looks for. An empty
    // label creates no label widget, so Y and Z stand beside X under one heading.
    const auto add = [&](const char* label, const char* name, const std::vector<std::string>& values, int width) {
      if (*label) ui::createWidget("label", row, {{"-text", label}}).pack({{"-side", "left"}});
      ui::Combobox box(ui::createWidget("ttk::combobox", row, {{"-width", width}, {"-state", "readonly"}}, name));
      box.setValues(values);
      box.pack({{"-side", "left"}});
      return box;
    };
    // Only the method starts with a choice, which needs a list that is not empty. The others stay
    // blank until the user picks something.
    add("方法：", kChooserNames[0], kAutotableMethods, 15).set(kAutotableMethods.front());
    add("分组列（X-Y-Z）:", kChooserNames[1], columns, 15);
    add("", kChooserNames[2], columns, 15);
    add("", kChooserNames[3], columns, 15);
    add("计算列（V-M）:", kChooserNames[4], columns, 10);
    add("", kChooserNames[5], {"计数", "求和", "唯一值计数"}, 10);
  });
  tools.addMenuTool("brenvo.viewer.自助报表", [&interp, &state, &tools](int, const MenuTarget& target) {
    AutotableRequest request;
    request.methon = chooserValue(interp, target.window, kChooserNames[0]);
    request.x = chooserValue(interp, target.window, kChooserNames[1]);
    request.y = chooserValue(interp, target.window, kChooserNames[2]);
    request.z = chooserValue(interp, target.window, kChooserNames[3]);
    request.v = chooserValue(interp, target.window, kChooserNames[4]);
    request.m = chooserValue(interp, target.window, kChooserNames[5]);
    // Passed as a function, so the file dialog opens only if the report calls for an external
    // table.
    request.externalTable = externalWorkbooks;
    request.progress = state.progress;
    AutotableOutcome outcome;
    try {
      outcome = TOOLS_Autotable_0(target.tables.shown, request);
    } catch (const std::exception& failure) {
      reportFailure(state, "自助报表", platform::describeFailure(failure));
      return;
    }
    // The parts of the outcome are independent: one run may bring a notice, a log entry, a table
    // and a chart together, or none of them.
    if (outcome.notice) ui::dialogs().info("提示信息", *outcome.notice);
    if (outcome.log) state.writeLog(*outcome.log);
    if (outcome.table && tools.viewer) tools.viewer(*outcome.table, 1, outcome.source, target.dataMode);
    if (outcome.chart) {
      // A handler registered for this kind of chart takes precedence and gets only the target, not
      // the chosen columns. The general tools.chart is the fallback and receives X, Y and Z; with
      // neither, no chart is drawn.
      const auto chart = tools.handlers.find("brenvo.chart." + outcome.chart->kind);
      if (chart != tools.handlers.end()) chart->second(0, target);
      else if (tools.chart)
        tools.chart(target.tables.shown, outcome.chart->kind, outcome.chart->x, outcome.chart->y, outcome.chart->z);
    }
  });
}

}  // namespace veltora::basicstats
