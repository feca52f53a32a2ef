/*
 * Builds and drives one window for either assistant, from the user's request to a model's code to
 * a confirmed run. openCodeWindow creates a shared CodeState, and the handlers reach the table,
 * private folder, runner and latest code through it. generateCode sends the prompt on a worker,
 * and handleReply and processResponse turn the answer into generatedCode back on the window's
 * thread. confirmRun shows that code and startRun hands it to the PyRunner, after which a 50 ms
 * timer collects replies until finishRun reports the outcome. The model request and the run are
 * separate activities that share the stop button and the status label.
 */
#include "workbench/assist/code/code_assist_window.h"

#include <unistd.h>

#include <iostream>
#include <system_error>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/input_hold.h"
#include "core/ui/waiting.h"
#include "workbench/assist/code/code_assist.h"
#include "workbench/assist/code/py_runner.h"
#include "workbench/assist/models/chat_request.h"
#include "workbench/assist/models/model_wait_window.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/host/tool_windows.h"

namespace veltora::assist::code {

namespace {

const std::string kRule(50, '=');

// Everything one open window owns or refers to. Member order matters on destruction: members go in
// reverse, so the runner ends its process before `folder` deletes the files that process works
// with. `host` and `console` are borrowed and must outlive the window.
struct CodeState {
  CodeKind kind;
  workbench::Host* host = nullptr;
  std::ostream* console = nullptr;
  // Shared, not owned outright, because the request's worker takes its own copy and may still be
  // using it when the state goes.
  std::shared_ptr<platform::HttpClient> client;
  std::filesystem::path tokPath;
  table::Table df;
  std::unique_ptr<PrivateFolder> folder;
  std::filesystem::path dataFile, resultFile;
  std::optional<ModelList> models;
  // The latest extracted code, empty until an answer holds a fenced block. An answer without one
  // leaves the earlier code in place.
  std::string generatedCode;
  std::unique_ptr<PyRunner> runner;
  std::optional<CodeConfirmation> confirmation;
  CodeWindow window;
  // Id of the pending poll timer, empty when none is armed. stopRun and onClose rely on that to
  // decide whether there is something to cancel.
  std::string pollTimer;
  std::unique_ptr<ui::WaitingRequest> wait;  // the model request waiting for its answer

