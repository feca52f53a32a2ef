// The SQL assistant "SQL智能查询" (LLM_SQL): the models of tok.xml, a chosen SQLite file and the
// column names of its first table, a request the chosen model turns into SQL in an editable pane,
// and that SQL run on a read-only connection, its rows opening as a new tab. A model request (60 s
// at most) and a query each run on a worker while the windows stay usable, with a line beside
// "停止运行" that says so (the seconds of the request counting); a query runs until it ends, reads
// more cells or takes more memory than its bounds allow. "停止运行" stops the request and the query
// alike, and one line says what it ended ("已停止。", "已停止运行。", "已停止：模型请求和 SQL 查询");
// closing the window stops both. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/io/read.h"
#include "core/platform/http.h"
#include "core/ui/widgets.h"
#include "workbench/assist/code/sql_assist.h"
#include "workbench/host/host.h"

namespace veltora::assist::code {

struct SqlWindowOptions {
  std::shared_ptr<platform::HttpClient> client;  // the real client when null
  std::ostream* console = nullptr;               // the host's console when null
  size_t maxCells = io::kMaxSheetCells;          // the most cells a query's result may hold
  size_t maxBytes = defaultSqlResultBudget();    // the most memory a query's result may take
};

struct SqlWindow {
  ui::Toplevel window;
  ui::Combobox models;
  ui::Entry dbEntry;
  ui::Widget prompt, sql;  // text widgets
  ui::Widget openButton, generateButton, executeButton, stopButton;
  // Label beside "停止运行": the waiting line while a request waits, else "正在执行 SQL 查询…" while a
  // query runs; after a stop what it ended: "已停止。" (the request), "已停止运行。" (the query),
  // "已停止：模型请求和 SQL 查询" (both).
  ui::Widget status;
  std::function<std::optional<std::string>()> dbPath;
  std::function<std::optional<std::vector<std::string>>()> columns;
};

// The model list of tok.xml is read before anything is built: a models.cfg beside it that cannot be
// read (tok_file.h) and a list that cannot be read ("读取模型列表失败: <cause>": missing, not XML, a
// model without url, model or api_key) throw Error, and no window opens. A list without models opens
// the window with an empty list.
SqlWindow LLM_SQL(workbench::Host& host, const std::filesystem::path& xmlpath, const std::string& fontFamily,
                  const SqlWindowOptions& options = {});

}  // namespace veltora::assist::code
