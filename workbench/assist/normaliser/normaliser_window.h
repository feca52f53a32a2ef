// "医疗器械不良事件报告智能规整系统 V1.70": a top-level window of its own on a copy of a device report
// table. A run goes on a worker (term sets, their confirmation, the column choice, the batch
// classification) and asks the window for field values and the two dialogs through its queue;
// the dialogs answer the waiting worker when they close. "开始处理" is disabled while a run lasts,
// "停止处理" stops it, and closing the window stops it too. The result buttons hand on copies of
// the working table through the host; the analysis views show only when the host offers a panel.
// GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/http.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/assist/models/chat_request.h"
#include "workbench/host/host.h"

namespace veltora::assist::normaliser {

struct NormaliserOptions {
  std::shared_ptr<platform::HttpClient> client;  // the real client when null
  Sleeper* sleeper = nullptr;                     // the real sleep when null
  // The menu ids of the signal and trend dialogs the two buttons of the second row open; a button
  // shows only when the host has its tool.
  std::string signalToolId, trendToolId;
};

// The open term confirmation ("术语集确认").
struct TermDialog {
  ui::Toplevel window;
  ui::ScrolledText fault, harm, part;
  ui::Widget confirm;  // "确认所有术语"
};
// The open column selection.
struct ColumnDialog {
  ui::Toplevel window;
  ui::Treeview tree;  // columns select ("#1", ☑/☐) and name
  std::map<std::string, ui::Widget> buttons;  // "全选", "全不选", "反选", "确认"
};

struct NormaliserWindow {
  ui::Toplevel window;
  ui::Combobox model, mode, matchMode;
  ui::Entry batchSize, waitTime, maxTerms;
  ui::ScrolledText log;
  ui::Progressbar progress;
  // Beside the bar: the line that counts the seconds of the model request in flight, "已停止。" at
  // a stop, then how far the stopped run got ("已停止：已处理 20 / 45 行"); empty after a run that
  // ended otherwise.
  ui::Widget waitingLine;
  std::map<std::string, ui::Widget> buttons;  // by text; a button whose tool is missing is absent
  std::function<table::Table()> table;        // a copy of the working table as it now stands
  std::function<bool()> running;
  std::function<std::optional<TermDialog>()> termDialog;
  std::function<std::optional<ColumnDialog>()> columnDialog;
};

// Opens the window on `dfs` (already the caller's copy) and returns at once. A failure while
// building it destroys what was built, prints "程序初始化失败: …" on the console and shows it in
// an error box over the window that asked, and returns nullopt. A models.cfg beside tok.xml that
// cannot be read throws before anything is built (tok_file.h).
std::optional<NormaliserWindow> LLM_qixie(workbench::Host& host, const table::Table& dfs,
                                          const NormaliserOptions& options = {});

}  // namespace veltora::assist::normaliser