  bool chart() const { return kind == CodeKind::Chart; }
  std::ostream& out() const { return *console; }
};

constexpr const char* kStoppedRunText = "已停止运行。";

// "停止运行" serves the run and the model request alike.
void setRunning(CodeState& s, bool running) {
  // The stop button stays enabled after a run ends if a model request is still waiting. `s.wait`
  // must exist by then, which holds because runs start from buttons connected after it is made.
  s.window.runButton.configure({{"-state", running ? "disabled" : "normal"}});
  s.window.stopButton.configure({{"-state", running || s.wait->waiting() ? "normal" : "disabled"}});
}

// The list as read before the window was built (its failure was said then).
void showModels(CodeState& s, const CodeModelLoad& load) {
  s.models = load.models;
  if (load.error) return;
  s.window.models.setValues(load.offered);
  // An analysis list without models has no selection, so the box stays blank and generateCode
  // later asks for a valid model.
  if (load.selected) s.window.models.set(*load.selected);
}

// Takes the code out of a successful answer and stores it for viewing and running. The response
// box gets a short success line when the code passes; otherwise it gets the raw answer, so the
// user can see what the model wrote.
void processResponse(CodeState& s, const std::string& raw) {
  s.out() << "\n收到大模型原始响应.\n";
  const std::optional<std::string> code = extractCode(raw);
  if (!code) {
    ui::dialogs().warning("警告", "未检测到标准代码块，请检查响应内容");
    ui::setTextContent(s.window.response, raw);
    return;
  }
  const HandledCode handled = handleCode(s.kind, *code, s.dataFile.string());
  // Stored before the check for missing parts, so rejected analysis code also replaces the
  // previous code and is what the view and run buttons then use.
  s.generatedCode = handled.code;
  if (handled.headerAdded) s.out() << "已自动添加数据读取代码\n";
  if (handled.missing) {
    const std::string box = "处理代码时出错: 生成的代码缺少必要部分: " + *handled.missing;
    ui::dialogs().error("处理错误", box);
    ui::setTextContent(s.window.response, "错误: " + box + "\n\n原始响应:\n" + raw);
    return;
  }
  ui::setTextContent(s.window.response, s.chart() ? "✅ 解决方案已返回！" : "✅ 分析方案已生成！");
}

void handleReply(CodeState& s, const CodeReply& reply);

// Checks the input, builds the prompt and starts the request, returning before the answer comes.
// It takes the shared pointer and not a plain reference because the completion callback needs a
// weak one.
void generateCode(const std::shared_ptr<CodeState>& state) {
  CodeState& s = *state;
  const std::string prompt(text::strip(ui::textContent(s.window.prompt)));
  if (prompt.empty()) {
    ui::dialogs().error("错误", s.chart() ? "请输入可视化需求描述！" : "请输入数据分析需求描述！");
    return;
  }
  // A models.cfg spoilt since the window opened stops the requests too.
  modelSettingsFor(s.tokPath);
  const std::string name = s.window.models.get();
  // find returns a pointer into `s.models`, so the record is copied into the worker's closure
  // below and the pointer is not carried to another thread.
  const ModelInfo* model = name.empty() || !s.models ? nullptr : s.models->find(name);
  if (model == nullptr) {
    ui::dialogs().error("错误", "请选择有效的大模型！");
    return;
  }
  // The prompt is put together here because it reads the table and the file paths from the state,
  // which the worker must not touch. For the chart assistant `resultFile` is an empty path.
  std::string fullPrompt;
  try {
    fullPrompt = codePrompt(s.kind, columnsInfo(s.df, s.dataFile.string()), s.dataFile.string(),
                            s.resultFile.string(), prompt);
  } catch (const std::exception& e) {
    workbench::reportCommandFailure(s.out(), "生成请求失败", e);
    return;
  }
  // The request waits on a worker; the answer is handled here, on the window's thread.
  std::weak_ptr<CodeState> weak = state;
  // The first function runs on the worker and holds copies only: client, model record and prompt.
  // The second gets the reply, and its weak pointer drops an answer that arrives after the state
  // has gone.
  s.wait->start<CodeReply>(
      [client = s.client, info = *model, fullPrompt](ui::WaitWork& work) {
        return requestCode(*client, info, fullPrompt, work.console(), &work.cancel());
      },
      [weak](CodeReply& reply) {
        if (auto st = weak.lock()) handleReply(*st, reply);
      });
}

// Sorts a finished request by outcome. A transport failure and a processing failure get a prefix
// here, while a refusal's text already carries the status and is shown as it is. The three
// failures leave the response box and the generated code as they were.
void handleReply(CodeState& s, const CodeReply& reply) {
  if (reply.outcome == CodeReply::Outcome::RequestFailure) {
    ui::dialogs().error("请求失败", "网络错误: " + reply.text);
    return;
  }
  if (reply.outcome == CodeReply::Outcome::Refused) {
    ui::dialogs().error("请求失败", reply.text);
    return;
  }
  if (reply.outcome == CodeReply::Outcome::ProcessingFailure) {
    ui::dialogs().error("处理错误", "错误信息: " + reply.text);
    return;
  }
  processResponse(s, reply.text);
}

// Ends a run in the window. `reply` is normally the answer to "run", but may also be a failed
// "load" or "chart", since schedulePoll passes on whichever failure stopped the run.
void finishRun(CodeState& s, const RunReply& reply) {
  // Done before any outcome is looked at, so the buttons are back in order on each of the early
  // returns below.
  setRunning(s, false);
  const std::string failurePrefix = s.chart() ? "方案执行失败: " : "分析执行失败: ";
  if (!reply.ok) {
    const std::string box = failurePrefix + reply.message;
    ui::dialogs().error("执行错误", box);
    s.out() << box << "\n" << std::flush;
    // The message box and the console carry the short message; the full traceback goes to the
    // process's standard error.
    if (!reply.traceback.empty()) std::cerr << reply.traceback << std::flush;
    return;
  }
  if (s.chart()) {
    s.out() << "方案执行成功！\n";
    return;
  }
  // With the error code overload a lookup that fails counts as a missing file and does not throw.
  // Code can finish without error and still write no result, so this is a console warning and not
  // a failed run.
  std::error_code ec;
  if (!std::filesystem::exists(s.resultFile, ec)) {
    s.out() << "警告: 结果文件未生成\n";
    return;
  }
  try {
    // Reading or showing the result can throw even though the code ran. The handler below reports
    // that with the same prefix as a failed run.
    table::Table result = readRunnerTable(*s.folder, s.resultFile);
    s.out() << "\n数据分析完成!\n" << kRule << "\n\n分析结果DataFrame:\n" << kRule << "\n";
    s.host->PROGRAM_display_df_in_treeview(result, workbench::kPlainMode);
    s.out() << "\n结果已保存到: " << s.resultFile.string() << "\n";
  } catch (const std::exception& e) {
    const std::string box = failurePrefix + platform::describeFailure(e);
    ui::dialogs().error("执行错误", box);
    s.out() << box << "\n";
  }
}

// Arms one timer shot, which arms the next while the run goes on. This reads the runner's replies
// on the window's thread without blocking it. The callback holds the state weakly, so a pending
// timer does not keep a closed window's state alive.
void schedulePoll(const std::shared_ptr<CodeState>& state) {
  std::weak_ptr<CodeState> weak = state;
  state->pollTimer = state->window.window.interp().after(50, [weak] {
    auto s = weak.lock();
    if (!s || !s->runner) return;
    // This shot has fired, so its id is dropped before anything else can try to cancel it.
    s->pollTimer.clear();
    std::optional<RunReply> done;
    // One poll may return several replies. On a first chart run, for example, "load", "chart" and
    // "run" can arrive together; the first two are passed over when they succeed and the third
    // ends the run.
    for (RunReply& reply : s->runner->poll()) {
      if (reply.op == "run") {
        done = std::move(reply);
      } else if (!reply.ok) {
        // The hand-over failed: the run cannot go on.
        done = reply;
        // The "run" command is already queued behind the failed one, so the process is ended
        // before it can work without its table or chart settings. The next run starts a new
        // process and sends the table again.
        s->runner->stop();
        break;
      }
    }
    if (done) {
      finishRun(*s, *done);
      return;
    }
    // Re-armed only while a run is outstanding; an idle runner is not polled.
    if (s->runner->busy()) schedulePoll(s);
  });
}

// Runs `code`, the text the user confirmed.
void startRun(const std::shared_ptr<CodeState>& state, const std::string& code) {
  CodeState& s = *state;
  if (s.chart()) {
    s.out() << "\n执行生成的方案...\n";
  } else {
    s.out() << "\n执行数据分析方案...\n" << kRule << "\n";
    // A run that writes no result must not show an earlier one.
    std::error_code ignored;
    // The error is ignored because the file is normally absent before the first run.
    std::filesystem::remove(s.resultFile, ignored);
  }
  s.out() << std::flush;
  try {
    // Returns once the command is handed over, not when the code ends. The first run, or one after
    // a stop, also writes the column files and starts the process here, so a full disk or a
    // missing program is caught below.
    s.runner->run(s.chart() ? PyRunner::Kind::Chart : PyRunner::Kind::Analysis, code);
  } catch (const std::exception& e) {
    const std::string box = (s.chart() ? "方案执行失败: " : "分析执行失败: ") + std::string(platform::describeFailure(e));
    ui::dialogs().error("执行错误", box);
    s.out() << box << "\n";
    return;
  }
  // Reached only when the runner accepted the command, so a failed start leaves the run button
  // enabled.
  setRunning(s, true);
  // Clears the line an earlier stop left beside the button.
  s.window.status.configure({{"-text", ""}});
  schedulePoll(state);
}

// Can be called with no confirmation open, and with one whose window is already destroyed, which
// is why the window's existence is tested first.
void closeConfirmation(CodeState& s) {
  if (s.confirmation && s.confirmation->window.exists()) s.confirmation->window.destroy();
  s.confirmation.reset();
}

// Shows the code and starts nothing itself; the run begins from the confirmation's own button.
// Opening a new confirmation closes the previous one, so at most one is open for a window.
void confirmRun(const std::shared_ptr<CodeState>& state, const std::string& fontFamily) {
  CodeState& s = *state;
  if (s.generatedCode.empty()) {
    ui::dialogs().error("错误", "请先生成有效代码！");
    return;
  }
  closeConfirmation(s);
  // The exact text that will run: the chart assistant decodes its escapes once more.
  const std::string code = s.chart() ? fixUnicodeInCode(s.generatedCode) : s.generatedCode;
  ui::Interp& interp = s.window.window.interp();
  CodeConfirmation c;
  c.window = workbench::openToolWindow(interp, fontFamily, "确认执行代码", 700, 500);
  c.window.transient(s.window.window);
  ui::Widget label = ui::createWidget("ttk::label", c.window, {{"-text", "将在独立的运行器中执行以下代码，请确认："}});
  label.pack({{"-anchor", "w"}, {"-padx", 10}, {"-pady", 5}});
  ui::ScrolledText view = ui::ScrolledText::create(c.window, {{"-wrap", "none"}});
  view.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}});
  view.text.call({"insert", "1.0", code});
  view.text.configure({{"-state", "disabled"}});
  c.text = view.text;
  ui::Widget row = ui::createWidget("ttk::frame", c.window);
  row.pack({{"-fill", "x"}, {"-pady", 10}});
  c.runButton = ui::createWidget("ttk::button", row, {{"-text", "执行"}});
  c.runButton.pack({{"-side", "left"}, {"-expand", 1}, {"-padx", 5}});
  c.cancelButton = ui::createWidget("ttk::button", row, {{"-text", "取消"}});
  c.cancelButton.pack({{"-side", "left"}, {"-expand", 1}, {"-padx", 5}});
  std::weak_ptr<CodeState> weak = state;
  c.runButton.setCommand([weak, code] {
    auto st = weak.lock();
    if (!st) return;
    closeConfirmation(*st);
    // PyRunner::run throws while a run is going on, so a press at such a moment just closes the
    // confirmation.
    if (st->runner->busy()) return;
    startRun(st, code);
  });
  c.cancelButton.setCommand([weak] {
    if (auto st = weak.lock()) closeConfirmation(*st);
  });
  c.window.protocol("WM_DELETE_WINDOW", [weak] {
    if (auto st = weak.lock()) closeConfirmation(*st);
  });
  c.window.fitContent(700, 500);
  s.confirmation = c;
}

