/*
 * Builds the two windows of the AI data tool and runs their model requests: one sends the table in
 * batches of rows, the other sends it whole in one message. Both are the same class, and its kind
 * picks the example file, style names, widgets and start method. A run takes copies of its
 * settings, works on another thread and reports back through a message queue or a waiting request
 * pumped on the main window, so it can outlive the window that started it. A change to the
 * reference examples is written to their file before the list on screen follows.
 */
#include "workbench/assist/batch/batch_window.h"

#include <thread>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/input_hold.h"
#include "core/ui/messages.h"
#include "core/ui/style.h"
#include "core/ui/waiting.h"
#include "workbench/assist/batch/batch_text.h"
#include "workbench/assist/batch/model_call.h"
#include "workbench/assist/batch/placement.h"
#include "workbench/assist/batch/reference_examples.h"
#include "workbench/assist/batch/row_run.h"
#include "workbench/assist/models/model_wait_window.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/host/tool_windows.h"

namespace veltora::assist {

namespace fs = std::filesystem;
using table::Table;
using ui::MessageKind;
using ui::Obj;
using ui::Options;
using ui::Widget;
using workbench::Host;

namespace {

enum class Kind { Row, Form };

// What the whole-table request hands back to the window: the answer's content or the failure.
struct FormAnswer {
  // Holds a value for every answer that came, even a JSON null, which startForm turns into a none
  // cell. A cancelled request leaves both fields empty, and then nothing is shown.
  std::optional<table::Cell> answer;
  std::optional<std::string> error;
};

std::string unreadableText(const fs::path& file, const std::string& cause) {
  return "无法读取文件 " + platform::pathToUtf8(file) + "：" + cause;
}

// The font catalog is asked once, at the first call; later calls return the family found then, for
// both kinds of window.
std::string windowFont() {
  static const std::string family = [] {
    const ui::FontCatalog catalog = ui::systemFontCatalog();
    return catalog.installed("Arial") ? std::string("Arial") : std::string("Noto Sans CJK SC");
  }();
  return family;
}

// Must be owned by a shared_ptr, because the callbacks take weak_from_this. They hold the object
// weakly and do nothing once it is gone; the one strong reference that lasts is the one build
// hands to the window's destroy callback.
class ProcessingWindow : public std::enable_shared_from_this<ProcessingWindow> {
 public:
  ProcessingWindow(Kind kind, Host& host, Table df, BatchWindowOptions options)
      : kind_(kind), host_(host), df_(std::move(df)), options_(std::move(options)) {
    // A caller may pass its own client; without one the window makes its own. Both kinds of run
    // can then rely on options_.client being set.
    if (!options_.client) options_.client = std::shared_ptr<platform::HttpClient>(platform::makeHttpClient());
    tokFile_ = host_.state().csdir / "tok.xml";
    referenceFile_ = host_.state().csdir / (kind_ == Kind::Row ? "ai_cankao.xml" : "ai_cankao2.xml");
    // The row window starts with a named model, and build loads its key. The whole-table window
    // starts with no model chosen, and this placeholder stands in the key until chooseModel
    // replaces it.
    token_ = kind_ == Kind::Row ? std::string() : std::string("未载入");
    modelName_ = kind_ == Kind::Row ? "DeepSeek" : "未选择";
  }

  BatchWindow build();

