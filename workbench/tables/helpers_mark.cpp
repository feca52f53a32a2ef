/*
 * Marks table rows by regular-expression keyword rules and cuts keyword texts into lists.
 * CLEAN_tarnix runs a rule table over a working copy and hands each rule to
 * CLEAN_filter_and_mark_rows, which reduces the rows to one flag each (scope, then include and
 * exclude) and writes the mark column in a single assign. Rules share one result column, so a
 * later rule adds to or overwrites the marks of earlier ones. Text columns are handled by
 * dictionary code, so a distinct text is worked on once; other columns go cell by cell.
 * SMALL_get_list is independent of the marking.
 */
#include "workbench/tables/helpers_mark.h"

#include <iostream>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/text/excerpt.h"
#include "core/text/regex.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

// CLEAN_tarnix passes a text for each optional argument, so an empty rule cell is what switches a
// condition off there.
bool given(const std::optional<std::string>& value) { return value.has_value() && !value->empty(); }

bool textual(const Column& column) {
  return column.type() == ColumnType::Text || column.type() == ColumnType::Object;
}

// 1 for the rows whose cell is text containing `pattern`. A column without any text cannot be
// searched (a column of nothing but missing cells finds nothing).
std::vector<uint8_t> containing(const Column& column, const std::string& name, const text::Regex& pattern) {
  std::vector<uint8_t> found(column.size(), 0);
  if (column.type() == ColumnType::Text) {
    // Each distinct text is searched once.
    std::vector<int8_t> byCode(column.dictionary().size(), -1);
    const auto codes = column.codes();
    for (size_t row = 0; row < codes.size(); ++row) {
      // The missing code is no dictionary position, so it must be skipped before it indexes
      // byCode; the row keeps 0.
      if (codes[row] == Column::kMissingCode) continue;
      int8_t& known = byCode[codes[row]];
      if (known < 0) known = pattern.contains(column.dictionary().at(codes[row])) ? 1 : 0;
      found[row] = static_cast<uint8_t>(known);
    }
  } else if (column.type() == ColumnType::Object) {
    const auto cells = column.cells();
    // An object column may mix types: a number 12 is not searched as "12", its row just stays 0.
    for (size_t row = 0; row < cells.size(); ++row)
      if (cells[row].isText()) found[row] = pattern.contains(cells[row].asText()) ? 1 : 0;
  } else {
    for (size_t row = 0; row < column.size(); ++row)
      if (!column.isNa(row)) throw Error("关键词标记失败：列 '" + name + "' 不含文本，无法按文本查找");
  }
  return found;
}

// Whole ";"-separated items "nan": removed when another item follows, otherwise "其他".
std::string tidyMarks(const std::string& marks) {
  // The split below would hand an empty text back unchanged, as its single item is empty and not
  // "nan".
  if (marks.empty()) return "其他";
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t cut = marks.find(';', start);
    items.push_back(marks.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  std::string out;
  // "nan;x" becomes "x", "x;nan" becomes "x;其他", and "nan;nan" becomes "其他": the first is dropped,
  // the last replaced.
  for (size_t i = 0; i < items.size(); ++i) {
    const bool last = i + 1 == items.size();
    if (items[i] == "nan" && !last) continue;
    out += items[i] == "nan" ? "其他" : items[i];
    if (!last) out += ';';
  }
  return out;
}

}  // namespace

