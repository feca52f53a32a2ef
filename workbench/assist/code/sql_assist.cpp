/*
 * Asks a chat model to write SQL from the user's words and runs SQL against a SQLite file. Column
 * names go into the prompt, the prompt into the request, and the fenced block of the answer comes
 * back as the statement to run. The caller carries these values from step to step; the functions
 * keep nothing between calls, and each one that reads the database opens its own connection.
 * Request and query failures return as text in the result, while reading the column names throws.
 */
#include "workbench/assist/code/sql_assist.h"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>

#include <nlohmann/json.hpp>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/unicode.h"
#include "workbench/assist/models/chat_request.h"
#include "workbench/database/connection.h"

namespace veltora::assist::code {

namespace {

using nlohmann::json;
namespace db = veltora::workbench::database;

// The length of the first statement of `sql`; throws SqliteError when more than white space and
// comments follow it.
size_t firstStatementLength(sqlite3* handle, const std::string& sql) {
  const char* tail = nullptr;
  sqlite3_stmt* first = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &first, &tail) != SQLITE_OK)
    throw db::SqliteError::inStatement(handle, sql);
  sqlite3_finalize(first);
  // SQLite reports success with a null statement when the text holds only white space or comments.
  if (first == nullptr) throw db::SqliteError::refusal("没有可执行的语句");
  const size_t length = static_cast<size_t>(tail - sql.c_str());
  const std::string rest = sql.substr(length);
  const char* restTail = nullptr;
  sqlite3_stmt* second = nullptr;
  // Compiling the remainder lets SQLite decide what counts as a comment. For "SELECT 1; -- done"
  // the length is 9 and the rest compiles to a null statement, so it passes; "SELECT 1; SELECT 2"
  // yields a second statement and is refused, as is a rest that does not compile.
  const int rc = sqlite3_prepare_v2(handle, rest.c_str(), static_cast<int>(rest.size()), &second, &restTail);
  sqlite3_finalize(second);
  if (rc != SQLITE_OK || second != nullptr) throw db::SqliteError::refusal("只能执行一条语句");
  return length;
}

}  // namespace

std::string sqlPrompt(const std::vector<std::string>& columns, std::string_view request) {
  std::string out = "数据库表的列名有: ";
  for (size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + columns[i];
  out += ",表单名为table1。请根据以下提示生成sqllite查询语句(注意要能在python内置的sqllite3中使用，特别是嵌套语句，可以参考我测试程序";
  out += kSqlSampleProgram;
  out += "）。 现在我的需求是：";
  out += text::strip(request);
  out += "，注意，你返回的必须是SQL查询代码，不包括python代码。";
  return out;
}

platform::HttpRequest sqlRequest(const ModelInfo& model, const std::string& prompt) {
  platform::HttpRequest request =
      buildChatRequest(model.url.value_or(""), model.apiKey.value_or(""), model.model.value_or(""),
                       {{"user", prompt}}, testCallOptions(), kJsonUtf8);
  request.connectTimeout = std::chrono::seconds(60);
  request.totalTimeout = std::chrono::seconds(60);
  return request;
}

SqlReply requestSql(platform::HttpClient& client, const ModelInfo& model, const std::string& prompt,
                    std::ostream& console, const platform::HttpCancel* cancel) {
  const platform::HttpResponse response = sendModelRequest(client, sqlRequest(model, prompt), cancel);
  // Checked before the status, since a transfer that failed has no HTTP answer to judge.
  if (failedOnTheWay(response)) return {std::nullopt, "请求失败：" + response.description};
  if (response.status >= 400) return {std::nullopt, "请求失败：" + refusalText(response)};
  try {
    const json answer =
        parseAnswerJson(response.body, "模型服务的回答", [&](const std::string& line) { console << line << "\n"; });
    console << "返回结果： " << answer.dump() << "\n" << std::flush;
    // The order matters: indexing a const json object with a missing key is undefined, so
    // contains() must come first. An empty array and a null both count as empty here.
    if (!answer.is_object() || !answer.contains("choices") || answer["choices"].empty())
      return {std::nullopt, std::string("未获取到有效的响应内容！")};
    return {std::string(text::strip(answerContent(answer))), std::nullopt};
  } catch (const std::exception& e) {
    return {std::nullopt, std::string("处理返回结果时出错：") + platform::describeFailure(e)};
  }
}

std::optional<std::string> extractSql(std::string_view answer) {
  const std::optional<std::string_view> block = firstFencedBlock(answer, {"```sql\n"}, "\n```");
  if (!block) return std::nullopt;
  // A block of white space alone gives an empty string rather than nullopt, and the window words
  // its error differently for the two.
  return std::string(text::strip(*block));
}

std::vector<std::string> firstTableColumns(const std::string& dbPath) {
  const auto connection = db::openReadOnly(dbPath);
  std::optional<std::string> first;
  {
    db::Statement statement(connection->handle(), "SELECT name FROM sqlite_master WHERE type='table';");
    if (statement.step()) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
      // Copied at once, because SQLite's text pointer dies with the statement at the end of this
      // scope.
      first = name == nullptr ? "" : name;
    }
  }
  if (!first) throw Error("数据库中没有表：" + dbPath);
  return db::tableColumns(connection->handle(), *first);
}

