// The engines of the SQL assistant: the model list, the request that turns the user's words into
// SQL, the SQL taken out of the answer, the column names of a chosen file and the run of the SQL.
//
// Model-written or hand-typed SQL runs only on a read-only connection (never creating the file, no
// ATTACH, no extensions, an authorizer that allows reads only) and as one statement, so a writing
// statement is refused by SQLite and the file stays as it was. A run can be stopped from another
// thread and reads at most a bounded number of cells, so a statement that never ends (a recursive
// query without a limit) ends all the same. Engine only (no Tk); everything runs on the caller's
// thread. Thread-safe (no shared state).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/read.h"
#include "core/platform/http.h"
#include "core/table/table.h"
#include "workbench/assist/code/code_assist.h"

namespace veltora::assist::code {

// The sample program shown to the model (176 lines).
extern const std::string_view kSqlSampleProgram;

// The request text: the column names, the table name table1, the sample program and the request.
std::string sqlPrompt(const std::vector<std::string>& columns, std::string_view request);
// Content-Type "application/json; charset=utf-8", then Authorization; body model, messages,
// temperature 0.3, max_tokens 8000, top_p 0.9, frequency_penalty 1.0, presence_penalty 1.0; 60 s.
platform::HttpRequest sqlRequest(const ModelInfo& model, const std::string& prompt);

// How one SQL request ended: the answer trimmed (possibly empty), or the text of the error box.
struct SqlReply {
  std::optional<std::string> answer;
  std::optional<std::string> error;
};
// Sends the request; after a parsed answer writes "返回结果： <answer>" to `console`. Failures:
// "请求失败：<cause>" (transport or status >= 400), "未获取到有效的响应内容！" (no non-empty choices),
// "处理返回结果时出错：<cause>" (a body that is not JSON, a choice without message text). `cancel`,
// set from another thread, aborts the transfer (a request failure). Not on a window's thread
// (chat_request.h).
SqlReply requestSql(platform::HttpClient& client, const ModelInfo& model, const std::string& prompt,
                    std::ostream& console, const platform::HttpCancel* cancel = nullptr);

// The first block "```sql\n…\n```" (lazy, dot matching line breaks), trimmed; nullopt without one.
std::optional<std::string> extractSql(std::string_view answer);

// The column names of the first table the catalogue lists, read on a read-only connection.
// Throws veltora::Error for a missing file, a file that is no database, or one without tables.
std::vector<std::string> firstTableColumns(const std::string& dbPath);

// The most memory a query's result may take by default: 1 GiB, or a quarter of the physical memory
// when that is less.
size_t defaultSqlResultBudget();

// What bounds one run: a flag that any thread may set to stop it (SQLite's progress handler looks at
// it every few thousand steps of the statement), the most cells the result may hold (the readers'
// limit) and the most memory its cells may take (a result of many cells runs out of memory long
// before the cell limit).
struct SqlRunLimits {
  std::shared_ptr<const std::atomic<bool>> stop;
  size_t maxCells = io::kMaxSheetCells;
  size_t maxBytes = defaultSqlResultBudget();
};

// The result of one statement: every row, columns named and ordered as the result gives them
// (whole numbers int64, decimals float64, texts, NULL missing, mixed storage object; report codes
// text); a result without rows keeps its headers. `error` holds the box text on failure:
// "SQL查询执行失败：<SQLite's message>" (open, prepare or step, a refused write, a second
// statement), "处理查询结果时出错：<cause>" (a statement without result columns, a result of more
// than `maxCells` cells or of more than `maxBytes` of memory, memory that runs out all the same).
// A stopped run has `stopped` set, no table and no error.
struct SqlResult {
  std::optional<table::Table> table;
  std::optional<std::string> error;
  bool stopped = false;
};
SqlResult executeSqlQuery(const std::string& dbPath, const std::string& query, const SqlRunLimits& limits = {});

}  // namespace veltora::assist::code
