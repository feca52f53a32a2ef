/*
 * Plays a chat-completion service on a test HTTP server. A request to the scripted endpoint is
 * counted, its last user message is read, and the reply comes from the script queue or, once that
 * is empty, from the default function reshaped by the current mode. Slow replies and the separate
 * slow endpoint share one trickling writer that notices clients leaving. The script, default and
 * mode are guarded by mutex_, the slow endpoint's settings and the abort records by slowMutex_,
 * and the counters are atomic.
 */
#include "tests/support/fake_chat_service.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace veltora::testing {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The text between `from` (after its first occurrence at or after `at`) and the next `to`; "" when
// `from` does not occur.
std::string between(const std::string& text, const std::string& from, const std::string& to, std::size_t at = 0) {
  const std::size_t start = text.find(from, at);
  if (start == std::string::npos) return {};
  const std::size_t begin = start + from.size();
  const std::size_t end = text.find(to, begin);
  // Without a closing `to` the result is the whole rest of the text.
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string fenced(const std::string& language, const std::string& code) {
  return "好的，代码如下：\n```" + language + "\n" + code + "\n```\n";
}

// The normaliser's term sets, each ending with "其他" as its request asks.
std::string termSets() {
  // ordered_json keeps the keys in the order written here; plain json would sort them.
  const ordered_json terms = {{"故障表现术语", {"报警", "漏液", "破损", "其他"}},
                              {"伤害表现术语", {"无伤害", "红肿", "疼痛", "其他"}},
                              {"故障部位术语", {"管路", "外壳", "电源", "其他"}}};
  return "```json\n" + terms.dump(2) + "\n```";
}

// One item per report line ("。编码: <code>") of a classification request, numbered in the form the
// request's answer format shows (one number, or a list of numbers when it allows several).
std::string classification(const std::string& user) {
  const bool several = has(user, "用数组表示");
  ordered_json items = ordered_json::array();
  const std::string marker = "。编码: ";
  std::size_t line = 0;
  for (std::size_t at = user.find(marker); at != std::string::npos; at = user.find(marker, at + 1), ++line) {
    const std::size_t start = at + marker.size();
    // On a last line with no line break, find gives npos and the length runs past the end, which
    // substr cuts to the rest of the text.
    const std::string code = user.substr(start, user.find('\n', start) - start);
    // Terms cycle 1, 2, 3, 1 over the report lines, so the fourth line gets 1 again. They stay
    // within the four terms of each set in termSets(), and the three keys of an item share the
    // number.
    const int term = static_cast<int>(line % 3) + 1;
    ordered_json item = {{"编码", code}};
    for (const char* key : {"故障", "伤害", "部位"}) {
      if (several) {
        item[key] = json::array({term});
      } else {
        item[key] = term;
      }
    }
    items.push_back(item);
  }
  return "```json\n" + ordered_json{{"结果", items}}.dump(2) + "\n```";
}

// holvane's scores: each item of the prompt gets 3 points, the report id the prompt asks for.
std::string scores(const std::string& prompt) {
  ordered_json list = ordered_json::array();
  const std::string marker = "### 子项目 ";
  for (std::size_t at = prompt.find(marker); at != std::string::npos; at = prompt.find(marker, at + 1)) {
    // The search starts at this marker's own position, so each pass reads the id of its own item
    // and not the first one again.
    const std::string id = between(prompt, marker, " ###", at);
    list.push_back({{"item_id", id}, {"score", 3}, {"deduction_reason", "描述不够完整"}});
  }
  const ordered_json answer = {{"report_id", between(prompt, "\"report_id\": \"", "\"")}, {"scores", list}};
  return "```json\n" + answer.dump(2) + "\n```";
}

// Chart code over the data file the request names: the ten most frequent values of its first column.
std::string chartCode(const std::string& user) {
  const std::string data = between(user, "数据文件路径: ", "\n");
  return fenced("python",
                "import pandas as pd\nimport matplotlib.pyplot as plt\n\ndf = pd.read_csv(r'" + data +
                    "')\ncounts = df[df.columns[0]].astype(str).value_counts().head(10)\n"
                    "plt.bar(range(len(counts)), counts.values)\n"
                    "plt.xticks(range(len(counts)), counts.index, rotation=45)\n"
                    "plt.title('前十项计数')\nplt.xlabel('取值')\nplt.ylabel('报告数')\nplt.tight_layout()");
}

// Analysis code: counts of the first column, written to the result file the request names.
std::string analysisCode(const std::string& user) {
  const std::string data = between(user, "数据文件路径: ", "\n");
  // The result path is lifted out of the sample to_csv call in the request, up to its closing
  // quote, so the generated code writes where the request says.
  const std::string result = between(user, "使用result_df.to_csv(r'", "'");
  return fenced("python", "import pandas as pd\n\ndf = pd.read_csv(r'" + data +
                              "')\nresult_df = df[df.columns[0]].astype(str).value_counts().reset_index()\n"
                              "result_df.columns = ['取值', '数量']\nresult_df.to_csv(r'" + result +
                              "', index=False)");
}

// SQL over the table the request names: the count of each value of its first column.
std::string sqlQuery(const std::string& user) {
  std::string column = between(user, "数据库表的列名有: ", ",");
  if (column.empty()) column = "rowid";
  std::string quoted = "\"";
  // A double quote inside an SQL identifier is written twice: the column a"b becomes "a""b".
  for (char c : column) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  return fenced("sql", "SELECT " + quoted + ", COUNT(*) AS 数量 FROM table1 GROUP BY " + quoted +
                           " ORDER BY 数量 DESC LIMIT 20;");
}

}  // namespace

