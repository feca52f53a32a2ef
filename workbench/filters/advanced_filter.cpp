/*
 * Turns a filter condition into a mask with one byte per row, folds the masks into a running one
 * with AND or OR, and has the table keep the marked rows. conditionMask chooses the test for the
 * operator and rowMask runs it over the column. A condition that cannot be applied leaves
 * conditionMask as a thrown Skip; the loop in Clean_advanced_filter catches it, records it and
 * goes on, so the running mask is untouched by it. Numbers and dates are read leniently from cells
 * but more strictly from a condition's number.
 */
#include "workbench/filters/advanced_filter.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/dates.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

// A cell read as a number; nothing when it gives none.
struct Number {
  // Tells which field holds the value: i when true, f when false.
  bool whole = false;
  int64_t i = 0;
  double f = 0;
};

// Two whole numbers compare as integers, because doubles would merge neighbours above 2^53:
// 9007199254740993 and 9007199254740992 would come out equal. A mixed pair is compared as doubles.
int compare(const Number& a, const Number& b) {
  if (a.whole && b.whole) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
  const double x = a.whole ? static_cast<double>(a.i) : a.f;
  const double y = b.whole ? static_cast<double>(b.i) : b.f;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Accepts an optional sign and ASCII digits, nothing else, not even spaces around them.
std::optional<Number> wholeNumber(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  Number n;
  // from_chars reads a minus sign but refuses a plus, so the plus is cut off first. text[0] exists
  // here, since an empty text has already returned.
  std::string_view body = text[0] == '+' ? text.substr(1) : text;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), n.i);
  // On overflow from_chars reports an error and whole stays false: 9223372036854775807 is kept in
  // i, 9223372036854775808 goes on to f.
  if (error == std::errc() && end == body.data() + body.size()) {
    n.whole = true;
    return n;
  }
  // Beyond 64 bits: compared as a decimal number.
  std::from_chars(body.data(), body.data() + body.size(), n.f);
  return n;
}

// Any complete decimal number (cells read as numbers).
std::optional<Number> anyNumber(std::string_view text) {
  text = text::strip(text);
  if (text.empty()) return std::nullopt;
  // Whole numbers are tried first so that they keep all 64 bits instead of being rounded to a
  // double.
  if (auto whole = wholeNumber(text)) return whole;
  std::string_view body = text[0] == '+' ? text.substr(1) : text;
  if (body.empty() || body[0] == '+') return std::nullopt;
  Number n;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), n.f);
  // The number must use up the whole text, so "12kg" is none. NaN is refused because compare finds
  // it neither below nor above anything and would call it equal to every value.
  if (error != std::errc() || end != body.data() + body.size() || std::isnan(n.f)) return std::nullopt;
  return n;
}

// The operand of "大于", "小于", "等于": with a full stop a decimal number (sign, digits with the
// point, optional exponent), else a whole number; anything else is no number.
std::optional<Number> valueNumber(std::string_view value) {
  // Without a full stop an exponent is not accepted: "1e5" is no number as a condition's value,
  // although anyNumber reads it from a cell.
  if (value.find('.') == std::string_view::npos) return wholeNumber(value);
  std::string_view rest = value;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  std::size_t at = 0, digits = 0;
  while (at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at]))) ++at, ++digits;
  if (at >= rest.size() || rest[at] != '.') return std::nullopt;
  ++at;
  while (at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at]))) ++at, ++digits;
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (digits == 0) return std::nullopt;
  if (at < rest.size() && (rest[at] == 'e' || rest[at] == 'E')) {
    ++at;
    if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) ++at;
    std::size_t exponent = 0;
    while (at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at]))) ++at, ++exponent;
    // An exponent mark needs digits after it, so "1.5e" and "1.5e+" are refused.
    if (exponent == 0) return std::nullopt;
  }
  if (at != rest.size()) return std::nullopt;
  Number n;
  std::string_view body = value[0] == '+' ? value.substr(1) : value;
  std::from_chars(body.data(), body.data() + body.size(), n.f);
  return n;
}

