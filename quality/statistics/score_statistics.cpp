/*
 * Computes the final scores per evaluation object from sampled reports and expert score rows, and
 * writes them to workbooks. runStatistics leads: readSampledData joins the samples, checkTable
 * lists every matching pair of score and report, and mergeScores spreads the scores into one
 * column per item. Ttolvex2 adds the rule-based points, averages by object and ranks the totals;
 * finalScoreTable adds the full marks and picks a column layout. The last step joins the sampling
 * distribution. Score rows and reports meet through the whole number in 序号 and 识别代码.
 */
#include "quality/statistics/score_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <unordered_map>

#include "core/io/import.h"
#include "core/io/own_files.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/numbers.h"
#include "core/platform/paths.h"
#include "core/table/ops.h"
#include "core/table/render.h"
#include "core/text/excerpt.h"
#include "quality/importing/score_import.h"
#include "quality/sampling/score_sheets.h"
#include "quality/shell/state.h"

namespace veltora::quality {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::Table;

namespace {

const std::string kSampledWorkbookText = std::string(kSampledDataName) + ".xls";
const std::string kSeparatorItem = kSeparatorColumn;

bool unnamed(const std::string& name) { return name.empty() || name.rfind("Unnamed", 0) == 0; }

Table dropUnnamed(const Table& table) {
  std::vector<size_t> kept;
  for (size_t c = 0; c < table.columnCount(); ++c)
    if (!unnamed(table.name(c))) kept.push_back(c);
  return kept.size() == table.columnCount() ? table : table.selectPositions(kept);
}

// A column of cells: numbers stay numbers, the rest as the cells are.
Column cellsColumn(const std::vector<Cell>& cells) { return Column::fromCells(cells); }

// Evaluation objects compare as the table library sorts keys: numbers before date-times before
// texts, texts by code point.
bool keyLess(const Cell& a, const Cell& b) {
  const auto rank = [](const Cell& cell) {
    if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) return 0;
    if (cell.kind() == Cell::Kind::DateTime) return 1;
    return 2;
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb;
  if (ra == 0) return a.asFloat() < b.asFloat();
  if (ra == 1) return a.asDateTime() < b.asDateTime();
  return table::textForm(a) < table::textForm(b);
}

// A score cell as a number (NaN for no value); Error for a text or other value.
double scoreValue(const Column& column, size_t row, const std::string& name) {
  const Cell cell = column.at(row);
  if (cell.isNa()) return kNaN;
  if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) return cell.asFloat();
  throw Error("评分列“" + name + "”第" + std::to_string(row + 1) + "行不是数字：" + table::messageForm(cell));
}

// Two decimals from the stored value itself, halves to the even neighbour: 0.125 → 0.12,
// 0.375 → 0.38, and 2.675 (stored just below it) → 2.67.
double round2(double value) { return table::roundHalfEvenExact(value, 2); }

// Mean and sample standard deviation of the values present.
double meanOf(const std::vector<double>& values) {
  double sum = 0;
  size_t count = 0;
  for (double value : values)
    if (!std::isnan(value)) sum += value, ++count;
  return count == 0 ? kNaN : sum / static_cast<double>(count);
}

// Divides by count - 1, so one value alone gives NaN; for 1 and 3 the mean is 2, the squares add
// up to 2 and the result is about 1.41.
double sampleDeviation(const std::vector<double>& values) {
  const double mean = meanOf(values);
  double squares = 0;
  size_t count = 0;
  for (double value : values)
    if (!std::isnan(value)) squares += (value - mean) * (value - mean), ++count;
  return count < 2 ? kNaN : std::sqrt(squares / static_cast<double>(count - 1));
}

}  // namespace

// Gives the code used for matching, or nothing when the cell is no whole number: 3.0 becomes 3,
// while 3.5, a truth value and a missing cell give nullopt.
std::optional<long long> wholeNumber(const Cell& cell) {
  if (cell.kind() == Cell::Kind::Int) return cell.asInt();
  std::optional<double> value;
  if (cell.kind() == Cell::Kind::Bool || cell.isNa() || !scoreNumber(cell, value) || !value) return std::nullopt;
  // The bound lies just under 2^53 (about 9.007e15), up to which a double holds each whole number
  // exactly; the range also fits long long, so the cast is defined.
  if (!std::isfinite(*value) || std::floor(*value) != *value || std::fabs(*value) > 9.0e15) return std::nullopt;
  return static_cast<long long>(*value);
}

