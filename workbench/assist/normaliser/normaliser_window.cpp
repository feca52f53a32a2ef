/*
 * Builds the window, starts the classification run and applies what the run sends back. LLM_qixie
 * creates a shared Normaliser; its build lays out the widgets and copies the table, and start
 * checks the entries and launches a detached thread on a copy of that table. The thread reaches
 * the widgets through the shared queue: it posts log lines, progress and its end, and asks for
 * field values and dialog answers, which callbacks on the GUI side supply. handle and finish then
 * replace the working table and restore the buttons. Callbacks hold weak references, so they do
 * nothing, or fail the question asked, once the object is gone with its window.
 */
#include "workbench/assist/normaliser/normaliser_window.h"

#include <filesystem>
#include <thread>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/input_hold.h"
#include "core/ui/interp.h"
#include "core/ui/messages.h"
#include "core/ui/style.h"
#include "core/ui/waiting.h"
#include "workbench/assist/models/model_wait_window.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/assist/normaliser/pipeline.h"
#include "workbench/host/tool_windows.h"
#include "workbench/tables/helpers_split.h"

namespace veltora::assist::normaliser {

namespace {

using ui::Obj;
using ui::Widget;

constexpr const char* kTitle = "医疗器械不良事件报告智能规整系统 V1.70";
// Both headings go to the host's panel exactly as written; finish and showPanel do not check that
// the table has them.
constexpr const char* kGroupColumn = "注册证编号/曾用注册证编号";
constexpr const char* kDateColumn = "事件发生日期";

// Payload of the Complete message for all three outcomes: `kind` tells finish which fields count,
// the table for Complete, the error text for Failed and neither for Stopped. start fills it by
// position, so the order of the members must match the brace lists there.
struct RunEnd {
  enum Kind { Complete, Failed, Stopped } kind = Complete;
  table::Table table;
  bool oneToMany = false;
  std::size_t unclassified = 0;
  std::string error;
};

// Splits at '\n' and keeps empty pieces: "a\n\nb" gives "a", "" and "b", and an empty text gives
// one empty string, not an empty list. A cleared term area therefore comes back as a list of one
// blank entry.
std::vector<std::string> lines(const std::string& content) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find('\n', start);
    // Without a further newline the count is npos, which takes the rest of the text; the loop then
    // ends after that last piece.
    out.push_back(content.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Puts a newline before an item only when something has been written already: {"a", "", "b"} gives
// "a\n\nb", but {"", "a"} gives just "a". Blank items at the front are thus lost, so lines() does
// not restore such a list.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : "\n") + item;
  return out;
}

// Must be owned by a shared_ptr before build or start runs: both take weak_from_this(), which is
// empty without an owner and would leave every callback inert. The owner is the destroy handler
// that LLM_qixie registers, so the object lives as long as its window.
class Normaliser : public std::enable_shared_from_this<Normaliser> {
 public:
  // A null client is replaced here, so start can wrap options_.client without a check. The sleeper
  // may stay null and is passed on as it is.
  Normaliser(workbench::Host& host, NormaliserOptions options) : host_(host), options_(std::move(options)) {
    if (!options_.client) options_.client = std::shared_ptr<platform::HttpClient>(platform::makeHttpClient());
  }

  void build(const table::Table& dfs);
  // Returns the widget handles together with live queries. The queries hold a weak reference, so a
  // caller may keep them after the window has closed: they then give an empty table, false or
  // nullopt.
  NormaliserWindow handles() {
    NormaliserWindow out = handles_;
    std::weak_ptr<Normaliser> weak = weak_from_this();
    out.table = [weak] {
      auto self = weak.lock();
      return self ? self->df_ : table::Table();
    };
    out.running = [weak] {
      auto self = weak.lock();
      return self && self->running_;
    };
    // termDialog_ keeps its value after the dialog closes, so the window's existence decides
    // whether a dialog is open; columnDialog follows the same rule.
    out.termDialog = [weak]() -> std::optional<TermDialog> {
      auto self = weak.lock();
      if (!self || !self->termDialog_ || !self->termDialog_->window.exists()) return std::nullopt;
      return self->termDialog_;
    };
    out.columnDialog = [weak]() -> std::optional<ColumnDialog> {
      auto self = weak.lock();
      if (!self || !self->columnDialog_ || !self->columnDialog_->window.exists()) return std::nullopt;
      return self->columnDialog_;
    };
    return out;
  }