// True and false count as 1 and 0, so "等于" 1 finds a true cell. A kind that gives no number fails
// all three numeric comparisons.
std::optional<Number> cellNumber(const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Int: return Number{true, cell.asInt(), 0};
    case Cell::Kind::Bool: return Number{true, cell.asBool() ? 1 : 0, 0};
    case Cell::Kind::Float: return Number{false, 0, cell.asFloat()};
    case Cell::Kind::Text: return anyNumber(cell.asText());
    default: return std::nullopt;
  }
}

// Turns a parser exception into "no date", so that one odd cell fails its own row and not the
// whole condition.
std::optional<table::DateTime> textDate(std::string_view text) {
  try {
    return table::parseDateLenient(text);
  } catch (const std::exception&) {
    return std::nullopt;  // a real date no date-time can hold: not readable as one
  }
}

// Numeric cells are not read as dates: the integer 20240131 lies in no time span, while the text
// "20240131" goes to the date parser.
std::optional<table::DateTime> cellDate(const Cell& cell) {
  if (cell.kind() == Cell::Kind::DateTime) return cell.asDateTime();
  if (cell.kind() == Cell::Kind::Text) return textDate(cell.asText());
  return std::nullopt;
}

// Evaluates `test` once per distinct text of a Text column, else once per row.
template <typename CellTest>
std::vector<uint8_t> rowMask(const Column& column, CellTest test) {
  std::vector<uint8_t> mask(column.size(), 0);
  if (column.type() == ColumnType::Text) {
    const table::TextDictionary& dict = column.dictionary();
    // The result per dictionary code, with -1 for a text not tested yet. A symptom repeated in
    // 10000 rows costs one regex search.
    std::vector<int8_t> byCode(dict.size(), -1);
    std::optional<uint8_t> missing;
    const auto codes = column.codes();
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const uint32_t code = codes[row];
      if (code == Column::kMissingCode) {
        // Missing cells have no dictionary entry; the first one is tested as an empty Cell and its
        // result serves the others.
        if (!missing) missing = test(Cell(), row) ? 1 : 0;
        mask[row] = *missing;
        continue;
      }
      // `row` is just the first row with this text, so a test may use it only for things that are
      // the same for equal cells.
      if (byCode[code] < 0) byCode[code] = test(Cell::text(std::string(dict.at(code))), row) ? 1 : 0;
      mask[row] = static_cast<uint8_t>(byCode[code]);
    }
    return mask;
  }
  for (std::size_t row = 0; row < column.size(); ++row) mask[row] = test(column.at(row), row) ? 1 : 0;
  return mask;
}

// Thrown by conditionMask to leave a condition out. It does not derive from std::exception, so
// handlers for that type let it through to the loop that expects it. With both flags false the
// console stays silent, but the cause still reaches the result.
struct Skip {
  std::string cause;
  bool consoleLine = true;    // "跳过无效条件: " line
  bool timeSpanLine = false;  // "时间段筛选错误: " line instead
};

// Eight digits are rewritten with hyphens, "20240131" to "2024-01-31"; other texts go to the date
// parser unchanged.
std::string bound(std::string_view part) {
  if (part.size() == 8 && part.find_first_not_of("0123456789") == std::string_view::npos) {
    return std::string(part.substr(0, 4)) + "-" + std::string(part.substr(4, 2)) + "-" + std::string(part.substr(6, 2));
  }
  return std::string(part);
}

std::vector<uint8_t> timeSpanMask(const Table& df, const FilterCondition& condition) {
  std::vector<std::string_view> parts;
  std::string_view rest = condition.value;
  const std::string_view separator = " 至 ";
  for (;;) {
    const std::size_t at = rest.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + separator.size());
  }
  // What follows the last separator is a part too, so a value without a separator gives one part
  // and is refused below.
  parts.push_back(rest);
  if (parts.size() != 2) throw Error("时间段应为“开始 至 结束”: " + condition.value);
  const Column& column = df.column(condition.field);
  std::optional<table::DateTime> bounds[2];
  for (int i = 0; i < 2; ++i) {
    const std::string text = bound(parts[static_cast<std::size_t>(i)]);
    bounds[i] = textDate(text);
    if (!bounds[i]) throw Error("无法识别的日期: " + text);
  }
  // Both comparisons include the bound. A cell without a readable date is left out, and a start
  // later than the end matches no row.
  return rowMask(column, [&](const Cell& cell, std::size_t) {
    const std::optional<table::DateTime> date = cellDate(cell);
    return date && *bounds[0] <= *date && *date <= *bounds[1];
  });
}

