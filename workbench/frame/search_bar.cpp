/*
 * Runs the search bar's one-character buttons on a table and describes the outcome as an action
 * for the caller to carry out. pressSearchButton trims the entry text, picks the operation by
 * label and fills in the action; the request itself is only read. The text filters and number
 * comparisons first make one flag per row and then filter the table by the flags. Typed bounds and
 * text cells go through the same number reader, so both follow one notation.
 */
#include "workbench/frame/search_bar.h"

#include <cassert>
#include <cmath>
#include <cstdlib>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/ops.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "workbench/tables/helpers_count.h"
#include "workbench/tables/helpers_dict.h"
#include "workbench/tables/helpers_expression.h"
#include "workbench/tables/helpers_split.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

const Column& chosenColumn(const Table& df, const std::string& column) { return df.column(df.position(column)); }

// One flag per row: whether the cell's text form passes `test`. Text columns test each distinct
// text once.
template <typename Test>
std::vector<uint8_t> testTexts(const Column& column, const Test& test) {
  std::vector<uint8_t> keep(column.size(), 0);
  if (column.type() == ColumnType::Text) {
    const auto codes = column.codes();
    const table::TextDictionary& dict = column.dictionary();
    // Verdicts are -1 for not yet tested, otherwise 0 or 1, so an expensive test such as a regular
    // expression runs once per distinct text however many rows share it.
    std::vector<int8_t> verdict(dict.size(), -1);
    int8_t missingVerdict = -1;
    for (size_t row = 0; row < keep.size(); ++row) {
      const uint32_t code = codes[row];
      if (code == Column::kMissingCode) {
        // A missing text cell is tested as the text "nan". Searching for "na" with 含 therefore
        // keeps the missing rows, and 无 with the same text drops them.
        if (missingVerdict < 0) missingVerdict = test(std::string_view("nan")) ? 1 : 0;
        keep[row] = static_cast<uint8_t>(missingVerdict);
        continue;
      }
      if (verdict[code] < 0) verdict[code] = test(dict.at(code)) ? 1 : 0;
      keep[row] = static_cast<uint8_t>(verdict[code]);
    }
    return keep;
  }
  for (size_t row = 0; row < keep.size(); ++row) keep[row] = test(std::string_view(column.text(row)));
  return keep;
}

// The typed text is a regular expression, not a literal: "1.5" also finds "1x5", because the dot
// stands for any character.
std::vector<uint8_t> containsFlags(const Table& df, const std::string& column, const std::string& pattern) {
  const Column& cells = chosenColumn(df, column);
  const text::Regex regex = text::Regex::cached(pattern);
  return testTexts(cells, [&regex](std::string_view cell) { return regex.contains(cell); });
}

std::string shortText(std::string_view text) {
  constexpr size_t kLimit = 40;
  if (text.size() <= kLimit) return std::string(text);
  // Steps back over UTF-8 continuation bytes so that no character is cut in half. With three-byte
  // Chinese characters byte 40 lies inside the 14th, so the cut moves to 39 and 13 whole
  // characters remain.
  size_t cut = kLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

// The column as numbers (NaN for missing and None); throws for a cell that is no number.
std::vector<double> numbersOf(const Column& column, const std::string& name) {
  std::vector<double> numbers(column.size(), std::nan(""));
  // Always throws, so the code after each call may dereference the number it has just checked.
  auto refuse = [&name](std::string_view value) {
    throw Error("列 '" + name + "' 的值 '" + shortText(value) + "' 不是数字");
  };
  switch (column.type()) {
    case ColumnType::Int64: {
      const auto values = column.int64s();
      for (size_t row = 0; row < numbers.size(); ++row) numbers[row] = static_cast<double>(values[row]);
      break;
    }
    case ColumnType::Float64: {
      const auto values = column.float64s();
      std::copy(values.begin(), values.end(), numbers.begin());
      break;
    }
    case ColumnType::Bool: {
      const auto values = column.bools();
      for (size_t row = 0; row < numbers.size(); ++row) numbers[row] = values[row] ? 1.0 : 0.0;
      break;
    }
    case ColumnType::DateTime:
      throw Error("列 '" + name + "' 是日期列，不能按数字比较");
    case ColumnType::Text: {
      const auto codes = column.codes();
      const table::TextDictionary& dict = column.dictionary();
      std::vector<double> byCode(dict.size(), std::nan(""));
      std::vector<uint8_t> read(dict.size(), 0);
      for (size_t row = 0; row < numbers.size(); ++row) {
        const uint32_t code = codes[row];
        if (code == Column::kMissingCode) continue;
        if (!read[code]) {
          // Reading happens only when a row uses the text, so a dictionary entry that no row
          // refers to cannot make the comparison fail.
          const std::optional<double> number = readSearchNumber(dict.at(code));
          if (!number) refuse(dict.at(code));
          byCode[code] = *number;
          read[code] = 1;
        }
        numbers[row] = byCode[code];
      }
      break;
    }
    case ColumnType::Object: {
      const auto cells = column.cells();
      for (size_t row = 0; row < numbers.size(); ++row) {
        const Cell& cell = cells[row];
        if (cell.isNa()) continue;
        // Truth values in a mixed column count as 1 and 0, the same as in a Bool column.
        if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) {
          numbers[row] = cell.asFloat();
        } else if (cell.isText()) {
          const std::optional<double> number = readSearchNumber(cell.asText());
          if (!number) refuse(cell.asText());
          numbers[row] = *number;
        } else {
          refuse(table::textForm(cell));
        }
      }
      break;
    }
  }
  return numbers;
}