 private:
  std::ostream& console() { return host_.console(); }
  // Posts even when called on the GUI thread. The text reaches the log box through handle, which
  // is called by the pump that start sets up, so lines logged while the window is built wait in
  // the queue until the first run.
  void log(const std::string& message) { queue_->post(ui::MessageKind::Log, logLine(message)); }
  // The names of tok.xml's model entries, read before the window is built; throws Error
  // "加载模型列表失败: …" for a file that gives none (missing, unreadable, not XML, no model, a model
  // without a name).
  std::vector<std::string> readModels() const;
  void showModels(const std::vector<std::string>& names);
  void start();
  void handle(const ui::Message& message);
  void finish(const RunEnd& end);
  void openTermDialog(const TermLists& proposed, std::function<void(TermLists)> reply);
  void openColumnDialog(const std::vector<std::string>& candidates,
                        std::function<void(std::vector<std::string>)> reply);
  void showPanel(const std::string& column, const std::string& fallback);
  void report(const std::string& action, const std::exception& error) {
    workbench::reportCommandFailure(console(), action, error);
  }

  workbench::Host& host_;
  NormaliserOptions options_;
  NormaliserWindow handles_;
  std::filesystem::path tokFile_;
  std::shared_ptr<ui::MessageQueue> queue_ = std::make_shared<ui::MessageQueue>();
  // Set at the first run and not cleared: one pump serves the later runs too, as they share the
  // same queue.
  bool pumping_ = false;
  bool running_ = false;
  std::size_t runRows_ = 0, handledRows_ = 0;  // the run's table and the rows its answered batches wrote
  // Non-null from start to finish, which is how the stop button and the destroy handler know there
  // is a run to cancel. The worker holds a second reference, so resetting this one does not take
  // the flag away from a thread still winding down.
  std::shared_ptr<platform::HttpCancel> cancel_;
  // The working table. Progress snapshots and the final result replace it, so the next run starts
  // from what the last one wrote, including the rows of a stopped run.
  table::Table df_;
  std::optional<TermDialog> termDialog_;
  std::optional<ColumnDialog> columnDialog_;
  std::unique_ptr<ui::WaitingLine> waiting_;  // the line of the run's model requests
};

// The order matters for failures. The models are read before a window exists; the table is checked
// last, when the window is already up, and a throw there leaves LLM_qixie to destroy it through
// handles_.
void Normaliser::build(const table::Table& dfs) {
  ui::Interp& in = host_.interp();
  // Set before readModels, which reads this path.
  tokFile_ = host_.state().csdir / "tok.xml";
  // A list that gives no model opens no window: the failure goes to the caller, whose box stands
  // over the window that asked.
  const std::vector<std::string> models = readModels();
  handles_.window = ui::Toplevel::create(ui::mainWindow(in));
  ui::Toplevel& root = handles_.window;
  ui::SETTING_style_UI(root, host_.state().my_font_ch);
  root.title(kTitle);
  root.center(800, 750);

  Widget main = ui::createWidget("ttk::frame", root, {{"-padding", 10}});
  main.pack({{"-fill", "both"}, {"-expand", 1}});
  Widget params = ui::createWidget("ttk::labelframe", main, {{"-text", "处理参数"}, {"-padding", 10}});
  params.pack({{"-fill", "x"}, {"-pady", 5}});
  std::vector<Widget> rows;
  for (int i = 0; i < 3; ++i) {
    rows.push_back(ui::createWidget("ttk::frame", params));
    rows.back().pack({{"-fill", "x"}, {"-pady", 5}});
  }
  const auto label = [](const Widget& row, const char* text, int column) {
    ui::createWidget("ttk::label", row, {{"-text", text}}).grid({{"-row", 0}, {"-column", column}, {"-sticky", "w"}});
  };
  const auto place = [](const Widget& widget, int column) {
    widget.grid({{"-row", 0}, {"-column", column}, {"-sticky", "w"}, {"-padx", 5}});
  };
  label(rows[0], "大模型选择:", 0);
  // Read-only, so the text is one of the listed model names. The two mode boxes further down are
  // created without that state and also accept typed text.
  handles_.model = ui::Combobox::create(rows[0], {}, {{"-width", 20}, {"-state", "readonly"}});
  place(handles_.model, 1);
  label(rows[0], "每批处理量:", 2);
  handles_.batchSize = ui::Entry::create(rows[0], {{"-width", 10}});
  place(handles_.batchSize, 3);
  label(rows[0], "请求间隔(秒):", 4);
  handles_.waitTime = ui::Entry::create(rows[0], {{"-width", 10}});
  place(handles_.waitTime, 5);
  label(rows[1], "术语集最大数量:", 0);
  handles_.maxTerms = ui::Entry::create(rows[1], {{"-width", 10}});
  place(handles_.maxTerms, 1);
  label(rows[1], "选择模式:", 2);
  handles_.mode = ui::Combobox::create(
      rows[1], {std::string(kModeOwn), std::string(kModeSingleImdrf), std::string(kModeMultiImdrf)}, {{"-width", 20}});
  place(handles_.mode, 3);
  label(rows[2], "匹配模式:", 0);
  handles_.matchMode = ui::Combobox::create(rows[2], {"一对一", "一对多"}, {{"-width", 10}});
  place(handles_.matchMode, 1);
  // The numbers are plain text here; start has them checked by checkRunChoices when a run begins.
  handles_.batchSize.set("10");
  handles_.waitTime.set("3");
  handles_.maxTerms.set("15");
  handles_.mode.current(0);
  handles_.matchMode.current(0);

  Widget logFrame = ui::createWidget("ttk::labelframe", main, {{"-text", "处理日志"}, {"-padding", 10}});
  logFrame.pack({{"-fill", "both"}, {"-expand", 1}});
  // Consolas is used only when Tk lists it among the installed families; otherwise Tk's own named
  // fixed font takes its place.
  const Obj families = in.call({"font", "families"});
  bool consolas = false;
  for (const Obj& family : families.elements()) consolas = consolas || family.str() == "Consolas";
  handles_.log = ui::ScrolledText::create(
      logFrame, {{"-wrap", "word"}, {"-height", 20}, {"-width", 100}, {"-font", Obj::list({consolas ? "Consolas" : "TkFixedFont", 9})}});
  handles_.log.frame.pack({{"-fill", "both"}, {"-expand", 1}});
  Widget progressRow = ui::createWidget("ttk::frame", main);
  progressRow.pack({{"-fill", "x"}, {"-pady", 10}});
  handles_.waitingLine = ui::createWidget("ttk::label", progressRow, {{"-text", ""}});
  handles_.waitingLine.pack({{"-side", "right"}, {"-padx", Obj::list({10, 0})}});
  handles_.progress = ui::Progressbar::create(progressRow, {{"-orient", "horizontal"}, {"-mode", "determinate"}});
  handles_.progress.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}});
  // Bound to the label just created. The stop button, start and finish all use waiting_ without a
  // null check, so it has to be set before a button can be pressed.
  waiting_ = modelWaitingLine(in, handles_.waitingLine);

  Widget buttonFrame = ui::createWidget("ttk::frame", main);
  buttonFrame.pack({{"-fill", "x"}, {"-pady", 5}});
  Widget row1 = ui::createWidget("ttk::frame", buttonFrame);
  row1.pack({{"-fill", "x"}});
  Widget row2 = ui::createWidget("ttk::frame", buttonFrame);
  row2.pack({{"-fill", "x"}, {"-pady", 5}});
  std::weak_ptr<Normaliser> weak = weak_from_this();
  // Creates a button, packs it and files it in handles_.buttons under its caption, so later
  // lookups must use exactly the same text. The caption also names the action when the command
  // fails.
  const auto button = [&](const Widget& row, const std::string& text, const char* side,
                          std::function<void(Normaliser&)> command) {
    Widget b = ui::createWidget("ttk::button", row, {{"-text", text}});
    b.pack({{"-side", side}, {"-padx", 5}});
    b.setCommand([weak, command, text] {
      // The locked reference lives until the command returns. \"退出\" relies on this: destroying
      // the window drops the owning reference while its own command is still running.
      auto self = weak.lock();
      if (!self) return;
      // A command's failure ends here as a report under the button's caption and does not travel
      // on into the Tk callback that invoked it.
      try {
        command(*self);
      } catch (const std::exception& error) {
        self->report(text, error);
      }
    });
    handles_.buttons[text] = b;
  };
  button(row1, "开始处理", "left", [](Normaliser& self) { self.start(); });
  // Only signals the run. running_ and the two buttons change in finish, when the worker has
  // posted its end; until then a second press merely cancels again. Between runs cancel_ is null
  // and nothing happens.
  button(row1, "停止处理", "left", [](Normaliser& self) {
    if (!self.cancel_) return;
    self.cancel_->cancel();
    self.waiting_->end(ui::kWaitStoppedText);
  });
  handles_.buttons["停止处理"].configure({{"-state", "disabled"}});
  ui::keepLive(handles_.buttons["停止处理"]);
  // The table views need only the workspace; the analysis views need the panel, and the signal and
  // trend buttons their tools: a button whose part of the workbench is missing is not shown.
  const bool panel = host_.hasPanel();
  button(row1, "查看数据", "left", [](Normaliser& self) { self.host_.PROGRAM_display_df_in_treeview(self.df_); });
  if (panel) {
    // The second argument is the raw column to show before a run has written the normalised one.
    // The part analysis has no raw counterpart, so its fallback is empty.
    button(row1, "故障分析", "left", [](Normaliser& self) { self.showPanel(std::string(kFaultOut), "器械故障表现"); });
    button(row1, "部位分析", "left", [](Normaliser& self) { self.showPanel(std::string(kPartOut), ""); });
    button(row1, "伤害分析", "left", [](Normaliser& self) { self.showPanel(std::string(kHarmOut), "伤害表现"); });
  }
  // The renames must go in this order: the raw columns first step aside to the \"（规整前）\" names,
  // then the normalised ones take the names set free. The other way round, two columns would claim
  // the same name. Absent columns are skipped, and the work is done on a copy so that later runs
  // and analyses still find the original headings in df_.
  button(row1, "查看数据(规整后)", "left", [](Normaliser& self) {
    table::Table copy = self.df_;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"器械故障表现", "器械故障表现（规整前）"}, {"伤害表现", "伤害表现（规整前）"},
             {std::string(kFaultOut), "器械故障表现"}, {std::string(kHarmOut), "伤害表现"}}) {
      if (copy.has(from)) copy = copy.rename({{from, to}});
    }
    self.host_.PROGRAM_display_df_in_treeview(copy);
  });
  const auto toolButton = [&](const std::string& text, const std::string& id) {
    if (id.empty() || !host_.hasTool(id)) return;
    // The id is captured by value because the command outlives this call of build. The tool
    // receives the same table for both of its table arguments.
    button(row2, text, "left", [id](Normaliser& self) {
      const table::Table copy = self.df_;
      self.host_.openTool(id, copy, copy);
    });
  };
  toolButton("信号检测", options_.signalToolId);
  toolButton("趋势分析", options_.trendToolId);
  button(row2, "退出", "right", [](Normaliser& self) { self.handles_.window.destroy(); });

  // Closing the window stops the run; its later requests then fail and its messages go nowhere.
  in.whenDestroyed(root.path(), [weak, queue = queue_] {
    // The queue is captured directly, so it can be closed even when the object is already gone.
    // Closing comes before cancelling, so what the worker reports about the cancellation finds the
    // queue closed.
    queue->close();
    if (auto self = weak.lock()) {
      if (self->cancel_) self->cancel_->cancel();
    }
  });

  showModels(models);
  try {
    // The report code column is the one column the window insists on; without it the build fails
    // and no window remains.
    if (!dfs.has(kCodeColumn)) throw Error("缺少列: " + std::string(kCodeColumn));
    const table::Column& codes = dfs.column(kCodeColumn);
    std::vector<std::string> texts;
    // Each code is taken as text and the column is put back at its old position, so the codes in
    // the working table are text whatever type the source column had. The caller's table is not
    // changed.
    for (std::size_t row = 0; row < dfs.rowCount(); ++row) texts.push_back(codes.text(row));
    df_ = dfs;
    df_.replace(df_.position(kCodeColumn), table::Column::texts(texts));
  } catch (const std::exception& error) {
    log(std::string("❌ 文件读取失败: ") + platform::describeFailure(error));
    throw;
  }
  log("✅ 成功读取数据。| 行数: " + std::to_string(df_.rowCount()));
}

