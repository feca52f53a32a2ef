/*
 * Two comparisons of two groups over table data, both refusing unusable input with an Error whose
 * text is ready for the user. The drug comparison turns each row's two frequencies and two fixed
 * bases into a fourfold table, runs chi-square and Fisher tests on it, and returns a copy of the
 * input table with the results appended as columns. The rank-sum path picks two groups of cells by
 * the text in one column, ranks them together and formats a report. Its ordering function,
 * valueOrder, also sorts the list of choices offered for a column, so both accept and refuse the
 * same mixtures of cell kinds.
 */
#include "workbench/stattests/two_group.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/platform/error.h"
#include "core/stats/contingency.h"
#include "core/stats/distributions.h"
#include "core/stats/ranks.h"
#include "core/text/unicode.h"
#include "core/table/whole_number.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

std::string number(double value) { return table::textForm(Cell::number(value)); }

// The whole number of a text: optional sign and decimal digits, ASCII or full-width.
std::optional<long long> wholeNumberText(std::string_view text) {
  text = text::strip(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A sign with nothing after it is no number, and neither is an empty or blank text.
  if (text.empty()) return std::nullopt;
  long long value = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::uint32_t code = text::decodeUtf8(text, offset);
    int digit = -1;
    if (code >= '0' && code <= '9') digit = static_cast<int>(code - '0');
    if (code >= 0xFF10 && code <= 0xFF19) digit = static_cast<int>(code - 0xFF10);
    // Tested before the multiplication, so value never overflows: at 922337203685477580 a further
    // 7 still fits, a further 8 is refused. As the magnitude is built up positive, the text of the
    // smallest 64-bit integer, whose magnitude is one too large, is refused as well.
    if (digit < 0 || value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// A frequency cell of the working copy (missing cells already 0) as a whole number.
long long frequencyOf(const Cell& cell, const std::string& column) {
  switch (cell.kind()) {
    case Cell::Kind::Int:
      return cell.asInt();
    case Cell::Kind::Bool:
      return cell.asBool() ? 1 : 0;
    case Cell::Kind::Float:
      // Decimals are cut toward zero, not rounded: 3.9 counts as 3 and -0.5 as 0. A value outside
      // the 64-bit range leaves the switch and reaches the throw below.
      if (table::inInt64Range(std::trunc(cell.asFloat()))) return static_cast<long long>(std::trunc(cell.asFloat()));
      break;
    case Cell::Kind::Text: {
      // Only an ASCII sign and digits, as a number's text; blanks around it are allowed.
      const std::string_view text = text::strip(cell.asText());
      // wholeNumberText also accepts full-width digits, so they have to be ruled out before it is
      // called. A base count typed in full-width digits is accepted by readWholeNumber, while the
      // same text in a frequency column is an error. "3.0" fails too, since the point is no digit.
      const bool ascii = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
      if (ascii) {
        if (auto value = wholeNumberText(text)) return *value;
      }
      break;
    }
    default:
      break;
  }
  throw Error("列“" + column + "”中的“" + table::messageForm(cell) + "”不是整数");
}

// The missing cells of a column replaced by 0.
Column zeroFilled(const Column& column) {
  bool any = false;
  for (std::size_t row = 0; row < column.size() && !any; ++row) any = column.isMissing(row);
  // A column without gaps is handed back as it is and keeps its type. With gaps, a Float64 column
  // stays Float64, and other types become an object column in which integer 0 stands beside the
  // original cells.
  if (!any) return column;
  if (column.type() == ColumnType::Float64) {
    std::vector<double> values(column.float64s().begin(), column.float64s().end());
    for (double& value : values)
      if (std::isnan(value)) value = 0;
    return Column::float64s(std::move(values));
  }
  std::vector<Cell> cells;
  cells.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row)
    cells.push_back(column.isMissing(row) ? Cell::integer(0) : column.at(row));
  return Column::objects(std::move(cells));
}

// A text argument is tried as a column name first and as a number second, so in a table with a
// column named "1000" the text "1000" means that column. Of a column just the first row counts,
// being the fixed base for the whole table.
long long baseCount(const Table& df, const Cell& argument) {
  Cell value = argument;
  if (argument.isText() && df.has(argument.asText())) {
    if (df.rowCount() == 0) throw Error("列“" + argument.asText() + "”没有第一行（表格没有行）");
    value = df.at(0, argument.asText());
  }
  auto number = readWholeNumber(value);
  if (!number) throw Error(kBaseCountMessage);
  return *number;
}

// The four expected counts as nested rows, [[e0, e1], [e2, e3]], the same layout as the observed
// table in the error message.
Cell expectedCell(const std::array<double, 4>& e) {
  return Cell::list({Cell::list({Cell::number(e[0]), Cell::number(e[1])}),
                     Cell::list({Cell::number(e[2]), Cell::number(e[3])})});
}

}  // namespace

// Unlike frequencyOf this reports failure by an empty result, leaving the message to the caller,
// and it takes full-width digits in texts. Floats are likewise cut toward zero.
std::optional<long long> readWholeNumber(const Cell& value) {
  switch (value.kind()) {
    case Cell::Kind::Int:
      return value.asInt();
    case Cell::Kind::Bool:
      return value.asBool() ? 1 : 0;
    case Cell::Kind::Float:
      if (!table::inInt64Range(std::trunc(value.asFloat()))) return std::nullopt;
      return static_cast<long long>(std::trunc(value.asFloat()));
    case Cell::Kind::Text:
      return wholeNumberText(value.asText());
    default:
      return std::nullopt;
  }
}

Table TOOLS_drug_reaction_CH2(const Table& df, const std::string& a_drug_freq_col, const std::string& b_drug_freq_col,
                              const Cell& a_drug_users_col, const Cell& b_drug_users_col, const std::string& event_col) {
  if (!df.has(a_drug_freq_col) || !df.has(b_drug_freq_col)) throw Error(kFrequencyColumnMessage);
  // The bases are read from df before any gap is filled, so an empty first cell in a base column
  // is not taken as 0, as an empty frequency is.
  const long long baseA = baseCount(df, a_drug_users_col);
  const long long baseB = baseCount(df, b_drug_users_col);

  Table work = df;
  // Every column is filled, not just the two frequencies, so the returned table shows 0 where
  // unrelated columns had gaps.
  for (std::size_t position = 0; position < work.columnCount(); ++position)
    work.replace(position, zeroFilled(work.column(position)));
  for (const std::string& name : {a_drug_freq_col, b_drug_freq_col}) {
    const std::size_t position = work.position(name);
    const Column& column = work.column(position);
    std::vector<int64_t> values(column.size());
    for (std::size_t row = 0; row < column.size(); ++row) values[row] = frequencyOf(column.at(row), name);
    // Storing the frequencies as Int64 lets the row loop read them through int64s(), and the
    // returned table shows the whole numbers that were tested.
    work.replace(position, Column::int64s(std::move(values)));
  }

  const std::size_t rows = work.rowCount();
  std::vector<double> chi2(rows), chi2P(rows), fixChi2(rows), fixP(rows), odds(rows), fisherP(rows), percent(rows),
      minimum(rows);
  // A fourfold table has (2 - 1) * (2 - 1) = 1 degree of freedom, so dof is filled once and serves
  // both chi-square variants.
  std::vector<int64_t> dof(rows, 1), below(rows);
  std::vector<Cell> expected(rows);
  const auto freqA = work.column(a_drug_freq_col).int64s(), freqB = work.column(b_drug_freq_col).int64s();
  for (std::size_t row = 0; row < rows; ++row) {
    // Each base is split into cases with and without the event: frequencies 10 and 4 with bases
    // 100 and 200 give [[10, 90], [4, 196]].
    const stats::TwoByTwo cells{double(freqA[row]), double(baseA - freqA[row]), double(freqB[row]),
                                double(baseB - freqB[row])};
    const bool negative = cells.a < 0 || cells.b < 0 || cells.c < 0 || cells.d < 0;
    const bool emptyMargin = cells.a + cells.b == 0 || cells.c + cells.d == 0 || cells.a + cells.c == 0 ||
                             cells.b + cells.d == 0;
    // A frequency above its base makes the second cell negative. Two zero frequencies, which two
    // blank cells become, leave the first column's total at 0, where the expected counts would be
    // 0 and the statistic would divide by them. One such row ends the whole calculation, and no
    // partial table is returned.
    if (negative || emptyMargin) {
      const auto whole = [](double value) { return std::to_string(static_cast<long long>(value)); };
      // The row as the tab shows it: its place, and its event.
      const std::string event = df.has(event_col) ? "（" + table::messageForm(df.at(row, event_col)) + "）" : "";
      throw Error("第 " + std::to_string(row + 1) + " 行" + event + "的四格表 [[" + whole(cells.a) + ", " +
                  whole(cells.b) + "], [" + whole(cells.c) + ", " + whole(cells.d) + "]] 无法检验（" +
                  (negative ? "有小于 0 的计数" : "有一行或一列的合计为 0") + "）。");
    }
    // The two calls differ just in the flag. The expected counts depend on the margins alone, so
    // those of plain fill both chi2_exp and Fix_exp.
    const stats::ChiSquareTest plain = stats::chiSquareTest(cells, false);
    const stats::ChiSquareTest fixed = stats::chiSquareTest(cells, true);
    const stats::FisherTest fisher = stats::fisherExact(cells);
    chi2[row] = plain.statistic;
    chi2P[row] = plain.pValue;
    fixChi2[row] = fixed.statistic;
    fixP[row] = fixed.pValue;
    expected[row] = expectedCell(plain.expected);
    odds[row] = fisher.oddsRatio;
    fisherP[row] = fisher.pValue;
    // Strictly below 5. For [[10, 90], [4, 196]] the expected counts are about 4.67, 95.33, 9.33
    // and 190.67, so the count is 1, the percentage 25 and the minimum 4.67.
    below[row] = std::count_if(plain.expected.begin(), plain.expected.end(), [](double e) { return e < 5; });
    percent[row] = static_cast<double>(below[row]) / 4 * 100;
    minimum[row] = *std::min_element(plain.expected.begin(), plain.expected.end());
  }
  work.append("chi2", Column::float64s(chi2));
  work.append("chi2_p", Column::float64s(chi2P));
  work.append("chi2_dof", Column::int64s(dof));
  work.append("chi2_exp", Column::objects(expected));
  work.append("Fix_chi2", Column::float64s(fixChi2));
  work.append("Fix_p", Column::float64s(fixP));
  work.append("Fix_dof", Column::int64s(dof));
  work.append("Fix_exp", Column::objects(expected));
  work.append("fisher_oddsratio", Column::float64s(odds));
  work.append("fisher_p_value", Column::float64s(fisherP));
  work.append("less_than_5_count", Column::int64s(below));
  work.append("percent_less_than_5", Column::float64s(percent));
  work.append("min_expected_count", Column::float64s(minimum));
  return work;
}

std::string chiSquareHelpText() {
  const std::string rule(46, '*');
  const std::vector<std::string> lines = {
      "",
      rule,
      "卡方检验和Fisher精确检验工具",
      "",
      "功能：",
      "1. 对两种药物的不良反应数据进行卡方检验和Fisher精确检验。",
      "2. 提供GUI界面供用户选择数据列和输入基数。",
      "",
      "使用方法：",
      "1. 启动程序后，选择事件列、对象A阳性频次列、对象B阳性频次列。",
      "2. 输入对象A和对象B的基数（固定值）。",
      "3. 点击“统计”按钮，程序会计算并显示检验结果。",
      "",
      "注意：",
      "- 若每个条件下的期望频数均大于5，且总样本量大于40，则可使用Pearson卡方检验。",
      "- 若存在某个条件的期望频数小于5但大于1，应使用Yates矫正卡方检验。",
      "- 若样本量小于40，或者期望频数存在小于1的情况，应使用Fisher精确检验。",
      rule,
      "",
  };
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Empty lines 1, 4, 8 and 13 stay empty; the last line holds four blanks only.
    if (!lines[k].empty() || k + 1 == lines.size()) out += "    ";
    out += lines[k];
    out += k + 1 == lines.size() ? "" : "\n";
  }
  return out + "\n";
}

