/*
 * Builds the scoring window and runs the scoring on a thread of its own. load reads a workbook
 * into the current Run; start_scoring moves its tables into a fresh Run and hands that to a
 * detached thread, which reports back through the message queue. The pump set up in the
 * constructor takes those messages, fills the log and the bar, and ends in finishRun, which offers
 * to save the table. A new model choice and a stop reach the thread through the shared Run.
 * auto_score_reports opens a window and keeps its scorer in a map until the window is destroyed.
 */
#include "quality/scoring/scoring_window.h"

#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "core/io/write.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/save_report.h"
#include "core/ui/hover.h"
#include "core/ui/input_hold.h"
#include "core/ui/messages.h"
#include "quality/scoring/scoring_run.h"
#include "quality/shell/main_window.h"
#include "workbench/assist/models/model_manager_window.h"
#include "workbench/assist/models/model_wait_window.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::quality::scoring {

namespace {

// Owns the scorers, keyed by window path. Erasing an entry runs the scorer's destructor, so a
// pointer from scorerOf is valid until its window is destroyed.
std::map<std::string, std::unique_ptr<ReportScorer>>& openScorers() {
  static std::map<std::string, std::unique_ptr<ReportScorer>> scorers;
  return scorers;
}

ui::Obj font(int size) { return ui::Obj::list({ui::Obj(holvaneFontFamily()), ui::Obj(size)}); }

// Consolas is chosen when a family name reported by Tk matches it exactly; otherwise the name of
// Tk's own fixed-width font is returned.
std::string monospaceFamily(ui::Interp& interp) {
  const ui::Obj families = interp.call({"font", "families"});
  for (const ui::Obj& family : families.elements()) {
    if (family.str() == "Consolas") return "Consolas";
  }
  return "TkFixedFont";
}

// Called from the window and from the run's thread, so it fills a local tm through localtime_r
// instead of using the shared buffer of localtime. A text such as 09:05:07 needs 9 of the 16
// bytes, terminator included.
std::string clock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace

// What a run shares with its window: the table it writes, the reports it reads, the model chosen
// in the drop-down and the flag that stops it.
struct ReportScorer::Run {
  // Belongs to the run's thread during a run, since updateScores writes it there. The window keeps
  // away from it meanwhile: select_file refuses while a run is active, and finishRun comes after
  // the thread's last message.
  table::Table df;
  PreparedWorkbook prepared;
  // Guards selection: the drop-down may write it while the run's thread reads it for a request
  // attempt.
  std::mutex selectionMutex;
  std::string selection;
  platform::HttpCancel cancel;
  // Set and read on the window's side; the run's thread does not use it, so it has no lock.
  bool active = false;
  // Filled by the run's thread before it posts its closing message, and read by finishRun when
  // that message arrives.
  RunResult result;