// Any failure of the list, whatever its type, leaves as one Error with a common prefix, which the
// caller shows as the cause.
std::vector<std::string> Normaliser::readModels() const {
  try {
    // Only read: a missing file is not written with a default here.
    return namedModels(tokFile_);
  } catch (const std::exception& error) {
    throw Error(std::string("加载模型列表失败: ") + platform::describeFailure(error));
  }
}

// Needs at least one name, since front() on an empty list is undefined; readModels throws rather
// than return none. The first entry becomes the selection.
void Normaliser::showModels(const std::vector<std::string>& names) {
  handles_.model.setValues(names);
  handles_.model.set(names.front());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  log("✅ 加载可用模型: " + list);
}

// Runs in this order: check the entries, reset the progress, make sure the pump runs, mark the run
// as active, then start the thread. The thread comes last because it may post or ask at once, and
// the pump and state must be ready for that.
void Normaliser::start() {
  if (running_) return;
  RunChoices choices;
  try {
    // Nothing has been changed yet when the check fails, so the window stays ready for corrected
    // entries.
    choices = checkRunChoices(handles_.batchSize.get(), handles_.waitTime.get(), handles_.maxTerms.get());
  } catch (const Error& error) {
    const std::string cause = platform::describeFailure(error);
    console() << cause << std::endl;
    ui::dialogs().error("错误", cause);
    return;
  }
  handles_.progress.setValue(0);
  // An empty table gets a maximum of 1, which keeps the bar's range from being zero.
  handles_.progress.setMaximum(static_cast<double>(std::max<std::size_t>(df_.rowCount(), 1)));
  runRows_ = df_.rowCount();
  handledRows_ = 0;
  if (!pumping_) {
    pumping_ = true;
    std::weak_ptr<Normaliser> weak = weak_from_this();
    ui::startMessagePump(host_.interp(), handles_.window.path(), queue_, [weak](const ui::Message& message) {
      if (auto self = weak.lock()) self->handle(message);
    });
  }
  running_ = true;
  // A fresh flag for each run; a cancelled one carried over would stop the new run at its first
  // request.
  cancel_ = std::make_shared<platform::HttpCancel>();
  handles_.buttons["开始处理"].configure({{"-state", "disabled"}});
  handles_.buttons["停止处理"].configure({{"-state", "normal"}});

  std::weak_ptr<Normaliser> weak = weak_from_this();
  // Turns a widget read into a function the worker can call: the read is handed to the queue,
  // carried out on the GUI thread and its text returned to the waiting worker. With the object
  // gone the read throws instead of touching a dead widget.
  const auto field = [queue = queue_, weak](std::function<std::string(Normaliser&)> read) {
    return [queue, weak, read]() -> std::optional<std::string> {
      return queue->ask<std::string>([weak, read] {
        auto self = weak.lock();
        if (!self) throw Error("窗口已关闭");
        return read(*self);
      });
    };
  };
  RunGui gui;
  gui.termMode = field([](Normaliser& self) { return self.handles_.mode.get(); });
  gui.matchMode = field([](Normaliser& self) { return self.handles_.matchMode.get(); });
  // Read at the moment of asking, not at the start, so a model picked during the run is used from
  // the next attempt on.
  gui.modelName = field([](Normaliser& self) { return self.handles_.model.get(); });
  // askLater, unlike ask, does not take its answer from the function's return: the function just
  // opens the dialog and comes back, and the answer follows when the dialog calls `reply`. The GUI
  // thread thus stays free to serve the dialog while the worker waits. The column choice works the
  // same way.
  gui.confirmTerms = [queue = queue_, weak](const TermLists& proposed) {
    return queue->askLater<TermLists>([weak, proposed](std::function<void(TermLists)> reply) {
      auto self = weak.lock();
      if (!self) throw Error("窗口已关闭");
      self->openTermDialog(proposed, std::move(reply));
    });
  };
  gui.chooseColumns = [queue = queue_, weak](const std::vector<std::string>& candidates) {
    return queue->askLater<std::vector<std::string>>([weak, candidates](std::function<void(std::vector<std::string>)> reply) {
      auto self = weak.lock();
      if (!self) throw Error("窗口已关闭");
      self->openColumnDialog(candidates, std::move(reply));
    });
  };
  RunEvents events;
  std::ostream* out = &console();
  events.log = [queue = queue_](const std::string& line) { queue->post(ui::MessageKind::Log, line); };
  // Written straight from the worker rather than posted, and dropped once the queue is closed, so
  // a run whose window is gone falls silent on the console.
  events.console = [queue = queue_, out](const std::string& line) {
    if (!queue->closed()) *out << line << std::endl;
  };
  // `rows` is the share of one batch, not the running total; handle adds it up. The pair takes its
  // own copy of the snapshot, so the worker can go on changing its table.
  events.progress = [queue = queue_](std::size_t rows, const table::Table& snapshot) {
    queue->post(ui::MessageKind::Progress, std::make_pair(rows, snapshot));
  };
  // Completion, failure and stop share one message kind, so every ending goes through finish and
  // the buttons are restored in one place.
  events.complete = [queue = queue_](const table::Table& result, bool many, std::size_t unclassified) {
    queue->post(ui::MessageKind::Complete, RunEnd{RunEnd::Complete, result, many, unclassified, {}});
  };
  events.error = [queue = queue_](const std::string& error) {
    queue->post(ui::MessageKind::Complete, RunEnd{RunEnd::Failed, {}, false, 0, error});
  };
  events.stopped = [queue = queue_] { queue->post(ui::MessageKind::Complete, RunEnd{RunEnd::Stopped, {}, false, 0, {}}); };
  // The run's requests go through a client that knows which of them waits: the line beside the
  // bar counts it.
  auto watched = std::make_shared<ui::WatchedHttpClient>(options_.client);
  // Has to come before the thread is made, which moves `watched` away.
  waiting_->count(ui::longestWaitOf(watched));
  RunServices services;
  services.tokFile = tokFile_;
  // A raw pointer, valid because the thread's closure takes over the owning shared_ptr; moving
  // that pointer does not move the client itself. The cancel flag below is kept alive by the
  // closure in the same way, but the sleeper is not owned and must outlive the run.
  services.client = watched.get();
  services.sleeper = options_.sleeper;
  services.cancel = cancel_.get();
  // The table is copied into the closure, so the GUI can show and replace df_ while the worker
  // writes its own. The thread is detached: closing the window does not wait for a request to end,
  // and what the run needs must therefore be held by the closure.
  std::thread([working = df_, choices, gui, events, services, client = std::move(watched), cancel = cancel_] {
    runNormaliser(working, choices, gui, events, services);
  }).detach();
}