// ---- rank-sum test

namespace {

enum class Family { Number, Text, Missing, Other };

Family familyOf(const Cell& cell) {
  // Asked before the kind, so that a missing cell lands in Missing whatever kind it is stored as.
  if (cell.isNa()) return Family::Missing;
  if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) return Family::Number;
  if (cell.isText()) return Family::Text;
  return Family::Other;
}

// The order of stored values: numbers by value with missing last, or texts by code point.
std::function<bool(std::size_t, std::size_t)> valueOrder(const std::vector<Cell>& values) {
  // The whole list is checked before a comparator is returned, so sorting never meets a pair it
  // cannot compare. Numbers may mix with missing cells and booleans, texts with neither. The
  // comparator refers to values instead of copying it, so the vector must outlive it and stay
  // unchanged.
  bool numbers = false, texts = false, missing = false;
  for (const Cell& cell : values) {
    switch (familyOf(cell)) {
      case Family::Number: numbers = true; break;
      case Family::Text: texts = true; break;
      case Family::Missing: missing = true; break;
      case Family::Other: throw Error("这些值无法排成一个顺序：" + table::messageForm(cell));
    }
  }
  if (texts && (numbers || missing))
    throw Error(numbers ? "这些值无法排成一个顺序：文本与数字混在一起" : "这些值无法排成一个顺序：文本与空单元格混在一起");
  if (texts) {
    // std::string compares bytes as unsigned, which for UTF-8 is the order of code points.
    return [&values](std::size_t i, std::size_t j) { return values[i].asText() < values[j].asText(); };
  }
  return [&values](std::size_t i, std::size_t j) {
    const bool missI = values[i].isNa(), missJ = values[j].isNa();
    // A missing cell comes after any number, and two missing cells are equal. This keeps the order
    // consistent, as sorting requires; comparing NaN directly would not.
    if (missI || missJ) return !missI && missJ;
    return values[i].asFloat() < values[j].asFloat();
  };
}