  std::string currentSelection() {
    std::lock_guard lock(selectionMutex);
    return selection;
  }
};

// The order matters: the queue exists before showModels logs to it, the widgets exist before
// showModels fills the drop-down, and the pump starts last, when logArea and progress are built.
// Empty options get their defaults first, so later code uses console, itemIds and client without a
// check.
ReportScorer::ReportScorer(ui::Toplevel window, ScorerOptions options, ModelListStart start)
    : root(std::move(window)), options_(std::move(options)), queue_(std::make_shared<ui::MessageQueue>()),
      run_(std::make_shared<Run>()) {
  if (!options_.console) options_.console = [](const std::string& line) { std::cout << line << std::endl; };
  if (!options_.itemIds) options_.itemIds = randomItemId;
  if (!options_.client) options_.client = std::shared_ptr<platform::HttpClient>(platform::makeHttpClient());
  root.title("医疗器械不良事件报告自动评分系统-V1.1测试版");
  root.center(1000, 800, ui::Rounding::Down);
  root.configure({{"-background", "steelblue"}});
  setupUi();
  showModels(start);
  // Each any_cast needs exactly the type that was posted: std::string for Log and Error, int for
  // Progress. Another integer type would throw bad_any_cast.
  ui::startMessagePump(root.interp(), root.path(), queue_, [this](const ui::Message& message) {
    switch (message.kind) {
      case ui::MessageKind::Log:
        logArea.append(std::any_cast<std::string>(message.payload));
        break;
      case ui::MessageKind::Progress:
        // The message carries the size of one finished batch, not a total, so it is added: batches
        // of 2, 2 and 1 bring the bar to 5.
        progress.setValue(progress.value() + std::any_cast<int>(message.payload));
        break;
      case ui::MessageKind::Complete:
        finishRun(false, {});
        break;
      case ui::MessageKind::Error:
        finishRun(true, std::any_cast<std::string>(message.payload));
        break;
      default:
        break;
    }
  }, 100);
}

ReportScorer::~ReportScorer() {
  // A running thread is told to stop but not waited for. It holds the Run and the queue through
  // shared pointers of its own, so both can outlive the window.
  run_->cancel.cancel();
  queue_->close();
}

void ReportScorer::setupUi() {
  const ui::Options frameLook{{"-background", "steelblue"}};
  const ui::Options labelFrameLook{{"-background", "steelblue"}, {"-foreground", "snow"}, {"-font", font(11)},
                                   {"-padx", 10}, {"-pady", 10}};
  const ui::Options captionLook{{"-background", "steelblue"}, {"-foreground", "snow"}, {"-font", font(11)}};
  auto button = [&](const ui::Widget& parent, const std::string& label, const std::string& name,
                    std::function<void()> command) {
    ui::Widget b = ui::createWidget("button", parent,
                                    {{"-text", label}, {"-foreground", "snow"}, {"-background", "steelblue"},
                                     {"-font", font(11)}, {"-relief", "groove"},
                                     {"-activebackground", "lightsteelblue"}},
                                    name);
    b.setCommand(std::move(command));
    return b;
  };
  ui::Widget main = ui::createWidget("frame", root, frameLook, "main_frame");
  main.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});

  ui::Options fileOptions = labelFrameLook;
  fileOptions.emplace_back("-text", "文件选择");
  ui::Widget fileFrame = ui::createWidget("labelframe", main, fileOptions, "file_frame");
  fileFrame.pack({{"-fill", "x"}, {"-pady", 5}});
  selectButton = button(fileFrame, "选择评分表文件", "select", [this] { select_file(); });
  selectButton.pack({{"-side", "left"}, {"-padx", 5}});
  ui::Options labelOptions = captionLook;
  labelOptions.emplace_back("-text", "未选择文件");
  fileLabel = ui::createWidget("label", fileFrame, labelOptions, "file_label");
  fileLabel.pack({{"-side", "left"}, {"-padx", 5}});

  ui::Options paramOptions = labelFrameLook;
  paramOptions.emplace_back("-text", "参数设置");
  ui::Widget paramFrame = ui::createWidget("labelframe", main, paramOptions, "param_frame");
  paramFrame.pack({{"-fill", "x"}, {"-pady", 5}});
  const char* captions[] = {"大模型选择:", "每批处理量:", "请求间隔(秒):"};
  // Rows 0 to 2 match the grid rows of the drop-down and the two entries below, so a new setting
  // needs its row in both places.
  for (int row = 0; row < 3; ++row) {
    ui::Options o = captionLook;
    o.emplace_back("-text", captions[row]);
    ui::createWidget("label", paramFrame, o).grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}});
  }
  modelCombobox = ui::Combobox::create(paramFrame, {}, {{"-width", 30}, {"-state", "readonly"}});
  modelCombobox.grid({{"-row", 0}, {"-column", 1}, {"-padx", 5}, {"-sticky", "w"}});
  // run_ is looked up when the event fires, so a choice made during a run goes into the Run the
  // thread is reading and applies from its next attempt.
  modelCombobox.bind("<<ComboboxSelected>>", [this] {
    std::lock_guard lock(run_->selectionMutex);
    run_->selection = modelCombobox.get();
  });
  const ui::Options entryLook{{"-width", 10}, {"-background", "#FFFFFF"}, {"-font", font(11)}};
  batchSize = ui::Entry::create(paramFrame, entryLook, false);
  batchSize.set("1");
  batchSize.grid({{"-row", 1}, {"-column", 1}, {"-padx", 5}, {"-sticky", "w"}});
  waitTime = ui::Entry::create(paramFrame, entryLook, false);
  waitTime.set("3");
  waitTime.grid({{"-row", 2}, {"-column", 1}, {"-padx", 5}, {"-sticky", "w"}});

  ui::Options logOptions = labelFrameLook;
  logOptions.emplace_back("-text", "处理日志");
  ui::Widget logFrame = ui::createWidget("labelframe", main, logOptions, "log_frame");
  logFrame.pack({{"-fill", "both"}, {"-expand", 1}});
  logArea = ui::ScrolledText::create(
      logFrame, {{"-width", 120}, {"-height", 20}, {"-wrap", "word"}, {"-background", "#FFFFFF"},
                 {"-font", ui::Obj::list({ui::Obj(monospaceFamily(root.interp())), ui::Obj(9)})}});
  logArea.frame.pack({{"-fill", "both"}, {"-expand", 1}});

  ui::Widget progressRow = ui::createWidget("frame", main, frameLook, "progress_frame");
  progressRow.pack({{"-fill", "x"}, {"-pady", 10}});
  ui::Options lineOptions = captionLook;
  lineOptions.emplace_back("-text", "");
  waitingLine = ui::createWidget("label", progressRow, lineOptions, "waiting_line");
  // Packed before the bar because pack hands out space in order: the label keeps its width at the
  // right and the expanding bar takes the rest.
  waitingLine.pack({{"-side", "right"}, {"-padx", ui::Obj::list({10, 0})}});
  progress = ui::Progressbar::create(progressRow, {{"-orient", "horizontal"}, {"-mode", "determinate"}});
  progress.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}});
  waiting_ = assist::modelWaitingLine(root.interp(), waitingLine);

  ui::Widget buttons = ui::createWidget("frame", main, frameLook, "btn_frame");
  buttons.pack({{"-fill", "x"}, {"-pady", 5}});
  startButton = button(buttons, "开始评分", "start", [this] { start_scoring(); });
  stopButton = button(buttons, "停止处理", "stop", [this] { stop_scoring(); });
  // No run exists yet; from here on setRunning switches this state.
  stopButton.configure({{"-state", "disabled"}});
  ui::keepLive(stopButton);
  structureButton = button(buttons, "查看数据结构", "structure", [this] { show_data_structure(); });
  managerButton = button(buttons, "大模型管理", "manager", [this] { open_model_manager(); });
  // Destroying the window leads to the whenDestroyed callback, which deletes this scorer, so code
  // added after this call must not use members.
  quitButton = button(buttons, "退出", "quit", [this] { root.destroy(); });
  for (const ui::Widget& b : {startButton, stopButton, structureButton, managerButton}) {
    b.pack({{"-side", "left"}, {"-padx", 5}});
    ui::bindHover(b, "steelblue");
  }
  quitButton.pack({{"-side", "right"}, {"-padx", 5}});
  ui::bindHover(quitButton, "steelblue");
}