 private:
  // Gives names such as Row.TLabel or Form.TLabel. ttk derives these from TLabel, so configuring
  // them changes the two tool windows and leaves the plain style of other windows alone. The
  // prefixes must match the literal "Row.TEntry" used in build.
  std::string style(const std::string& kindName) const { return (kind_ == Kind::Row ? "Row." : "Form.") + kindName; }
  std::ostream& console() const { return host_.console(); }
  ui::Interp& interp() const { return host_.interp(); }
  // False before build has made the window and again after it is destroyed. Handlers that run
  // after a request ask this before they touch a widget, since the object can still exist when its
  // window does not.
  bool alive() const { return handles_.window.valid() && handles_.window.exists(); }
  template <class Method>
  std::function<void()> bound(Method method) {
    // Wraps a method as a widget command. A strong pointer here would sit in a widget command and
    // could keep the object alive through its own handles; the weak one is locked only for the
    // length of the call.
    std::weak_ptr<ProcessingWindow> weak = weak_from_this();
    return [weak, method] {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  }

  Widget label(const Widget& parent, const std::string& text) {
    return ui::createWidget("ttk::label", parent, {{"-text", text}, {"-style", style("TLabel")}});
  }
  Widget frame(const Widget& parent) { return ui::createWidget("ttk::frame", parent, {{"-style", style("TFrame")}}); }

  // Model choice and key.
  void chooseModel(const std::string& name) {
    modelName_ = name;
    handles_.modelButton.configure({{"-text", name}});
    // The key is loaded anew with each choice, so token_ belongs to the model named on the button.
    // A run copies both at its start and is not touched by a later choice.
    token_ = loadKey(tokFile_, name, TokDefault::Batch);
  }

  // Prompt memory.
  std::string promptText() const { return handles_.prompt.call({"get", "1.0", "end-1c"}).str(); }
  // Goes through the widget's own insert, so in the whole-table window text set from the history
  // or from an example marks the box as modified, just as typing does.
  void setPromptText(const std::string& text) {
    handles_.prompt.call({"delete", "1.0", "end"});
    handles_.prompt.call({"insert", "1.0", text});
  }
  void listHistory(const std::vector<std::string>& items, bool newestFirst) {
    handles_.history.call({"delete", 0, "end"});
    // Inserting each item at 0 reverses the list: a, b, c shows as c, b, a. Inserting at the end
    // keeps the order given. savePromptMemory uses the first form, showPromptMemory the second.
    for (const std::string& item : items) handles_.history.call({"insert", newestFirst ? "0" : "end", item});
  }
  // Stores the prompt; throws on failure (a file that no longer parses refuses the save and is left
  // as it is).
  void savePromptMemory(bool addToHistory) {
    // promptText reads up to end-1c because a Tk text widget adds a line break of its own at the
    // end; without the -1c every store and reload would lengthen the prompt by one line.
    const std::vector<std::string> stored = savePrompt(tokFile_, promptText(), addToHistory);
    if (addToHistory) listHistory(stored, true);
  }
  // The prompt box and the history from the memory read before the window was built; a list without
  // a prompt gets the editable default, stored at once.
  void showPromptMemory(const PromptMemory& memory) {
    if (memory.prompt) {
      setPromptText(*memory.prompt);
      listHistory(memory.history, false);
      return;
    }
    setPromptText(std::string(kDefaultEditablePrompt));
    // A failed store is only written to the console: the window still opens with the default
    // prompt in its box.
    try {
      savePromptMemory(true);
    } catch (const std::exception& error) {
      console() << platform::describeFailure(error) << std::endl;
    }
  }
  void onHistorySelect() {
    const std::vector<Obj> chosen = handles_.history.call({"curselection"}).elements();
    // The select event also comes when the selection is cleared, and then there is no item to
    // fetch.
    if (chosen.empty()) return;
    setPromptText(handles_.history.call({"get", chosen.front()}).str());
  }
  // The whole-table window stores every change of its prompt, without adding it to the history.
  void onPromptModified() {
    // Clearing the flag below raises the same event again. This check ends that second round,
    // which would otherwise store the prompt once more.
    if (!handles_.prompt.call({"edit", "modified"}).toBool()) return;
    try {
      // Stored before the flag is cleared, so the flag goes down only for a text that has reached
      // the file.
      savePromptMemory(false);
      handles_.prompt.call({"edit", "modified", 0});
    } catch (const std::exception& error) {
      console() << platform::describeFailure(error) << std::endl;
    }
  }

  // Wait-time row of the row mode.
  void chooseMode(const std::string& mode) {
    mode_ = mode;
    handles_.modeButton.configure({{"-text", mode}});
    if (mode == kSequentialMode) {
      // winfo manager gives an empty string for a widget that no geometry manager holds, so the
      // row is packed only when it is not on show. build calls this method after the other rows
      // are packed, which places the row below them.
      if (interp().call({"winfo", "manager", handles_.waitRow.path()}).str().empty()) {
        handles_.waitRow.pack({{"-fill", "x"}, {"-pady", 10}});
      }
    } else {
      interp().call({"pack", "forget", handles_.waitRow.path()});
    }
  }

  // Reference examples.
  void openReferences();
  void refillReferences();
  // The context menu of a row ("" when no row is under the pointer): 新增, and 编辑 and 移除 of that
  // row; a row under the pointer becomes the only selected one.
  ui::Menu referenceMenu(const std::string& row) {
    std::weak_ptr<ProcessingWindow> weak = weak_from_this();
    ui::Menu menu = ui::Menu::create(referenceWindow_);
    menu.addCommand("新增", [weak] {
      if (auto self = weak.lock()) self->editReference(std::nullopt);
    });
    if (!row.empty()) {
      // Selecting the row shows which one the menu acts on. The commands capture the row's id and
      // not the selection, so a selection that changes while the menu is open does not redirect
      // them.
      referenceTree_.select({row});
      menu.addCommand("编辑", [weak, row] {
        if (auto self = weak.lock()) self->editReference(row);
      });
      menu.addCommand("移除", [weak, row] {
        if (auto self = weak.lock()) self->removeReference(row);
      });
    }
    return menu;
  }
  void editReference(std::optional<std::string> row);
  void removeReference(const std::string& row);
  void saveReferences();

  // Runs.
  void startRow();
  void startForm();
  void stopRun() {
    // Serves both kinds. control_ is set only during a row run and wait_ exists only in the
    // whole-table window, so one branch applies at a time and a call without a run does nothing to
    // the row mode.
    if (control_) {
      control_->stop();
      rowWait_->end(ui::kWaitStoppedText);
    }
    if (wait_) wait_->stop();
  }
  void setRunning(bool running) {
    // A run can end after its window was closed, and configuring a destroyed widget would fail.
    if (!alive()) return;
    handles_.processButton.configure({{"-state", running ? "disabled" : "normal"}});
    if (handles_.stopButton.valid()) handles_.stopButton.configure({{"-state", running ? "normal" : "disabled"}});
  }
  // A run's queue, pumped on the main window until the run's last message ("enable_button").
  std::shared_ptr<ui::MessageQueue> startPump(std::function<void(const ui::Message&)> handler) {
    auto queue = std::make_shared<ui::MessageQueue>();
    // The handler reaches the queue weakly, so it does not itself keep alive the queue it is
    // called for. The strong pointers are the one returned here and those given to the pump and to
    // the run's callbacks.
    std::weak_ptr<ui::MessageQueue> weakQueue = queue;
    Host* host = &host_;
    ui::startMessagePump(interp(), ui::mainWindow(interp()).path(), queue,
                         [handler = std::move(handler), weakQueue, host,
                          window = handles_.window.path()](const ui::Message& message) {
                           // The queue is closed before the handler sees the message, so the
                           // pumping ends even when the handler throws on this last one.
                           if (message.kind == MessageKind::EnableButton) {
                             if (auto ended = weakQueue.lock()) ended->close();
                           }
                           // The run's boxes belong to this window, not to the main window pumping.
                           ui::AskingWindow asking(host->interp(), window);
                           // An exception stays with the one message that caused it: it is written
                           // to the console and the next messages are still handled. This also
                           // covers a payload whose type does not fit the any_cast in the handler.
                           try {
                             handler(message);
                           } catch (const std::exception& error) {
                             host->console() << "处理队列时出错: " << platform::describeFailure(error) << std::endl;
                           }
                         });
    return queue;
  }

  Kind kind_;
  Host& host_;
  // In row mode this is the relabelled copy from rowModeCopy, and each run works on a further
  // copy. In whole-table mode startForm writes the link codes straight into it.
  Table df_;
  BatchWindowOptions options_;
  fs::path tokFile_, referenceFile_;
  std::string token_, modelName_, mode_ = std::string(kSequentialMode);
  // Set when the example file could not be parsed. examples_ is then empty although the file is
  // not, and saveReferences refuses to write, so the file's content is not replaced by the short
  // list.
  bool examplesUnreadable_ = false;
  BatchWindow handles_;
  ui::Toplevel referenceWindow_;
  ui::Treeview referenceTree_;
  // Kept in the same order as the rows of referenceTree_: the position of a row in the tree is the
  // index used here. Whatever adds, removes or sorts one of them must do the same to the other.
  std::vector<ReferenceExample> examples_;
  // Shared with the thread of the run, so the stop signal stays valid when the window lets go of
  // it first. Empty when no row run is active.
  std::shared_ptr<RowRunControl> control_;
  std::unique_ptr<ui::WaitingRequest> wait_;  // whole table: the request waiting for its answer
  std::unique_ptr<ui::WaitingLine> rowWait_;   // row mode: the line of the batches' requests
};

// Reads the files, builds the widgets from top to bottom, fills them and returns a copy of the
// handles. The order matters in places: rows are stacked in the order they are packed, and the
// prompt box must exist before the memory is shown in it.
BatchWindow ProcessingWindow::build() {
  // What the window shows of tok.xml is read before anything is built: a list that cannot be read
  // (or a models.cfg beside it that cannot) opens no window, and its failure goes to the caller,
  // whose box stands over the window that asked.
  const std::vector<std::string> models = modelNames(tokFile_, TokDefault::Batch);
  const PromptMemory memory = assist::loadPromptMemory(tokFile_);
  if (kind_ == Kind::Row) token_ = loadKey(tokFile_, modelName_, TokDefault::Batch);

  ui::Interp& in = interp();
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(in));
  handles_.window = window;
  ui::SETTING_style_UI(window, host_.state().my_font_ch);
  window.title(kind_ == Kind::Row ? "通用AI数据处理工具 V1.1-逐行模式" : "通用AI数据处理工具 V1.1-整表模式");
  const int height = kind_ == Kind::Row ? 660 : 600;
  window.center(800, height, ui::Rounding::Down);