// A rank sum: whole sums without a decimal part ("6"), tied halves as decimals ("10.5").
std::string rankSumText(double sum) {
  if (sum == std::floor(sum)) return std::to_string(static_cast<long long>(sum));
  return number(sum);
}

}  // namespace

// Normal approximation of the rank-sum test. For {1, 2} against {2, 3} the ranks are 1, 2.5, 2.5,
// 4, so the sums are 3.5 and 6.5 and U is the smaller sum, 3.5. With mean 2 * 5 / 2 = 5 and
// variance 2 * 2 * 5 / 12 = 1.67, z is about -1.16 and p about 0.245.
RankSumResult TOOLS_rank_sum_test_cout(const std::vector<Cell>& group1, const std::vector<Cell>& group2) {
  std::vector<Cell> combined = group1;
  combined.insert(combined.end(), group2.begin(), group2.end());
  const std::vector<double> ranks = stats::averageRanks(combined.size(), valueOrder(combined));
  const double m = static_cast<double>(group1.size()), n = static_cast<double>(group2.size()), total = m + n;
  double sum1 = 0, sum2 = 0;
  // group1 was put first in combined, so the index alone tells which group a rank belongs to.
  for (std::size_t k = 0; k < ranks.size(); ++k) (k < group1.size() ? sum1 : sum2) += ranks[k];
  RankSumResult result;
  result.U = sum2 < sum1 ? sum2 : sum1;
  // z is taken from the first group's sum even when U is the second's; the two sums lie equally
  // far from their means, so |z| is the same. With an empty group the numerator and the root are
  // both 0 and z is NaN.
  const double z = (sum1 - m * (total + 1) / 2) / std::sqrt(m * n * (total + 1) / 12);
  result.p_value = 2 * stats::normalUpperTail(std::fabs(z));
  return result;
}