Table readSampledData(const std::vector<fs::path>& files) {
  io::ReadOptions options;
  // Read as text, these codes keep leading zeros and digits beyond the precision of a double.
  options.textColumns = {"报告编码", "报告表编码", "报告表编号", "唯一标识"};
  Table joined = table::concat(io::TableImport::tables(files, std::size_t{0}, options), true);
  // Unnamed columns are dropped only after this, so they still take part in the comparison of
  // rows.
  joined = table::dropDuplicates(joined);
  joined.resetRowLabels();
  return dropUnnamed(joined);
}

namespace {

// 识别代码 → the sampled rows holding it, in table order.
std::unordered_map<long long, std::vector<uint32_t>> codeIndex(const Table& sampled) {
  std::unordered_map<long long, std::vector<uint32_t>> index;
  const Column& codes = sampled.column("识别代码");
  for (size_t row = 0; row < sampled.rowCount(); ++row)
    if (const auto code = wholeNumber(codes.at(row))) index[*code].push_back(static_cast<uint32_t>(row));
  return index;
}

}  // namespace

// An inner join: score rows without a matching report drop out, and each remaining one is repeated
// per report. Two score rows and three reports of code 5 give 2 × 3 = 6 lines.
Table checkTable(const Table& scores, const Table& sampled) {
  const auto index = codeIndex(sampled);
  const Column& serial = scores.column("序号");
  // The join groups score rows by 序号 in order of first appearance, each with its reports.
  std::vector<long long> keys;
  std::unordered_map<long long, std::vector<uint32_t>> rowsOfKey;
  for (size_t row = 0; row < scores.rowCount(); ++row) {
    const auto code = wholeNumber(serial.at(row));
    if (!code || !index.contains(*code)) continue;
    auto& rows = rowsOfKey[*code];
    // An empty list means the key is new; keys keeps the order that the unordered map does not.
    if (rows.empty()) keys.push_back(*code);
    rows.push_back(static_cast<uint32_t>(row));
  }
  std::vector<uint32_t> scoreRows, sampledRows;
  std::vector<int64_t> serials;
  for (long long key : keys) {
    for (uint32_t scoreRow : rowsOfKey[key]) {
      for (uint32_t report : index.at(key)) {
        scoreRows.push_back(scoreRow);
        sampledRows.push_back(report);
        serials.push_back(key);
      }
    }
  }
  Table check(scoreRows.size());
  check.append("质量评估模式", sampled.column("质量评估模式").take(sampledRows));
  check.append("序号", Column::int64s(std::move(serials)));
  for (const char* name : {"条目", "详细描述", "评分", "满分", "打分标准", "专家序号"})
    check.append(name, scores.column(name).take(scoreRows));
  return table::sortBy(check, {{"序号", true}, {"条目", true}});
}

Table mergeScores(const Table& sampled, const Table& scores) {
  const auto index = codeIndex(sampled);
  const Column& serial = scores.column("序号");
  const Column& item = scores.column("条目");
  const Column& score = scores.column("评分");
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> values;
  for (size_t row = 0; row < scores.rowCount(); ++row) {
    const std::string name = kScorePrefix + item.text(row);
    auto [slot, added] = values.try_emplace(name);
    if (added) {
      names.push_back(name);
      // Starts as NaN for every report, so a report without a score for the item stays missing
      // rather than 0. The column is created before the code is checked, so an item whose codes
      // match nothing still gets one.
      slot->second.assign(sampled.rowCount(), kNaN);
    }
    const auto code = wholeNumber(serial.at(row));
    if (!code) continue;
    const auto reports = index.find(*code);
    if (reports == index.end()) continue;
    std::optional<double> points;
    // scoreNumber returning false means the score is not a number; true with no value means a
    // missing score, stored as NaN below.
    if (!scoreNumber(score.at(row), points))
      throw Error("序号" + std::to_string(*code) + "的“" + text::boundedExcerpt(item.text(row)) + "”评分不是数字：" + text::boundedExcerpt(score.text(row)));
    // All reports with the code get the score; a later row for the same code and item overwrites
    // an earlier one.
    for (uint32_t report : reports->second) slot->second[report] = points.value_or(kNaN);
  }
  Table merged = sampled;
  for (const std::string& name : names) {
    if (name == std::string(kScorePrefix) + "识别代码" || name == kScorePrefix + kSeparatorItem) continue;
    merged.assign(name, Column::float64s(std::move(values[name])));
  }
  return dropUnnamed(merged);
}