FakeChatService::FakeChatService() {
  default_ = [](const std::string& user) { return ChatReply{200, answerBody(echoCodes(user)), {}}; };
  // The handler keeps `this`, which is why the service can be neither copied nor assigned.
  server_.on("POST", "/v1/chat/completions", [this](const TestHttpRequest& request) { return answer(request); });
}

// server_ is the first member and so is destroyed last. Without this stop, handlers still running
// could use the mutexes and abort records after those are gone.
FakeChatService::~FakeChatService() { server_.stop(); }

std::string FakeChatService::url() const { return server_.url("/v1/chat/completions"); }

std::string FakeChatService::answerBody(const std::string& content) {
  ordered_json body = {{"id", "chat-1"},
                       {"object", "chat.completion"},
                       {"choices", json::array({{{"index", 0},
                                                 {"message", {{"role", "assistant"}, {"content", content}}},
                                                 {"finish_reason", "stop"}}})}};
  // dump() throws on text that is not valid UTF-8, so `content` must not be cut inside a
  // character.
  return body.dump();
}

std::string FakeChatService::echoCodes(const std::string& userMessage) {
  ordered_json codes = ordered_json::object();
  const std::string marker = "数据链接代码: R";
  for (std::size_t at = userMessage.find(marker); at != std::string::npos;
       at = userMessage.find(marker, at + 1)) {
    std::size_t end = at + marker.size();
    while (end < userMessage.size() && userMessage[end] >= '0' && userMessage[end] <= '9') ++end;
    const std::string number = userMessage.substr(at + marker.size(), end - at - marker.size());
    // A code that occurs twice sets the same key again and gives one entry, at the place of its
    // first occurrence. "数据链接代码: R12" yields "R12": "结果12"; a message without codes yields an
    // empty object.
    codes["R" + number] = "结果" + number;
  }
  return "好的，结果如下：\n```json\n" + codes.dump(2) + "\n```\n";
}

ChatReply FakeChatService::toolAnswer(const std::string& user) {
  std::string content;
  // The first matching phrase wins, so a request holding several of these phrases is answered by
  // the earliest branch. A new tool's phrase has to be placed with that in mind.
  if (has(user, "归纳标准术语")) {
    content = termSets();
  } else if (has(user, "=== 待分类数据 ===")) {
    content = classification(user);
  } else if (has(user, "### 子项目 ")) {
    content = scores(user);
  } else if (has(user, "数据链接代码: R")) {
    content = echoCodes(user);
  } else if (has(user, "生成Python绘图代码")) {
    content = chartCode(user);
  } else if (has(user, "生成Python数据分析代码")) {
    content = analysisCode(user);
  } else if (has(user, "表单名为table1")) {
    content = sqlQuery(user);
  } else {
    content = "已收到。这是模型的回答：数据共有若干行，主要集中在前几个取值。";
  }
  return ChatReply{200, answerBody(content), {}};
}