// Applies one queued message on the GUI thread. The types named in the casts must be exactly those
// posted in start and log, or any_cast throws.
void Normaliser::handle(const ui::Message& message) {
  switch (message.kind) {
    case ui::MessageKind::Log:
      handles_.log.append(std::any_cast<std::string>(message.payload));
      break;
    case ui::MessageKind::Progress: {
      const auto& [rows, snapshot] = std::any_cast<const std::pair<std::size_t, table::Table>&>(message.payload);
      // Taking the snapshot over at once lets the result buttons show partial results, and leaves
      // a stopped run with its written rows.
      df_ = snapshot;
      handledRows_ += rows;
      // With 45 rows and batches of 10 the bar moves through 10, 20, 30 and 40 to 45; handledRows_
      // counts alongside for the line shown after a stop.
      handles_.progress.setValue(handles_.progress.value() + static_cast<double>(rows));
      break;
    }
    case ui::MessageKind::Complete:
      finish(std::any_cast<const RunEnd&>(message.payload));
      break;
    default:
      break;
  }
}

// Resets the run's state before any message box opens: a box can stay up for long, and the window
// should already be ready for a new run behind it.
void Normaliser::finish(const RunEnd& end) {
  running_ = false;
  cancel_.reset();
  // The run's one line: how far a stopped run got (the rows written stay in the table); nothing
  // after a run that ended otherwise, also when a stop came too late to stop it.
  waiting_->end(end.kind == RunEnd::Stopped ? stoppedRowsText(handledRows_, runRows_) : "");
  handles_.buttons["开始处理"].configure({{"-state", "normal"}});
  handles_.buttons["停止处理"].configure({{"-state", "disabled"}});
  if (end.kind == RunEnd::Failed) {
    ui::dialogs().error("错误", end.error);
    return;
  }
  // df_ stays at the last progress snapshot; the end message of a stopped or failed run carries an
  // empty table that must not replace it.
  if (end.kind == RunEnd::Stopped) return;
  df_ = end.table;
  console() << "完成" << std::endl;
  if (end.unclassified > 0) ui::dialogs().warning("警告", unclassifiedText(end.unclassified));
  const std::string mode = handles_.matchMode.get();
  // The box accepts typed text, so anything but the two known modes ends here without a panel; the
  // result is in df_ all the same.
  if (mode != "一对一" && mode != "一对多") return;
  try {
    table::Table copy = df_;
    // Expanded on a copy: the extra rows serve the panel, while df_ keeps its one row per report
    // for further runs and views.
    if (mode == "一对多") copy = workbench::CLEAN_expand_rows(copy, ";", {std::string(kFaultOut)});
    host_.openPanel(copy, kGroupColumn, std::string(kFaultOut), kDateColumn);
  } catch (const std::exception& error) {
    // A panel that fails to open is reported on its own and costs nothing of the result, which was
    // stored above.
    report("打开可视化面板失败", error);
  }
}