std::string sampleText(const std::vector<Cell>& sample) {
  std::vector<std::string> texts;
  std::size_t width = 0;
  for (const Cell& cell : sample) {
    texts.push_back(table::textForm(cell));
    // Width is counted in code points, as bytes would over-pad Chinese text. Cells are
    // right-aligned to the widest: 5, 12 and 100 give "[  5  12 100]", and an empty sample gives
    // "[]".
    width = std::max(width, text::codePointLength(texts.back()));
  }
  std::string out = "[";
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k) out += ' ';
    out += std::string(width - text::codePointLength(texts[k]), ' ') + texts[k];
  }
  return out + "]";
}

std::optional<std::string> rankSumReport(const Table& df, const RankSumChoice& choice) {
  // An empty result, not an error, tells the caller that the two chosen columns are the same.
  if (choice.column == choice.target) return std::nullopt;
  const std::size_t group = df.position(choice.column);
  df.position(choice.target);
  const std::size_t value = df.position(choice.value);
  std::vector<Cell> group1, group2;
  for (std::size_t row = 0; row < df.rowCount(); ++row) {
    const std::string key = df.text(row, group);
    // Groups are matched by the cell's text, so a numeric group column works with the text chosen
    // for it, while the values are kept as cells and ranked as numbers where they are numbers.
    if (key == choice.element1) group1.push_back(df.at(row, value));
  }
  for (std::size_t row = 0; row < df.rowCount(); ++row) {
    const std::string key = df.text(row, group);
    if (key == choice.element2) group2.push_back(df.at(row, value));
  }
  const RankSumResult result = TOOLS_rank_sum_test_cout(group1, group2);
  std::string out = "秩和检验结果：\n";
  // The target column supplies just its name as a label here; the numbers listed come from
  // choice.value.
  out += "Values for " + choice.element1 + " in " + choice.target + ": " + sampleText(group1) + "\n";
  out += "Values for " + choice.element2 + " in " + choice.target + ": " + sampleText(group2) + "\n";
  out += "U:" + rankSumText(result.U) + "\n";
  out += "P:" + number(result.p_value) + "\n";
  return out;
}