size_t defaultSqlResultBudget() {
  constexpr size_t kMost = size_t{1} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 for a value it cannot tell; the fixed 1 GiB cap then applies.
  if (pages <= 0 || pageSize <= 0) return kMost;
  const auto physical = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
  // With 2 GiB of memory the budget is 512 MiB; from 4 GiB upwards it stays at 1 GiB.
  return static_cast<size_t>(std::min<unsigned long long>(kMost, physical / 4));
}

SqlResult executeSqlQuery(const std::string& dbPath, const std::string& query, const SqlRunLimits& limits) {
  std::unique_ptr<veltora::workbench::SignalDatabase> connection;
  const auto stopped = [&limits] { return limits.stop && limits.stop->load(); };
  try {
    connection = db::openReadOnly(dbPath);
    // The handler keeps a raw pointer to the flag, which stays valid because `limits` shares
    // ownership of it for the whole call. Without a flag the query cannot be stopped.
    if (limits.stop) {
      // Returning non-zero interrupts the statement: its step fails with SQLITE_INTERRUPT.
      sqlite3_progress_handler(
          connection->handle(), 1000,
          [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
          const_cast<std::atomic<bool>*>(limits.stop.get()));
    }
    const size_t length = firstStatementLength(connection->handle(), query);
    db::Statement statement(connection->handle(), query.substr(0, length));
    if (sqlite3_column_count(statement.get()) == 0) {
      return {std::nullopt, std::string("处理查询结果时出错：语句没有返回结果列")};
    }
    SqlResult result{db::readResult(statement, true, limits.maxCells, limits.maxBytes), std::nullopt};
    // A stop that arrives after the last row was read still wins: the finished table is dropped.
    if (stopped()) return {std::nullopt, std::nullopt, true};
    return result;
  } catch (const db::ResultTooLarge& e) {
    return {std::nullopt, std::string("处理查询结果时出错：") + platform::describeFailure(e)};
  } catch (const std::bad_alloc&) {
    // This handler must precede the one for std::exception, the base of bad_alloc, or the memory
    // message would never be used.
    if (stopped()) return {std::nullopt, std::nullopt, true};
    return {std::nullopt, "处理查询结果时出错：内存不足，无法读完查询结果（内存上限为 " +
                              db::memoryText(limits.maxBytes) + "）"};
  } catch (const std::exception& e) {
    // An interrupted step arrives here as an ordinary SQLite failure; the flag tells it apart, so
    // a stop by the user raises no error box.
    if (stopped()) return {std::nullopt, std::nullopt, true};
    return {std::nullopt, std::string("SQL查询执行失败：") + platform::describeFailure(e)};
  }
}

}  // namespace veltora::assist::code