  const Obj font = Obj::list({windowFont(), 10});
  in.call({"ttk::style", "configure", style("TFrame"), "-background", "#f0f0f0"});
  in.call({"ttk::style", "configure", style("TLabel"), "-background", "#f0f0f0", "-font", font});
  in.call({"ttk::style", "configure", style("TButton"), "-font", font});
  if (kind_ == Kind::Row) in.call({"ttk::style", "configure", style("TEntry"), "-font", font});

  Widget main = frame(window);
  main.pack({{"-fill", "both"}, {"-expand", 1}});
  Widget left = frame(main);
  left.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});

  Widget modelRow = frame(left);
  modelRow.pack({{"-fill", "x"}, {"-pady", 10}});
  label(modelRow, "选择调用模型：").pack({{"-side", "left"}, {"-padx", Obj::list({0, 10})}});
  handles_.modelButton = ui::createWidget("ttk::menubutton", modelRow, {{"-text", modelName_}});
  ui::Menu modelMenu = ui::Menu::create(handles_.modelButton);
  handles_.modelButton.configure({{"-menu", modelMenu.path()}});
  handles_.modelButton.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}});
  std::weak_ptr<ProcessingWindow> weak = weak_from_this();
  // The name is captured by value, since the menu command runs long after the loop and the list of
  // models are gone.
  for (const std::string& name : models) {
    modelMenu.addCommand(name, [weak, name] {
      if (auto self = weak.lock()) self->chooseModel(name);
    });
  }
  handles_.chooseModel = [weak](const std::string& name) {
    if (auto self = weak.lock()) self->chooseModel(name);
  };
  // The returned handles can be kept longer than the window's object; the key is then an empty
  // string.
  handles_.key = [weak] {
    auto self = weak.lock();
    return self ? self->token_ : std::string();
  };

  if (kind_ == Kind::Row) {
    Widget batchRow = frame(left);
    batchRow.pack({{"-fill", "x"}, {"-pady", 10}});
    label(batchRow, "每批处理行数(受API限制，超过20可能会有返回结果不完整风险）:")
        .pack({{"-side", "left"}, {"-padx", Obj::list({0, 10})}});
    handles_.batchSize = ui::Entry::create(batchRow, {{"-width", 10}, {"-style", "Row.TEntry"}});
    handles_.batchSize.set("20");
    handles_.batchSize.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}});

    Widget modeRow = frame(left);
    modeRow.pack({{"-fill", "x"}, {"-pady", 10}});
    label(modeRow, "并发选项：").pack({{"-side", "left"}, {"-padx", Obj::list({0, 10})}});
    handles_.modeButton = ui::createWidget("ttk::menubutton", modeRow, {{"-text", mode_}});
    ui::Menu modeMenu = ui::Menu::create(handles_.modeButton);
    handles_.modeButton.configure({{"-menu", modeMenu.path()}});
    handles_.modeButton.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}});
    for (const std::string_view mode : {kSequentialMode, kConcurrentMode}) {
      modeMenu.addCommand(std::string(mode), [weak, mode] {
        if (auto self = weak.lock()) self->chooseMode(std::string(mode));
      });
    }
    handles_.chooseMode = [weak](const std::string& mode) {
      if (auto self = weak.lock()) self->chooseMode(mode);
    };
    // Created here but left unpacked. Whether it shows depends on the mode, and the chooseMode
    // call near the end of build decides that.
    handles_.waitRow = frame(left);
    label(handles_.waitRow, "等待时间（秒）:").pack({{"-side", "left"}, {"-padx", Obj::list({0, 10})}});
    handles_.waitTime = ui::Entry::create(handles_.waitRow, {{"-width", 10}, {"-style", "Row.TEntry"}});
    handles_.waitTime.set("3");
    handles_.waitTime.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}});
  }

  Widget columnArea = frame(left);
  columnArea.pack({{"-fill", "both"}, {"-expand", 1}, {"-pady", 10}});
  label(columnArea, "选择需要处理的列:").pack();
  handles_.columns = ui::Treeview::create(columnArea, {{"-selectmode", "extended"}});
  handles_.columns.setColumns({"列名"});
  handles_.columns.heading("列名", "列名");
  Widget columnBar = ui::createWidget("ttk::scrollbar", columnArea, {{"-orient", "vertical"}});
  handles_.columns.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  columnBar.pack({{"-side", "right"}, {"-fill", "y"}});
  // Each side gets a command prefix to which Tk adds its arguments: the list tells the bar which
  // part is visible, and the bar tells the list where to scroll. Both widgets must exist before
  // they can be linked.
  handles_.columns.configure({{"-yscrollcommand", Obj::list({columnBar.path(), "set"})}});
  columnBar.configure({{"-command", Obj::list({handles_.columns.path(), "yview"})}});
  // The names are taken once. A link code column that startForm adds to df_ later does not appear
  // among the choices.
  for (const std::string& name : df_.names()) handles_.columns.insert({name});

  Widget buttonRow = frame(left);
  buttonRow.pack({{"-fill", "x"}, {"-pady", 10}});
  handles_.referenceButton = ui::createWidget("ttk::button", buttonRow, {{"-text", "参考实例"}, {"-style", style("TButton")}});
  handles_.referenceButton.setCommand(bound(&ProcessingWindow::openReferences));
  handles_.referenceButton.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
  handles_.processButton = ui::createWidget("ttk::button", buttonRow, {{"-text", "处理数据"}, {"-style", style("TButton")}});
  handles_.processButton.setCommand(bound(kind_ == Kind::Row ? &ProcessingWindow::startRow : &ProcessingWindow::startForm));
  handles_.processButton.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
  // Row mode: "停止处理" and the progress row, with the run's one line below the bar.
  // Whole table: "停止" beside "处理数据", and the line that says the window waits for the model.
  handles_.stopButton = ui::createWidget("ttk::button", buttonRow,
                                         {{"-text", kind_ == Kind::Row ? "停止处理" : "停止"},
                                          {"-style", style("TButton")}, {"-state", "disabled"}});
  handles_.stopButton.setCommand(bound(&ProcessingWindow::stopRun));
  ui::keepLive(handles_.stopButton);
  handles_.stopButton.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
  if (kind_ == Kind::Row) {
    Widget progressRow = frame(left);
    progressRow.pack({{"-fill", "x"}, {"-pady", 10}});
    handles_.progress = ui::Progressbar::create(progressRow, {{"-orient", "horizontal"}, {"-length", 400}, {"-mode", "determinate"}});
    handles_.progress.pack({{"-fill", "x"}});
    Widget statusRow = frame(progressRow);
    statusRow.pack({{"-fill", "x"}, {"-pady", Obj::list({5, 0})}});
    handles_.waitingLine = label(statusRow, "");
    handles_.waitingLine.pack({{"-side", "left"}});
    rowWait_ = modelWaitingLine(in, handles_.waitingLine);
    // Row mode has one line for both purposes, so the wait counter and the final status write to
    // the same label and the later text replaces the earlier one.
    handles_.statusLine = handles_.waitingLine;
  } else {
    handles_.statusLine = label(left, "");
    handles_.statusLine.pack({{"-anchor", "w"}, {"-pady", Obj::list({0, 10})}});
    // Ties the pumping to the main window and keeps the request going when this window closes. The
    // two settings belong together: a request that runs on needs a pump that is still there to
    // deliver its answer.
    ui::WaitOptions outliving;
    outliving.pumpWindow = ui::mainWindow(in).path();
    outliving.stopWithWindow = false;
    wait_ = modelWait(in, handles_.processButton, handles_.stopButton, handles_.statusLine, &host_.console(), {},
                      outliving);
  }

  Widget right = frame(main);
  right.pack({{"-side", "right"}, {"-fill", "both"}, {"-padx", 10}, {"-pady", 10}});
  label(right, "提示词:").pack({{"-pady", Obj::list({10, 0})}});
  ui::ScrolledText prompt = ui::ScrolledText::create(right, {{"-height", 10}, {"-width", 40}, {"-font", font}, {"-wrap", "word"}});
  prompt.frame.pack({{"-fill", "both"}, {"-expand", 1}});
  handles_.prompt = prompt.text;
  if (kind_ == Kind::Form) handles_.prompt.bind("<<Modified>>", bound(&ProcessingWindow::onPromptModified));
  label(right, "历史记录:").pack({{"-pady", Obj::list({10, 0})}});
  Widget historyFrame = frame(right);
  historyFrame.pack({{"-fill", "both"}, {"-expand", 1}});
  // With exportselection at 0 the list keeps its highlighted item when text is selected in the
  // prompt box; Tk would otherwise clear it as the selection moves to the other widget.
  handles_.history = ui::createWidget("listbox", historyFrame, {{"-height", 5}, {"-font", font}, {"-selectmode", "browse"},
                                                                {"-exportselection", 0}});
  Widget historyBar = ui::createWidget("ttk::scrollbar", historyFrame, {{"-orient", "vertical"}});
  handles_.history.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  historyBar.pack({{"-side", "right"}, {"-fill", "y"}});
  handles_.history.configure({{"-yscrollcommand", Obj::list({historyBar.path(), "set"})}});
  historyBar.configure({{"-command", Obj::list({handles_.history.path(), "yview"})}});
  handles_.history.bind("<<ListboxSelect>>", bound(&ProcessingWindow::onHistorySelect));

  showPromptMemory(memory);
  if (kind_ == Kind::Row) chooseMode(mode_);
  // The window grows to its content where the fonts of the system make it taller or wider than its
  // size; fields squeezed by the packer would show a sliver of themselves.
  window.fitContent(800, height, ui::Rounding::Down);
  handles_.referenceMenu = [weak](const std::string& row) {
    auto self = weak.lock();
    return self ? self->referenceMenu(row) : ui::Menu();
  };
  handles_.referenceWindow = [weak] {
    auto self = weak.lock();
    return self && self->referenceWindow_.valid() && self->referenceWindow_.exists() ? self->referenceWindow_
                                                                                    : ui::Toplevel();
  };
  // The factory functions drop their own pointer on return, and the callbacks hold weak ones. This
  // capture keeps the object alive until the window is destroyed; without it every button would
  // stop working as soon as build returned.
  auto keep = shared_from_this();
  in.whenDestroyed(window.path(), [keep] {});
  return handles_;
}