// Stops the model request and the run, whichever goes on, and one line says what it ended: the
// request's "已停止。", the run's "已停止运行。", or both.
void stopRun(CodeState& s) {
  // The request is stopped first and its result kept, because it decides the wording below. With
  // no run going on the function ends at the next line, and the run's buttons and status are not
  // touched.
  const bool request = s.wait->stop();
  if (!s.runner->busy()) return;
  s.runner->stop();
  // The runner is no longer busy and its waiting commands are gone, so the pending poll has
  // nothing to collect.
  if (!s.pollTimer.empty()) s.window.window.interp().cancelAfter(s.pollTimer);
  s.pollTimer.clear();
  setRunning(s, false);
  const std::string line = request ? stoppedRequestAndRunText("代码运行") : std::string(kStoppedRunText);
  s.out() << line << "\n" << std::flush;
  s.window.status.configure({{"-text", line}});
}

// The order matters: the timer is cancelled and the runner stopped before the files are deleted,
// so no process is left reading or writing in the folder while it is removed.
void onClose(CodeState& s) {
  closeConfirmation(s);
  if (!s.pollTimer.empty()) s.window.window.interp().cancelAfter(s.pollTimer);
  s.pollTimer.clear();
  s.runner->stop();  // its figure windows go with it
  std::error_code ec;
  if (s.chart()) {
    std::filesystem::remove(s.dataFile, ec);
    if (ec) s.out() << "删除临时文件时出错: " << platform::errorCodeCause(ec) << "\n";
  } else {
    // A file that does not exist, such as the result when no analysis was run, is skipped without
    // a message. The first deletion that fails is reported and ends the loop.
    for (const auto& file : {s.dataFile, s.resultFile}) {
      if (!std::filesystem::exists(file, ec)) continue;
      if (!std::filesystem::remove(file, ec) || ec) {
        s.out() << "删除临时文件时出错: " << (ec ? platform::errorCodeCause(ec) : file.string()) << "\n";
        break;
      }
      s.out() << "已删除临时文件: " << file.string() << "\n";
    }
  }
  // Takes the rest of the folder, including the runner's column files, which the deletions above
  // do not cover.
  s.folder->remove();
  s.window.window.destroy();
}