// One present cell that is no number stops the whole comparison with an error, rather than being
// left out of the result. An empty entry text fails in the same way, as it holds no digits.
Table compareNumbers(const Table& df, const std::string& column, const std::string& text, bool greater) {
  const Column& cells = chosenColumn(df, column);
  const std::optional<double> bound = readSearchNumber(text);
  if (!bound) throw Error("文本 '" + shortText(text) + "' 不是数字");
  const std::vector<double> numbers = numbersOf(cells, column);
  std::vector<uint8_t> keep(numbers.size(), 0);
  // Both comparisons are strict, so a cell equal to the bound is in neither result. Missing cells
  // are NaN, which compares false both ways, so they drop out of both as well.
  for (size_t row = 0; row < numbers.size(); ++row) keep[row] = greater ? numbers[row] > *bound : numbers[row] < *bound;
  return df.filter(keep);
}

// The comparison family of a present value; values of different families cannot be ordered.
int family(const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Bool:
    case Cell::Kind::Int:
    case Cell::Kind::Float: return 0;
    case Cell::Kind::DateTime: return 1;
    case Cell::Kind::Text: return 2;
    case Cell::Kind::List: return 3;
    default: return 4;
  }
}

const char* familyName(int value) {
  static const char* const kNames[] = {"数字", "日期", "文本", "列表", "字典"};
  return kNames[value];
}

bool isSpaceOrBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// pressSearchButton compares against these same characters, so a label changed here must be
// changed there too.
const std::vector<std::string>& searchBarButtons() {
  static const std::vector<std::string> kButtons = {"含", "无", "是", "大", "小", "等", "升", "降",
                                                    "扩", "浏", "列", "找", "透", "拆", "存", "关"};
  return kButtons;
}

// Trims only ASCII blanks, tabs and line breaks at the two ends: " a b\n" becomes "a b". A text of
// nothing else becomes empty.
std::string searchEntryText(std::string_view raw) {
  size_t begin = 0;
  size_t end = raw.size();
  while (begin < end && isSpaceOrBreak(raw[begin])) ++begin;
  while (end > begin && isSpaceOrBreak(raw[end - 1])) --end;
  return std::string(raw.substr(begin, end - begin));
}