void ProcessingWindow::openReferences() {
  // A second press brings the open window to the front instead of loading the examples again, so
  // there is one tree for examples_ to match.
  if (referenceWindow_.valid() && referenceWindow_.exists()) {
    referenceWindow_.deiconify();
    referenceWindow_.raise();
    return;
  }
  // The examples are read before their window is built, so that a file that cannot be read is said
  // in a box over the processing window, not under the window it opens.
  examples_.clear();
  // Reset with every opening, so a file that has been repaired in the meantime can be saved to
  // again.
  examplesUnreadable_ = false;
  try {
    examples_ = loadReferenceExamples(referenceFile_);
  } catch (const TokError& error) {
    examplesUnreadable_ = true;
    const std::string text = unreadableText(referenceFile_, platform::describeFailure(error));
    console() << text << std::endl;
    ui::dialogs().error("错误", text);
  } catch (const std::exception& error) {
    console() << platform::describeFailure(error) << std::endl;
  }
  ui::Interp& in = interp();
  referenceWindow_ = ui::Toplevel::create(handles_.window);
  ui::SETTING_style_UI(handles_.window, host_.state().my_font_ch);
  referenceWindow_.title("参考实例");
  const ui::Toplevel& parent = handles_.window;
  // Asks Tk for the place and size of the processing window, from which the position of the 600 by
  // 400 example window is worked out.
  const auto number = [&](const char* what) {
    return static_cast<int>(in.call({"winfo", what, parent.path()}).toInt());
  };
  referenceWindow_.geometry(geometryOverParent(number("x"), number("y"), number("width"), number("height"), 600, 400));
  referenceTree_ = ui::Treeview::create(referenceWindow_);
  referenceTree_.setColumns({"标题", "内容"});
  referenceTree_.heading("标题", "标题");
  referenceTree_.heading("内容", "内容");
  referenceTree_.pack({{"-fill", "both"}, {"-expand", 1}});
  std::weak_ptr<ProcessingWindow> weak = weak_from_this();
  referenceTree_.bind("<Double-1>", [weak] {
    auto self = weak.lock();
    if (!self) return;
    const std::vector<std::string> chosen = self->referenceTree_.selection();
    // Several rows can be selected at once, and only a single one says which content should
    // replace the prompt. Value 1 is the content, value 0 the title.
    if (chosen.size() != 1) return;
    self->setPromptText(self->referenceTree_.values(chosen.front()).at(1));
  });
  referenceTree_.bind(
      "<Button-3>",
      [weak](const ui::CallbackArgs& args) -> std::string {
        auto self = weak.lock();
        if (!self || args.size() < 3) return {};
        // The first argument is the pointer's height inside the tree and finds the row; the other
        // two are screen coordinates and place the menu. They follow the order of the
        // substitutions listed below the handler.
        self->referenceMenu(self->referenceTree_.identifyRow(std::stoi(args[0]))).popup(std::stoi(args[1]), std::stoi(args[2]));
        return {};
      },
      {"%y", "%X", "%Y"});
  refillReferences();
}