// The order of the checks decides which cause is reported: an unknown operator is found before a
// missing column, and the column before a bad value.
std::vector<uint8_t> conditionMask(const Table& df, const FilterCondition& condition) {
  const std::string& op = condition.condition;
  if (op == "时间段") {
    try {
      return timeSpanMask(df, condition);
    } catch (const std::exception& failure) {
      throw Skip{platform::describeFailure(failure), false, true};
    }
  }
  const bool contains = op == "包含", excludes = op == "不含";
  if (!contains && !excludes && op != "大于" && op != "小于" && op != "等于") throw Skip{"不支持的运算符", false};
  if (!df.has(condition.field)) throw Skip{table::missingColumnMessage(condition.field)};
  const Column& column = df.column(condition.field);
  if (contains || excludes) {
    try {
      // The try block covers the matching as well as the building of the pattern, since a runaway
      // pattern fails only while it searches.
      const text::Regex pattern = text::Regex::cached(condition.value);
      return rowMask(column, [&](const Cell& cell, std::size_t row) {
        const bool found = cell.isText() ? pattern.contains(cell.asText()) : pattern.contains(column.text(row));
        // For "不含" `contains` is false, so the row is kept when the pattern was not found.
        return found == contains;
      });
    } catch (const std::exception& failure) {
      throw Skip{platform::describeFailure(failure)};
    }
  }
  const std::optional<Number> value = valueNumber(condition.value);
  if (!value) {
    // Only "等于" has a meaning for a value that is no number: it then compares the exact text.
    if (op != "等于") throw Skip{"值不是数字", false};
    return rowMask(column, [&](const Cell& cell, std::size_t row) {
      return cell.isText() ? cell.asText() == condition.value : column.text(row) == condition.value;
    });
  }
  // The sign compare must return. "大于" 5 wants 1, so a cell of 7 passes and a cell of 5, which
  // gives 0, does not.
  const int wanted = op == "大于" ? 1 : (op == "小于" ? -1 : 0);
  return rowMask(column, [&](const Cell& cell, std::size_t) {
    const std::optional<Number> number = cellNumber(cell);
    return number && compare(*number, *value) == wanted;
  });
}

// Escapes quotes and backslashes only: it's is written as 'it\'s', and a line break stays as it
// is.
std::string pyRepr(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string conditionRecordText(const FilterCondition& condition) {
  return "{'field': " + pyRepr(condition.field) + ", 'condition': " + pyRepr(condition.condition) +
         ", 'value': " + pyRepr(condition.value) + "}";
}

std::string skippedConditionsWarning(const std::vector<SkippedCondition>& skipped) {
  std::string out = "以下筛选条件无效，已跳过：";
  for (const SkippedCondition& one : skipped) {
    out += "\n" + one.condition.field + " " + one.condition.condition + " " + one.condition.value + "：" + one.cause;
  }
  return out;
}

FilterResult Clean_advanced_filter(const Table& df, const std::vector<FilterCondition>& conditions,
                                   const std::string& combination_mode, std::ostream& console) {
  const bool all = combination_mode == "AND";
  // The neutral start for each mode: ones for AND, zeros for OR. If no condition applies, AND
  // therefore keeps every row and OR keeps none.
  std::vector<uint8_t> filter_condition(df.rowCount(), all ? 1 : 0);
  FilterResult result;
  for (const FilterCondition& condition : conditions) {
    std::vector<uint8_t> col_condition;
    try {
      col_condition = conditionMask(df, condition);
    } catch (const Skip& skip) {
      if (skip.timeSpanLine) console << "时间段筛选错误: " << skip.cause << '\n';
      else if (skip.consoleLine) console << "跳过无效条件: " << conditionRecordText(condition) << ", 错误: " << skip.cause << '\n';
      result.skipped.push_back({condition, skip.cause});
      continue;
    }
    // The masks hold only 0 and 1 and have one entry per row, so the bitwise operators act as
    // logical ones.
    for (std::size_t row = 0; row < filter_condition.size(); ++row) {
      if (all) filter_condition[row] &= col_condition[row];
      else filter_condition[row] |= col_condition[row];
    }
  }
  result.table = df.filter(filter_condition);
  return result;
}

}  // namespace veltora::workbench
