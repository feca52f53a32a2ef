/*
 * Runs the detection dialog and the label check command on the GUI thread. Opening the dialog
 * strips the number prefix from a key column, builds the widgets and ties one shared record to the
 * window. The confirm button validates the sensitivity, copies the tables and hands them to a
 * worker, whose callbacks only queue closures; a timer loop on the GUI thread drains that queue
 * while a run is active. The record is owned jointly by the window, the pending closures and
 * timers, and the worker, so a run can finish after its window has closed.
 */
#include "workbench/newadr/detection_window.h"

#include <algorithm>

#include "core/io/docx.h"
#include "core/platform/error.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/tasks.h"
#include "workbench/host/tool_windows.h"
#include "workbench/newadr/detection.h"
#include "workbench/newadr/label_check.h"

namespace veltora::workbench::newadr {

using table::Cell;
using table::Column;
using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

constexpr int kDialogSize = 450;

// "SimSun" where it is installed, else the workbench's CJK font.
std::string simSun(ui::Interp& interp, const std::string& fallback) {
  // Tk lists the installed families, and only the exact name counts as installed. Without a match
  // the caller's fallback family is used.
  const std::vector<Obj> families = interp.call({"font", "families"}).elements();
  for (const Obj& family : families) {
    if (family.str() == "SimSun") return "SimSun";
  }
  return fallback;
}

// Builds the Tk font description as a list, so a family name containing spaces stays one element.
// The third element is present only for bold text.
Obj font(const std::string& family, int size, bool bold = false) {
  if (bold) return Obj::list({Obj(family), Obj(size), Obj("bold")});
  return Obj::list({Obj(family), Obj(size)});
}

}  // namespace

void DetectionDialog::post(std::function<void()> action) { queue->post(ui::MessageKind::Log, std::move(action)); }

// One turn of the timer loop: run what is queued, then either stop or schedule the next turn in 20
// ms. The ending closure lowers activeRuns inside the drain, so the check after it already sees a
// finished run and the loop stops in the same turn.
void DetectionDialog::pump() {
  // The cast needs the payload to hold exactly a std::function<void()>, which is the type post()
  // queues. Queuing another type directly would make the cast throw.
  queue->drain([](const ui::Message& message) { std::any_cast<const std::function<void()>&>(message.payload)(); },
               [this](const std::string& error) { host->console() << error << '\n'; });
  if (activeRuns == 0) {
    pumping = false;
    return;
  }
  // The strong reference keeps the record alive until the timer fires, even if the window is
  // destroyed in between.
  auto self = shared_from_this();
  host->interp().after(20, [self] { self->pump(); });
}

// Closing does not stop a run in progress: the worker goes on with its own reference to the
// record, and the existence checks in the queued closures skip the widgets.
void DetectionDialog::on_cancel() {
  if (root.exists()) root.destroy();
}