std::vector<std::string> objectChoices(const Table& df, const std::string& column) {
  if (df.positions(column).size() > 1) throw Error("列名“" + column + "”对应不止一列");
  const Column& cells = df.column(column);
  std::vector<Cell> values;
  for (std::size_t row = 0; row < cells.size(); ++row) values.push_back(cells.at(row));
  const auto less = valueOrder(values);
  std::vector<std::size_t> order(values.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Row indices are sorted rather than cells, and stability keeps equal values in table order, so
  // the text offered for a value is that of its first row.
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<std::string> out;
  for (std::size_t k = 0; k < order.size(); ++k) {
    // In sorted order, a value not greater than its predecessor equals it. Cells 2, 1, 2 sort as
    // rows 1, 0, 2, and the last is skipped, leaving 1 and 2.
    if (k > 0 && !less(order[k - 1], order[k])) continue;
    out.push_back(cells.text(order[k]));
  }
  return out;
}

std::string rankSumHelpText() {
  const std::string rule(46, '*');
  const std::vector<std::string> lines = {
      rule,
      "秩和检验工具",
      "",
      "功能：",
      "1. 对两组数据进行秩和检验，计算统计量 U 和 p 值。",
      "2. 提供 GUI 界面供用户选择数据列和比较对象。",
      "",
      "使用方法：",
      "1. 启动程序后，选择比较对象所处的列（如：通用名称）。",
      "2. 选择比较对象列中的两个不同元素。",
      "3. 选择比较目标列（如：年龄段）。",
      "4. 选择比较目标的数值列（如：计数）。",
      "5. 点击“确定”按钮，程序会计算并显示秩和检验结果。",
      "",
      "注意：",
      "- DataFrame 必须至少包含 3 列。",
      "- 比较对象列和目标列不能相同。",
      rule,
  };
  std::string out = "\n";
  // Empty lines get no indentation; the four blanks of the closing line are added separately after
  // the loop, so lines can be added at the end of the list freely.
  for (const std::string& line : lines) out += (line.empty() ? "" : "    " + line) + "\n";
  return out + "    \n";
}

}  // namespace veltora::workbench
