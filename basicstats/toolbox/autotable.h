// Automatic tables (`TOOLS_Autotable_0`): the toolbox row's methods over the table a viewer shows —
// grouping and pivot through the deep view, the term dictionary per value of X, the descriptive
// summary, joins with external workbooks, and the five charts (handed to whoever draws them). The
// shown table is never changed. Throws Error for a missing column or an unreadable workbook.
// Engine only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

inline const std::vector<std::string> kAutotableMethods = {
    "分组统计",      "数据透视",      "拆分成字典(X-Y)", "描述性统计(X)",    "饼图(XY)",         "柱状图(XY)",
    "折线图(XY)",    "托帕斯图(XY)",  "堆叠柱状图（X-YZ）", "追加外部表格信息", "添加到外部表格"};

struct AutotableRequest {
  std::string methon = {};
  std::string x = {}, y = {}, z = {}, v = {}, m = {};  // the choosers; "" when not set
  // The external workbooks' rows, for the two external-table methods (read by the caller).
  std::function<std::optional<table::Table>()> externalTable = {};
  std::function<void(double done, double all)> progress = {};
};

struct ChartRequest {
  std::string kind;  // the method's chart kind ("饼图", …, "堆叠柱状图")
  std::string x, y, z;
};

struct AutotableOutcome {
  std::optional<table::Table> table;  // open in a viewer, mode 1, over `source`
  table::Table source;
  std::optional<std::string> notice;  // "提示信息" box text; nothing else happens
  std::optional<std::string> log;     // a log-pane line
  std::optional<ChartRequest> chart;
};

AutotableOutcome TOOLS_Autotable_0(const table::Table& tips, const AutotableRequest& request);

// The term dictionary ("拆分成字典(X-Y)") and its working copy (the column "c" added).
std::pair<table::Table, table::Table> termDictionary(const table::Table& tips, const std::string& x, const std::string& y,
                                                     const std::function<void(double, double)>& progress);

}  // namespace veltora::basicstats
