/*
 * Builds the topic tables by two routes. One sums the keyword ROR signals into a map of event
 * class and group, pivots it into a column per measure and group, and then labels the classes from
 * the keyword library and the MedDRA workbook. The other works on the report rows directly,
 * counting distinct report codes per attribute value or running df_psur group by group. An
 * unreadable term sheet only costs the term columns and leaves a notice, whereas a rule without a
 * pattern or an empty result ends in an Error.
 */
#include "basicstats/keywords/topics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "basicstats/keywords/keyword_ror.h"
#include "basicstats/keywords/psur.h"
#include "basicstats/primitives/keyword_lists.h"
#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/table/ops.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

// The order is a contract: TOOLS_ror_mode2 fills its `values` array by position to match this
// list, and each text becomes the prefix of the pivot columns. Adding or moving a measure means
// changing both places together.
const std::vector<std::string> kMeasures = {"出现频次", "ROR值", "ROR值的95%CI下限", "ROR信号（0-否，1-是）", "PRR值",
                                            "PRR值的95%CI下限", "PRR信号（0-否，1-是）", "a", "b", "c", "d", "分母核验",
                                            "风险评分"};
const std::vector<std::string> kTermColumns = {"Chinese", "PT", "HLT", "HLGT", "SOC"};
const std::vector<std::string> kItemColumns = {"事件发生年份", "性别", "年龄段", "报告类型-严重程度", "停药减药后反应是否减轻或消失",
                                               "再次使用可疑药是否出现同样反应", "对原患疾病影响", "不良反应结果", "关联性评价"};

// A cell that is not a number reads as NaN, which fails every threshold comparison and is skipped
// when the measures are summed.
double numberAt(const Table& t, size_t row, const std::string& column) {
  const Cell cell = t.at(row, column);
  return cell.isNumber() ? cell.asFloat() : std::nan("");
}