// Changes data: adds the count column and, by report kind, the rule-based score columns, then
// returns one row per evaluation object, highest total first, followed by two summary rows.
// Callers that still need the merged table unchanged pass a copy.
Table Ttolvex2(Table& data, std::ostream* console) {
  const size_t rows = data.rowCount();
  if (!data.has("质量评估模式")) throw Error(table::missingColumnMessage("质量评估模式"));
  data.assign("报告数量小计", Column::int64s(std::vector<int64_t>(rows, 1)));
  const std::string prefix = kScorePrefix;
  if (data.has("器械故障表现") && !data.has("modex")) {
    // Each report gets these points whatever it contains; finalScoreTable sets the same 2 and 1 as
    // full marks.
    data.assign(prefix + "姓名和既往病史", Column::int64s(std::vector<int64_t>(rows, 2)));
    data.assign(prefix + "报告日期", Column::int64s(std::vector<int64_t>(rows, 1)));
    if (!data.has(prefix + "报告时限情况")) {
      const Column& harm = data.column("伤害");
      const Column& days = data.column("报告时限");
      std::vector<double> dayValues(rows);
      std::vector<int64_t> points(rows, 0);
      for (size_t row = 0; row < rows; ++row) {
        std::optional<double> value;
        if (!scoreNumber(days.at(row), value)) throw Error("报告时限不是数字：" + text::boundedExcerpt(days.text(row)));
        dayValues[row] = value.value_or(kNaN);
        if (!value) continue;
        const std::string severity = harm.isNa(row) ? std::string() : harm.text(row);
        // Longest delay in days that still earns the 5 points. A death reported on day 7 gets 5,
        // on day 8 gets 0; an unlisted or missing severity yields -1 and so 0 points.
        const double limit = severity == "死亡" ? 7 : severity == "严重伤害" ? 20 : severity == "其他" ? 30 : -1;
        if (limit >= 0 && *value <= limit) points[row] = 5;
      }
      // harm and days refer to columns inside data, so data is changed only once the loop has
      // finished reading them.
      data.assign("报告时限", Column::float64s(std::move(dayValues)));
      data.assign(prefix + "报告时限", Column::int64s(std::move(points)));
    }
  }
  if (data.has(prefix + "事件原因分析.1"))
    data.assign(prefix + "报告时限", Column::int64s(std::vector<int64_t>(rows, 10)));

  std::vector<size_t> scoreColumns;
  // The search runs after the rule-based columns were added, so they enter averages and totals
  // like the experts' scores.
  for (size_t c = 0; c < data.columnCount(); ++c)
    if (data.name(c).find(prefix) != std::string::npos) scoreColumns.push_back(c);
  if (scoreColumns.empty()) throw Error("没有专家打分列，无法统计");

  // Groups in ascending order of the evaluation object; rows without one belong to none.
  const Column& objects = data.column("质量评估模式");
  std::vector<uint32_t> keyed;
  for (size_t row = 0; row < rows; ++row)
    if (!objects.isNa(row)) keyed.push_back(static_cast<uint32_t>(row));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [&objects](uint32_t a, uint32_t b) { return keyLess(objects.at(a), objects.at(b)); });
  std::vector<Cell> keys;
  std::vector<std::vector<uint32_t>> members;
  for (uint32_t row : keyed) {
    const Cell key = objects.at(row);
    // The rows are sorted, so a key greater than the last one opens a new group; keys where
    // neither is less count as equal.
    if (keys.empty() || keyLess(keys.back(), key)) {
      keys.push_back(key);
      members.emplace_back();
    }
    members.back().push_back(row);
  }
  const size_t groups = keys.size();
  std::vector<std::vector<double>> averages(scoreColumns.size(), std::vector<double>(groups));
  std::vector<double> counts(groups), totals(groups, 0);
  // A group is created together with its first row, so no count is 0 and the division below is
  // defined.
  for (size_t g = 0; g < groups; ++g) counts[g] = static_cast<double>(members[g].size());
  for (size_t s = 0; s < scoreColumns.size(); ++s) {
    const Column& column = data.column(scoreColumns[s]);
    for (size_t g = 0; g < groups; ++g) {
      double sum = 0;
      for (uint32_t row : members[g]) {
        const double value = scoreValue(column, row, data.name(scoreColumns[s]));
        if (!std::isnan(value)) sum += value;
      }
      // Missing scores count as 0 because the divisor is the number of all reports: 4, missing and
      // 5 give 9 / 3 = 3.00, not 4.50.
      averages[s][g] = round2(sum / counts[g]);
      // Totals add the rounded averages, so they agree with the columns shown.
      totals[g] += averages[s][g];
    }
  }
  // Adding two-decimal values in binary leaves small residues, such as 0.1 + 0.2 =
  // 0.30000000000000004; rounding again clears them.
  for (double& total : totals) total = round2(total);

  // Highest total first; equal totals keep the ascending object order.
  std::vector<uint32_t> order(groups);
  for (size_t g = 0; g < groups; ++g) order[g] = static_cast<uint32_t>(g);
  std::stable_sort(order.begin(), order.end(), [&totals](uint32_t a, uint32_t b) {
    // NaN compares false both ways; ranking it last explicitly keeps the ordering consistent,
    // which stable_sort requires.
    if (std::isnan(totals[a]) || std::isnan(totals[b])) return !std::isnan(totals[a]) && std::isnan(totals[b]);
    return totals[a] > totals[b];
  });

  std::vector<std::vector<double>> numeric;  // score columns, 报告数量小计, 总分; rows in order
  std::vector<std::string> numericNames;
  const auto ordered = [&order](const std::vector<double>& values) {
    std::vector<double> out;
    for (uint32_t g : order) out.push_back(values[g]);
    return out;
  };
  for (size_t s = 0; s < scoreColumns.size(); ++s) {
    numeric.push_back(ordered(averages[s]));
    numericNames.push_back(data.name(scoreColumns[s]));
  }
  numeric.push_back(ordered(counts));
  numericNames.push_back("报告数量小计");
  numeric.push_back(ordered(totals));
  numericNames.push_back("总分");
  std::vector<Cell> objectCells;
  std::vector<int64_t> labels;
  for (uint32_t g : order) {
    objectCells.push_back(keys[g]);
    // The label stays the group's place before ranking: totals 80, 95 and 90 are listed as 95, 90,
    // 80 with labels 1, 2, 0.
    labels.push_back(g);
  }

  // Runs twice over the captured vectors: for the console with the groups alone, then for the
  // result after the two closing rows were pushed.
  const auto build = [&](size_t rowCount) {
    Table out(rowCount);
    std::vector<Cell> firstCells(objectCells.begin(), objectCells.end());
    firstCells.resize(rowCount);
    out.append("评估对象", cellsColumn(firstCells));
    for (size_t c = 0; c < numeric.size(); ++c) {
      std::vector<double> values = numeric[c];
      values.resize(rowCount, kNaN);
      out.append(numericNames[c], Column::float64s(std::move(values)));
    }
    std::vector<int64_t> rowLabels = labels;
    // labels covers the groups only; with three groups the two closing rows are numbered 3 and 4.
    for (size_t extra = labels.size(); extra < rowCount; ++extra) rowLabels.push_back(static_cast<int64_t>(extra));
    out.setRowLabels(Column::int64s(std::move(rowLabels)));
    return out;
  };
  if (console) *console << table::renderPlain(build(groups), table::PlainTextOptions{.asShown = true}) << std::endl;

  for (auto& values : numeric) values.push_back(round2(meanOf(values)));
  for (auto& values : numeric) values.push_back(round2(sampleDeviation(values)));
  objectCells.push_back(Cell::text(kMeanRow));
  objectCells.push_back(Cell::text(kDeviationRow));
  return build(groups + 2);
}