// Prefers the normalised column. Before a run \"故障分析\" falls back to the raw \"器械故障表现\", shown
// without expansion, while \"部位分析\" has no fallback and prints a console line instead. In
// one-to-many mode the normalised column is expanded on the copy first.
void Normaliser::showPanel(const std::string& column, const std::string& fallback) {
  table::Table copy = df_;
  std::string shown = column;
  if (!copy.has(column)) {
    if (fallback.empty()) {
      console() << "规整未完成。" << std::endl;
      return;
    }
    shown = fallback;
  } else if (handles_.matchMode.get() == "一对多") {
    copy = workbench::CLEAN_expand_rows(copy, ";", {column});
  }
  host_.openPanel(copy, kGroupColumn, shown, kDateColumn);
}

// Returns while the dialog is still open. The answer goes out from the destroy handler and not
// from the button, so the waiting worker is answered however the dialog closes: with the edited
// sets after a confirmation, with empty sets otherwise.
void Normaliser::openTermDialog(const TermLists& proposed, std::function<void(TermLists)> reply) {
  TermDialog dialog;
  dialog.window = ui::Toplevel::create(handles_.window);
  ui::SETTING_style_UI(dialog.window, host_.state().my_font_ch);
  dialog.window.title("术语集确认");
  dialog.window.center(1200, 750);
  // The three sets side by side under their headings, the button at the right. The areas take the
  // window's width less the button's, in the proportion of their widths: at the dialog's size they
  // give up what the button needs, maximised they grow; the button keeps its size.
  Widget frame = ui::createWidget("ttk::frame", dialog.window, {{"-padding", 10}});
  frame.pack({{"-fill", "both"}, {"-expand", 1}});
  const int widths[] = {80, 30, 30};
  for (int area = 0; area < 3; ++area)
    host_.interp().call({"grid", "columnconfigure", frame.path(), area, "-weight", widths[area]});
  host_.interp().call({"grid", "rowconfigure", frame.path(), 1, "-weight", 1});
  int column = 0;
  for (const char* heading : {"故障表现术语", "伤害表现术语", "故障部位术语", ""}) {
    ui::createWidget("ttk::label", frame, {{"-text", heading}}).grid({{"-row", 0}, {"-column", column++}});
  }
  // Reset for the second grid row. box advances the counter by reference, so the order of its
  // three calls places the areas under their headings.
  column = 0;
  const auto box = [&](int width, const std::vector<std::string>& terms) {
    ui::ScrolledText text = ui::ScrolledText::create(frame, {{"-width", width}, {"-height", 35}, {"-wrap", "char"}});
    text.frame.grid({{"-row", 1}, {"-column", column++}, {"-padx", 5}, {"-pady", 5}, {"-sticky", "nsew"}});
    text.text.call({"insert", "1.0", joined(terms)});
    return text;
  };
  dialog.fault = box(widths[0], proposed.fault);
  dialog.harm = box(widths[1], proposed.harm);
  dialog.part = box(widths[2], proposed.part);
  dialog.confirm = ui::createWidget("ttk::button", frame, {{"-text", "确认所有术语"}});
  dialog.confirm.grid({{"-row", 1}, {"-column", 3}, {"-sticky", "n"}, {"-padx", 5}, {"-pady", 5}});
  dialog.window.transient(handles_.window);
  // Shared by the confirm command, which fills it, and the destroy handler, which reads it after
  // the widgets are gone.
  auto answer = std::make_shared<std::optional<TermLists>>();
  std::weak_ptr<Normaliser> weak = weak_from_this();
  dialog.confirm.setCommand([weak, dialog, answer] {
    auto self = weak.lock();
    if (!self) return;
    // A Tk text widget ends its content with a newline of its own; \"end-1c\" leaves it out, as
    // lines() would otherwise add a blank term to each set.
    const TermLists edited{lines(dialog.fault.text.call({"get", "1.0", "end-1c"}).str()),
                           lines(dialog.harm.text.call({"get", "1.0", "end-1c"}).str()),
                           lines(dialog.part.text.call({"get", "1.0", "end-1c"}).str())};
    // A reserved separator leaves the dialog open with the texts as typed and `answer` unset, so
    // closing it then still counts as not confirmed.
    if (hasReservedSeparator(edited)) {
      self->console() << "监测到敏感字符。" << std::endl;
      ui::dialogs().info("提示", "英文的分号(;)为系统保留符号，请修改术语集，确保不包括英文分号。");
      return;
    }
    *answer = edited;
    dialog.window.destroy();
  });
  host_.interp().whenDestroyed(dialog.window.path(), [answer, reply] { reply(answer->value_or(TermLists{})); });
  termDialog_ = dialog;
  try {
    host_.interp().call({"grab", "set", dialog.window.path()});
  } catch (const std::exception&) {
    // Not viewable yet: the dialog stays usable without the grab.
  }
}

