/*
 * Computes what a table tab shows: page ranges and labels, sorted copies for heading clicks, and a
 * table made ready for the report toolbars. Paging works on row counts and positions alone and
 * touches no table. Heading sorts go through SortCache, which compares column buffers, not cells,
 * to recognise a table it has sorted before. The report preparation first expands count cells,
 * then spreads the tag, then renames and converts column by column into a new table, so the table
 * passed in stays as it was.
 */
#include "workbench/frame/grid_model.h"

#include <cmath>
#include <ctime>
#include <optional>

#include "core/table/ops.h"
#include "core/table/whole_number.h"
#include "workbench/tables/helpers_dict.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::Table;

std::size_t pageCount(std::size_t rows, std::size_t page_size) {
  // A page size of 0 would divide by zero. With 95 rows and 30 per page, 95 / 30 = 3 and the
  // remainder of 5 adds a fourth page; 90 rows give exactly 3.
  if (page_size == 0) return 0;
  return rows / page_size + (rows % page_size > 0 ? 1 : 0);
}

std::pair<std::size_t, std::size_t> pageRows(std::size_t rows, long page, std::size_t page_size) {
  if (page < 0) return {0, 0};
  // Page 3 of 95 rows at 30 per page starts at 90 and ends at min(120, 95) = 95. Page 4 would
  // start at 120, past the end, and gives {95, 95}. The negative check comes first because the
  // cast would turn -1 into a huge position.
  const std::size_t first = static_cast<std::size_t>(page) * page_size;
  if (first >= rows) return {rows, rows};
  return {first, std::min(first + page_size, rows)};
}

std::size_t visibleRows(std::size_t rowsOnPage) { return std::min<std::size_t>(rowsOnPage, 20); }

std::string pageLabel(std::size_t rows, long page, std::size_t pages) {
  return std::to_string(rows) + "，" + std::to_string(page + 1) + "/" + std::to_string(pages);
}

std::string pageConsoleLine(long page, std::size_t pages) {
  return "当前页： " + std::to_string(page + 1) + " / " + std::to_string(pages);
}

std::string tabNameAt(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // Fills a local tm, not the static one that localtime shares between callers. Two tabs opened
  // within the same second get the same label.
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H%M%S", &local);
  return std::string("数据_") + text;
}

std::vector<std::pair<std::string, int>> SETTING_get_width() {
  std::vector<std::pair<std::string, int>> widths;
  auto add = [&](int width, std::initializer_list<const char*> names) {
    for (const char* name : names) widths.emplace_back(name, width);
  };
  add(1000, {"信息"});
  add(800, {"评分说明"});
  add(200, {"该单位喜好上报的品种统计", "报告编码", "产品名称", "上报机构描述", "持有人处理描述",
            "该注册证编号/曾用注册证编号报告数量", "通用名称", "该批准文号报告数量", "上市许可持有人名称"});
  add(140, {"注册证编号/曾用注册证编号", "监测机构", "报告月份", "报告季度", "单位列表", "单位名称"});
  add(100, {"报告日期", "报告表编码一般", "报告表编码严重", "报告表编码新的一般", "报告表编码新的严重",
            "报告表编码其他", "报告表编码合计", "报告编码一般", "报告编码严重", "报告编码新的一般",
            "报告编码新的严重", "报告编码其他", "报告编码合计"});
  add(60, {"产品批号", "型号", "规格", "-批号", "-型号", "-规格"});
  add(55, {"新的一般", "新的严重"});
  add(50, {"报告人", "合计"});
  add(40, {"管理类别", "一般", "严重", "#0", "发生地", "联系人", "产品类别", "曾用注册证编号上报", "联系电话"});
  return widths;
}

Table sortForHeading(const Table& data, const std::string& col, bool ascending) {
  return table::sortBy(data, {{col, ascending}});
}

bool sameTable(const Table& a, const Table& b) {
  // Equal name lists also mean equal column counts, so the loop below can index both tables with
  // the same p.
  if (a.rowCount() != b.rowCount() || a.names() != b.names()) return false;
  for (std::size_t p = 0; p < a.columnCount(); ++p) {
    // Tables with equal cells in separate buffers count as different: that costs a repeated sort
    // but avoids comparing cells.
    if (!a.column(p).sharesBufferWith(b.column(p))) return false;
  }
  if (a.hasRowLabels() != b.hasRowLabels()) return false;
  return !a.hasRowLabels() || a.rowLabels().sharesBufferWith(b.rowLabels());
}