// The four counts of a 四分表 text "(a, b, c, d)".
std::vector<int64_t> cellsOf(std::string text) {
  // "(3, 10, 5, 200)" becomes "3, 10, 5, 200" and is then cut at the commas into 3, 10, 5 and 200.
  // Reading stops after four counts, so further text is ignored; fewer than four is an Error.
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '(' || c == ')'; }), text.end());
  std::vector<int64_t> counts;
  size_t start = 0;
  while (counts.size() < 4) {
    const size_t end = text.find(',', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto first = piece.find_first_not_of(' ');
    const auto last = piece.find_last_not_of(' ');
    if (first == std::string::npos) throw Error("四分表格式不正确：" + text);
    piece = piece.substr(first, last - first + 1);
    size_t used = 0;
    int64_t value = 0;
    try {
      value = std::stoll(piece, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The whole piece must be consumed: "3.0" stops after one character of three and is rejected.
    // A failed conversion leaves `used` at 0, which never equals the length of a piece that is not
    // blank.
    if (used != piece.size()) throw Error("四分表格式不正确：" + text);
    counts.push_back(value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (counts.size() < 4) throw Error("四分表格式不正确：" + text);
  return counts;
}

// The terms of the MedDRA workbook: custom rows first, a code seen before dropped, code as text.
std::optional<Table> meddraTerms(const std::filesystem::path& folder, std::vector<std::pair<std::string, std::string>>& notices) {
  const io::OwnFile file{folder, kMeddraWorkbook};
  std::optional<Table> standard, custom;
  try {
    standard = io::OwnFiles::sheet(file, std::string("onept"));
  } catch (const std::exception&) {
    notices.emplace_back("错误信息", "标准术语集无法加载。");
  }
  try {
    custom = io::OwnFiles::sheet(file, std::string("my"));
  } catch (const std::exception&) {
    notices.emplace_back("错误信息", "自定义术语集无法加载。");
  }
  // Both sheets are tried before giving up, so that a workbook lacking both yields both notices.
  if (!standard || !custom) return std::nullopt;
  Table terms = table::dropDuplicates(table::concat({*custom, *standard}, true), {"code"});
  terms.resetRowLabels();
  std::vector<std::string> codes;
  const Column& code = terms.column("code");
  for (size_t row = 0; row < terms.rowCount(); ++row) codes.push_back(code.text(row));
  terms.assign("code", Column::texts(codes));
  return terms;
}

}  // namespace

// Rows are event classes in the sorted order of the map `sums`, and `classes[row]` is the key that
// the pivot, the organ patterns and the MedDRA terms all use to find their row.
TopicTable TOOLS_ror_mode2(const Table& data_all, const std::string& methon, const KeywordContext& context) {
  const Table signals = df_ror(data_all, {{"产品类别", methon}}, context);
  if (signals.rowCount() == 0) throw Error("专题信号表失败：没有信号行");
  // Sums per (event class, grouping value).
  std::map<std::string, std::map<std::string, std::vector<double>>> sums;
  std::set<std::string> groups;
  const Column& grouping = signals.column(methon);
  for (size_t row = 0; row < signals.rowCount(); ++row) {
    const std::vector<int64_t> cells = cellsOf(signals.column("四分表").text(row));
    const double frequency = numberAt(signals, row, "出现频次");
    // Positions follow kMeasures. The two signal flags are worked out here from the lower limit
    // and the frequency: a limit of 1.2 with 3 reports gives 1, with 2 reports 0. The check
    // measure (分母核验) is 1 when one of the four counts is zero, as in (3, 0, 5, 200).
    const double values[] = {frequency,
                             numberAt(signals, row, "ROR值"),
                             numberAt(signals, row, "ROR值的95%CI下限"),
                             numberAt(signals, row, "ROR值的95%CI下限") > 1 && frequency >= 3 ? 1.0 : 0.0,
                             numberAt(signals, row, "PRR值"),
                             numberAt(signals, row, "PRR值的95%CI下限"),
                             numberAt(signals, row, "PRR值的95%CI下限") > 1 && frequency >= 3 ? 1.0 : 0.0,
                             static_cast<double>(cells[0]),
                             static_cast<double>(cells[1]),
                             static_cast<double>(cells[2]),
                             static_cast<double>(cells[3]),
                             cells[0] * cells[1] * cells[2] * cells[3] == 0 ? 1.0 : 0.0,
                             numberAt(signals, row, "风险评分")};
    const std::string eventClass = TOOLS_get_list(signals.at(row, "特定关键字")).front();
    if (grouping.isMissing(row)) {
      // Indexing alone creates the class with no groups. Without it, a class seen only with a
      // missing grouping value would have no row; with it, the row is there and filled with zeros.
      sums[eventClass];
      continue;
    }
    const std::string group = grouping.text(row);
    groups.insert(group);
    auto& cell = sums[eventClass][group];
    // An empty vector means the pair was just created, so it gets its zeros before the first
    // addition.
    if (cell.empty()) cell.assign(kMeasures.size(), 0.0);
    // A single NaN would turn the whole sum into NaN, so such values are left out. Rows that share
    // class and group add up measure by measure: frequencies 3 and 4 give 7.
    for (size_t measure = 0; measure < kMeasures.size(); ++measure)
      if (!std::isnan(values[measure])) cell[measure] += values[measure];
  }
  const size_t n = sums.size();
  Table topic(n);
  std::vector<std::string> classes;
  for (const auto& entry : sums) classes.push_back(entry.first);
  topic.append("事件分类", Column::texts(classes));
  // All groups of one measure stand side by side: with groups A and B the columns run 出现频次_A,
  // 出现频次_B, ROR值_A, ROR值_B and so on.
  for (size_t measure = 0; measure < kMeasures.size(); ++measure)
    for (const std::string& group : groups) {
      std::vector<double> column(n);
      for (size_t row = 0; row < n; ++row) {
        const auto& byGroup = sums[classes[row]];
        const auto found = byGroup.find(group);
        // A class that never occurred with this group reads 0, not missing.
        column[row] = found == byGroup.end() ? 0.0 : found->second[measure];
      }
      topic.append(kMeasures[measure] + "_" + group, Column::float64s(std::move(column)));
    }

  // Organ systems from the library's patterns, a later rule overwriting an earlier one.
  const Table library = readKeywordSheet(context.peizhidir, keywordSheetFor(data_all, false));
  std::vector<std::optional<std::string>> organ(n);
  const Column& patterns = library.column("值");
  for (size_t rule = 0; rule < library.rowCount(); ++rule) {
    // The message counts rules from 1, while `rule` counts from 0.
    if (patterns.isMissing(rule)) throw Error("专题信号表失败：第" + std::to_string(rule + 1) + "条规则没有值");
    const std::string pattern = patterns.text(rule);
    const text::Regex regex = text::Regex::cached(pattern);
    // Each rule starts with a fresh budget, shared by its matches against the n class names, so an
    // expensive pattern does not use up the allowance of the next one.
    const text::RegexBudget budget(text::RegexBudget::forTexts(n));
    const std::string label = TOOLS_get_list(Cell::text(pattern)).front();
    // The pattern is searched in the class names, not in the report texts. A class that no rule
    // matches keeps an empty optional and becomes an empty cell below.
    for (size_t row = 0; row < n; ++row)
      if (regex.contains(classes[row], &budget)) organ[row] = label;
  }
  std::vector<Cell> organCells;
  for (const auto& value : organ) organCells.push_back(value ? Cell::text(*value) : Cell());
  topic.append("器官系统损害", Column::fromCells(organCells));

  TopicTable result;
  if (const auto terms = meddraTerms(context.peizhidir, result.notices)) {
    try {
      // Every column lookup happens before the first append to `topic`. A term sheet lacking one
      // of the columns therefore leaves the table with none of the term columns instead of a part
      // of them.
      std::vector<std::vector<Cell>> termCells(kTermColumns.size(), std::vector<Cell>(n));
      const Column& pt = terms->column("PT");
      std::vector<const Column*> sources;
      for (const std::string& name : kTermColumns) sources.push_back(&terms->column(name));
      std::unordered_map<std::string, size_t> rowOfClass;
      for (size_t row = 0; row < n; ++row) rowOfClass[classes[row]] = row;
      for (size_t termRow = 0; termRow < terms->rowCount(); ++termRow) {
        if (pt.isMissing(termRow)) continue;
        // The match is exact: the class name must equal the PT text. When several term rows carry
        // the same PT, the last one overwrites the cells of the earlier ones.
        const auto found = rowOfClass.find(pt.text(termRow));
        if (found == rowOfClass.end()) continue;
        for (size_t column = 0; column < kTermColumns.size(); ++column) termCells[column][found->second] = sources[column]->at(termRow);
      }
      for (size_t column = 0; column < kTermColumns.size(); ++column)
        topic.append(kTermColumns[column], Column::fromCells(termCells[column]));
    } catch (const Error&) {
      // A term sheet without the expected columns leaves the table without terms.
    }
  }
  topic.append("报表类型", Column::texts(std::vector<std::string>(n, "KETI")));
  result.table = std::move(topic);
  return result;
}

// The constant `css` column is the only difference from TOOLS_ror_mode2. Because the marked copy
// is passed on as the report table, df_ror and keywordSheetFor both see the marker.
TopicTable TOOLS_ror_mode3(const Table& data_all, const std::string& methon, const KeywordContext& context) {
  Table marked = data_all;
  marked.assign("css", Column::int64s(std::vector<int64_t>(marked.rowCount(), 0)));
  return TOOLS_ror_mode2(marked, methon, context);
}

// Makes one block of rows per attribute column, with a count and a share column per group, then
// stacks the blocks. Groups keep the order of their first appearance, and all missing grouping
// values together form one group.
Table TOOLS_ror_mode1(const Table& data_all, const std::string& methon) {
  Table data = data_all;
  // Both columns are held as copies, not references, because `data` has its item columns replaced
  // inside the loop below.
  const Column codes = data.column("报告编码");
  const Column grouping = data.column(methon);
  std::vector<std::optional<std::string>> groupValues;
  {
    std::set<std::string> seen;
    bool missingSeen = false;
    for (size_t row = 0; row < data.rowCount(); ++row) {
      if (grouping.isMissing(row)) {
        if (!missingSeen) groupValues.push_back(std::nullopt);
        missingSeen = true;
      } else if (seen.insert(grouping.text(row)).second) {
        groupValues.push_back(grouping.text(row));
      }
    }
  }
  if (groupValues.empty()) throw Error("专题计数表失败：报表没有数据");
  std::vector<Table> blocks;
  for (const std::string& item : kItemColumns) {
    const Column& values = data.column(item);
    std::vector<std::string> texts(data.rowCount());
    for (size_t row = 0; row < texts.size(); ++row) texts[row] = values.isMissing(row) ? "不详" : values.text(row);
    data.assign(item, Column::texts(texts));
    // Fetched again after the assignment. If `methon` is the item itself, its blanks now read 不详
    // and are counted only where 不详 was already a group value in the original data.
    const Column groupColumn = data.column(methon);
    // Block rows in order, and per group the count of each item value.
    std::vector<std::string> order;
    std::unordered_map<std::string, size_t> position;
    std::vector<std::vector<double>> counts, shares;
    for (const auto& group : groupValues) {
      // Sets of report codes make a report on several rows count once per value. With R1 twice and
      // R2 once under 男, and R3 under 女, the counts are 2 and 1, the total 3 and the shares 66.67
      // and 33.33. A code with two different values counts under both, and twice in the total.
      std::map<std::string, std::unordered_set<std::string>> reports;
      if (group)
        for (size_t row = 0; row < texts.size(); ++row) {
          if (groupColumn.isMissing(row) || groupColumn.text(row) != *group) continue;
          // The entry is created before the code is checked, so a value whose rows lack a report
          // code still gets its row, with a count of 0.
          auto& set = reports[texts[row]];
          if (!codes.isMissing(row) && !codes.text(row).empty()) set.insert(codes.text(row));
        }
      double total = 0;
      for (const auto& entry : reports) total += static_cast<double>(entry.second.size());
      // Index i in every count and share vector belongs to `order[i]`. NaN stands for a value this
      // group has not shown.
      std::vector<double> groupCounts(order.size(), std::nan("")), groupShares(order.size(), std::nan(""));
      for (const auto& [value, set] : reports) {
        auto [at, added] = position.emplace(value, order.size());
        if (added) {
          order.push_back(value);
          // A new value adds a slot to the columns of earlier groups as well as to the current
          // ones, which are not yet in `counts` and `shares`. Leaving either out would break the
          // shared indexing.
          for (auto& column : counts) column.push_back(std::nan(""));
          for (auto& column : shares) column.push_back(std::nan(""));
          groupCounts.push_back(std::nan(""));
          groupShares.push_back(std::nan(""));
        }
        const double count = static_cast<double>(set.size());
        groupCounts[at->second] = count;
        groupShares[at->second] = table::roundHalfEven(count * 100 / total, 2);
      }
      counts.push_back(std::move(groupCounts));
      shares.push_back(std::move(groupShares));
    }
    Table block(order.size());
    block.append("项目", Column::texts(order));
    for (size_t group = 0; group < groupValues.size(); ++group) {
      // The missing group was never counted, so its "nan" columns hold only zeros.
      const std::string name = groupValues[group].value_or("nan");
      for (auto* column : {&counts[group], &shares[group]}) {
        column->resize(order.size(), std::nan(""));
        for (double& value : *column)
          if (std::isnan(value)) value = 0;
      }
      block.append(name + "计数", Column::float64s(counts[group]));
      block.append(name + "构成比(%)", Column::float64s(shares[group]));
    }
    block.append("类别", Column::texts(std::vector<std::string>(order.size(), item)));
    blocks.push_back(std::move(block));
  }
  Table stacked = table::concat(blocks, true);
  // Counts are whole numbers.
  for (const auto& group : groupValues) {
    const std::string name = group.value_or("nan") + "计数";
    const Column& column = stacked.column(name);
    std::vector<int64_t> whole(stacked.rowCount());
    for (size_t row = 0; row < whole.size(); ++row) whole[row] = column.isMissing(row) ? 0 : static_cast<int64_t>(column.at(row).asFloat());
    stacked.assign(name, Column::int64s(std::move(whole)));
  }
  stacked.append("报表类型", Column::texts(std::vector<std::string>(stacked.rowCount(), "KETI")));
  return stacked;
}

// Classifies each group as a report table of its own, so the shares df_psur gives relate to the
// group and not to the whole table.
Table TOOLS_ror_mode4(const Table& data_all, const std::string& methon, const std::string& mode, const KeywordContext& context) {
  const Column& grouping = data_all.column(methon);
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<uint32_t>> rows;
  for (size_t row = 0; row < data_all.rowCount(); ++row) {
    if (grouping.isMissing(row)) continue;  // a group without rows
    auto [at, added] = rows.emplace(grouping.text(row), std::vector<uint32_t>());
    // The hash map has no useful order; this list keeps the groups in order of first appearance.
    if (added) order.push_back(at->first);
    at->second.push_back(static_cast<uint32_t>(row));
  }
  std::vector<Table> parts;
  for (const std::string& group : order) {
    const std::vector<uint32_t>& groupRows = rows[group];
    Table reports = data_all.take(groupRows);
    reports.resetRowLabels();
    // The empty request selects the default rule set. No sheet is passed, so df_psur reads the
    // library sheet once for every group.
    PsurResult psur = df_psur(reports, mode, {}, context);
    if (!psur.table || psur.table->rowCount() == 0) continue;
    Table part = *psur.table;
    // Taking the group's first row as often as the part has rows repeats the original cell, so the
    // grouping value is not converted to text.
    part.assign(methon, grouping.take(std::vector<uint32_t>(part.rowCount(), groupRows.front())));
    parts.push_back(std::move(part));
  }
  if (parts.empty()) throw Error("专题PSUR表失败：没有可汇总的分组");
  Table stacked = table::concat(parts, true);
  // Numbered before the sort, so `index` still tells the stacked position of a row once sorting
  // has mixed the groups.
  std::vector<int64_t> index(stacked.rowCount());
  for (size_t row = 0; row < index.size(); ++row) index[row] = static_cast<int64_t>(row);
  stacked.insert(0, "index", Column::int64s(std::move(index)));
  stacked = table::sortBy(stacked, {{"关键字标记", false}});
  stacked.resetRowLabels();
  stacked.assign("报表类型", Column::texts(std::vector<std::string>(stacked.rowCount(), "KETI")));
  return stacked;
}

}  // namespace veltora::basicstats