void ReportScorer::showModels(const ModelListStart& start) {
  if (start.wasMissing) {
    log("tok.xml文件不存在，将使用默认模型");
    log("已生成默认的tok.xml文件，请修改其中的API密钥");
  }
  std::string joined;
  for (const auto& name : start.models) joined += (joined.empty() ? "" : ", ") + name;
  modelCombobox.setValues(start.models);
  if (!start.models.empty()) modelCombobox.set(start.models.front());
  log("加载可用模型: " + joined);
  // Tk raises <<ComboboxSelected>> for a choice by the user, not for a value set from code, so the
  // preselected model is copied here. Without this, a run started with the box untouched would
  // look for a model with an empty name.
  std::lock_guard lock(run_->selectionMutex);
  run_->selection = modelCombobox.get();
}

namespace {

// The names of the list's model entries; throws Error "加载模型列表失败: …" for a file that gives
// none (unreadable, not XML, no model, a model without a name).
std::vector<std::string> scoringModelNames(const std::filesystem::path& tokFile) {
  try {
    return assist::namedModels(tokFile);
  } catch (const std::exception& failure) {
    throw Error(std::string("加载模型列表失败: ") + platform::describeFailure(failure));
  }
}

}  // namespace

// Posts to the queue instead of writing to the pane, so the line appears when the pump takes it.
void ReportScorer::log(const std::string& message) const {
  queue_->post(ui::MessageKind::Log, "[" + clock() + "] " + message + "\n");
}