std::string overviewText(const Table& perObject) {
  Table overview = perObject.select({"评估对象", "总分"});
  overview.resetRowLabels();
  return table::renderPlain(overview, table::PlainTextOptions{.asShown = true});
}

// Builds the table by column, as names and cells kept in step, with index rows reserved for the
// full marks. A column from the criteria that no object was scored on is added empty but for its
// full mark.
Table finalScoreTable(const Table& perObject, const Table& merged, const fs::path& configFolder) {
  const std::string prefix = kScorePrefix;
  std::vector<std::string> kept = {"评估对象", "总分"};
  for (const std::string& name : perObject.names())
    if (name.find("专家打分") != std::string::npos) kept.push_back(name);
  const auto isKept = [&kept](const std::string& name) { return std::find(kept.begin(), kept.end(), name) != kept.end(); };

  // Columns as cells; the last row is the full-marks row.
  const size_t rows = perObject.rowCount();
  std::vector<std::string> names = kept;
  std::vector<std::vector<Cell>> cells;
  for (const std::string& name : kept) {
    std::vector<Cell> column;
    for (size_t row = 0; row < rows; ++row) column.push_back(perObject.at(row, name));
    column.emplace_back();
    cells.push_back(std::move(column));
  }
  // Finds a column or adds an empty one. The reference is meant for immediate use, since a later
  // addition may move the vectors.
  const auto slot = [&](const std::string& name) -> std::vector<Cell>& {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) return cells[static_cast<size_t>(found - names.begin())];
    names.push_back(name);
    cells.emplace_back(rows + 1);
    return cells.back();
  };
  const auto remove = [&](const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return;
    // cells goes first because its position is worked out from found, which erasing from names
    // invalidates.
    cells.erase(cells.begin() + (found - names.begin()));
    names.erase(found);
  };

  std::string sheet;
  // A later match overrides an earlier one; with none, the workbook is read without naming a
  // sheet.
  if (isKept(prefix + "不良反应名称")) sheet = "药品";
  if (isKept(prefix + "化妆品名称")) sheet = "化妆品";
  if (isKept(prefix + "是否需要开展产品风险评价")) sheet = "器械持有人";
  const io::OwnFile criteriaWorkbook{configFolder, kCriteriaWorkbook};
  if (!fs::exists(criteriaWorkbook.path()))
    throw Error("配置文件夹中没有评分标准文件：" + platform::pathToUtf8(criteriaWorkbook.path()));
  const Table criteria =
      sheet.empty() ? io::OwnFiles::sheet(criteriaWorkbook) : io::OwnFiles::sheet(criteriaWorkbook, sheet);
  const Column& items = criteria.column("评分项");
  const Column& marks = criteria.column("满分分值");
  for (size_t row = 0; row < criteria.rowCount(); ++row) {
    if (items.isNa(row)) continue;
    slot(prefix + items.text(row))[rows] = marks.at(row);
  }
  remove(prefix + "识别代码");
  slot("评估对象")[rows] = Cell::text(kFullMarksRow);
  slot("总分")[rows] = Cell::integer(100);
  // 10 matches the fixed points of Ttolvex2, and 5 its highest points for a report made in time.
  slot(prefix + "报告时限")[rows] = Cell::integer(isKept(prefix + "事件原因分析.1") ? 10 : 5);
  // From here on slot and remove take names without the prefix, while isKept still needs it
  // because kept was not changed.
  for (std::string& name : names) {
    for (size_t at = name.find(prefix); at != std::string::npos; at = name.find(prefix, at)) name.erase(at, prefix.size());
  }
  if (isKept(prefix + "器械故障表现") && !merged.has("modex")) {
    slot("姓名和既往病史")[rows] = Cell::integer(2);
    slot("报告日期")[rows] = Cell::integer(1);
  } else {
    remove("伤害");
  }
  if (isKept(prefix + "化妆品名称")) remove("报告时限");

  static const std::vector<std::vector<std::string>> layouts = {
      {"评估对象", "总分", "伤害.1", "是否开展了调查及调查情况", "关联性评价", "事件原因分析.1", "是否需要开展产品风险评价",
       "控制措施情况", "是否为错报误报报告及错报误报说明", "是否合并报告及合并报告编码", "报告时限"},
      {"评估对象", "总分", "报告日期", "报告人", "联系人", "联系电话", "注册证编号/曾用注册证编号", "产品名称", "型号和规格",
       "产品批号和产品编号", "生产日期", "有效期至", "事件发生日期", "发现或获知日期", "伤害", "伤害表现", "器械故障表现",
       "姓名和既往病史", "年龄和年龄类型", "性别", "预期治疗疾病或作用", "器械使用日期", "使用场所和场所名称", "使用过程",
       "合并用药/械情况说明", "事件原因分析和事件原因分析描述", "初步处置情况", "报告时限"},
      {"评估对象", "总分", "报告类型", "报告时限", "报告者及患者有关情况", "原患疾病", "药品信息", "不良反应名称",
       "ADR过程描述以及处理情况", "关联性评价和ADR分析"},
  };
  for (const auto& layout : layouts) {
    // A layout applies only when each of its columns exists; it then fixes the order and drops the
    // rest. Every layout has columns the others lack, so after one cut no further layout fits, and
    // if none fits all columns stay.
    const bool fits = std::all_of(layout.begin(), layout.end(), [&names](const std::string& name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    });
    if (!fits) continue;
    std::vector<std::vector<Cell>> cut;
    for (const std::string& name : layout) cut.push_back(slot(name));
    names = layout;
    cells = std::move(cut);
  }

  Table out(rows + 1);
  for (size_t c = 0; c < names.size(); ++c) out.append(names[c], cellsColumn(cells[c]));
  std::vector<int64_t> labels;
  for (size_t row = 0; row < rows; ++row) labels.push_back(static_cast<int64_t>(row));
  labels.push_back(-1);
  out.setRowLabels(Column::int64s(std::move(labels)));
  return out;
}

