// The two processing windows: "通用AI数据处理工具 V1.1-逐行模式" (LLM_Send_Row: batches of rows whose
// answers fill 分析结果 in a new tab) and "通用AI数据处理工具 V1.1-整表模式" (LLM_Send_Form: the whole
// table in one request, the answer in the record viewer). Both keep the prompt memory in tok.xml
// and reference examples in a file of their own. A run's messages are pumped on the workbench main
// window, so a processing window closed during a run still gets its tab or viewer. Both runs are on
// workers and have a stop: the row mode's batches show on the bar, the whole table's request on a
// line that counts its seconds. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/platform/http.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/assist/models/chat_request.h"
#include "workbench/host/host.h"

namespace veltora::assist {

struct BatchWindowOptions {
  std::shared_ptr<platform::HttpClient> client;  // the real client when null
  Sleeper* sleeper = nullptr;                     // the real sleep when null (pauses and retry waits)
  RetryPolicy rowPolicy{};                        // row mode: 3 attempts, 5 s then 10 s, 30 s time-out
};

// What tests and the shell reach of an open processing window.
struct BatchWindow {
  ui::Toplevel window;
  ui::Treeview columns;
  ui::Widget modelButton;  // its menu lists the model names
  ui::Widget prompt;       // the prompt text box
  ui::Widget history;      // the history list box
  ui::Widget referenceButton, processButton;
  ui::Widget stopButton;  // "停止处理" (row mode), "停止" (whole table)
  // Whole table: the line that counts the seconds of the request, "已停止。" after its stop. Row
  // mode: the same label as waitingLine.
  ui::Widget statusLine;
  // Row mode: the run's one line below the bar: the seconds of the batch request in flight that has
  // waited longest, "已停止。" at the stop, then how far the stopped run got ("已停止：已处理 1,560 /
  // 20,000 行"); empty after a run that went through.
  ui::Widget waitingLine;
  ui::Entry batchSize, waitTime;                           // row mode only
  ui::Widget modeButton, waitRow;                          // row mode only
  ui::Progressbar progress;                                // row mode only
  std::function<void(const std::string&)> chooseModel;     // as a pick from the model menu
  std::function<void(const std::string&)> chooseMode;      // row mode: "不并发" or "并发"
  std::function<std::string()> key;                        // token_1
  std::function<ui::Toplevel()> referenceWindow;           // the open example manager, if any
  // The example manager's context menu for a row ("" = below the rows), built but not posted.
  std::function<ui::Menu(const std::string& row)> referenceMenu;
};

BatchWindow LLM_Send_Row(workbench::Host& host, const table::Table& df, const BatchWindowOptions& options = {});
BatchWindow LLM_Send_Form(workbench::Host& host, const table::Table& df, const BatchWindowOptions& options = {});

}  // namespace veltora::assist