bool ReportScorer::running() const { return run_->active; }
std::string ReportScorer::logText() const { return logArea.content(); }

void ReportScorer::select_file() {
  // Loading now would replace the table that the run's thread is writing.
  if (running()) return;
  ui::FileDialogOptions dialog;
  dialog.title = "选择评分表文件";
  dialog.fileTypes = {{"Excel文件", {"*.xlsx"}}, {"所有文件", {"*.*"}}};
  dialog.parent = root.path();
  const std::string path = ui::dialogs().openFile(dialog);
  if (path.empty()) return;
  load(platform::pathFromUtf8(path));
}

void ReportScorer::load(const std::filesystem::path& file) {
  const std::string name = platform::pathToUtf8(file.filename());
  try {
    table::Table df = readScoreWorkbook(file);
    // The label names the workbook loaded: a file refused leaves the one before in place.
    fileLabel.configure({{"-text", name}});
    run_->df = std::move(df);
    // Emptied before preparing: if prepareScoreTable throws, the new table is not left paired with
    // the reports of the previous file.
    run_->prepared = {};
    loaded_ = true;
    run_->prepared = prepareScoreTable(run_->df, options_.itemIds);
    options_.console("\n=== 预处理后的数据结构 ===\n报告数量: " + std::to_string(run_->prepared.reports.size()) +
                     "\n评分标准数量: " + std::to_string(run_->prepared.standards.size()));
    log("成功加载文件: " + name);
    log("共找到 " + std::to_string(run_->prepared.reports.size()) + " 个报告");
    log("共提取 " + std::to_string(run_->prepared.standards.size()) + " 条评分标准");
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    log(std::string("文件加载失败: ") + cause);
    ui::dialogs().error("错误", std::string("文件加载失败: ") + cause);
  }
}

void ReportScorer::show_data_structure() {
  if (!loaded_) {
    ui::dialogs().info("提示", "请先加载数据文件");
    return;
  }
  ui::Toplevel window = ui::Toplevel::create(root, {{"-background", "steelblue"}});
  window.title("数据结构调试");
  ui::ScrolledText area = ui::ScrolledText::create(
      window, {{"-width", 120}, {"-height", 40}, {"-background", "#FFFFFF"},
               {"-font", ui::Obj::list({ui::Obj(monospaceFamily(root.interp())), ui::Obj(9)})}});
  area.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  // This also works during a run: scoreReports takes prepared as const, so the window and the
  // thread both just read it.
  area.text.call({"insert", "end", dataStructureListing(run_->prepared)});
}

// Marks the Run that run_ points to at the time of the call, so start_scoring has to swap run_
// first. Selecting and starting are off while stopping is on, and the other way round.
void ReportScorer::setRunning(bool on) {
  run_->active = on;
  const char* idle = on ? "disabled" : "normal";
  startButton.configure({{"-state", idle}});
  selectButton.configure({{"-state", idle}});
  stopButton.configure({{"-state", on ? "normal" : "disabled"}});
}

