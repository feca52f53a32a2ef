#include "workbench/assist/code/sql_assist_window.h"

#include <any>
#include <atomic>
#include <utility>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/input_hold.h"
#include "core/ui/messages.h"
#include "core/ui/tasks.h"
#include "core/ui/waiting.h"
#include "workbench/assist/code/code_assist.h"
#include "workbench/assist/code/sql_assist.h"
#include "workbench/assist/models/chat_request.h"
#include "workbench/assist/models/model_wait_window.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/host/tool_windows.h"

namespace veltora::assist::code {

namespace {

struct SqlState {
  workbench::Host* host = nullptr;
  std::ostream* console = nullptr;
  std::shared_ptr<platform::HttpClient> client;
  std::filesystem::path tokPath;
  std::optional<std::string> dbPath;
  std::optional<std::vector<std::string>> columns;
  std::optional<ModelList> models;
  size_t maxCells = io::kMaxSheetCells;
  size_t maxBytes = defaultSqlResultBudget();
  // The running query: its stop flag, and the queue its worker answers through (pumped while the
  // window exists). Null while no query runs.
  std::shared_ptr<std::atomic<bool>> stop;
  bool requestStoppedWithQuery = false;  // the stop that asked the running query to end ended a request too
  std::shared_ptr<ui::MessageQueue> results;
  std::unique_ptr<ui::WaitingRequest> wait;  // the model request waiting for its answer
  SqlWindow window;
  std::ostream& out() const { return *console; }
};

constexpr const char* kRunningText = "正在执行 SQL 查询…";
constexpr const char* kStoppedText = "已停止运行。";

// "停止运行" serves the query and the model request alike. The status line is the request's while
// it waits; otherwise `text`, or the query's line while the query runs.
void showStatus(SqlState& s, const std::string& text = {}) {
  if (s.wait->waiting()) return;
  s.window.status.configure({{"-text", s.stop ? std::string(kRunningText) : text}});
}

void setRunning(SqlState& s, bool running) {
  s.window.executeButton.configure({{"-state", running ? "disabled" : "normal"}});
  s.window.stopButton.configure({{"-state", running || s.wait->waiting() ? "normal" : "disabled"}});
  showStatus(s);
}


void showModels(SqlState& s) {
  s.window.models.setValues(s.models->names());
  if (!s.models->empty()) s.window.models.current(0);
}

void openDb(SqlState& s) {
  ui::FileDialogOptions options;
  options.fileTypes = {{"SQLite files", {"*.db", "*.sqlite"}}};
  const std::string chosen = ui::dialogs().openFile(options);
  if (chosen.empty()) return;
  // Read the columns first: a failed choice keeps the earlier database, entry and columns.
  std::vector<std::string> columns;
  try {
    columns = firstTableColumns(chosen);
  } catch (const std::exception& e) {
    workbench::reportCommandFailure(s.out(), "打开数据库失败", e);
    return;
  }
  s.dbPath = chosen;
  s.window.dbEntry.set(chosen);
  s.columns = columns;
  std::string joined;
  for (size_t i = 0; i < columns.size(); ++i) joined += (i ? ", " : "") + columns[i];
  s.out() << "连接数据库成功 连接成功！表的列名为: " << joined << "\n";
  s.window.window.raise();
  s.window.window.topmost(true);
  s.window.window.topmost(false);
}

void showSql(SqlState& s, const SqlReply& reply);

void generateSql(const std::shared_ptr<SqlState>& state) {
  SqlState& s = *state;
  // A models.cfg spoilt since the window opened stops the requests too.
  modelSettingsFor(s.tokPath);
  if (!s.models || s.models->empty() || !s.columns || s.columns->empty()) {
    ui::dialogs().error("错误", "请先选择 tok.xml 文件和数据库！");
    return;
  }
  const std::string prompt(text::strip(ui::textContent(s.window.prompt)));
  if (prompt.empty()) {
    ui::dialogs().error("错误", "请输入提示词！");
    return;
  }
  const ModelInfo* model = s.models->find(s.window.models.get());
  if (model == nullptr) {
    ui::dialogs().error("错误", "请先选择 tok.xml 文件和数据库！");
    return;
  }
  // The request waits on a worker; the answer is handled here, on the window's thread.
  std::weak_ptr<SqlState> weak = state;
  s.wait->start<SqlReply>(
      [client = s.client, info = *model, text = sqlPrompt(*s.columns, prompt)](ui::WaitWork& work) {
        return requestSql(*client, info, text, work.console(), &work.cancel());
      },
      [weak](SqlReply& reply) {
        if (auto st = weak.lock()) showSql(*st, reply);
      });
}

void showSql(SqlState& s, const SqlReply& reply) {
  // The request's line is gone with its answer: a query still running has its line back.
  showStatus(s);
  if (reply.error) {
    ui::dialogs().error("错误", *reply.error);
    return;
  }
  if (!reply.answer || reply.answer->empty()) return;
  const std::optional<std::string> sql = extractSql(*reply.answer);
  if (!sql || sql->empty()) {
    ui::dialogs().error("错误", sql ? "未提取到有效的 SQL 查询语句！" : "未提取到有效的 SQL 查询语句！模型的回答里没有 ```sql 代码块");
    return;
  }
  s.window.sql.call({"delete", "1.0", "end"});
  s.window.sql.call({"insert", "1.0", *sql});
}

void executeSql(SqlState& s) {
  if (!s.dbPath) {
    ui::dialogs().error("错误", "请先选择数据库！");
    return;
  }
  const std::string query(text::strip(ui::textContent(s.window.sql)));
  if (query.empty()) {
    ui::dialogs().error("错误", "请先生成 SQL 查询语句！");
    return;
  }
  // The statement runs on a worker, so the windows stay responsive and "停止运行" can end it.
  s.stop = std::make_shared<std::atomic<bool>>(false);
  s.requestStoppedWithQuery = false;
  setRunning(s, true);
  ui::startBackgroundTask([queue = s.results, dbPath = *s.dbPath, query, limits = SqlRunLimits{s.stop, s.maxCells, s.maxBytes}] {
    queue->post(ui::MessageKind::Complete, executeSqlQuery(dbPath, query, limits));
  });
}

void finishQuery(SqlState& s, const SqlResult& result) {
  const bool requestStopped = std::exchange(s.requestStoppedWithQuery, false);
  s.stop.reset();
  setRunning(s, false);
  // One line says what the stop ended: the query, or the request and the query; a query that ended
  // before the stop reached it leaves the request's stop said. A request started since owns the line.
  if (result.stopped) {
    const std::string line = requestStopped ? stoppedRequestAndRunText("SQL 查询") : std::string(kStoppedText);
    s.out() << line << "\n" << std::flush;
    showStatus(s, line);
    return;
  }
  if (requestStopped) showStatus(s, ui::kWaitStoppedText);
  if (result.error) {
    ui::dialogs().error("错误", *result.error);
    return;
  }
  s.host->PROGRAM_display_df_in_treeview(*result.table, workbench::kPlainMode);
}

// Stops the model request ("已停止。" on the status line) and asks the running query to end; its
// worker answers as soon as SQLite has stopped, and the line then says what the stop ended.
void stopQuery(SqlState& s) {
  const bool request = s.wait && s.wait->stop();
  if (!s.stop) return;
  s.stop->store(true);
  s.requestStoppedWithQuery = s.requestStoppedWithQuery || request;
}

// A text widget with its vertical scroll bar in the next grid column.
ui::Widget scrolledText(const ui::Toplevel& root, int row) {
  ui::Widget text = ui::createWidget("text", root, {{"-height", 10}, {"-width", 60}});
  text.grid({{"-row", row}, {"-column", 1}, {"-padx", 10}, {"-pady", 10}, {"-sticky", "nsew"}});
  ui::Widget bar = ui::createWidget("ttk::scrollbar", root, {{"-orient", "vertical"}});
  bar.grid({{"-row", row}, {"-column", 2}, {"-padx", ui::Obj::list({ui::Obj(0), ui::Obj(10)})}, {"-pady", 10},
            {"-sticky", "ns"}});
  bar.configure({{"-command", ui::Obj::list({ui::Obj(text.path()), ui::Obj("yview")})}});
  text.configure({{"-yscrollcommand", ui::Obj::list({ui::Obj(bar.path()), ui::Obj("set")})}});
  return text;
}

}  // namespace

SqlWindow LLM_SQL(workbench::Host& host, const std::filesystem::path& xmlpath, const std::string& fontFamily,
                  const SqlWindowOptions& options) {
  // The model list is read before anything is built: a list (or a models.cfg beside it) that cannot
  // be read opens no window, and its failure goes to the caller, whose box stands over the window
  // that asked.
  modelSettingsFor(xmlpath);
  ModelList models;
  try {
    models = parseTokXml(xmlpath);
  } catch (const std::exception& e) {
    throw Error("读取模型列表失败: " + std::string(platform::describeFailure(e)));
  }
  auto state = std::make_shared<SqlState>();
  SqlState& s = *state;
  s.models = std::move(models);
  s.host = &host;
  s.console = options.console != nullptr ? options.console : &host.console();
  s.client = options.client ? options.client : std::shared_ptr<platform::HttpClient>(platform::makeHttpClient());
  s.tokPath = xmlpath;
  s.maxCells = options.maxCells;
  s.maxBytes = options.maxBytes;

  SqlWindow& w = s.window;
  w.window = workbench::openToolWindow(host.interp(), fontFamily, "SQL智能查询", 800, 600);
  const auto place = [&](const ui::Widget& widget, int row, int column, const std::string& sticky) {
    ui::Options o{{"-row", row}, {"-column", column}, {"-padx", 10}, {"-pady", 10}};
    if (!sticky.empty()) o.push_back({"-sticky", sticky});
    widget.grid(o);
  };
  place(ui::createWidget("label", w.window, {{"-text", "选择大模型:"}}), 0, 0, "w");
  w.models = ui::Combobox::create(w.window, {}, {{"-state", "readonly"}});
  place(w.models, 0, 1, "ew");
  place(ui::createWidget("label", w.window, {{"-text", "选择 SQLite 数据库:"}}), 1, 0, "w");
  w.dbEntry = ui::Entry::create(w.window, {{"-width", 50}}, false);
  place(w.dbEntry, 1, 1, "ew");
  w.openButton = ui::createWidget("ttk::button", w.window, {{"-text", "打开"}});
  place(w.openButton, 1, 2, "");
  place(ui::createWidget("label", w.window, {{"-text", "输入提示词:"}}), 2, 0, "w");
  w.prompt = scrolledText(w.window, 2);
  w.generateButton = ui::createWidget("ttk::button", w.window, {{"-text", "生成 SQL 查询"}});
  place(w.generateButton, 2, 3, "");
  place(ui::createWidget("label", w.window, {{"-text", "生成的 SQL 查询语句:"}}), 4, 0, "w");
  w.sql = scrolledText(w.window, 4);
  w.executeButton = ui::createWidget("ttk::button", w.window, {{"-text", "执行 SQL 查询"}});
  place(w.executeButton, 4, 3, "");
  w.stopButton = ui::createWidget("ttk::button", w.window, {{"-text", "停止运行"}, {"-state", "disabled"}});
  place(w.stopButton, 5, 3, "");
  ui::keepLive(w.stopButton);
  w.status = ui::createWidget("label", w.window, {{"-text", ""}});
  place(w.status, 5, 1, "w");
  for (int row : {2, 3, 4}) host.interp().call({"grid", "rowconfigure", w.window.path(), row, "-weight", 1});
  host.interp().call({"grid", "columnconfigure", w.window.path(), 1, "-weight", 1});
  w.window.fitContent(800, 600);

  showModels(s);
  std::weak_ptr<SqlState> weakState = state;
  s.wait = modelWait(host.interp(), w.generateButton, w.stopButton, w.status, s.console, [weakState] {
    auto st = weakState.lock();
    return st && st->stop;
  });

  const auto guarded = [state](const std::string& action, std::function<void(SqlState&)> body) {
    return [state, action, body] {
      try {
        body(*state);
      } catch (const std::exception& e) {
        workbench::reportCommandFailure(state->out(), action, e);
      }
    };
  };
  w.openButton.setCommand(guarded("打开数据库失败", [](SqlState& st) { openDb(st); }));
  w.generateButton.setCommand(guarded("生成 SQL 查询失败", [state](SqlState&) { generateSql(state); }));
  w.executeButton.setCommand(guarded("执行 SQL 查询失败", [](SqlState& st) { executeSql(st); }));
  w.stopButton.setCommand(guarded("停止运行失败", [](SqlState& st) { stopQuery(st); }));

  std::weak_ptr<SqlState> weak = state;
  // A query still running when the window closes is stopped; its answer goes nowhere.
  s.results = std::make_shared<ui::MessageQueue>();
  ui::startMessagePump(host.interp(), w.window.path(), s.results, [weak](const ui::Message& message) {
    auto st = weak.lock();
    if (!st || message.kind != ui::MessageKind::Complete) return;
    finishQuery(*st, std::any_cast<const SqlResult&>(message.payload));
  });
  host.interp().whenDestroyed(w.window.path(), [weak] {
    if (auto st = weak.lock()) stopQuery(*st);
  });
  w.dbPath = [weak] { auto st = weak.lock(); return st ? st->dbPath : std::nullopt; };
  w.columns = [weak] {
    auto st = weak.lock();
    return st ? st->columns : std::optional<std::vector<std::string>>();
  };
  return w;
}

}  // namespace veltora::assist::code