void ProcessingWindow::refillReferences() {
  referenceTree_.clear();
  for (const ReferenceExample& example : examples_) referenceTree_.insert({example.title, example.content});
}

void ProcessingWindow::saveReferences() {
  // Throwing, and not just returning, lets editReference and removeReference take their failure
  // path, which restores the list and shows the reason.
  if (examplesUnreadable_) throw Error(unreadableText(referenceFile_, "文件不是有效的 XML，未保存参考实例"));
  saveReferenceExamples(referenceFile_, examples_);
}

// Without a row the dialog adds an example, with one it changes that example. The list in memory
// is changed first, then the file, then the tree, so a failed save has only the memory to undo.
void ProcessingWindow::editReference(std::optional<std::string> row) {
  ui::Interp& in = interp();
  ui::Toplevel dialog = ui::Toplevel::create(referenceWindow_);
  ui::SETTING_style_UI(referenceWindow_, host_.state().my_font_ch);
  dialog.title("编辑参考实例");
  const auto number = [&](const char* what) {
    // Measured from the processing window, although the dialog is a child of the example window;
    // both windows are therefore placed over the same one.
    return static_cast<int>(in.call({"winfo", what, handles_.window.path()}).toInt());
  };
  dialog.geometry(geometryOverParent(number("x"), number("y"), number("width"), number("height"), 400, 300));
  ui::createWidget("ttk::label", dialog, {{"-text", "标题:"}}).pack({{"-pady", Obj::list({10, 0})}});
  ui::Entry title = ui::Entry::create(dialog, {{"-width", 40}});
  title.pack({{"-pady", 5}});
  ui::createWidget("ttk::label", dialog, {{"-text", "内容:"}}).pack({{"-pady", Obj::list({10, 0})}});
  ui::ScrolledText content =
      ui::ScrolledText::create(dialog, {{"-height", 10}, {"-width", 40}, {"-font", Obj::list({windowFont(), 10})}});
  content.frame.pack({{"-fill", "both"}, {"-expand", 1}});
  if (row) {
    const std::vector<std::string> values = referenceTree_.values(*row);
    title.set(values.at(0));
    content.text.call({"insert", "1.0", values.at(1)});
  }
  Widget save = ui::createWidget("ttk::button", dialog, {{"-text", "保存"}});
  save.pack({{"-pady", 10}});
  std::weak_ptr<ProcessingWindow> weak = weak_from_this();
  // Handles and row id are captured by value because the button is pressed after this method has
  // returned.
  save.setCommand([weak, dialog, title, content, row] {
    auto self = weak.lock();
    if (!self) return;
    const std::string newTitle(text::strip(title.get()));
    const std::string newContent(text::strip(content.content()));
    // Tested after stripping, so a title of blanks alone counts as empty. The dialog stays open
    // with what was typed.
    if (newTitle.empty() || newContent.empty()) {
      ui::dialogs().warning("警告", "标题和内容不能为空");
      return;
    }
    // Copied before the change so that any failure below, a missing row or a refused save, can put
    // back the exact earlier list.
    const std::vector<ReferenceExample> before = self->examples_;
    try {
      if (row) {
        // The index is worked out at the moment of saving, since rows can go while the dialog is
        // open. With rows a, b, c the row c has index 2; once a is removed it has index 1, and an
        // index kept from the opening would miss it.
        const std::vector<std::string> items = self->referenceTree_.items();
        auto at = std::find(items.begin(), items.end(), *row);
        if (at == items.end()) throw Error("该参考实例已被移除");
        self->examples_[static_cast<std::size_t>(at - items.begin())] = {newTitle, newContent};
      } else {
        self->examples_.push_back({newTitle, newContent});
      }
      self->saveReferences();
    } catch (const std::exception& error) {
      self->examples_ = before;
      const std::string cause = platform::describeFailure(error);
      self->console() << cause << std::endl;
      ui::dialogs().error("错误", std::string("保存参考实例失败: ") + cause);
      return;
    }
    if (row) {
      // Reached only after the file was written. The row is changed in place, so its id and its
      // position, and with them the match to examples_, stay the same.
      self->referenceTree_.call({"item", *row, "-values", Obj::list(std::vector<std::string>{newTitle, newContent})});
    } else {
      self->referenceTree_.insert({newTitle, newContent});
    }
    dialog.destroy();
  });
}

