/*
 * Answers one request by walking a chain of method names, where the first match fills its own part
 * of the outcome and returns. The distinct non-empty choosers X, Y and Z are gathered first as
 * grouping keys, which the grouping, summary and join branches share. Grouping and pivot go on to
 * TOOLS_deep_view and the dictionary to termDictionary, while a chart only passes its column names
 * on. Where a table results, `source` is set beside it.
 */
#include "basicstats/toolbox/autotable.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "basicstats/keywords/keyword_library.h"
#include "basicstats/toolbox/deep_view.h"
#include "core/platform/error.h"
#include "core/table/ops.h"
#include "core/text/pyliteral.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

std::pair<Table, Table> termDictionary(const Table& tips, const std::string& x, const std::string& y,
                                       const std::function<void(double, double)>& progress) {
  Table working = tips;
  // The copy gets its extra column before `keys` and `terms` are taken, so both references point
  // into the finished table.
  working.append("c", Column::texts(std::vector<std::string>(tips.rowCount(), "c")));
  const Column& keys = working.column(x);
  const Column& terms = working.column(y);
  const bool drugMarks = working.has("报告类型-新的");
  // Groups by X's text form without "*", ascending.
  std::map<std::string, std::vector<size_t>> groups;
  // Rows with a missing X join no group. Dropping "*" merges spellings, so "甲*" and "甲" are
  // counted together under "甲".
  for (size_t row = 0; row < keys.size(); ++row) {
    if (keys.isNa(row)) continue;
    std::string key = keys.text(row);
    key.erase(std::remove(key.begin(), key.end(), '*'), key.end());
    groups[key].push_back(row);
  }
  const size_t n = groups.size();
  std::vector<std::string> labels, texts;
  std::vector<int64_t> counts;
  size_t k = 0;
  for (const auto& [key, rows] : groups) {
    std::vector<std::string> items;
    for (size_t row : rows) faultItems(terms.text(row), drugMarks, items);
    std::vector<std::pair<std::string, int64_t>> counted;
    std::unordered_map<std::string, size_t> position;
    // `position` maps a term to its place in `counted`, which therefore keeps the order of first
    // appearance.
    for (const std::string& item : items) {
      auto [at, added] = position.emplace(item, counted.size());
      if (added) counted.emplace_back(item, 0);
      ++counted[at->second].second;
    }
    // Stability keeps first-seen order among equal counts: the items b, a, a, b, c give b 2, a 2,
    // c 1, and the text becomes "{'b':2,'a':2,'c':1,}", with a comma after the last entry too.
    std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (progress) progress(static_cast<double>(++k), static_cast<double>(n));
    std::string text = "{";
    for (const auto& [term, count] : counted)
      if (term.find("分隔符") == std::string::npos) text += text::pyStrRepr(term) + ":" + std::to_string(count) + ",";
    labels.push_back(key);
    // This counts the group's rows, not its terms, so a row naming three terms adds one.
    counts.push_back(static_cast<int64_t>(rows.size()));
    texts.push_back(text + "}");
  }
  Table out(n);
  out.append(x, Column::texts(labels));
  out.append("计数", Column::int64s(counts));
  out.append("所有项目", Column::texts(texts));
  out.append("报表类型", Column::texts(std::vector<std::string>(n, "dfx_deepview_" + columnListText({x}))));
  out = table::sortBy(out, {{"计数", false}});
  out.resetRowLabels();
  return {std::move(out), std::move(working)};
}

AutotableOutcome TOOLS_Autotable_0(const Table& tips, const AutotableRequest& request) {
  AutotableOutcome outcome;
  std::vector<std::string> keys;
  // A column chosen twice counts once: X = Y = "A" leaves the single key "A", which is too few for
  // a pivot.
  for (const std::string* chosen : {&request.x, &request.y, &request.z})
    if (!chosen->empty() && std::find(keys.begin(), keys.end(), *chosen) == keys.end()) keys.push_back(*chosen);
  // The check comes before the choice of method, so charts and joins need a chosen column as well.
  if (keys.empty()) {
    outcome.notice = "分组项请选择至少一列。";
    return outcome;
  }
  const std::string& method = request.methon;
  if (method == "分组统计" || method == "数据透视") {
    std::pair<std::string, std::string> value;
    // Value column and calculation count only as a pair. With one of them unset, the distinct
    // count of 报告编码 is used if the table has that column.
    if (!request.v.empty() && !request.m.empty()) {
      static const std::map<std::string, std::string> codes = {{"计数", "count"}, {"求和", "sum"}, {"唯一值计数", "nunique"}};
      const auto found = codes.find(request.m);
      if (found == codes.end()) throw Error("未知的计算方式：" + request.m);
      value = {request.v, found->second};
    } else if (tips.has("报告编码")) {
      value = {"报告编码", "nunique"};
      outcome.log = "值项未配置,将使用报告编码进行唯一值计数。";
    } else {
      outcome.notice = "值项未配置。";
      return outcome;
    }
    DeepView view = TOOLS_deep_view(tips, keys, value, method == "分组统计" ? 0 : 1);
    outcome.table = std::move(view.table);
    outcome.source = std::move(view.source);
    return outcome;
  }
  if (method == "拆分成字典(X-Y)") {
    // The key check above guarantees just one chosen column, and it may be Z, so X and Y are
    // tested here.
    if (request.x.empty() || request.y.empty()) throw Error("拆分成字典需要选择X列和Y列");
    auto [table, working] = termDictionary(tips, request.x, request.y, request.progress);
    outcome.table = std::move(table);
    outcome.source = std::move(working);
    return outcome;
  }
  if (method == "描述性统计(X)") {
    Table summary = table::describe(tips.select(keys));
    Table out(summary.rowCount());
    // The statistics' names are row labels in the summary; they become an ordinary column because
    // `out` is a new table that does not take over those labels.
    out.append("index", summary.rowLabels());
    for (size_t position = 0; position < summary.columnCount(); ++position) out.append(summary.name(position), summary.column(position));
    outcome.table = std::move(out);
    outcome.source = tips;
    return outcome;
  }
  static const std::map<std::string, std::string> charts = {{"饼图(XY)", "饼图"},
                                                            {"柱状图(XY)", "柱状图"},
                                                            {"折线图(XY)", "折线图"},
                                                            {"托帕斯图(XY)", "托帕斯图"},
                                                            {"堆叠柱状图（X-YZ）", "堆叠柱状图"}};
  if (const auto chart = charts.find(method); chart != charts.end()) {
    outcome.chart = ChartRequest{chart->second, request.x, request.y, request.z};
    return outcome;
  }
  if (method == "追加外部表格信息" || method == "添加到外部表格") {
    std::optional<Table> external = request.externalTable ? request.externalTable() : std::nullopt;
    if (!external) return outcome;  // a cancelled choice ends quietly
    Table result;
    if (method == "追加外部表格信息") {
      // One external row per key combination is kept, so the left join cannot multiply the shown
      // rows.
      const Table unique = table::dropDuplicates(*external, keys);
      result = table::merge(tips, unique, keys, table::JoinKind::Left);
    } else {
      // The direction is reversed here: the external rows lead and lose only full duplicates,
      // while the shown table is cut to one row per key.
      const Table unique = table::dropDuplicates(*external);
      const Table shown = table::dropDuplicates(tips, keys);
      result = table::merge(unique, shown, keys, table::JoinKind::Left);
    }
    result.resetRowLabels();
    outcome.table = result;
    outcome.source = std::move(result);
  }
  // An unknown method name ends here with an empty outcome rather than an error.
  return outcome;
}

}  // namespace veltora::basicstats