void DetectionDialog::on_ok_click() {
  const std::string selected_column = column_menu.get();
  // A refused input returns before any button, counter or progress value changes, so the user can
  // correct the text and press again.
  const auto parsed = parseSensitivity(number_entry.get());
  if (const auto* detail = std::get_if<std::string>(&parsed)) {
    ui::dialogs().error("输入错误", "请输入有效的正整数\n错误详情: " + *detail);
    return;
  }
  const int64_t input_number = std::get<int64_t>(parsed);
  ok_button.configure({{"-state", "disabled"}});
  cancel_button.configure({{"-state", "disabled"}});
  progress.setValue(0);
  status_label.configure({{"-text", "准备开始处理..."}});
  // Tk redraws only when idle, so the disabled buttons and the status text are painted here,
  // before the table copies below hold up the GUI thread.
  host->interp().call({"update", "idletasks"});

  // The run's own copies: the table and the two standard tables it reads.
  Table runTable = df;
  // Holds only the standard tables that were found; an absent one leaves no key. The worker reads
  // this copy and never the host's state, which belongs to the GUI thread.
  StandardTables snapshot;
  for (const char* key : {"药品信息库", "药品重点关注库"}) {
    if (const Table* found = findStandardTable(host->state().biaozhun, key)) snapshot[key] = *found;
  }

  auto self = shared_from_this();
  // Must come before pump(): with the counter still at zero, the first turn would clear pumping
  // and schedule nothing, leaving the worker's messages undrained.
  ++activeRuns;
  // A loop that is already scheduled also serves this run; calling pump() again would start a
  // second chain of timers.
  if (!pumping) {
    pumping = true;
    pump();
  }
  DetectionSink sink;
  // The sink's functions are called on the worker. Each one captures the values it needs and posts
  // a closure, and widgets are touched only inside that closure, on the GUI thread.
  sink.progress = [self](int percent, const std::string& message) {
    self->post([self, percent, message] {
      if (!self->root.exists()) return;
      self->progress.setValue(percent);
      self->status_label.configure({{"-text", message}});
      self->host->interp().call({"update", "idletasks"});
    });
  };
  // Both tables are copied into the closure because the references are only good during the
  // worker's call. There is no window check, so the result tab opens even after the dialog was
  // closed.
  sink.showResult = [self](const Table& result, const Table& source) {
    self->post([self, result, source] { self->host->PROGRAM_display_df_in_treeview(result, kPlainMode, source); });
  };
  sink.showContent = [self](const std::string& page) {
    self->post([self, page] { self->host->showRecord(Cell::text(page)); });
  };
  sink.showError = [self](const std::string& error) {
    self->post([error] { ui::dialogs().error("处理错误", "处理过程中发生错误:\n" + error); });
  };
  sink.ending = [self] {
    self->post([self] {
      // Lowered whether or not the window still exists; tied to the window check, a closed dialog
      // would keep the timer loop running for good.
      --self->activeRuns;
      if (self->root.exists()) {
        self->ok_button.configure({{"-state", "normal"}});
        self->cancel_button.configure({{"-state", "normal"}});
      }
      // The window is checked again when the delay ends, since the user may have closed it in the
      // meantime.
      self->host->interp().after(self->closeDelayMs, [self] {
        if (self->root.exists()) self->root.destroy();
      });
    });
  };
  // The closure is mutable so that its captured table can be moved into process_data rather than
  // copied once more. The snapshot and the sink stay in the closure and are passed by reference
  // for the length of the call.
  ui::PROGRAM_thread_it([runTable = std::move(runTable), selected_column, input_number, snapshot = std::move(snapshot),
                         sink = std::move(sink)]() mutable {
    process_data(std::move(runTable), selected_column, input_number, snapshot, sink);
  });
}