ChatReply FakeChatService::inMode(ChatReply reply, ChatMode mode, std::size_t amount) {
  switch (mode) {
    case ChatMode::Normal:
      break;
    case ChatMode::Slow:
      reply.slow = std::chrono::milliseconds(amount == 0 ? 30'000 : amount);
      break;
    case ChatMode::Error:
      reply.status = 503;
      reply.body = R"({"error": {"message": "service unavailable", "type": "overloaded"}})";
      break;
    case ChatMode::Malformed:
      // Cut inside the answer text: no closing quote, brackets or braces.
      reply.body = reply.body.substr(0, std::min<std::size_t>(reply.body.size(), reply.body.find("\"content\"") + 16));
      break;
    case ChatMode::Empty:
      reply.body = answerBody("");
      break;
    case ChatMode::Huge: {
      std::string content;
      try {
        content = json::parse(reply.body).at("choices").at(0).at("message").at("content").get<std::string>();
      } catch (const json::exception&) {
      }
      // The fallback also covers a body that does not parse or lacks the field. It is needed
      // because appending an empty text would never let the loop below end.
      if (content.empty()) content = "很长的回答。";
      const std::size_t size = amount == 0 ? std::size_t{4} << 20 : amount;
      std::string huge;
      // The loop stops at the first length above `size`, at most one content length beyond it,
      // which is what the reserve allows for. An amount of 0 means 4,194,304 bytes.
      huge.reserve(size + content.size());
      while (huge.size() <= size) huge += content;
      reply.body = answerBody(huge);
      break;
    }
  }
  return reply;
}

void FakeChatService::script(ChatReply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

void FakeChatService::setDefault(std::function<ChatReply(const std::string&)> reply) {
  std::lock_guard lock(mutex_);
  default_ = std::move(reply);
}

void FakeChatService::setMode(ChatMode mode, std::size_t amount) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
  modeAmount_ = amount;
}

TestHttpResponse FakeChatService::answer(const TestHttpRequest& request) {
  ++taken_;
  const int now = ++inFlight_;
  // Raises the maximum to `now` unless another thread has already stored as much; a failed
  // exchange reloads `seen` and the test is repeated.
  for (int seen = maxInFlight_.load(); now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
  }
  std::string user;
  try {
    const json body = json::parse(request.body);
    for (const json& message : body.at("messages")) {
      // Later user messages overwrite earlier ones, so the last one counts. If the body does not
      // parse or a field is missing, `user` keeps what was found up to then, or stays empty.
      if (message.at("role") == "user") user = message.at("content").get<std::string>();
    }
  } catch (const json::exception&) {
  }
  ChatReply reply;
  {
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    } else {
      // The mode applies to default replies; scripted ones are sent as queued. The default
      // function runs while mutex_ is held, so it must not call script, setDefault or setMode on
      // this service, which would lock the same mutex again.
      reply = inMode(default_(user), mode_, modeAmount_);
    }
  }
  // The wait comes after the lock is released, so that requests can overlap here and maxInFlight_
  // can rise above 1.
  server_.pause(latency_.load() + reply.delay);
  if (reply.slow > std::chrono::milliseconds(0))
    return slowly(reply.status, reply.body, "application/json; charset=utf-8", reply.slow, [this] { --inFlight_; });
  --inFlight_;
  return TestHttpResponse(reply.status, reply.body, "application/json");
}

TestHttpResponse FakeChatService::slowly(int status, std::string body, std::string contentType,
                                         std::chrono::milliseconds delay, std::function<void()> ended) {
  // Not a type the server compresses: its compressor would hold the blanks back, and a write to a
  // client that has gone would not fail at once.
  TestHttpResponse response(status, std::move(body), std::move(contentType));
  // The blanks go out ahead of the body, where JSON permits whitespace, so the answer still
  // parses. The result is true when the whole delay passed with the client present. A failed write
  // counts as an abort, while a pause that returns false ends the wait without counting one.
  response.trickle = [this, delay, ended = std::move(ended)](const std::function<bool(std::string_view)>& write) {
    const auto end = std::chrono::steady_clock::now() + delay;
    bool whole = true;
    while (whole && std::chrono::steady_clock::now() < end) {
      if (!write(" ")) {
        {
          std::lock_guard lock(slowMutex_);
          ++aborted_;
          abortTimes_.push_back(std::chrono::steady_clock::now());
        }
        slowChanged_.notify_all();
        whole = false;
      } else if (!server_.pause(std::chrono::milliseconds(20))) {
        whole = false;
      }
    }
    // Runs after a full wait and after an early end alike; otherwise inFlight_ would stay too
    // high.
    if (ended) ended();
    return whole;
  };
  return response;
}

namespace {
constexpr const char* kSlowPath = "/v1/slow/chat/completions";
}  // namespace

void FakeChatService::answerSlowly(std::chrono::milliseconds delay, std::string content) {
  {
    // The settings are stored before the route is registered, so the first request finds them.
    // Each request copies them on arrival, and a later call leaves answers already under way
    // unchanged.
    std::lock_guard lock(slowMutex_);
    slowDelay_ = delay;
    slowContent_ = std::move(content);
  }
  server_.on("POST", kSlowPath, [this](const TestHttpRequest&) { return answerSlow(); });
}

// The route behind this address exists once answerSlowly has been called.
std::string FakeChatService::slowUrl() const { return server_.url(kSlowPath); }

int FakeChatService::abortedRequests() const {
  std::lock_guard lock(slowMutex_);
  return aborted_;
}

bool FakeChatService::waitForAborts(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(slowMutex_);
  // The predicate is tested before waiting, so aborts that have already happened count and the
  // call may return at once. The total runs from construction and is not reset, so a later check
  // needs the earlier aborts added to `count`.
  return slowChanged_.wait_for(lock, timeout, [&] { return aborted_ >= count; });
}

std::vector<std::chrono::steady_clock::time_point> FakeChatService::abortTimes() const {
  std::lock_guard lock(slowMutex_);
  return abortTimes_;
}

TestHttpResponse FakeChatService::answerSlow() {
  // Counts towards requestCount() but leaves inFlight_ alone, so this endpoint's requests do not
  // show in maxInFlight().
  ++taken_;
  std::chrono::milliseconds delay;
  std::string content;
  {
    std::lock_guard lock(slowMutex_);
    delay = slowDelay_;
    content = slowContent_;
  }
  return slowly(200, answerBody(content), "application/json; charset=utf-8", delay);
}

}  // namespace veltora::testing