// Gives the common start of the output paths. If the file name is nothing but the removed text,
// the prefix ends in an empty name and the outputs land in that folder under their plain names.
fs::path outputPrefix(const fs::path& sampledData) {
  std::string name = platform::pathToUtf8(sampledData.filename());
  for (size_t at = name.find(kSampledWorkbookText); at != std::string::npos; at = name.find(kSampledWorkbookText, at))
    name.erase(at, kSampledWorkbookText.size());
  return sampledData.parent_path() / platform::pathFromUtf8(name);
}

// A prefix "D:/data/A" and the name "x.xlsx" give "D:/data/Ax.xlsx"; the parts are joined as text,
// not as folders.
fs::path withPrefix(const fs::path& prefix, const std::string& name) {
  return prefix.parent_path() / platform::pathFromUtf8(platform::pathToUtf8(prefix.filename()) + name);
}

// A left join on the object: each final row is kept in order, repeated for several matching
// distribution rows and kept once with missing cells when there is none. The key is the first
// column of distribution, which readDistribution makes the sheet's second.
Table combinedTable(const Table& finalScores, const Table& distribution) {
  if (distribution.columnCount() == 0) throw Error("抽样情况分布表没有列");
  const Column& objects = finalScores.column("评估对象");
  const Column& keys = distribution.column(0);
  std::vector<uint32_t> left, right;
  for (size_t row = 0; row < finalScores.rowCount(); ++row) {
    bool matched = false;
    if (!objects.isNa(row)) {
      const Cell object = objects.at(row);
      for (size_t other = 0; other < distribution.rowCount(); ++other) {
        if (keys.isNa(other) || !table::sameValue(object, keys.at(other))) continue;
        left.push_back(static_cast<uint32_t>(row));
        right.push_back(static_cast<uint32_t>(other));
        matched = true;
      }
    }
    if (!matched) {
      left.push_back(static_cast<uint32_t>(row));
      right.push_back(Column::kMissingRow);
    }
  }
  Table combined(left.size());
  const auto shared = [&](const std::string& name, const Table& other) { return other.has(name); };
  for (size_t c = 0; c < finalScores.columnCount(); ++c) {
    const std::string& name = finalScores.name(c);
    // A name found in both tables becomes two columns, such as 总分_x and 总分_y, so neither side's
    // values are lost.
    combined.append(shared(name, distribution) ? name + "_x" : name, finalScores.column(c).take(left));
  }
  for (size_t c = 0; c < distribution.columnCount(); ++c) {
    const std::string& name = distribution.name(c);
    combined.append(shared(name, finalScores) ? name + "_y" : name, distribution.column(c).take(right));
  }
  return combined;
}