// Works like the term dialog, with the reply sent on destruction, but closing without a
// confirmation stands for the default columns. Confirming with nothing ticked is a different
// answer: the code column alone.
void Normaliser::openColumnDialog(const std::vector<std::string>& candidates,
                                  std::function<void(std::vector<std::string>)> reply) {
  ColumnDialog dialog;
  dialog.window = ui::Toplevel::create(handles_.window);
  dialog.window.title("选择发送给API的列");
  dialog.window.center(500, 700);
  Widget main = ui::createWidget("ttk::frame", dialog.window);
  main.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  ui::createWidget("ttk::label", main, {{"-text", "请选择要发送给API的列（报告编码将自动包含）"}})
      .pack({{"-pady", Obj::list({0, 10})}});
  Widget listFrame = ui::createWidget("ttk::frame", main);
  listFrame.pack({{"-fill", "both"}, {"-expand", 1}});
  // Tk's own row selection is off; the tick marks drawn in the first column and toggled by the
  // click binding below take its place.
  dialog.tree = ui::Treeview::create(listFrame, {{"-show", "headings"}, {"-height", 15}, {"-selectmode", "none"}});
  dialog.tree.setColumns({"select", "name"});
  dialog.tree.heading("select", "选择");
  dialog.tree.heading("name", "列名");
  dialog.tree.column("select", {{"-width", 80}, {"-anchor", "center"}});
  dialog.tree.column("name", {{"-width", 400}, {"-anchor", "w"}});
  dialog.tree.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  Widget vertical = ui::createWidget("ttk::scrollbar", listFrame, {{"-orient", "vertical"}});
  Widget horizontal = ui::createWidget("ttk::scrollbar", listFrame, {{"-orient", "horizontal"}});
  vertical.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  horizontal.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}});
  dialog.tree.configure({{"-yscrollcommand", Obj::list({vertical.path(), "set"})},
                         {"-xscrollcommand", Obj::list({horizontal.path(), "set"})}});
  vertical.configure({{"-command", Obj::list({dialog.tree.path(), "yview"})}});
  horizontal.configure({{"-command", Obj::list({dialog.tree.path(), "xview"})}});
  host_.interp().call({"grid", "rowconfigure", listFrame.path(), 0, "-weight", 1});
  host_.interp().call({"grid", "columnconfigure", listFrame.path(), 0, "-weight", 1});
  const std::vector<std::string> defaults{"产品名称", "使用过程", "器械故障表现", "伤害表现"};
  // The real state of the ticks; the tree only displays it. Its order is that of the candidates,
  // so the chosen columns are sent in that order, not in the order of clicking.
  auto flags = std::make_shared<std::vector<std::pair<std::string, bool>>>();
  for (const std::string& name : candidates) {
    // Not offered, because the reply puts the code column in front anyway; listing it could send
    // it twice.
    if (name == kCodeColumn) continue;
    const bool on = std::find(defaults.begin(), defaults.end(), name) != defaults.end();
    flags->emplace_back(name, on);
    dialog.tree.insert({on ? "☑" : "☐", name});
  }
  const ui::Treeview tree = dialog.tree;
  // Finds the flag through the name in the row's second value and redraws the mark with it, so the
  // two stay in step. `change` maps the old state to the new one, which lets the same helper tick,
  // untick and invert.
  const auto setFlag = [tree, flags](const std::string& item, const std::function<bool(bool)>& change) {
    const std::string name = tree.values(item).at(1);
    for (auto& [column, on] : *flags) {
      if (column != name) continue;
      on = change(on);
      tree.call({"item", item, "-values", Obj::list(std::vector<std::string>{on ? "☑" : "☐", name})});
    }
  };
  dialog.tree.bind(
      "<Button-1>",
      [tree, setFlag](const ui::CallbackArgs& args) -> std::string {
        if (args.size() < 2) return {};
        const int x = std::stoi(args[0]), y = std::stoi(args[1]);
        // Clicks on headings, separators or empty space are ignored, and so is a click on the
        // name: only the tick column, \"#1\", toggles.
        if (tree.call({"identify", "region", x, y}).str() != "cell") return {};
        if (tree.identifyColumn(x) != "#1") return {};
        const std::string item = tree.identifyRow(y);
        if (!item.empty()) setFlag(item, [](bool on) { return !on; });
        return {};
      },
      {"%x", "%y"});
  Widget buttons = ui::createWidget("ttk::frame", main);
  buttons.pack({{"-pady", Obj::list({10, 0})}});
  auto answer = std::make_shared<std::optional<std::vector<std::string>>>();
  const auto add = [&](const std::string& text, std::function<void()> command, const char* side = "left") {
    Widget b = ui::createWidget("ttk::button", buttons, {{"-text", text}});
    b.pack({{"-side", side}, {"-padx", 5}});
    b.setCommand(std::move(command));
    dialog.buttons[text] = b;
  };
  const auto all = [tree, setFlag](std::function<bool(bool)> change) {
    for (const std::string& item : tree.items()) setFlag(item, change);
  };
  add("全选", [all] { all([](bool) { return true; }); });
  add("全不选", [all] { all([](bool) { return false; }); });
  add("反选", [all] { all([](bool on) { return !on; }); });
  const ui::Toplevel window = dialog.window;
  add("确认", [flags, answer, window] {
    std::vector<std::string> chosen;
    for (const auto& [column, on] : *flags) {
      if (on) chosen.push_back(column);
    }
    *answer = chosen;
    window.destroy();
  }, "right");
  // The code column comes first, then the choice: with 产品名称 and 伤害表现 ticked the worker gets three
  // columns. The optional tells a confirmed empty choice from no confirmation, which a plain empty
  // list could not.
  host_.interp().whenDestroyed(dialog.window.path(), [answer, reply, defaults] {
    std::vector<std::string> columns{std::string(kCodeColumn)};
    const std::vector<std::string>& rest = answer->has_value() ? **answer : defaults;
    columns.insert(columns.end(), rest.begin(), rest.end());
    reply(columns);
  });
  dialog.window.transient(handles_.window);
  columnDialog_ = dialog;
  try {
    host_.interp().call({"grab", "set", dialog.window.path()});
  } catch (const std::exception&) {
  }
}

}  // namespace