std::shared_ptr<DetectionDialog> PSUR_get_new_GUI(Host& host, Table df, int closeDelayMs) {
  // Refers to the column inside df, so every cell is read into the new vector before assign()
  // replaces that column.
  const Column& numbers = df.column("-注册证备案证");
  std::vector<Cell> cells;
  cells.reserve(df.rowCount());
  for (std::size_t row = 0; row < df.rowCount(); ++row) {
    Cell cell = numbers.at(row);
    // Removes each occurrence of the prefix, so "国药准字H123" becomes "H123". Cells that hold no text
    // are kept as they are, and the row count does not change.
    if (cell.isText()) cell = Cell::text(text::replaceAll(cell.asText(), "国药准字", ""));
    cells.push_back(std::move(cell));
  }
  df.assign("-注册证备案证", Column::fromCells(cells));

  auto dialog = std::make_shared<DetectionDialog>();
  dialog->df = std::move(df);
  dialog->host = &host;
  dialog->closeDelayMs = closeDelayMs;
  ui::Interp& interp = host.interp();
  const std::string family = simSun(interp, host.state().my_font_ch);
  dialog->root = openToolWindow(interp, host.state().my_font_ch, "不良反应检测（集合法）", kDialogSize, kDialogSize);
  const ui::Toplevel& root = dialog->root;
  root.resizable(false, false);

  Widget main_frame = ui::createWidget("ttk::frame", root, {{"-padding", 20}});
  main_frame.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  interp.call({"grid", "rowconfigure", root.path(), 0, "-weight", 1});
  interp.call({"grid", "columnconfigure", root.path(), 0, "-weight", 1});
  interp.call({"grid", "columnconfigure", main_frame.path(), 0, "-weight", 1});

  ui::createWidget("ttk::label", main_frame, {{"-text", "不良反应检测（集合法）"}, {"-font", font(family, 14, true)}})
      .grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", Obj::list({0, 20})}});

  Widget options = ui::createWidget("ttk::labelframe", main_frame, {{"-text", "检测参数设置"}, {"-padding", 10}});
  options.grid({{"-row", 1}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "ew"}, {"-pady", Obj::list({0, 15})}});
  interp.call({"grid", "columnconfigure", options.path(), 1, "-weight", 1});
  ui::createWidget("ttk::label", options, {{"-text", "请选择对象："}, {"-font", font(family, 10)}})
      .grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", Obj::list({0, 10})}, {"-pady", 5}});
  dialog->column_menu =
      ui::Combobox::create(options, {"证号", "品种", "页面"}, {{"-state", "readonly"}, {"-width", 25}});
  // Preselects "证号". As the box is read-only, its text is one of the three object names that
  // process_data accepts.
  dialog->column_menu.current(0);
  dialog->column_menu.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-pady", 5}});
  ui::createWidget("ttk::label", options, {{"-text", "请输入灵敏度："}, {"-font", font(family, 10)}})
      .grid({{"-row", 1}, {"-column", 0}, {"-sticky", "w"}, {"-padx", Obj::list({0, 10})}, {"-pady", 5}});
  dialog->number_entry = ui::Entry::create(options, {{"-width", 25}});
  dialog->number_entry.set("1");
  dialog->number_entry.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "ew"}, {"-pady", 5}});
  ui::createWidget("ttk::label", options,
                   {{"-text", "灵敏度越高，检测出的新不良反应越少"}, {"-font", font(family, 8)}, {"-foreground", "gray"}})
      .grid({{"-row", 2}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", Obj::list({0, 5})}});

  Widget status = ui::createWidget("ttk::labelframe", main_frame, {{"-text", "处理状态"}, {"-padding", 10}});
  status.grid({{"-row", 2}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "ew"}, {"-pady", Obj::list({0, 15})}});
  interp.call({"grid", "columnconfigure", status.path(), 1, "-weight", 1});
  ui::createWidget("ttk::label", status, {{"-text", "进度："}, {"-font", font(family, 10)}})
      .grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", Obj::list({0, 10})}, {"-pady", 5}});
  // The maximum of 100 lets the worker's percentages go to setValue() unscaled.
  dialog->progress = ui::Progressbar::create(
      status, {{"-orient", "horizontal"}, {"-mode", "determinate"}, {"-length", 300}, {"-maximum", 100}});
  dialog->progress.setValue(0);
  dialog->progress.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-pady", 5}});
  dialog->status_label =
      ui::createWidget("ttk::label", status, {{"-text", ""}, {"-font", font(family, 10)}, {"-foreground", "blue"}});
  dialog->status_label.grid({{"-row", 1}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}, {"-pady", 5}});

  Widget buttons = ui::createWidget("ttk::frame", main_frame);
  buttons.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "e"}, {"-pady", Obj::list({10, 0})}});
  dialog->cancel_button = ui::createWidget("ttk::button", buttons, {{"-text", "取消"}, {"-width", 10}});
  dialog->cancel_button.grid({{"-row", 0}, {"-column", 0}, {"-padx", Obj::list({0, 10})}});
  dialog->ok_button = ui::createWidget("ttk::button", buttons, {{"-text", "确定"}, {"-width", 10}});
  dialog->ok_button.grid({{"-row", 0}, {"-column", 1}});
  // The button commands hold the record weakly, so they do not extend its life; a command that
  // fires after the record is gone does nothing.
  std::weak_ptr<DetectionDialog> weak = dialog;
  dialog->cancel_button.setCommand([weak] {
    if (auto self = weak.lock()) self->on_cancel();
  });
  dialog->ok_button.setCommand([weak] {
    if (auto self = weak.lock()) self->on_ok_click();
  });
  root.fitContent(kDialogSize, kDialogSize);
  // The record lives while its window does; each run holds it too.
  interp.whenDestroyed(root.path(), [dialog] {});
  return dialog;
}

void PSUR_check_adr_in_word(Host& host, Table& df) {
  ui::FileDialogOptions options;
  options.title = "选择Word文档";
  options.fileTypes = {{"Word files", {"*.docx"}}};
  const std::string path = ui::dialogs().openFile(options);
  if (path.empty()) return;
  const std::string label = labelText(io::readDocx(path));
  // The marked copy is complete before df is assigned, so a document that cannot be read or a
  // missing reaction column throws while df still has its old content.
  Table marked = markUnlabelledReactions(df, label);
  df = marked;
  host.PROGRAM_display_df_in_treeview(marked, "psur");
}

}  // namespace veltora::workbench::newadr