void ReportScorer::start_scoring() {
  if (running()) return;
  if (!loaded_) {
    ui::dialogs().error("错误", "请先选择评分表文件");
    return;
  }
  progress.setValue(0);
  // One unit per report, so the batch sizes posted by a run that handles all of them add up to a
  // full bar.
  progress.setMaximum(static_cast<double>(run_->prepared.reports.size()));
  int batch = 0, interval = 0;
  try {
    // Parsed before anything is moved: a bad setting returns below with the loaded table still in
    // place.
    std::tie(batch, interval) = parseRunSettings(batchSize.get(), waitTime.get());
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    log(std::string("\n评分过程出错: ") + cause);
    ui::dialogs().error("错误", std::string("评分过程出错: ") + cause);
    return;
  }
  // A new Run brings an unset cancel flag and an empty result, so a stop of the previous run does
  // not carry over. The tables move across together with scores an earlier run has written.
  auto run = std::make_shared<Run>();
  {
    std::lock_guard lock(run_->selectionMutex);
    run->selection = run_->selection;
  }
  run->df = std::move(run_->df);
  run->prepared = std::move(run_->prepared);
  run_ = run;
  setRunning(true);
  // A local copy lets the thread capture the shared pointer rather than this.
  auto queue = queue_;
  // The requests go through a client that knows which of them waits: the line beside the bar
  // counts it.
  auto watched = std::make_shared<ui::WatchedHttpClient>(options_.client);
  // Has to come before watched is moved from below.
  waiting_->count(ui::longestWaitOf(watched));
  // The run's log lines go straight to the queue: the window may be gone before the run ends.
  ScoringCall call{options_.tokFile, [run] { return run->currentSelection(); }, watched.get(),
                   options_.sleeper ? options_.sleeper : &assist::realSleeper(), &run->cancel,
                   nullptr, options_.console};
  // call.client is the raw pointer taken above. Moving the shared pointer leaves the object at its
  // address, and the thread's captured copy keeps it there.
  auto client = std::move(watched);  // kept alive by the run
  auto console = options_.console;
  // Nothing here captures this, because the window may be destroyed while the thread goes on.
  // call.cancel points into run, which the capture holds; a sleeper given in the options is a
  // plain pointer and must outlive the thread.
  std::thread([run, queue, call, client, console, batch, interval] {
    auto stamp = [queue](const std::string& line) {
      queue->post(ui::MessageKind::Log, "[" + clock() + "] " + line + "\n");
    };
    // Captures are const inside this lambda, so a copy receives the log function that was left
    // null above.
    ScoringCall own = call;
    own.log = stamp;
    RunHooks hooks{stamp, console, [queue](int k) { queue->post(ui::MessageKind::Progress, k); },
                   [own](const std::string& prompt) {
                     return callScoringModel(own, prompt, std::string(kScoringSystemPrompt));
                   },
                   [sleeper = own.sleeper, run](std::chrono::seconds s) {
                     return sleeper->sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(s), &run->cancel);
                   },
                   [run] { return run->cancel.cancelled(); }};
    // Stored before the closing message goes out, since finishRun reads it. An exception leaving
    // this thread would end the program, so the thread relies on scoreReports to hand failures
    // back in the result.
    run->result = scoreReports(run->df, run->prepared, batch, interval, hooks);
    if (run->result.failed) {
      queue->post(ui::MessageKind::Error, run->result.cause);
    } else {
      // A stopped run ends here as well; finishRun tells it apart by result.stopped.
      queue->post(ui::MessageKind::Complete);
    }
  }).detach();
}

// Sets the flag and changes the waiting line. The buttons stay in their running state until the
// thread has noticed the stop and posted its closing message, which brings finishRun.
void ReportScorer::stop_scoring() {
  if (!running()) return;
  run_->cancel.cancel();
  waiting_->end(ui::kWaitStoppedText);
}