// Failures take two ways out: unreadable model settings throw to the caller before the object
// exists, while a failing build is reported here and yields nullopt.
std::optional<NormaliserWindow> LLM_qixie(workbench::Host& host, const table::Table& dfs, const NormaliserOptions& options) {
  // A models.cfg that cannot be read opens no window: the failure goes to the caller, whose box
  // stands over the window that asked.
  modelSettingsFor(host.state().csdir / "tok.xml");
  auto normaliser = std::make_shared<Normaliser>(host, options);
  try {
    normaliser->build(dfs);
  } catch (const std::exception& error) {
    // The window may not exist yet, as when the model list could not be read, hence both checks
    // before it is destroyed.
    const NormaliserWindow partial = normaliser->handles();
    if (partial.window.valid() && partial.window.exists()) partial.window.destroy();
    // Said where the user looks too: the window that was being built is gone, so the box belongs to
    // the window that asked.
    workbench::reportCommandFailure(host.console(), "程序初始化失败", error);
    return std::nullopt;
  }
  // The window keeps its object alive until it is destroyed.
  NormaliserWindow handles = normaliser->handles();
  // From the return on, this closure holds the lasting reference to the object. Dropping it when
  // the window is destroyed frees the object and turns the weak references in the callbacks empty;
  // `mutable` is needed because the captured pointer itself is reset.
  host.interp().whenDestroyed(handles.window.path(), [normaliser]() mutable { normaliser.reset(); });
  return handles;
}

}  // namespace veltora::assist::normaliser
