/*
 * Holds the viewer's decisions as plain functions: which buttons to offer, what a double-click
 * does, how wide a column is and which rows a search keeps. Most searches work out a flag or a
 * position per row and let the table build a new one through filter or take, so the shown table
 * stays as it was. containsFlags and numberOf carry the matching and number rules behind them, and
 * a rule that cannot be carried out ends in a thrown Error instead of a partial result.
 */
#include "basicstats/viewer/viewer_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>

#include "basicstats/importing/import.h"
#include "core/platform/error.h"
#include "core/table/ops.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// std::from_chars takes neither blanks nor a leading plus, so both are removed first, and the
// whole remainder must be read: " +1.5 " gives 1.5, while "12kg" and "" give nothing.
std::optional<double> floatOf(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Table keepRows(const Table& shown, const std::vector<uint8_t>& keep) {
  Table kept = shown.filter(keep);
  return kept;
}

std::vector<uint8_t> containsFlags(const Table& shown, const std::string& column, const std::string& pattern) {
  const Column values = shown.column(column);
  // Built before the rows are read, so an invalid pattern throws even where the plain-text tests
  // would have found the text.
  const text::Regex regex(pattern);
  // A text taken from the data (a registration number copied from an export file) also finds its
  // cells as plain text, as typed or as the import writes it into this column.
  const std::string imported = asImportWrites(column, pattern);
  const text::RegexBudget budget(text::RegexBudget::forTexts(values.size()));
  std::vector<uint8_t> flags(values.size());
  for (std::size_t row = 0; row < flags.size(); ++row) {
    const std::string text = values.text(row);
    // Plain text is tried first because a copied text can hold characters with a meaning in a
    // pattern, such as parentheses. The empty checks matter: find("") succeeds at 0 in any text,
    // which would keep every row.
    flags[row] = (!pattern.empty() && text.find(pattern) != std::string::npos) ||
                 (!imported.empty() && text.find(imported) != std::string::npos) || regex.contains(text, &budget);
  }
  return flags;
}

// A value read as a floating-point number; NaN for a missing one. Throws Error for anything else.
double numberOf(const Cell& cell, const std::string& column) {
  // NaN compares false with any bound under >, < and ==, so a row with a missing value is dropped
  // by all three comparisons instead of stopping the search.
  if (cell.isNa()) return std::nan("");
  if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) return cell.asFloat();
  if (cell.isText()) {
    if (const auto value = floatOf(cell.asText())) return *value;
  }
  throw Error("列 '" + column + "' 的值 " + table::messageForm(cell) + " 不是数字");
}

}  // namespace

ColumnWidth columnWidth(std::string_view name) {
  static const std::set<std::string_view> wide = {"该单位喜好上报的品种统计", "报告编码", "产品名称", "上报机构描述",
                                                   "持有人处理描述", "该注册证编号/曾用注册证编号报告数量", "通用名称",
                                                   "该批准文号报告数量", "上市许可持有人名称"};
  static const std::set<std::string_view> medium = {"注册证编号/曾用注册证编号", "监测机构", "报告月份",
                                                    "报告季度", "单位列表", "单位名称"};
  // The first test that fits returns, so the order is the priority: these exact names beat the two
  // sets, and the search for 只剩 inside a name is reached only by names in none of them.
  if (name == "详细描述T") return {2300, 1};
  if (name == "请选择需要查看的表格") return {300, 1};
  if (name == "评分说明") return {800, 0};
  if (name == "管理类别") return {40, 0};
  if (medium.contains(name)) return {140, 0};
  if (wide.contains(name)) return {200, 0};
  if (name.find("只剩") != std::string_view::npos) return {150, 0};
  return {80, 0};
}

int viewerMode(const Table& shown, int methon) { return shown.has("报告编码") ? 0 : methon; }