// Checks the notation by hand before converting, because strtod alone would also accept "inf",
// "nan" and hexadecimal, and would stop quietly at trailing characters. "-1.5e3" passes as a sign,
// two mantissa digits and an exponent, and gives -1500.
std::optional<double> readSearchNumber(std::string_view raw) {
  const std::string_view number = text::strip(raw);
  size_t at = 0;
  auto digits = [&number, &at] {
    const size_t start = at;
    while (at < number.size() && number[at] >= '0' && number[at] <= '9') ++at;
    return at - start;
  };
  if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
  size_t mantissa = digits();
  if (at < number.size() && number[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while "."
  // and "-" are not.
  if (mantissa == 0) return std::nullopt;
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
    if (digits() == 0) return std::nullopt;
  }
  // Anything left over refuses the whole text: "1,000" stops at the comma and "12kg" at the k.
  if (at != number.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise, hence the copy.
  return std::strtod(std::string(number).c_str(), nullptr);
}

Table searchContains(const Table& df, const std::string& column, const std::string& pattern) {
  return df.filter(containsFlags(df, column, pattern));
}

// The exact complement of searchContains for the same pattern: each row is in one of the two
// results and never in both.
Table searchExcludes(const Table& df, const std::string& column, const std::string& pattern) {
  std::vector<uint8_t> keep = containsFlags(df, column, pattern);
  for (uint8_t& flag : keep) flag = !flag;
  return df.filter(keep);
}

// Compares whole text forms, case included, and never as numbers: typing "5.0" does not find a
// cell whose text is "5".
Table searchEquals(const Table& df, const std::string& column, const std::string& text) {
  return df.filter(testTexts(chosenColumn(df, column), [&text](std::string_view cell) { return cell == text; }));
}

Table searchGreater(const Table& df, const std::string& column, const std::string& text) {
  return compareNumbers(df, column, text, true);
}

Table searchLess(const Table& df, const std::string& column, const std::string& text) {
  return compareNumbers(df, column, text, false);
}

Table searchSort(const Table& df, const std::string& column, bool ascending) {
  const Column& cells = chosenColumn(df, column);
  // Only an Object column can mix kinds of value, so only there are the present cells checked
  // before sorting. Missing cells are skipped and may stand beside any family; a number followed
  // by a text raises the error.
  if (cells.type() == ColumnType::Object) {
    int seen = -1;
    for (const Cell& cell : cells.cells()) {
      if (cell.isNa()) continue;
      const int kind = family(cell);
      if (seen >= 0 && kind != seen)
        throw Error("列 '" + column + "' 中" + familyName(seen) + "与" + familyName(kind) + "混在一起，无法排序");
      seen = kind;
    }
  }
  return table::sortBy(df, {{column, ascending}});
}

// Fills the action for one button. The result is computed before the action takes it, and an Error
// on the way leaves as a new Error that also names the button, for example “大” when the entry text
// is no number.
SearchBarAction pressSearchButton(std::string_view button, const SearchBarRequest& request) {
  const std::string text = searchEntryText(request.text);
  const std::string& column = request.column;
  const Table& df = request.table;
  SearchBarAction action;
  // Filters and sorts keep the tab's mode and source table.
  auto sameAsTab = [&](Table result) {
    action.table = std::move(result);
    action.methon = request.methon;
    action.ori = request.ori;
  };
  auto ownSource = [&](Table result, std::string methon) {
    action.table = std::move(result);
    action.methon = std::move(methon);
    // The result stands on its own, without a source table to drill down to.
    action.ori.reset();
  };
  try {
    if (button == "含") {
      sameAsTab(searchContains(df, column, text));
    } else if (button == "无") {
      sameAsTab(searchExcludes(df, column, text));
    } else if (button == "是" || button == "等") {
      sameAsTab(searchEquals(df, column, text));
    } else if (button == "大") {
      sameAsTab(searchGreater(df, column, text));
    } else if (button == "小") {
      sameAsTab(searchLess(df, column, text));
    } else if (button == "升" || button == "降") {
      sameAsTab(searchSort(df, column, button == "升"));
    } else if (button == "扩") {
      ownSource(CLEAN_expand_rows(df, text, {column}), "0");
    } else if (button == "列") {
      ownSource(SMALL_expand_dict_column(df, column), "0");
    } else if (button == "找") {
      sameAsTab(SMALL_find_based_on_expression(df, text));
      // Must follow sameAsTab, which has just set the source to the tab's own; here the searched
      // table becomes the source instead. 透 and 拆 below rely on the same order.
      action.ori = df;
    } else if (button == "透") {
      sameAsTab(SMALL_add_count_and_ratio(df, {column}));
      action.methon = std::string(kCountTabMode);
      action.ori = df;
    } else if (button == "拆") {
      sameAsTab(SMALL_add_count_and_ratio_exp(df, column, text));
      action.ori = df;
    } else if (button == "浏") {
      // The returned position is not used; the call matters only for failing here, inside the try,
      // so that the error names the button.
      df.position(column);
      action.kind = SearchBarAction::Kind::kReportBrowser;
      action.table = df;
      action.column = column;
    } else if (button == "存") {
      // Like 浏 and 关, this only says what is to be done and hands over the data; nothing is
      // opened, saved or closed here.
      action.kind = SearchBarAction::Kind::kTableStore;
      action.table = df;
    } else if (button == "关") {
      action.kind = SearchBarAction::Kind::kCloseTab;
    } else {
      assert(false && "unknown search bar button");
    }
  } catch (const Error& error) {
    throw Error("操作“" + std::string(button) + "”失败：" + platform::describeFailure(error));
  }
  return action;
}

}  // namespace veltora::workbench