void ReportScorer::finishRun(bool failed, const std::string& cause) {
  // Done first, so that each return below leaves the window ready for another start.
  setRunning(false);
  // The run's one line: how far a stopped run got; nothing after a run that ended otherwise, also
  // when a stop came too late to stop it.
  waiting_->end(failed ? std::string() : stoppedRunText(run_->result).value_or(""));
  if (failed) {
    ui::dialogs().error("错误", "评分过程出错: " + cause);
    return;
  }
  // A run stopped before any report got its score has nothing to save: the window is as before it.
  if (run_->result.stopped && run_->result.unscored >= run_->result.reports) return;
  ui::FileDialogOptions dialog;
  dialog.title = "保存评分结果";
  dialog.defaultExtension = ".xlsx";
  dialog.fileTypes = {{"Excel文件", {"*.xlsx"}}, {"所有文件", {"*.*"}}};
  dialog.parent = root.path();
  const std::string path = ui::dialogs().saveFile(dialog);
  // An empty path means the dialog was cancelled: no file is written and the scores stay in
  // run_->df.
  if (path.empty()) return;
  io::WriteReport written;
  try {
    const std::vector<io::NamedTable> sheets{{"字典数据", run_->df}};
    written = io::writeXlsx(platform::pathFromUtf8(path), sheets);
  } catch (const std::exception& failure) {
    const std::string told = platform::describeFailure(failure);
    // Written to the pane directly rather than through the queue, so the line is there before the
    // dialog opens.
    logArea.append("[" + clock() + "] \n评分过程出错: " + told + "\n");
    ui::dialogs().error("错误", std::string("评分过程出错: ") + told);
    return;
  }
  logArea.append("[" + clock() + "] \n评分完成！结果已保存到: " + path + "\n" + io::warningLines(written));
  // A run in which no report got a score, but which was not stopped, also comes this far and ends
  // with the warning.
  if (run_->result.unscored > 0) {
    ui::dialogs().warning("警告", io::savedText(completionMessage(path, run_->result), written));
  } else {
    ui::reportSaved(written, "完成", completionMessage(path, run_->result));
  }
}

// Hands over the plain client, not the watched one, so the manager's requests do not count in the
// waiting line. A change saved to this file reaches a run at its next attempt, because
// callScoringModel reads the file anew.
void ReportScorer::open_model_manager() {
  assist::ModelManagerOptions manager;
  manager.look.kind = assist::ModelManagerLook::Kind::Holvane;
  manager.look.fontFamily = holvaneFontFamily();
  manager.client = options_.client;
  // The manager belongs to this window: closing holvane's main window leaves both in place.
  manager.parent = root.path();
  manager.showAnswer = [](const std::string& answer) { ui::dialogs().info("成功", assist::holvaneTestAnswerText(answer)); };
  assist::LLM_edit_xml(root.interp(), options_.tokFile, manager);
}

std::string auto_score_reports(ui::Interp& interp, const ScorerOptions& options) {
  assist::modelSettingsFor(options.tokFile);
  ModelListStart start;
  std::error_code missing;
  // The error_code form does not throw; a path that cannot be examined gives false and is treated
  // as missing.
  if (!std::filesystem::exists(options.tokFile, missing)) {
    start.wasMissing = true;
    try {
      assist::readTok(options.tokFile, assist::TokDefault::Scoring);
    } catch (const std::exception& failure) {
      throw Error("生成默认tok.xml失败: " + std::string(platform::describeFailure(failure)));
    }
  }
  // Read before the window is created, so a file that gives no models throws without leaving an
  // empty window behind.
  start.models = scoringModelNames(options.tokFile);
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(interp));
  const std::string path = window.path();
  auto closed = options.onClosed;
  openScorers()[path] = std::make_unique<ReportScorer>(window, options, start);
  // Captures the path and a copy of the callback, not the scorer, which is deleted here. erase
  // returns 0 when the entry is already gone, so closed is not called twice for one scorer.
  interp.whenDestroyed(path, [path, closed] {
    if (openScorers().erase(path) > 0 && closed) closed(path);
  });
  return path;
}

// Gives null for a window that is closed or was not opened here; the map keeps ownership.
ReportScorer* scorerOf(const std::string& window) {
  const auto it = openScorers().find(window);
  return it == openScorers().end() ? nullptr : it->second.get();
}

// interp and state are captured by reference and must outlive the tool, while closed and base are
// copied. Each opening works on its own copy of base: its onClosed is replaced by closed, and an
// empty tokFile becomes the tok.xml path from state, so a path set in base wins.
void installScoringTools(HolvaneTools& tools, ui::Interp& interp, HolvaneState& state,
                         std::function<void(const std::string&)> closed, ScorerOptions base) {
  tools.add(kModelScoringTool, [&interp, &state, closed, base](const Snapshot&) {
    ScorerOptions options = base;
    if (options.tokFile.empty()) options.tokFile = state.inConfig("tok.xml");
    options.onClosed = closed;
    const std::string path = auto_score_reports(interp, options);
    state.scoringWindowOpened(path);
  });
}

}  // namespace veltora::quality::scoring