void ProcessingWindow::removeReference(const std::string& row) {
  const std::vector<std::string> items = referenceTree_.items();
  auto at = std::find(items.begin(), items.end(), row);
  // The row may have gone between the opening of the menu and the choice of the command; there is
  // nothing left to remove then.
  if (at == items.end()) return;
  const std::vector<ReferenceExample> before = examples_;
  // Position in the tree equals index in examples_, so the third row erases element 2. The tree
  // row itself is deleted last, after the save has succeeded.
  examples_.erase(examples_.begin() + (at - items.begin()));
  try {
    saveReferences();
  } catch (const std::exception& error) {
    examples_ = before;
    const std::string cause = platform::describeFailure(error);
    console() << cause << std::endl;
    ui::dialogs().error("错误", std::string("保存参考实例失败: ") + cause);
    return;
  }
  referenceTree_.call({"delete", row});
}

// Checks the input and stores the prompt before anything is marked as running, so each early
// return leaves the buttons as they were. After that it copies the settings, starts the pump and
// hands the work to a thread.
void ProcessingWindow::startRow() {
  console() << "开始处理数据..." << std::endl;
  RowRunSettings settings;
  settings.columns = workbench::selectedColumnNames(handles_.columns);
  if (settings.columns.empty()) {
    ui::dialogs().warning("警告", "请先选择列");
    return;
  }
  try {
    const long long size = parseWholeNumber(handles_.batchSize.get());
    // Zero or a negative number is refused before the conversion to an unsigned size, where -1
    // would turn into a huge batch. The error is caught just below and shown in the same box as
    // text that is no number.
    if (size <= 0) throw Error("每批处理行数必须大于 0");
    settings.batchSize = static_cast<std::size_t>(size);
  } catch (const Error& error) {
    ui::dialogs().error("错误", std::string("每批处理行数无效: ") + platform::describeFailure(error));
    return;
  }
  try {
    // Here a failed store ends the start, unlike in startForm, where it is only logged and the
    // request goes out all the same.
    savePromptMemory(true);
  } catch (const std::exception& error) {
    workbench::reportCommandFailure(console(), "保存提示词时出错", error);
    return;
  }
  settings.prompt = std::string(text::strip(promptText()));
  settings.model = modelName_;
  settings.key = token_;
  settings.mode = mode_;
  settings.waitText = handles_.waitTime.get();
  // Disables the start button before the thread exists, so a second press cannot begin another run
  // and replace control_. The EnableButton message turns it on again.
  setRunning(true);
  console() << "\n\n当前工作模式为：" << settings.mode << std::endl;
  // The batches' requests go through a client that knows which of them wait: the line beside the
  // bar counts the one that has waited longest.
  auto watched = std::make_shared<ui::WatchedHttpClient>(options_.client);
  // Must come before the thread is made, because watched is moved into it there and is empty in
  // this method afterwards.
  rowWait_->count(ui::longestWaitOf(watched));

  auto control = std::make_shared<RowRunControl>();
  control_ = control;
  std::weak_ptr<ProcessingWindow> weak = weak_from_this();
  Host* host = &host_;
  std::shared_ptr<ui::MessageQueue> queue = startPump([weak, host](const ui::Message& message) {
    auto self = weak.lock();
    // Worked out anew for each message, as the window can close between two of them. Console,
    // record table and boxes go through host or the dialogs and do not depend on it.
    const bool open = self && self->alive();
    switch (message.kind) {
      case MessageKind::Log:
        host->console() << std::any_cast<std::string>(message.payload) << std::endl;
        break;
      // A window closed during the run has no bar and no button to update any more.
      case MessageKind::ProgressMax:
        // The payload must be a long long exactly: any_cast does not convert, and an int posted by
        // mistake would throw into the pump's handler.
        if (open) self->handles_.progress.setMaximum(static_cast<double>(std::any_cast<long long>(message.payload)));
        break;
      case MessageKind::Progress:
        if (open) self->handles_.progress.setValue(static_cast<double>(std::any_cast<long long>(message.payload)));
        break;
      case MessageKind::DisplayDf: {
        const auto& display = std::any_cast<const RowRunDisplay&>(message.payload);
        // The run's one line: how far a stopped run got; nothing after one that went through.
        if (open) self->rowWait_->end(display.stopped.value_or(""));
        host->console() << "恢复按钮" << std::endl;
        // Done whether or not the window is still open, so the results of a run are shown even
        // after its window was closed.
        host->PROGRAM_display_df_in_treeview(display.table, workbench::kPlainMode);
        if (display.warning) ui::dialogs().warning("警告", *display.warning);
        break;
      }
      case MessageKind::Error:
        ui::dialogs().error("错误", std::any_cast<std::string>(message.payload));
        break;
      case MessageKind::EnableButton:
        if (open) {
          self->setRunning(false);
          // Lets go of the finished run, so a later call of stopRun finds nothing to stop.
          self->control_.reset();
          // Still counting means that no display message ended the line, as when a run fails
          // before it has a table to show. The line is then cleared here.
          if (self->rowWait_->counting()) self->rowWait_->end("");
          host->console() << "按钮状态已恢复" << std::endl;
        }
        break;
      default:
        break;
    }
  });
  // Both ways to report copy the queue's shared pointer, so posting from the thread works for as
  // long as the run holds them.
  auto post = [queue](MessageKind kind, std::any payload) { queue->post(kind, std::move(payload)); };
  ModelCallContext context;
  context.tokFile = tokFile_;
  // A plain pointer; what keeps the client alive is the shared pointer that the thread captures
  // below.
  context.client = watched.get();
  context.sleeper = options_.sleeper;
  context.policy = options_.rowPolicy;
  context.console = [queue](const std::string& line) { queue->post(MessageKind::Log, line); };
  // A sleeper passed in the options is used through a plain pointer, so its owner must keep it
  // until the run has ended.
  Sleeper* sleeper = options_.sleeper ? options_.sleeper : &realSleeper();
  Table working = df_;
  // The thread is detached and uses nothing of this object: table, settings and callbacks are its
  // own copies, while control and client are shared. The object can therefore go while batches are
  // still being sent.
  std::thread([working, settings, context, post, control, sleeper, client = std::move(watched)]() mutable {
    // Binds what stays the same for the whole run, so that each batch adds only its text. The
    // cancel signal comes from the shared control, which is how stopRun reaches a request that is
    // already waiting.
    const BatchCall call = [&](const std::string& content) {
      return callRowModel(context, settings.key, settings.prompt, content, settings.model, control->cancel());
    };
    runRowBatches(working, settings, call, post, *control, *sleeper);
  }).detach();
}

