// The keyword-frequency tool's window "选择分词列": the table's columns in a list (several may be
// chosen) and a drop-down of the stop-word lists, the sheets of the stop-word workbook in the
// resource-library folder. "提交" cuts the chosen columns into words, counts them, marks them with
// the device keyword rules of the resource library and opens the frequency table as a workspace
// tab whose source table is the tool's table (a double-click opens the rows holding the word).
//
// The workbook is read through the workbench state's sheet reader and the rule table through
// SQL_gettable, so tests give their own. A failing 提交 (a stop-word list that does not exist, a
// sheet without `stopword`, a workbook that cannot be read) shows the error box "错误" with the
// console line and leaves the window open with its choices.
//
// GUI thread only. The window's state lives until the window is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"

namespace veltora::text {
class Segmenter;
}

namespace veltora::workbench {

// Where the tool takes its segmenter from; throws when it cannot be loaded.
using SegmenterSource = std::function<const text::Segmenter&()>;

struct KeywordToolWindow {
  ui::Toplevel window;
  ui::Treeview list;       // one row per column of the table, heading "Column"
  ui::Combobox stopwords;  // read-only, the workbook's sheet names, "无" at first
  ui::Widget submitButton;

  table::Table df;
  const text::Segmenter* segmenter = nullptr;
  Host* host = nullptr;
  WorkbenchState* state = nullptr;

  // The selected column names, in list order.
  std::vector<std::string> selectedColumns() const;
  // 提交.
  void on_submit();
};

// Opens the tool on `df` (a copy of the tab's table) after printing its usage text. When the
// segmenter cannot be loaded or the state has no sheet reader, prints kSegmenterMissing, shows the
// error box and returns null without a window.
std::shared_ptr<KeywordToolWindow> LLM_fenci(Host& host, WorkbenchState& state, const table::Table& df,
                                             const SegmenterSource& segmenterSource);
std::shared_ptr<KeywordToolWindow> LLM_fenci(Host& host, WorkbenchState& state, const table::Table& df);

}  // namespace veltora::workbench