int registrationCount(const Table& shown) {
  const auto position = shown.find("注册证编号/曾用注册证编号");
  if (!position) return 10;
  const Column& values = shown.column(*position);
  if (values.type() == table::ColumnType::Text) {
    // Texts kept once each in the column's dictionary: the codes the rows use, counted once.
    const table::CodeReader codes = values.codeReader();
    // The dictionary may hold texts that no row of this table uses, so its size is not the answer:
    // rows with codes 0, 0, 2 over three entries count 2.
    std::vector<std::uint8_t> used(values.dictionary().size(), 0);
    std::size_t distinct = 0;
    bool missing = false;
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const std::uint32_t code = codes[row];
      if (code == Column::kMissingCode) {
        missing = true;
      } else if (!used[code]) {
        used[code] = 1;
        ++distinct;
      }
    }
    // An entirely empty column counts 0; only texts together with gaps give 10.
    return missing && distinct > 0 ? 10 : static_cast<int>(distinct);
  }
  bool texts = false;
  bool missing = false;
  for (std::size_t row = 0; row < values.size(); ++row) {
    const Cell cell = values.at(row);
    texts = texts || cell.isText();
    missing = missing || cell.isNa();
  }
  if (texts && missing) return 10;
  std::set<std::string> distinct;
  for (std::size_t row = 0; row < values.size(); ++row)
    if (!values.isNa(row)) distinct.insert(values.text(row));
  return static_cast<int>(distinct.size());
}

DoubleClick doubleClickAction(const Table& shown, int mode) {
  // 规整编码 is tested apart from the mode, so a table with that column opens cards even when the mode
  // is 1.
  if (mode == 0 || shown.has("规整编码")) return DoubleClick::ReportCard;
  if (mode == 1) return DoubleClick::DrillDown;
  return DoubleClick::None;
}

bool isSiblingButton(std::string_view label) {
  static const std::set<std::string_view> siblings = {"导出", "式",   "统",       "SQL",      "网",       "精简",     "时隔",
                                                      "表现", "图",   "图表",     "发生时间", "报告时间", "自助报表"};
  return siblings.contains(label);
}