// Builds the message on the calling thread and sends only that text to the worker, so the table
// itself is not shared between threads.
void ProcessingWindow::startForm() {
  const std::vector<std::string> columns = workbench::selectedColumnNames(handles_.columns);
  if (columns.empty()) {
    ui::dialogs().warning("警告", "请先选择列");
    return;
  }
  std::string message;
  try {
    // Written into df_ itself. A second run assigns the same column again, and a label that is not
    // a whole number ends the start with an error box before anything is sent.
    writeLabelCodes(df_);
    const std::string tableText = wholeTableText(df_, columns);
    const std::string prompt(text::strip(promptText()));
    message = wholeTableMessage(prompt, tableText);
    console() << "调用模型： " << modelName_ << std::endl;
    // A failed store has its own handler, so it is noted in the console and the request still goes
    // out with the message already built.
    try {
      savePromptMemory(true);
    } catch (const std::exception& error) {
      console() << platform::describeFailure(error) << std::endl;
    }
  } catch (const std::exception& error) {
    workbench::reportCommandFailure(console(), "处理数据时出错", error);
    return;
  }
  ModelCallContext context;
  context.tokFile = tokFile_;
  context.client = options_.client.get();
  // The connection may take 30 seconds and the whole request 300; past these the call is meant to
  // fail and not to wait on.
  context.policy.connectTimeout = std::chrono::seconds(30);
  context.policy.totalTimeout = std::chrono::seconds(300);
  Host* host = &host_;
  // The request waits on a worker, with a line that counts its seconds beside "停止". The answer
  // still reaches the record viewer when this window has been closed meanwhile.
  wait_->start<FormAnswer>(
      [context, client = options_.client, key = token_, model = modelName_, message](ui::WaitWork& work) mutable {
        context.console = [&work](const std::string& line) { work.console() << line << '\n'; };
        FormAnswer out;
        try {
          const nlohmann::json answer = callWholeTableModel(context, key, message, model, &work.cancel());
          const nlohmann::json& content = answerContentValue(answer);
          // A JSON null, or another value that gives a missing cell, becomes a none cell.
          // out.answer is thus set for every answer, and the viewer opens for an empty one too.
          out.answer = cellOfJson(content).isMissing() ? table::Cell::none() : cellOfJson(content);
        } catch (const CallCancelled&) {
        } catch (const std::exception& error) {
          out.error = std::string("处理数据时出错: ") + platform::describeFailure(error);
        }
        return out;
      },
      [host, window = handles_.window.path()](FormAnswer& out) {
        // The run's boxes belong to this window while it is open.
        ui::AskingWindow asking(host->interp(), host->interp().windowExists(window) ? window : std::string());
        if (out.answer) host->showRecord(*out.answer);
        if (out.error) {
          host->console() << *out.error << std::endl;
          ui::dialogs().error("错误", *out.error);
        }
      });
}

}  // namespace

BatchWindow LLM_Send_Row(Host& host, const Table& df, const BatchWindowOptions& options) {
  // The table is relabelled before the window is made, so the former row labels appear in the
  // column list and can be chosen and sent like any other column.
  auto window = std::make_shared<ProcessingWindow>(Kind::Row, host, rowModeCopy(df), options);
  return window->build();
}

BatchWindow LLM_Send_Form(Host& host, const Table& df, const BatchWindowOptions& options) {
  // The table keeps its own row labels here, because writeLabelCodes derives the link codes from
  // them: a row labelled 7 is sent as R8, wherever it stands in the table.
  auto window = std::make_shared<ProcessingWindow>(Kind::Form, host, df, options);
  return window->build();
}

}  // namespace veltora::assist
