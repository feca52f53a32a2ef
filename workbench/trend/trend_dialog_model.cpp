/*
 * Does the work behind the trend dialog that needs no window: default columns, the list of target
 * objects, the window number, the row filter and the help text. `update_unique_values` fills the
 * blanks of the chosen column in the table itself and returns items that pair a display text with
 * the typed cell. `selectRows` then finds the chosen text among those items and compares rows with
 * the stored cell, so the items should come from the same table and column. Unusable input is
 * reported by throwing Error.
 */
#include "workbench/trend/trend_dialog_model.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "core/text/pyliteral.h"

namespace veltora::workbench::trend {

using table::Cell;
using table::Column;
using table::Table;

TrendPresets trendPresets(const std::vector<std::string>& columns) {
  const auto has = [&](const char* name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
  TrendPresets out;
  out.date_column = has("事件发生日期") ? "事件发生日期" : "报告日期";
  // The report code column under each export's name for it (device, drug, cosmetic); the second
  // column only when there is none, as a table of another kind may keep its codes there.
  for (const char* code : kReportCodeColumns) {
    // The first match ends the search, so the order of `kReportCodeColumns` is the priority when a
    // table has several of these columns.
    if (has(code)) {
      out.event_column = code;
      return out;
    }
  }
  out.event_column = columns.size() >= 2 ? columns[1] : "";
  return out;
}

namespace {

// A value as the object list writes it: texts quoted, numbers bare, anything else by its text form
// between quotes.
text::PyValue literalOf(const Cell& value) {
  // Keeping the kind lets the list tell the number 5, shown as 5, from the text "5", shown as '5'.
  switch (value.kind()) {
    case Cell::Kind::Int: return text::PyValue::integer(value.asInt());
    case Cell::Kind::Float: return text::PyValue::real(value.asFloat());
    case Cell::Kind::Bool: return text::PyValue::boolean(value.asBool());
    case Cell::Kind::Text: return text::PyValue::str(value.asText());
    default: return text::PyValue::str(table::textForm(value));
  }
}

// `rows` must not be zero; the caller gets here only for a counted value, so the table has at
// least one row. 1 of 3 gives "33.33%".
std::string shareText(size_t count, size_t rows) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f%%", static_cast<double>(count) / static_cast<double>(rows) * 100.0);
  return buffer;
}

}  // namespace

std::vector<ObjectItem> update_unique_values(Table& df, const std::string& column) {
  const size_t position = df.position(column);
  const Column& cells = df.column(position);
  bool anyMissing = false;
  // Stops at the first missing cell; a column without any is left as it is and not rebuilt.
  for (size_t row = 0; row < cells.size() && !anyMissing; ++row) anyMissing = cells.isNa(row);
  if (anyMissing) {
    std::vector<Cell> filled(cells.size());
    for (size_t row = 0; row < cells.size(); ++row) filled[row] = cells.isNa(row) ? Cell::text(kUnfilled) : cells.at(row);
    // `cells` refers to the column being replaced, so it must not be read after this call;
    // `filled` is complete by then.
    df.replace(position, Column::fromCells(filled));
  }
  const Table counts = table::valueCounts(df, column);
  std::vector<ObjectItem> items;
  for (size_t row = 0; row < counts.rowCount(); ++row) {
    const Cell value = counts.at(row, 0);
    const size_t count = static_cast<size_t>(counts.at(row, 1).asInt());
    // For a value "男" in 3 of 4 rows the text is "['男', 3, '75.00%']". The cell is stored beside
    // it, so a listed choice never has to be parsed back.
    text::PyValue literal = text::PyValue::list(
        {literalOf(value), text::PyValue::integer(static_cast<int64_t>(count)),
         text::PyValue::str(shareText(count, df.rowCount()))});
    items.push_back({text::pyRepr(literal), value});
  }
  return items;
}

// Accepts blanks or tabs around an optional sign and 1 to 18 digits; 18 digits always fit in 64
// bits, so `stoll` cannot overflow. " 24 " gives 24, "0" and "-0" give the default, and "+" alone
// or "1.5" throws.
int64_t parseWindows(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  const std::string trimmed = text.substr(begin, end - begin);
  size_t digits = trimmed.size() > 0 && (trimmed[0] == '+' || trimmed[0] == '-') ? 1 : 0;
  const bool valid = trimmed.size() > digits && trimmed.size() - digits <= 18 &&
                     std::all_of(trimmed.begin() + static_cast<std::ptrdiff_t>(digits), trimmed.end(),
                                 [](char c) { return c >= '0' && c <= '9'; });
  if (!valid) throw Error("分析窗口不是整数：'" + text + "'");
  const int64_t value = std::stoll(trimmed);
  return value == 0 ? kDefaultWindows : value;
}

Table selectRows(const Table& df, const std::string& filterColumn, const std::string& objectText,
                 const std::vector<ObjectItem>& items) {
  if (filterColumn == kNoFilter) return df;
  const Column& cells = df.column(filterColumn);
  Cell value;
  const auto listed = std::find_if(items.begin(), items.end(), [&](const ObjectItem& item) { return item.text == objectText; });
  if (listed != items.end()) {
    value = listed->value;
  } else {
    const size_t open = objectText.find('\'');
    // Passing npos through lets the one test below cover both a text without quotes and a text
    // with a single quote.
    const size_t close = open == std::string::npos ? open : objectText.find('\'', open + 1);
    if (close == std::string::npos) throw Error("目标对象不在列表中：'" + objectText + "'");
    // A text that is not listed is matched by what stands between its first two single quotes, as
    // a text value: "['男', 9]" selects the rows holding "男".
    value = Cell::text(objectText.substr(open + 1, close - open - 1));
  }
  std::vector<uint8_t> keep(cells.size(), 0);
  // Missing cells are ruled out before the comparison. When nothing matches, the result is a table
  // without rows, not an error.
  for (size_t row = 0; row < cells.size(); ++row) keep[row] = !cells.isNa(row) && table::sameValue(cells.at(row), value);
  return df.filter(keep);
}

// The default 12 and the label for blank cells are written out here and not built from
// `kDefaultWindows` and `kUnfilled`; change them together.
std::string usageNote() {
  const std::string stars(46, '*');
  const std::vector<std::string> lines = {
      stars,
      "趋势分析工具",
      stars,
      "功能：",
      "  按月或按季度统计报告数量（nunique、count 或 sum），",
      "  计算滚动均值与控制限：标准差（2 倍和 3 倍标准差）或 IQR（1.5 倍四分位距）。",
      "使用方法：",
      "  选择日期列、报告编号列，可选目标筛选列和目标对象，",
      "  填写分析窗口（期数），选择方法、频率（M、Q、ME、QE）和控制限，",
      "  点击“趋势图”查看图形（点击数据点可查看该期报告），或点击“趋势表”在新选项卡中查看表格。",
      "注意事项：",
      "  日期列须能识别为日期；分析窗口为整数，0 表示使用默认值 12；",
      "  选择筛选列后，该列的空白单元格记为“-未填写-”。",
  };
  std::string out = "\n";
  for (const std::string& line : lines) out += "    " + line + "\n";
  return out;
}

}  // namespace veltora::workbench::trend