std::vector<std::string> toolButtons(std::string_view dataMode, int mode, const std::vector<std::string>& columns,
                                     const std::function<bool(std::string_view)>& registered) {
  const auto has = [&columns](std::string_view name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
  std::vector<std::string> labels;
  const auto add = [&](std::string_view label, bool shown) {
    // An empty `registered` counts as no part being registered, which drops the sibling labels and
    // leaves the viewer's own.
    if (shown && (!isSiblingButton(label) || (registered && registered(label)))) labels.emplace_back(label);
  };
  add("导出", true);
  add("视图", !has("详细描述T"));
  for (const char* label : {"含", "无", "大", "小", "等", "式", "前", "升", "降", "重", "统", "SQL", "网"}) add(label, true);
  // The early returns cut the list from the end: 其他 stops after the general buttons, a mode other
  // than 0 stops after 图表, and only mode 0 reaches the buttons for reports.
  if (dataMode == "其他") return labels;
  add("近月", has("最近30天报告数"));
  add("图表", mode != 0);
  if (mode != 0) return labels;
  add("精简", true);
  for (const char* label : {"证号", "批号", "型号", "规格"}) {
    add(label, true);
    add("图", true);
  }
  for (const char* label : {"企业", "县区", "单位", "年龄", "时隔", "表现", "发生时间", "报告时间"}) add(label, true);
  return labels;
}

std::vector<std::string> toolboxButtons(const std::function<bool(std::string_view)>& registered) {
  std::vector<std::string> labels;
  if (registered && registered("自助报表")) labels.emplace_back("自助报表");
  labels.emplace_back("去首行");
  labels.emplace_back("去尾行");
  return labels;
}

std::string rowCounterText(std::size_t rows) { return "行数:" + std::to_string(rows); }

Table searchContains(const Table& shown, const std::string& column, const std::string& pattern) {
  return keepRows(shown, containsFlags(shown, column, pattern));
}

Table searchNotContains(const Table& shown, const std::string& column, const std::string& pattern) {
  std::vector<uint8_t> flags = containsFlags(shown, column, pattern);
  for (auto& flag : flags) flag = !flag;
  return keepRows(shown, flags);
}

Table searchCompare(const Table& shown, const std::string& column, const std::string& text, Comparison comparison) {
  const Column values = shown.column(column);
  const auto bound = floatOf(text);
  if (!bound) throw Error("检索值 " + text + " 不是数字");
  std::vector<uint8_t> keep(values.size());
  for (std::size_t row = 0; row < keep.size(); ++row) {
    // One cell that is neither missing, a number nor a numeric text throws for the whole search,
    // whichever rows came before it.
    const double value = numberOf(values.at(row), column);
    switch (comparison) {
      case Comparison::Greater: keep[row] = value > *bound; break;
      case Comparison::Less: keep[row] = value < *bound; break;
      case Comparison::Equal: keep[row] = value == *bound; break;
    }
  }
  return keepRows(shown, keep);
}

Table searchFirst(const Table& shown, const std::string& text) {
  std::string_view digits = trimmed(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw Error("检索值 " + text + " 不是整数");
  const long long rows = static_cast<long long>(shown.rowCount());
  // A negative count leaves out that many rows at the end. With 10 rows, 3 keeps 3, 25 keeps 10,
  // -3 keeps 7 and -12 is held at 0, so the cast to an unsigned size below never sees a negative
  // number.
  const long long kept = count >= 0 ? std::min(count, rows) : std::max(0LL, rows + count);
  std::vector<uint32_t> positions(static_cast<std::size_t>(kept));
  std::iota(positions.begin(), positions.end(), 0u);
  return shown.take(positions);
}

Table searchSorted(const Table& shown, const std::string& column, bool ascending) {
  const Column values = shown.column(column);
  // An Object column can hold numbers next to texts, which have no common order; the mix is
  // refused before sorting.
  if (values.type() == ColumnType::Object) {
    bool numbers = false;
    bool texts = false;
    for (std::size_t row = 0; row < values.size(); ++row) {
      const Cell cell = values.at(row);
      numbers = numbers || cell.isNumber();
      texts = texts || cell.isText();
    }
    if (numbers && texts) throw Error("列 '" + column + "' 的数字和文本无法比较");
  }
  return table::sortBy(shown, {{column, ascending}});
}

Table searchDistinct(const Table& shown, const std::string& column) { return table::dropDuplicates(shown, {column}); }

Table recentRows(const Table& shown) {
  const Column values = shown.column("最近30天报告单位个数");
  std::vector<uint8_t> keep(values.size());
  for (std::size_t row = 0; row < keep.size(); ++row) {
    const Cell cell = values.at(row);
    // Text and missing cells fail isNumber and drop out quietly, where searchCompare would throw
    // for a text that is no number.
    keep[row] = cell.isNumber() && cell.asFloat() >= 1;
  }
  return keepRows(shown, keep);
}

Table withoutFirstRow(const Table& shown) {
  std::vector<uint32_t> positions;
  for (std::size_t row = 1; row < shown.rowCount(); ++row) positions.push_back(static_cast<uint32_t>(row));
  return shown.take(positions);
}

Table withoutLastRow(const Table& shown) {
  std::vector<uint32_t> positions;
  // Written as row + 1 < count because count - 1 would wrap around for an empty table, its type
  // being unsigned.
  for (std::size_t row = 0; row + 1 < shown.rowCount(); ++row) positions.push_back(static_cast<uint32_t>(row));
  return shown.take(positions);
}

std::vector<std::size_t> headingOrder(const std::vector<std::string>& texts, bool descending) {
  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&texts](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
  // Reversing the finished order also reverses ties: texts b, a, b give 1, 0, 2 ascending and 2,
  // 0, 1 descending. Since texts are compared, "10" stands before "9".
  if (descending) std::reverse(order.begin(), order.end());
  return order;
}

}  // namespace veltora::basicstats