ui::Widget packedText(const ui::Widget& parent, int height) {
  ui::Widget text = ui::createWidget("text", parent, {{"-height", height}});
  text.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  return text;
}

std::optional<CodeWindow> openCodeWindow(CodeKind kind, workbench::Host& host, const std::filesystem::path& xmlpath,
                                         const table::Table& df, const std::string& fontFamily,
                                         const CodeWindowOptions& options) {
  // The model list is read before anything is built, and a list that cannot be had opens no window:
  // a models.cfg that cannot be read goes to the caller, whose box stands over the window that
  // asked; a list that cannot be read is said in the assistant's own box over that window.
  modelSettingsFor(xmlpath);
  const CodeModelLoad load = loadCodeModels(xmlpath, kind);
  if (load.error) {
    ui::dialogs().error("加载模型配置失败", "错误信息：" + *load.error);
    return std::nullopt;
  }

  // From here on a failure throws to the caller, and the state's destructor takes the folder and
  // whatever was written into it.
  auto state = std::make_shared<CodeState>();
  CodeState& s = *state;
  s.kind = kind;
  s.host = &host;
  s.console = options.console != nullptr ? options.console : &host.console();
  s.client = options.client ? options.client : std::shared_ptr<platform::HttpClient>(platform::makeHttpClient());
  s.tokPath = xmlpath;
  s.df = df;
  const bool chart = kind == CodeKind::Chart;
  const std::string pid = std::to_string(::getpid());
  s.folder = std::make_unique<PrivateFolder>(chart ? "veltora-plot-" : "veltora-analyze-");
  s.dataFile = *s.folder / ((chart ? "temp_plot_data_" : "temp_analyze_data_") + pid + ".csv");
  // The model's code is expected to read this CSV by its path, so the same `dataFile` goes into
  // the prompt and into the check of the generated code.
  const io::WriteReport written = io::writeCsv(s.dataFile, df);
  if (chart) {
    s.out() << "临时数据文件已保存到: " << s.dataFile.string() << "\n" << io::warningLines(written);
  } else {
    s.out() << "原始数据文件已保存到: " << s.dataFile.string() << "\n" << io::warningLines(written);
    // Set for analysis only; an empty path is what the chart window's resultFile accessor returns.
    s.resultFile = *s.folder / ("temp_analyze_result_" + pid + ".csv");
    s.out() << "分析结果将保存到: " << s.resultFile.string() << "\n";
  }
  s.out() << "\n正在使用大模型理解用户需求...\n" << std::flush;
  std::optional<PyRunner::ChartSettings> settings;
  // Left empty for analysis, in which case the runner is sent no "chart" command.
  if (chart) settings = PyRunner::ChartSettings{options.backend, {fontFamily}};
  // Creates the runner object only. Its process starts with the first confirmed run, so a window
  // used just to generate code never launches one.
  s.runner = std::make_unique<PyRunner>(df, s.folder->path(), settings,
                                        options.runner.empty() ? runnerProgram() : options.runner);

  CodeWindow& w = s.window;
  const int height = chart ? 500 : 700;
  w.window = workbench::openToolWindow(host.interp(), fontFamily, chart ? "智能数据可视化" : "智能数据分析", 800, height);
  ui::Widget main = ui::createWidget("ttk::frame", w.window);
  main.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  ui::Widget modelFrame = ui::createWidget("ttk::frame", main);
  modelFrame.pack({{"-fill", "x"}, {"-pady", 5}});
  ui::createWidget("ttk::label", modelFrame, {{"-text", "选择大模型:"}}).pack({{"-side", "left"}, {"-padx", 5}});
  w.models = ui::Combobox::create(modelFrame, {}, {{"-state", "readonly"}});
  w.models.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
  ui::Widget promptFrame = ui::createWidget("ttk::frame", main);
  promptFrame.pack({{"-fill", "both"}, {"-pady", 5}});
  ui::createWidget("ttk::label", promptFrame, {{"-text", chart ? "可视化需求描述:" : "数据分析需求描述:"}})
      .pack({{"-anchor", "w"}, {"-padx", 5}});
  w.prompt = packedText(promptFrame, 8);
  w.generateButton = ui::createWidget("ttk::button", main, {{"-text", chart ? "分析可视化需求" : "分析数据需求"}});
  w.generateButton.pack({{"-fill", "x"}, {"-pady", 5}});
  ui::Widget responseFrame = ui::createWidget("ttk::frame", main);
  responseFrame.pack({{"-fill", "both"}, {"-pady", 5}});
  ui::createWidget("ttk::label", responseFrame, {{"-text", "模型响应:"}}).pack({{"-anchor", "w"}, {"-padx", 5}});
  w.response = packedText(responseFrame, 10);
  ui::Widget buttons = ui::createWidget("ttk::frame", main);
  buttons.pack({{"-fill", "x"}, {"-pady", 10}});
  w.viewButton = ui::createWidget("ttk::button", buttons, {{"-text", "查看代码"}});
  w.runButton = ui::createWidget("ttk::button", buttons, {{"-text", chart ? "执行方案" : "执行分析"}});
  w.stopButton = ui::createWidget("ttk::button", buttons, {{"-text", "停止运行"}, {"-state", "disabled"}});
  for (const ui::Widget& b : {w.viewButton, w.runButton, w.stopButton})
    b.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
  ui::keepLive(w.stopButton);
  // Beside "停止运行": the line that says the window waits for the model, or that a stop was made.
  w.status = ui::createWidget("ttk::label", buttons, {{"-text", ""}});
  w.status.pack({{"-side", "left"}, {"-padx", 5}});
  w.window.fitContent(800, height);

  showModels(s, load);
  std::weak_ptr<CodeState> weakState = state;
  // Lets the waiting logic ask whether a run is going on, as both share the stop button. The
  // pointer is weak because the state owns `wait`, and a strong one would form a cycle.
  s.wait = modelWait(host.interp(), w.generateButton, w.stopButton, w.status, s.console, [weakState] {
    auto st = weakState.lock();
    return st && st->runner->busy();
  });

  // The callbacks hold the state: it lives as long as the window, and goes (runner, folder) with it.
  const auto guarded = [state](const std::string& action, std::function<void(CodeState&)> body) {
    // Wraps a handler so that an exception is reported on the console under the action's name
    // instead of leaving the callback.
    return [state, action, body] {
      try {
        body(*state);
      } catch (const std::exception& e) {
        workbench::reportCommandFailure(state->out(), action, e);
      }
    };
  };
  // The body ignores its reference and uses the captured shared pointer, since generateCode has to
  // derive a weak pointer from it.
  w.generateButton.setCommand(guarded("生成代码失败", [state](CodeState&) { generateCode(state); }));
  w.viewButton.setCommand(guarded("查看代码失败", [](CodeState& st) {
    st.host->showRecord(table::Cell::text(st.generatedCode));
  }));
  w.runButton.setCommand(guarded("执行失败", [state, fontFamily](CodeState&) { confirmRun(state, fontFamily); }));
  w.stopButton.setCommand(guarded("停止运行失败", [](CodeState& st) { stopRun(st); }));
  w.window.protocol("WM_DELETE_WINDOW", guarded("关闭窗口失败", [](CodeState& st) { onClose(st); }));

  std::weak_ptr<CodeState> weak = state;
  // These accessors are stored in the state's own `window` member, so a strong pointer would keep
  // the state alive forever. They look the value up on each call, and once the state has gone they
  // return an empty value or false.
  w.generatedCode = [weak] { auto st = weak.lock(); return st ? st->generatedCode : std::string(); };
  w.folder = [weak] { auto st = weak.lock(); return st ? st->folder->path() : std::filesystem::path(); };
  w.dataFile = [weak] { auto st = weak.lock(); return st ? st->dataFile : std::filesystem::path(); };
  w.resultFile = [weak] { auto st = weak.lock(); return st ? st->resultFile : std::filesystem::path(); };
  w.confirmation = [weak] {
    auto st = weak.lock();
    return st ? st->confirmation : std::optional<CodeConfirmation>();
  };
  w.running = [weak] { auto st = weak.lock(); return st && st->runner->busy(); };
  // Returns a copy of the handles; the accessors in it still follow the live state.
  return w;
}

}  // namespace

std::optional<CodeWindow> LLM_DF_PLT(workbench::Host& host, const std::filesystem::path& xmlpath,
                                     const table::Table& df, const std::string& fontFamily,
                                     const CodeWindowOptions& options) {
  return openCodeWindow(CodeKind::Chart, host, xmlpath, df, fontFamily, options);
}

std::optional<CodeWindow> LLM_DF_Analyzer(workbench::Host& host, const std::filesystem::path& xmlpath,
                                          const table::Table& df, const std::string& fontFamily,
                                          const CodeWindowOptions& options) {
  return openCodeWindow(CodeKind::Analysis, host, xmlpath, df, fontFamily, options);
}

}  // namespace veltora::assist::code