Table SortCache::sorted(const Table& data, const std::string& col, bool ascending) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->col == col && it->ascending == ascending && sameTable(it->source, data)) {
      // Moves the hit to the front without copying it, so front() is the entry just found and
      // eviction from the back takes the least recently used one.
      entries_.splice(entries_.begin(), entries_, it);
      ++hits_;
      return entries_.front().result;
    }
  }
  Table result = sortForHeading(data, col, ascending);
  // With a capacity of 0 the loop below drops this new entry as well, which is why the local
  // result is returned and not the front entry.
  entries_.push_front(Entry{data, col, ascending, result});
  while (entries_.size() > capacity_) entries_.pop_back();
  return result;
}

namespace {

// The whole number of a value, or nullopt when it has none that keeps its meaning.
std::optional<int64_t> wholeNumber(const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Missing:
    case Cell::Kind::None: return 0;
    case Cell::Kind::Bool: return cell.asBool() ? 1 : 0;
    case Cell::Kind::Int: return cell.asInt();
    case Cell::Kind::Float: {
      // The fraction is cut towards zero, 2.9 to 2 and -2.9 to -2. The range is checked before the
      // cast because casting a double that int64_t cannot hold is undefined.
      const double value = std::trunc(cell.asFloat());
      if (!table::inInt64Range(value)) return std::nullopt;
      return static_cast<int64_t>(value);
    }
    case Cell::Kind::Text: {
      // Only the plain written form of a number: "15" and "-3", not "00123", "+5", " 7" or "1_000",
      // whose conversion would change what the cell says.
      const std::string& text = cell.asText();
      std::string_view digits = text;
      if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
      // Eighteen digits always fit into int64_t, so stoll below cannot overflow; longer texts are
      // refused even where they would fit.
      if (digits.empty() || digits.size() > 18) return std::nullopt;
      if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
      for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
      }
      if (text == "-0") return std::nullopt;
      return std::stoll(text);
    }
    default: return std::nullopt;
  }
}

std::string withoutCodeWord(std::string name) {
  static const std::string word = "报告表编码";
  // Searches from the start after each cut, so a word formed by joining the remaining parts is cut
  // too. "报告表编码新的一般" becomes "新的一般".
  for (std::size_t at; (at = name.find(word)) != std::string::npos;) name.erase(at, word.size());
  return name;
}

}  // namespace

Table PSRU_ori_owercount_lumoread(const Table& df) {
  if (!df.has("报表类型")) return df;
  // Read before the expansion, from row 0; a table without rows has no tag to spread.
  const std::optional<Cell> tag = df.rowCount() > 0 ? std::optional<Cell>(df.at(0, "报表类型")) : std::nullopt;
  Table out = SMALL_expand_dict_like_columns(df);
  if (tag) {
    std::vector<Cell> tags(out.rowCount(), *tag);
    // Sized by the expanded table's rows and written to every column of that name.
    for (std::size_t p : out.positions("报表类型")) out.replace(p, Column::fromCells(tags));
  }
  // Rename by position, so two names that become one stay two columns.
  Table renamed(out.rowCount());
  if (out.hasRowLabels()) renamed.setRowLabels(out.rowLabels());
  for (std::size_t p = 0; p < out.columnCount(); ++p) {
    const Column& column = out.column(p);
    std::vector<int64_t> numbers;
    numbers.reserve(column.size());
    bool converts = true;
    // Stops at the first cell that has no whole number; the partly filled list is then dropped and
    // the column is appended as it was.
    for (std::size_t row = 0; row < column.size() && converts; ++row) {
      const std::optional<int64_t> number = wholeNumber(column.at(row));
      if (number) numbers.push_back(*number);
      else converts = false;
    }
    // A date column without rows meets no cell that refuses, so it would turn into a number column
    // without this check.
    if (column.type() == table::ColumnType::DateTime) converts = false;
    renamed.append(withoutCodeWord(out.name(p)), converts ? Column::int64s(std::move(numbers)) : column);
  }
  return renamed;
}

std::string recordPaneText(const std::vector<std::string>& columns, const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    text += columns[i] + ": " + values[i] + "\n";
  }
  return text;
}

}  // namespace veltora::workbench