io::WriteReport writeLabelled(const fs::path& file, const std::string& sheetName, const Table& table) {
  Table labelled = table;
  labelled.insert(0, "", table.rowLabels());
  return writeOneSheet(file, sheetName, labelled);
}

Table readDistribution(const fs::path& folder) {
  Table distribution = io::OwnFiles::sheet({folder, "抽样情况分布.xlsx"});
  if (distribution.columnCount() == 0) return distribution;
  std::vector<size_t> rest;
  for (size_t c = 1; c < distribution.columnCount(); ++c) rest.push_back(c);
  return distribution.selectPositions(rest);
}

StatisticsResult runStatistics(const StatisticsRequest& request) {
  const auto log = [&request](const std::string& line) {
    if (request.log) request.log(line);
  };
  StatisticsResult result;
  Table sampled;
  try {
    sampled = readSampledData(request.sampledData);
  } catch (const std::exception& failure) {
    // Gives this failure a type of its own, so the caller can tell an unreadable sample from
    // errors in later steps.
    throw SampledDataUnreadable(platform::describeFailure(failure));
  }
  log("\n打分表导入成功，正在统计，请耐心等待...");
  log("\n正在计算总分，请稍候，已完成20%");
  result.check = checkTable(request.scores, sampled);
  result.merged = mergeScores(sampled, request.scores);
  log("\n正在计算总分，请稍候，已完成60%");
  const fs::path prefix = outputPrefix(request.sampledData.front());
  result.checkWorkbook = withPrefix(prefix, "各评估对象打分核对文件.xlsx");
  // Written before the totals are worked out, so the check workbook does not depend on the later
  // steps succeeding.
  result.written.add(writeLabelled(result.checkWorkbook, "原始打分", result.check));
  // Ttolvex2 adds columns to its argument; the copy keeps them out of result.merged, which
  // finalScoreTable and the caller read.
  Table working = result.merged;
  result.perObject = Ttolvex2(working, request.console);
  log("\n正在计算总分，请稍候，已完成100%");
  result.perObject.resetRowLabels();
  result.finalScores =
      finalScoreTable(result.perObject, result.merged, request.configFolder);
  result.finalWorkbook = withPrefix(prefix, "最终打分.xlsx");
  result.written.add(writeLabelled(result.finalWorkbook, "最终打分", result.finalScores));
  const fs::path combinedPath = withPrefix(prefix, "抽样情况和最终打分.xlsx");
  result.combinedWorkbook = combinedPath;
  Table combined;
  try {
    combined = combinedTable(result.finalScores, readDistribution(request.sampledData.front().parent_path()));
  } catch (const std::exception& failure) {
    // The two workbooks above have been dealt with by now, so a failed join is recorded in the
    // result instead of thrown. The write below stands outside the try, so an exception from it
    // does reach the caller.
    result.combinedFailure = platform::describeFailure(failure);
    return result;
  }
  result.written.add(writeLabelled(combinedPath, "抽样和最终打分", combined));
  return result;
}

}  // namespace veltora::quality