Table& CLEAN_filter_and_mark_rows(Table& df, const std::vector<std::string>& columns, const std::string& include_str,
                                  const std::optional<std::string>& exclude_str,
                                  const std::optional<std::string>& predefined_column,
                                  const std::optional<std::string>& predefined_objects,
                                  const std::string& mark_column_name, const std::string& mark_value,
                                  const std::string& method_name) {
  const size_t rows = df.rowCount();
  // Each row starts selected; scope and keyword match can only clear its flag, so a table without
  // a scope condition keeps them all here.
  std::vector<uint8_t> selected(rows, 1);

  std::optional<std::string> scopeColumn = predefined_column;
  std::optional<std::string> scopePattern = predefined_objects;
  // This pair means the whole table. Both are cleared so that the check below does not look for a
  // column named "所有列".
  if (scopeColumn == "所有列" && scopePattern == "所有对象") {
    scopeColumn.reset();
    scopePattern.reset();
  }
  if (given(scopeColumn) && given(scopePattern)) {
    if (!df.has(*scopeColumn)) throw Error("适用范围列 '" + text::boundedExcerpt(*scopeColumn) + "' 不存在");
    const std::vector<uint8_t> inScope =
        containing(df.column(*scopeColumn), *scopeColumn, text::Regex::cached(*scopePattern));
    for (size_t row = 0; row < rows; ++row) selected[row] &= inScope[row];
  }

  const text::Regex include = text::Regex::cached(include_str);
  std::optional<text::Regex> exclude;
  if (given(exclude_str)) exclude = text::Regex::cached(*exclude_str);
  // Exclusion is judged per cell, not per row: if column A holds both include and exclude but
  // column B holds include alone, B still marks the row.
  std::vector<uint8_t> matched(rows, 0);
  for (const std::string& name : columns) {
    const Column& column = df.column(name);
    const std::vector<uint8_t> hit = containing(column, name, include);
    std::vector<uint8_t> excluded(rows, 0);
    if (exclude) excluded = containing(column, name, *exclude);
    for (size_t row = 0; row < rows; ++row) matched[row] |= static_cast<uint8_t>(hit[row] && !excluded[row]);
  }
  // With an empty `columns` nothing has matched, so no row is selected.
  for (size_t row = 0; row < rows; ++row) selected[row] &= matched[row];

  // Checked before anything is written to `df`, so an unknown method name leaves the table as it
  // was.
  const bool append = method_name == "加关键词" || method_name == "add";
  const bool assign = method_name == "赋关键词" || method_name == "replace";
  if (!append && !assign)
    throw Error("操作名称 '" + text::boundedExcerpt(method_name) + "' 无效：只接受 '加关键词' 或 '赋关键词'");

  // The usual case, a mark column of texts (or none yet): each distinct old text is rewritten once.
  const std::optional<size_t> markPosition = df.find(mark_column_name);
  if (!markPosition || df.column(*markPosition).type() == ColumnType::Text) {
    // ";;a;b" becomes "a;b"; a text of nothing but ";" becomes empty. Separators inside or at the
    // end stay.
    const auto stripped = [](std::string text) {
      const size_t start = text.find_first_not_of(';');
      return start == 0 ? text : start == std::string::npos ? std::string() : text.substr(start);
    };
    table::TextColumnBuilder builder;
    builder.reserve(rows);
    const uint32_t emptyCode = builder.code("");
    // Negative, so it cannot equal a builder code; the caches are int64_t to hold it beside the
    // full uint32_t range.
    constexpr int64_t kUnknown = -2;
    if (!markPosition) {
      // Appending to an empty text gives ";x", which stripping turns into "x", so append and
      // assign agree on a new column.
      const int64_t chosenCode = builder.code(stripped(append ? ";" + mark_value : mark_value));
      for (size_t row = 0; row < rows; ++row)
        builder.appendCode(selected[row] ? static_cast<uint32_t>(chosenCode) : emptyCode);
    } else {
      const Column& existing = df.column(*markPosition);
      const auto codes = existing.codes();
      const table::TextDictionary& dict = existing.dictionary();
      // Two caches, because one old text has two results: with mark "x", "a" becomes "a;x" on a
      // selected row and stays "a" on another.
      std::vector<int64_t> kept(dict.size(), kUnknown), chosen(dict.size(), kUnknown);
      int64_t missingChosen = kUnknown;
      for (size_t row = 0; row < rows; ++row) {
        const uint32_t code = codes[row];
        // A missing mark stays missing on an unselected row. On a selected one, append writes
        // "nan;x", the same result textForm gives in the cell-by-cell path below.
        if (code == Column::kMissingCode) {
          if (!selected[row]) {
            builder.appendMissing();
            continue;
          }
          if (missingChosen == kUnknown) missingChosen = builder.code(stripped(append ? "nan;" + mark_value : mark_value));
          builder.appendCode(static_cast<uint32_t>(missingChosen));
          continue;
        }
        std::vector<int64_t>& cache = selected[row] ? chosen : kept;
        if (cache[code] == kUnknown) {
          const std::string old(dict.at(code));
          cache[code] = builder.code(stripped(selected[row] ? (append ? old + ";" + mark_value : mark_value) : old));
        }
        builder.appendCode(static_cast<uint32_t>(cache[code]));
      }
    }
    df.assign(mark_column_name, builder.finish());
    return df;
  }

  std::vector<Cell> marks(rows, Cell::text(""));
  bool existingNonText = false;
  if (auto position = df.find(mark_column_name)) {
    const Column& existing = df.column(*position);
    // Reached only by a mark column that is not of type Text; an object column passes as textual
    // even if some cells are numbers.
    existingNonText = !textual(existing);
    for (size_t row = 0; row < rows; ++row) marks[row] = existing.at(row);
  }
  bool wrote = false;
  for (size_t row = 0; row < rows; ++row) {
    if (!selected[row]) continue;
    wrote = true;
    marks[row] = Cell::text(append ? table::textForm(marks[row]) + ";" + mark_value : mark_value);
  }
  // With no mark written, the clean-up below would turn the column's numbers into missing cells,
  // so it is refused before `df` is touched.
  if (existingNonText && !wrote)
    throw Error("关键词标记失败：标记列 '" + mark_column_name + "' 不含文本");
  // Runs over unselected rows too: a 5 there becomes missing, while a selected 5 has already
  // become the text "5;x" by append.
  for (Cell& cell : marks) {
    if (!cell.isText()) {
      cell = Cell();
      continue;
    }
    const std::string& text = cell.asText();
    const size_t start = text.find_first_not_of(';');
    if (start != 0) cell = Cell::text(start == std::string::npos ? std::string() : text.substr(start));
  }
  df.assign(mark_column_name, rows == 0 ? Column::texts({}) : Column::fromCells(marks));
  return df;
}

Table& CLEAN_tarnix(Table& df, const Table& guize, const std::string& method,
                    const std::optional<std::vector<std::string>>& myselect_columns, std::ostream* console) {
  if (guize.rowCount() == 0 || !guize.has("结果列"))
    throw Error("关键词规则表为空或缺少列 '结果列'");
  const std::string result = guize.text(0, guize.position("结果列"));

  // All rules write to this copy; `df` is replaced only by the final move, so a rule that throws
  // halfway loses nothing.
  Table work = df;
  // Starting from empty texts, appended marks build up as "a", then "a;b"; with assign, the last
  // matching rule wins.
  work.assign(result, Column::texts(std::vector<std::string>(work.rowCount(), "")));

  // Copied because `guize` is const. A missing 排除值 turns into a pattern that ordinary cells do not
  // contain, so it excludes nothing in them.
  Table rules = guize;
  for (size_t p = 0; p < rules.columnCount(); ++p) {
    const Column& column = rules.column(p);
    std::vector<Cell> cells(column.size());
    bool changed = false;
    for (size_t row = 0; row < column.size(); ++row) {
      cells[row] = column.at(row);
      if (column.isNa(row)) {
        cells[row] = Cell::text(kRulePlaceholder);
        changed = true;
      }
    }
    if (changed) rules.replace(p, Column::fromCells(cells));
  }

  std::ostream& out = console ? *console : std::cout;
  for (size_t rule = 0; rule < rules.rowCount(); ++rule) {
    out << table::textForm(rules.rowLabel(rule)) << " " << rules.rowCount() << "\n";
    std::vector<std::string> searchColumns;
    if (myselect_columns) {
      searchColumns = *myselect_columns;
    } else {
      // "A|B" searches columns A and B. Names are not trimmed and empty ones are kept, so "A|"
      // also asks for a column named "".
      const std::string where = rules.text(rule, rules.position("查找位置"));
      size_t start = 0;
      while (true) {
        const size_t cut = where.find('|', start);
        searchColumns.push_back(where.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
      }
    }
    const std::string include = rules.text(rule, rules.position("值"));
    // The whole 值 is the pattern, where "|" separates alternatives; the first one is the mark:
    // "头痛|头疼" finds either and marks "头痛". Without "|" the mark is the whole text.
    const std::string mark = include.substr(0, include.find('|'));
    CLEAN_filter_and_mark_rows(work, searchColumns, include, rules.text(rule, rules.position("排除值")),
                               rules.text(rule, rules.position("适用范围列")),
                               rules.text(rule, rules.position("适用范围")), result, mark, method);
  }

  const Column& marks = work.column(result);
  if (marks.type() == ColumnType::Text) {
    // Each distinct mark text is tidied once.
    table::TextColumnBuilder builder;
    builder.reserve(marks.size());
    std::vector<int64_t> byCode(marks.dictionary().size(), -1);
    for (uint32_t code : marks.codes()) {
      if (code == Column::kMissingCode) {
        builder.appendMissing();
        continue;
      }
      if (byCode[code] < 0) byCode[code] = builder.code(tidyMarks(std::string(marks.dictionary().at(code))));
      builder.appendCode(static_cast<uint32_t>(byCode[code]));
    }
    Column tidiedMarks = builder.finish();
    // `marks` refers to the column replaced here, so the new column is finished first and `marks`
    // must not be read afterwards.
    work.assign(result, std::move(tidiedMarks));
    df = std::move(work);
    return df;
  }
  std::vector<Cell> tidied(marks.size());
  for (size_t row = 0; row < marks.size(); ++row) {
    const Cell cell = marks.at(row);
    tidied[row] = cell.isText() ? Cell::text(tidyMarks(cell.asText())) : cell;
  }
  work.assign(result, work.rowCount() == 0 ? Column::texts({}) : Column::fromCells(tidied));
  df = std::move(work);
  return df;
}

std::vector<std::string> SMALL_get_list(const Cell& input_str, const Table* df) {
  // Only a missing cell gives an empty list; an empty text goes on and gives one empty item.
  if (input_str.isNa()) return {};
  std::string joined = table::textForm(input_str);
  if (joined.find("use(") != std::string::npos && joined.find(").file") != std::string::npos) {
    // "use(症状).file" yields the column name "症状", the text between the first "(" and the next ")".
    const size_t open = joined.find('(');
    const size_t close = joined.find(')', open + 1);
    const std::string name = joined.substr(open + 1, close - open - 1);
    if (df == nullptr) throw Error("读取关键词列表失败：没有可读取列 '" + name + "' 的表");
    const Column& column = df->column(name);
    joined.clear();
    // Cells are joined before the separators are unified, so a cell "a;b" contributes two items.
    for (size_t row = 0; row < column.size(); ++row) {
      if (row > 0) joined += ',';
      joined += column.text(row);
    }
  }
  // The search resumes after the inserted text, so a replacement is not scanned again.
  auto replaceAll = [&joined](std::string_view from, std::string_view to) {
    for (size_t at = joined.find(from); at != std::string::npos; at = joined.find(from, at + to.size()))
      joined.replace(at, from.size(), to);
  };
  replaceAll("（严重）", "");
  replaceAll("（一般）", "");
  // "头痛（严重）；发热、咳嗽" has become "头痛；发热、咳嗽" by now and leaves here as "头痛,发热,咳嗽", three items.
  for (std::string_view separator : {"┋", ";", "；", "、", "，", "|"}) replaceAll(separator, ",");
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t cut = joined.find(',', start);
    items.push_back(joined.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  return items;
}

}  // namespace veltora::workbench
