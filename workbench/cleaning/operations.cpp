/*
 * Carries out the cleaning operations on a table, once from the window's fields and once from
 * recorded parameters. Both entry points build an Args and go through run, which looks up the
 * operation by name and calls it. Each operation reads its inputs from the live or the replay
 * source, then either refuses or changes the table. Most return the parameters under the keys
 * their replay form reads, so those keys must match on both sides. Conversions work on whole
 * columns and handle each distinct text once where they can. ConversionError and InvalidValue mark
 * failures that can become refusals; other errors pass to the caller.
 */
#include "workbench/cleaning/operations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <cstring>
#include <span>
#include <unordered_map>

#include "core/platform/failure_text.h"
#include "core/table/dates.h"
#include "core/table/literal_cells.h"
#include "core/table/ops.h"
#include "core/table/whole_number.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "workbench/cleaning/trail.h"
#include "workbench/tables/helpers_derive.h"
#include "workbench/tables/helpers_expression.h"
#include "workbench/tables/helpers_mark.h"
#include "workbench/tables/helpers_split.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::DateTime;
using table::Table;
using table::TextColumnBuilder;
using text::PyValue;
using Outcome = OperationOutcome;

namespace {

// ---- what an operation reads -----------------------------------------------------------------------

struct Args {
  bool live = true;
  const std::string& method;
  const std::vector<std::string>& cols;
  const CleaningFields* fields = nullptr;
  const PyValue* params = nullptr;
  std::ostream* console = nullptr;

  std::string field(const std::string& name) const {
    auto it = fields->find(name);
    // An unknown field name reads as empty text, so a misspelt name looks the same as a field left
    // blank.
    return it == fields->end() ? std::string() : it->second;
  }
  std::string trimmed(const std::string& name) const { return std::string(text::strip(field(name))); }
  const PyValue& param(const std::string& key) const {
    const PyValue* value = params->isDict() ? params->find(key) : nullptr;
    // A recording that lacks a key stops the operation here instead of running it with a made-up
    // default.
    if (!value) throw Error("参数中缺少键 '" + key + "'");
    return *value;
  }
  // A recorded value as text: a text as it is, None as the empty text, anything else its literal.
  std::string paramText(const std::string& key) const {
    const PyValue& value = param(key);
    if (value.isStr()) return value.asStr();
    if (value.isNone()) return {};
    return text::pyRepr(value);
  }
  // For operations that work on one column or take it as their reference; an empty selection
  // throws before cols.front() is reached.
  const std::string& first() const {
    if (cols.empty()) throw Error("作用列为空，没有可用的列");
    return cols.front();
  }
  void say(const std::string& line) const {
    // console is null in the live form, so progress lines are written in replay only.
    if (console) *console << line << '\n';
  }
};

Outcome completed(PyValue params = PyValue::dict()) {
  Outcome out;
  out.params = std::move(params);
  return out;
}

Outcome refusedBox(const std::string& title, const std::string& text) {
  Outcome out;
  out.status = Outcome::Status::Refused;
  out.boxTitle = title;
  out.boxText = text;
  return out;
}

Outcome refusedLine(const std::string& line) {
  Outcome out;
  out.status = Outcome::Status::Refused;
  out.consoleLine = line;
  return out;
}

// The live form's message box, or the replay form's console line.
Outcome refuse(const Args& a, const std::string& liveText, const std::string& replayLine,
               const std::string& title = "错误") {
  // Only the text that fits the form is used; title has no effect in replay.
  return a.live ? refusedBox(title, liveText) : refusedLine(replayLine);
}

PyValue params(std::initializer_list<std::pair<const char*, PyValue>> entries) {
  PyValue::Entries out;
  for (const auto& [key, value] : entries) out.push_back({PyValue::str(key), value});
  return PyValue::dict(std::move(out));
}

PyValue str(const std::string& value) { return PyValue::str(value); }

void requireColumns(const Table& df, const std::vector<std::string>& names) {
  // The index is dropped: the lookup is made so that an unknown column fails before the table is
  // touched.
  for (const std::string& name : names) df.position(name);
}

// ---- number and date texts -------------------------------------------------------------------------

std::optional<double> parseDecimal(std::string_view textIn) {
  std::string_view t = text::strip(textIn);
  if (t.empty()) return std::nullopt;
  // from_chars would also accept "inf" and "nan"; allowing only these characters keeps such words
  // out. It also refuses "1,234".
  for (char c : t) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  }
  // from_chars does not accept a leading plus, so "+1.5" is read as "1.5".
  if (t.front() == '+') t.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Text must be used up completely: "1.5.2" stops at the second dot and is refused. Overflow such
  // as "1e999" is refused through ec.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

// Accepts whole numbers only: " +12 " gives 12, while "12.0" and "12a" leave characters unread and
// give nullopt, as does a value beyond the int64_t range.
std::optional<int64_t> parseWhole(std::string_view textIn) {
  std::string_view t = text::strip(textIn);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

// A date written year-month-day (one- or two-digit month and day), optionally followed by a time
// of day hh:mm[:ss[.fraction]].
std::optional<DateTime> parseYmd(std::string_view t) {
  t = text::strip(t);
  if (auto date = table::parseDateExact(t, "%Y-%m-%d")) return date;
  const size_t dot = t.rfind('.');
  std::string_view whole = t;
  int64_t fraction = 0;
  // A dot counts as the start of a fraction only after the last colon. Nine digits is the limit
  // because the time is kept in nanoseconds.
  if (dot != std::string_view::npos && t.find(':') != std::string_view::npos && dot > t.rfind(':')) {
    std::string_view digits = t.substr(dot + 1);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    whole = t.substr(0, dot);
    std::string padded(digits);
    // Padding on the right turns the digits into nanoseconds: ".25" becomes "250000000", a quarter
    // of a second. Reading "25" directly would give 25 nanoseconds.
    padded.resize(9, '0');
    fraction = std::stoll(padded);
  }
  std::optional<DateTime> date = table::parseDateExact(whole, "%Y-%m-%d %H:%M:%S");
  // The form without seconds is tried only when there is no fraction to add, so "08:30.5" is not
  // taken as a time in minutes.
  if (!date && fraction == 0) date = table::parseDateExact(whole, "%Y-%m-%d %H:%M");
  if (date) date->ns += fraction;
  return date;
}

bool missingDateText(std::string_view t) { return t.empty() || t == "nan" || t == "NaT"; }

// ---- column rewrites -------------------------------------------------------------------------------

// A Text column made from each distinct text once: `fn` gives the new text or nullopt (missing);
// `onMissing` the text of a missing cell (nullopt keeps it missing).
Column mapTexts(const Column& column, const std::function<std::optional<std::string>(std::string_view)>& fn,
                const std::optional<std::string>& onMissing) {
  const auto codes = column.codes();
  const table::TextDictionary& dict = column.dictionary();
  TextColumnBuilder builder;
  builder.reserve(codes.size());
  // The cache is filled row by row, not by walking the dictionary. A dictionary text that no row
  // uses is therefore never passed to fn and cannot make a conversion fail.
  std::vector<int64_t> byCode(dict.size(), -2);  // -2 unknown, -1 missing, else the new code
  int64_t missingCode = -1;
  // Here -1 means that missing cells stay missing; otherwise all of them share this one code.
  if (onMissing) missingCode = builder.code(*onMissing);
  for (uint32_t code : codes) {
    if (code == Column::kMissingCode) {
      if (missingCode < 0) builder.appendMissing();
      else builder.appendCode(static_cast<uint32_t>(missingCode));
      continue;
    }
    int64_t& known = byCode[code];
    if (known == -2) {
      std::optional<std::string> out = fn(dict.at(code));
      known = out ? static_cast<int64_t>(builder.code(*out)) : -1;
    }
    if (known < 0) builder.appendMissing();
    else builder.appendCode(static_cast<uint32_t>(known));
  }
  return builder.finish();
}

// Tells whether a date column needs times in its text form. One row with a time is enough, and NaT
// is skipped because it is a marker and not a point in time.
bool anyTimeOfDay(const Column& column) {
  for (int64_t ns : column.int64s()) {
    if (ns != Column::kNaT && table::dateOnly(DateTime{ns}).ns != ns) return true;
  }
  return false;
}

}  // namespace

namespace {

// A Text column of the text forms of a column whose cells are 64-bit values (numbers, dates): each
// distinct value is written once.
template <typename Value, typename Write>
Column textsOfValues(std::span<const Value> values, Write write) {
  TextColumnBuilder builder;
  builder.reserve(values.size());
  std::unordered_map<Value, uint32_t> codes;
  for (const Value& value : values) {
    auto found = codes.find(value);
    if (found == codes.end()) found = codes.emplace(value, builder.code(write(value))).first;
    builder.appendCode(found->second);
  }
  return builder.finish();
}

}  // namespace

// Gives the column as text, which merging and character replacement build on. Missing cells of
// Text and Float64 columns become the word "nan" and those of DateTime columns "NaT", so they can
// no longer be recognised as missing afterwards.
Column textColumn(const Column& column) {
  switch (column.type()) {
    case ColumnType::Text: return mapTexts(column, [](std::string_view t) { return std::string(t); }, "nan");
    case ColumnType::DateTime: {
      // One format serves the whole column: if a single row has a time of day, pure dates are
      // written with 00:00:00 as well.
      const char* format = anyTimeOfDay(column) ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d";
      return textsOfValues<int64_t>(column.int64s(), [format](int64_t ns) {
        return ns == Column::kNaT ? std::string("NaT") : table::formatDateTime(DateTime{ns}, format);
      });
    }
    case ColumnType::Int64:
      return textsOfValues<int64_t>(column.int64s(), [](int64_t v) { return std::to_string(v); });
    case ColumnType::Float64: {
      // Keyed by the bits, so every NaN is one key.
      std::vector<uint64_t> bits(column.size());
      const auto values = column.float64s();
      for (size_t row = 0; row < bits.size(); ++row) {
        // All NaN values are replaced by one bit pattern first. 0.0 and -0.0 have different bits
        // and stay separate keys.
        const double v = std::isnan(values[row]) ? std::nan("") : values[row];
        std::memcpy(&bits[row], &v, sizeof v);
      }
      return textsOfValues<uint64_t>(std::span<const uint64_t>(bits), [](uint64_t b) {
        double v;
        std::memcpy(&v, &b, sizeof v);
        return std::isnan(v) ? std::string("nan") : text::floatRepr(v);
      });
    }
    default: {
      TextColumnBuilder builder;
      builder.reserve(column.size());
      for (size_t row = 0; row < column.size(); ++row) builder.append(column.text(row));
      return builder.finish();
    }
  }
}

namespace {

// Shortens the value so that a very long cell cannot flood an error message.
std::string shownValue(std::string_view t) { return "'" + text::boundedExcerpt(t) + "'"; }

double round2(double value) {
  // NaN marks a missing number, so it has to come through rounding unchanged.
  if (!std::isfinite(value)) return value;
  // Rounded by the exact stored value, exact halves to the even neighbour (0.125 → 0.12, 2.675 → 2.67).
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return std::strtod(buffer, nullptr);
}

enum class DateFormat { Date, Year, Month, Quarter };

std::string dateText(DateTime value, DateFormat format) {
  switch (format) {
    case DateFormat::Date: return table::formatDateTime(value, "%Y-%m-%d");
    case DateFormat::Year: return table::formatDateTime(value, "%Y");
    case DateFormat::Month: return table::formatDateTime(value, "%Y-%m");
    case DateFormat::Quarter: {
      const table::Period q = table::periodOf(value, table::PeriodKind::Quarter);
      // The remainder is negative for negative ordinals in C++, so 4 is added and the remainder
      // taken again. Ordinal -1 gives -1, then 3, and after the final +1 quarter 4; ordinal 5
      // gives 1 and so quarter 2.
      return table::formatDateTime(value, "%Y") + "Q" + std::to_string(((q.ordinal % 4) + 4) % 4 + 1);
    }
  }
  return {};
}

// Produces a Text column even from real dates: 2024-05-03 becomes "2024-05-03", "2024", "2024-05"
// or "2024Q2". Missing cells and the texts "", "nan" and "NaT" become missing. Any other text that
// parseYmd cannot read stops the whole column with a ConversionError.
Column convertDates(const Column& column, DateFormat format) {
  auto fromText = [format](std::string_view t) -> std::optional<std::string> {
    if (missingDateText(t)) return std::nullopt;
    std::optional<DateTime> date = parseYmd(t);
    if (!date) throw ConversionError("无法按 %Y-%m-%d 读取日期 " + shownValue(t));
    return dateText(*date, format);
  };
  // A Text column takes the dictionary route, so a date repeated in many rows is parsed once.
  if (column.type() == ColumnType::Text) return mapTexts(column, fromText, std::nullopt);
  TextColumnBuilder builder;
  builder.reserve(column.size());
  for (size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    if (cell.isNa()) {
      builder.appendMissing();
    } else if (cell.kind() == Cell::Kind::DateTime) {
      builder.append(dateText(cell.asDateTime(), format));
    } else if (cell.isText()) {
      std::optional<std::string> out = fromText(cell.asText());
      if (out) builder.append(*out);
      else builder.appendMissing();
    } else {
      // Numbers and booleans end up here; they are not interpreted as dates.
      throw ConversionError("无法按 %Y-%m-%d 读取日期 " + shownValue(table::textForm(cell)));
    }
  }
  return builder.finish();
}

// Converts to Float64, with rounding to two decimals when rounded is set. Missing cells become
// NaN, but an empty text is not missing and fails like any other text that is not a number.
Column convertFloats(const Column& column, bool rounded) {
  auto finish = [rounded](double v) { return rounded ? round2(v) : v; };
  std::vector<double> out(column.size());
  switch (column.type()) {
    case ColumnType::Int64: {
      auto values = column.int64s();
      for (size_t row = 0; row < values.size(); ++row) out[row] = finish(static_cast<double>(values[row]));
      return Column::float64s(std::move(out));
    }
    case ColumnType::Float64: {
      auto values = column.float64s();
      for (size_t row = 0; row < values.size(); ++row) out[row] = finish(values[row]);
      return Column::float64s(std::move(out));
    }
    case ColumnType::Bool: {
      auto values = column.bools();
      for (size_t row = 0; row < values.size(); ++row) out[row] = values[row] ? 1.0 : 0.0;
      return Column::float64s(std::move(out));
    }
    // A plain Error, not a ConversionError: convertFormat does not catch it, so choosing a date
    // column ends the operation instead of being reported as an unreadable value.
    case ColumnType::DateTime: throw Error("日期列不能转换为数值");
    default: break;
  }
  std::vector<double> byCode;
  if (column.type() == ColumnType::Text) byCode.assign(column.dictionary().size(), std::nan(""));
  // A separate flag per dictionary code records what has been parsed, so each distinct text is
  // parsed and rounded once.
  std::vector<uint8_t> known(byCode.size(), 0);
  for (size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) {
      out[row] = std::nan("");
      continue;
    }
    if (column.type() == ColumnType::Text) {
      const uint32_t code = column.codes()[row];
      if (!known[code]) {
        std::optional<double> value = parseDecimal(column.dictionary().at(code));
        if (!value) throw ConversionError("无法将文本 " + shownValue(column.dictionary().at(code)) + " 转换为数值");
        byCode[code] = finish(*value);
        known[code] = 1;
      }
      out[row] = byCode[code];
      continue;
    }
    const Cell cell = column.at(row);
    if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) {
      out[row] = finish(cell.asFloat());
    } else if (cell.isText()) {
      std::optional<double> value = parseDecimal(cell.asText());
      if (!value) throw ConversionError("无法将文本 " + shownValue(cell.asText()) + " 转换为数值");
      out[row] = finish(*value);
    } else {
      throw ConversionError("无法将 " + shownValue(table::textForm(cell)) + " 转换为数值");
    }
  }
  return Column::float64s(std::move(out));
}

// Converts to Int64, which has no marker for missing cells, so a missing cell, NaN or infinity is
// an error here instead of being carried over. Floats are cut toward zero, 2.9 to 2 and -2.9 to
// -2. Texts must be whole numbers, so the text "2.9" is refused.
Column convertInts(const Column& column) {
  std::vector<int64_t> out(column.size());
  auto fromDouble = [](double v) -> int64_t {
    if (!std::isfinite(v)) throw ConversionError("缺失值或无穷大不能转换为整数");
    // The range is tested before the cast, because casting a double that does not fit int64_t is
    // undefined behaviour.
    if (!table::inInt64Range(std::trunc(v))) throw ConversionError("数值超出整数范围");
    return static_cast<int64_t>(std::trunc(v));
  };
  switch (column.type()) {
    case ColumnType::Int64: return column;
    case ColumnType::Float64: {
      auto values = column.float64s();
      for (size_t row = 0; row < values.size(); ++row) out[row] = fromDouble(values[row]);
      return Column::int64s(std::move(out));
    }
    case ColumnType::Bool: {
      auto values = column.bools();
      for (size_t row = 0; row < values.size(); ++row) out[row] = values[row] ? 1 : 0;
      return Column::int64s(std::move(out));
    }
    case ColumnType::DateTime: throw Error("日期列不能转换为整数");
    default: break;
  }
  for (size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    // Rows are counted from 1 in the message.
    if (cell.isNa()) throw ConversionError("缺失值不能转换为整数（第 " + std::to_string(row + 1) + " 行）");
    if (cell.kind() == Cell::Kind::Int || cell.kind() == Cell::Kind::Bool) {
      out[row] = cell.kind() == Cell::Kind::Int ? cell.asInt() : (cell.asBool() ? 1 : 0);
    } else if (cell.kind() == Cell::Kind::Float) {
      out[row] = fromDouble(cell.asFloat());
    } else if (cell.isText()) {
      std::optional<int64_t> value = parseWhole(cell.asText());
      if (!value) throw ConversionError("无法将文本 " + shownValue(cell.asText()) + " 转换为整数");
      out[row] = *value;
    } else {
      throw ConversionError("无法将 " + shownValue(table::textForm(cell)) + " 转换为整数");
    }
  }
  return Column::int64s(std::move(out));
}

}  // namespace

// Maps a format name to its conversion; names are compared exactly. "年份", "月份" and "季度" give texts
// and not numbers. An unknown name throws a plain Error, which convertFormat lets through.
Column convertColumn(const Column& column, const std::string& format) {
  if (format == "日期") return convertDates(column, DateFormat::Date);
  if (format == "年份") return convertDates(column, DateFormat::Year);
  if (format == "月份") return convertDates(column, DateFormat::Month);
  if (format == "季度") return convertDates(column, DateFormat::Quarter);
  if (format == "round2") return convertFloats(column, true);
  if (format == "str") return textColumn(column);
  if (format == "float" || format == "float64") return convertFloats(column, false);
  if (format == "int" || format == "int64") return convertInts(column);
  throw Error("不支持的数据类型 '" + format + "'");
}

namespace {

// ---- fill values -----------------------------------------------------------------------------------

// The fill value converted to the type of `column`, or nullopt when it does not convert.
std::optional<Cell> convertFill(const Column& column, const Cell& value) {
  switch (column.type()) {
    case ColumnType::Int64:
      if (value.kind() == Cell::Kind::Int) return value;
      if (value.kind() == Cell::Kind::Float) {
        if (!table::inInt64Range(std::trunc(value.asFloat()))) return std::nullopt;
        return Cell::integer(static_cast<int64_t>(std::trunc(value.asFloat())));
      }
      if (value.kind() == Cell::Kind::Bool) return Cell::integer(value.asBool() ? 1 : 0);
      if (value.isText()) {
        if (auto whole = parseWhole(value.asText())) return Cell::integer(*whole);
      }
      return std::nullopt;
    case ColumnType::Float64:
      if (value.isNumber() || value.kind() == Cell::Kind::Bool) return Cell::number(value.asFloat());
      if (value.isText()) {
        if (auto number = parseDecimal(value.asText())) return Cell::number(*number);
      }
      return std::nullopt;
    case ColumnType::DateTime:
      if (value.kind() == Cell::Kind::DateTime) return value;
      if (value.isText()) {
        if (auto date = parseYmd(value.asText())) return Cell::datetime(*date);
      }
      return std::nullopt;
    default: return value;
  }
}

enum class ValueClass { Empty, Numbers, Dates, Texts, Mixed };

struct Values {
  ValueClass cls = ValueClass::Empty;
  std::vector<Cell> cells;
};

// Collects the present cells in row order and finds their common class. Booleans count as numbers.
// The first cell sets the class, and one cell of another class turns it into Mixed for good: 1,
// "a", 2 is Mixed.
Values valuesOf(const Column& column) {
  Values out;
  for (size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) continue;
    Cell cell = column.at(row);
    ValueClass cls = cell.isNumber() || cell.kind() == Cell::Kind::Bool ? ValueClass::Numbers
                     : cell.kind() == Cell::Kind::DateTime             ? ValueClass::Dates
                     : cell.isText()                                   ? ValueClass::Texts
                                                                       : ValueClass::Mixed;
    if (out.cls == ValueClass::Empty) out.cls = cls;
    else if (out.cls != cls) out.cls = ValueClass::Mixed;
    out.cells.push_back(std::move(cell));
  }
  return out;
}

// Orders values of one class: numbers by value, dates by time, texts by code point; across classes
// numbers, then dates, then texts.
bool valueLess(const Cell& a, const Cell& b) {
  auto rank = [](const Cell& c) { return c.isNumber() || c.kind() == Cell::Kind::Bool ? 0 : c.kind() == Cell::Kind::DateTime ? 1 : c.isText() ? 2 : 3; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  switch (rank(a)) {
    case 0: return a.asFloat() < b.asFloat();
    case 1: return a.asDateTime() < b.asDateTime();
    case 2: return a.asText() < b.asText();
    default: return table::textForm(a) < table::textForm(b);
  }
}

// Computes the fill value of one column from its present cells. A column without any gives an
// error for the mode and a missing cell for the other methods, which fillMissing then treats as
// nothing to fill.
Cell statistic(const Column& column, const std::string& method, const std::string& name) {
  Values values = valuesOf(column);
  const bool numeric = values.cls == ValueClass::Numbers, dates = values.cls == ValueClass::Dates;
  if (method == "众数填充") {
    if (values.cells.empty()) throw Error("无法计算众数：列 '" + name + "' 没有任何值");
    std::vector<Cell> sorted = values.cells;
    // Sorting puts equal values next to each other so that they can be counted as runs. The mode
    // also works on mixed columns, since valueLess ranks the classes.
    std::stable_sort(sorted.begin(), sorted.end(), valueLess);
    Cell best;
    size_t bestCount = 0;
    for (size_t i = 0; i < sorted.size();) {
      size_t j = i;
      while (j < sorted.size() && !valueLess(sorted[i], sorted[j]) && !valueLess(sorted[j], sorted[i])) ++j;
      // The strict comparison lets the smallest value win a tie: 3, 1, 3, 1, 2 sorts to 1, 1, 2,
      // 3, 3, and the two 3s do not replace the two 1s.
      if (j - i > bestCount) {
        bestCount = j - i;
        best = sorted[i];
      }
      i = j;
    }
    return best;
  }
  if (values.cells.empty()) return Cell::missing();
  if (method == "最大值填充" || method == "最小值填充") {
    // valueLess could order mixed cells by class, but a maximum across numbers and texts would
    // mean nothing, so it is refused.
    if (values.cls == ValueClass::Mixed) throw Error("无法比较列 '" + name + "' 中不同类型的值");
    const bool max = method == "最大值填充";
    Cell best = values.cells.front();
    for (const Cell& cell : values.cells) {
      if (max ? valueLess(best, cell) : valueLess(cell, best)) best = cell;
    }
    return best;
  }
  if (!numeric && !dates) throw Error("无法计算列 '" + name + "' 的" + (method == "均值填充" ? "均值" : "中位数") + "：列中有非数值");
  std::vector<double> numbers;
  // Dates take part as nanosecond counts and are turned back into a date at the end.
  for (const Cell& cell : values.cells)
    numbers.push_back(dates ? static_cast<double>(cell.asDateTime().ns) : cell.asFloat());
  double result = 0;
  if (method == "均值填充") {
    long double sum = 0;
    for (double v : numbers) sum += v;
    result = static_cast<double>(sum / static_cast<long double>(numbers.size()));
  } else {
    std::sort(numbers.begin(), numbers.end());
    // The median is the value at position h, interpolated between its neighbours. For 1, 2, 4, 10,
    // h is 1.5, so the result is 2 + 0.5 * (4 - 2) = 3. With an odd count h is whole, lo equals hi
    // and the middle value is returned.
    const double h = 0.5 * static_cast<double>(numbers.size() - 1);
    const size_t lo = static_cast<size_t>(std::floor(h)), hi = static_cast<size_t>(std::ceil(h));
    result = numbers[lo] + (h - std::floor(h)) * (numbers[hi] - numbers[lo]);
  }
  if (dates) return Cell::datetime(DateTime{static_cast<int64_t>(std::llround(result))});
  return Cell::number(result);
}

Column fillMissing(const Column& column, const Cell& value) {
  // A missing fill value, or a column with nothing missing, returns the column as it is, so its
  // type cannot change without need.
  if (value.isMissing()) return column;
  bool any = false;
  for (size_t row = 0; row < column.size() && !any; ++row) any = column.isNa(row);
  if (!any) return column;
  // The branches for matching types keep the column type. Any other pairing, such as a text put
  // into a Float64 column, is rebuilt from cells below.
  if (column.type() == ColumnType::Float64 && (value.isNumber() || value.kind() == Cell::Kind::Bool)) {
    std::vector<double> out(column.float64s().begin(), column.float64s().end());
    for (double& v : out)
      if (std::isnan(v)) v = value.asFloat();
    return Column::float64s(std::move(out));
  }
  if (column.type() == ColumnType::Text && value.isText()) {
    return mapTexts(column, [](std::string_view t) { return std::string(t); }, value.asText());
  }
  if (column.type() == ColumnType::DateTime && value.kind() == Cell::Kind::DateTime) {
    std::vector<int64_t> out(column.int64s().begin(), column.int64s().end());
    for (int64_t& v : out)
      if (v == Column::kNaT) v = value.asDateTime().ns;
    return Column::datetimes(std::move(out));
  }
  std::vector<Cell> cells;
  cells.reserve(column.size());
  for (size_t row = 0; row < column.size(); ++row) cells.push_back(column.isNa(row) ? value : column.at(row));
  return Column::fromCells(cells);
}

// Holds the same names as the choices of the fill method combo in the window; a method added there
// must be added here and handled in statistic.
const std::set<std::string>& fillMethods() {
  static const std::set<std::string> methods = {"手工填写", "均值填充", "众数填充", "50%分位数填充", "最大值填充", "最小值填充"};
  return methods;
}

// ---- keyword tests ---------------------------------------------------------------------------------

std::vector<uint8_t> matching(const Column& column, const std::string& name, const text::Regex& pattern) {
  std::vector<uint8_t> found(column.size(), 0);
  bool anyText = false;
  if (column.type() == ColumnType::Text) {
    std::vector<int8_t> byCode(column.dictionary().size(), -1);
    const auto codes = column.codes();
    for (size_t row = 0; row < codes.size(); ++row) {
      if (codes[row] == Column::kMissingCode) continue;
      anyText = true;
      int8_t& known = byCode[codes[row]];
      // The pattern runs once for each distinct text; -1 marks a text not tested yet.
      if (known < 0) known = pattern.contains(column.dictionary().at(codes[row])) ? 1 : 0;
      found[row] = static_cast<uint8_t>(known);
    }
  } else if (column.type() == ColumnType::Object) {
    const auto cells = column.cells();
    for (size_t row = 0; row < cells.size(); ++row) {
      if (!cells[row].isText()) continue;
      anyText = true;
      found[row] = pattern.contains(cells[row].asText()) ? 1 : 0;
    }
  }
  // A column without a single text cell is an error. Otherwise "保留包含" on a number column would
  // silently remove every row.
  if (!anyText) throw Error("列 '" + name + "' 不含文本，无法按关键词查找");
  return found;
}

// ---- the operations --------------------------------------------------------------------------------

Outcome copyMerge(Table& df, const Args& a) {
  const std::string name = a.live ? a.field("new_column_entry") : a.paramText("new_column_name");
  const std::string sep = a.live ? a.field("separator_entry") : a.paramText("separator");
  if (a.live && (name.empty() || df.has(name))) return refusedBox("错误", "新列名不能为空或与现有列名重复");
  if (!a.live && df.has(name)) return refusedLine("错误：新列名与现有列名重复");
  std::vector<Column> parts;
  // Each column becomes text first, so missing text cells take part in the join: "A" and a missing
  // cell with separator "-" give "A-nan".
  for (const std::string& col : a.cols) parts.push_back(textColumn(df.column(col)));
  if (parts.size() == 1) {
    // One column: its text forms as they are.
    df.append(name, parts.front());
    a.say("已合并列，并创建新列：" + name);
    return completed(params({{"new_column_name", str(name)}, {"separator", str(sep)}}));
  }
  TextColumnBuilder builder;
  builder.reserve(df.rowCount());
  std::string joined;
  for (size_t row = 0; row < df.rowCount(); ++row) {
    joined.clear();
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) joined += sep;
      joined += parts[i].textAt(row);
    }
    builder.append(joined);
  }
  df.append(name, builder.finish());
  a.say("已合并列，并创建新列：" + name);
  return completed(params({{"new_column_name", str(name)}, {"separator", str(sep)}}));
}

Outcome renameColumn(Table& df, const Args& a) {
  if (a.cols.size() > 1) return refuse(a, "请只选择一列进行重命名", "错误：重命名操作只能选择一列", a.live ? "提示" : "错误");
  const std::string name = a.live ? a.trimmed("Anew_column_entry") : a.paramText("new_column_name");
  const std::string& old = a.first();
  // The old name itself is allowed, which makes renaming a column to its own name harmless; any
  // other existing name is refused.
  if (a.live && (name.empty() || (df.has(name) && name != old))) return refusedBox("错误", "新列名不能为空或与现有列名重复");
  if (!a.live && df.has(name) && name != old) return refusedLine("错误：新列名与现有列名重复");
  df.position(old);
  df = df.rename({{old, name}});
  a.say("已将列 " + old + " 重命名为 " + name);
  return completed(params({{"new_column_name", str(name)}}));
}

Outcome lastNonNull(Table& df, const Args& a) {
  const std::string name = a.live ? a.field("Anew_column_entry") : a.paramText("new_column_name");
  // The target may be the first chosen column itself, but not another existing one. This refusal
  // has only a console line in both forms.
  if (df.has(name) && name != a.first()) return refusedLine("错误：新列名与现有列名重复");
  SMALL_last_non_null_value(df, a.cols, name);
  a.say("已设置最后非空为 " + name);
  return completed(params({{"new_column_name", str(name)}}));
}

Outcome fillFromGroup(Table& df, const Args& a) {
  // The recorded keys do not say what they hold: new_column_name carries the column the filling is
  // based on, and new_column_valuex the target column. Existing trails use them this way, so they
  // must not be swapped.
  const std::string basis = a.live ? a.field("SAAnew_column_entry") : a.paramText("new_column_name");
  const std::string target = a.live ? a.field("Snew_column_valuex_entry") : a.paramText("new_column_valuex");
  const std::string value = a.first();
  df.position(basis);
  df.position(value);
  CLEAN_fill_column_c_based_on_a_and_b(df, basis, value, target);
  a.say("已并用追加列 " + value + " 到新列 " + target);
  return completed(params({{"new_column_name", str(basis)}, {"new_column_valuex", str(target)}}));
}

// A text is stored once and each row refers to its code; other values go through the general cell
// route.
Column constantColumn(const Cell& value, size_t rows) {
  if (value.isText()) {
    TextColumnBuilder builder;
    builder.reserve(rows);
    const uint32_t code = builder.code(value.asText());
    for (size_t row = 0; row < rows; ++row) builder.appendCode(code);
    return builder.finish();
  }
  return Column::fromCells(std::vector<Cell>(rows, value));
}

Outcome newColumn(Table& df, const Args& a) {
  // The live form ignores the selected columns and stores the value as text, so a typed 5 becomes
  // the text "5". In replay a recorded literal can also give a cell of another type.
  if (a.live) {
    const std::string name = a.field("AAnew_column_entry");
    const std::string value = a.field("new_column_valuex_entry");
    if (df.has(name)) return refusedLine("错误：新列名与现有列名重复");
    df.append(name, constantColumn(Cell::text(value), df.rowCount()));
    return completed(params({{"new_column_name", str(name)}, {"new_column_valuex", str(value)}}));
  }
  if (a.cols.size() > 1) return refusedLine("错误：新建列操作只能选择一列");
  const std::string name = a.paramText("new_column_name");
  const PyValue& value = a.param("new_column_valuex");
  if (df.has(name) && name != a.first()) return refusedLine("错误：新列名与现有列名重复");
  // assign is used instead of append because the name may be that of the first chosen column,
  // which the check above lets through.
  df.assign(name, constantColumn(table::cellFromLiteral(value), df.rowCount()));
  a.say("已新建列 " + name);
  return completed();
}

Outcome conditionalAssign(Table& df, const Args& a) {
  const std::string condition = a.live ? a.field("corr_express") : a.paramText("compare_value");
  // The window can only supply text, whereas a recorded value may be any literal that
  // cellFromLiteral reads.
  const Cell value = a.live ? Cell::text(a.field("cor_entry2")) : table::cellFromLiteral(a.param("G_value"));
  if (a.cols.size() != 1) return refuse(a, "请选择1个数据列。", "错误 请选择1个数据列。");
  SMALL_assign_value_based_on_expression(df, a.cols.front(), condition, value);
  a.say("已完成条件赋值");
  return completed(params({{"compare_value", str(condition)}, {"G_value", literalOf(value)}}));
}

Outcome twoColumns(Table& df, const Args& a) {
  const std::string name = a.live ? a.field("Enew_column_entry") : a.paramText("new_column_name");
  // The key separator holds the expression here, not a separator. The order of the two columns
  // counts, as a.cols is passed on as it stands.
  const std::string expression = a.live ? a.field("Eseparator_entry") : a.paramText("separator");
  if (a.cols.size() != 2) return refuse(a, "请选择两个数据列。", "错误 请选择两个数据列。");
  SMALL_apply_operation(df, a.cols, name, expression);
  a.say("已开展相关运算：" + name);
  return completed(params({{"new_column_name", str(name)}, {"separator", str(expression)}}));
}

Outcome fillMissingOp(Table& df, const Args& a) {
  Cell given;
  std::string method;
  if (a.live) {
    given = Cell::text(a.trimmed("fill_entry"));
    method = a.field("fill_method_combobox");
  } else {
    given = table::cellFromLiteral(a.param("fill_value"));
    method = a.paramText("fill_method");
  }
  if (!fillMethods().count(method)) return refuse(a, "未知的填充方式", "错误：未知的填充方式");
  Cell value;
  // A typed value must fit the type of the first chosen column; the other columns get the same
  // converted value.
  if (method == "手工填写") {
    const bool empty = given.isNa() || (given.isText() && given.asText().empty());
    if (empty) return refuse(a, "填充值不能为空", "错误：填充值不能为空");
    std::optional<Cell> converted = convertFill(df.column(a.first()), given);
    if (!converted) return refuse(a, "填充值与列的数据类型不匹配", "错误：填充值与列的数据类型不匹配");
    value = *converted;
  } else {
    // The statistic comes from the first column alone and is fixed before anything is filled, then
    // used for all chosen columns. In replay it is computed again from the current table, so the
    // recorded fill_value matters only for "手工填写".
    value = statistic(df.column(a.first()), method, a.first());
  }
  for (const std::string& col : a.cols) df.replace(df.position(col), fillMissing(df.column(col), value));
  a.say("已在列 " + columnListText(a.cols) + " 中填充空值：" + table::textForm(value));
  return completed(params({{"fill_value", literalOf(value)}, {"fill_method", str(method)}}));
}

Outcome dropMissingRows(Table& df, const Args& a) {
  std::vector<uint8_t> keep(df.rowCount(), 1);
  for (const std::string& col : a.cols) {
    const Column& column = df.column(col);
    // One missing cell in any of the chosen columns is enough to drop the row.
    for (size_t row = 0; row < keep.size(); ++row)
      if (column.isNa(row)) keep[row] = 0;
  }
  df = df.filter(keep);
  a.say("已删除列 " + columnListText(a.cols) + " 中的空值行");
  return completed();
}

Outcome convertFormat(Table& df, const Args& a) {
  const std::string format = a.live ? a.trimmed("format_entry") : a.paramText("target_format");
  if (format.empty()) return refuse(a, "目标格式不能为空", "错误：目标格式不能为空");
  for (const std::string& col : a.cols) {
    const size_t position = df.position(col);
    try {
      df.replace(position, convertColumn(df.column(position), format));
    } catch (const ConversionError& failure) {
      const std::string message = "无法将列 '" + col + "' 转换为 " + format + " 格式。错误消息：" + platform::describeFailure(failure);
      if (a.live) return refusedBox("错误", message);
      a.say("错误：" + message);
    }
  }
  a.say("已将列 " + columnListText(a.cols) + " 的格式转换为 " + format);
  return completed(params({{"target_format", str(format)}}));
}

Outcome keywordFilter(Table& df, const Args& a) {
  const std::string keyword = a.live ? a.trimmed("ct_entry") : a.paramText("keyword_ct");
  if (keyword.empty()) return refuse(a, "关键词不能为空", "错误 关键词不能为空");
  const std::string& col = a.first();
  // The keyword is a regular expression, so "a|b" finds either letter and a literal dot has to be
  // escaped.
  const text::Regex pattern = text::Regex::cached(keyword);
  std::vector<uint8_t> keep = matching(df.column(col), col, pattern);
  if (a.method == "删除包含") {
    for (uint8_t& flag : keep) flag = !flag;
  }
  df = df.filter(keep);
  a.say("已根据关键词 " + keyword + " 完成 " + a.method + " 操作");
  return completed(params({{"keyword_ct", str(keyword)}}));
}

// Splits at every bar and keeps empty pieces: "a||b" gives "a", "" and "b". The result has at
// least one piece, even for empty text, so callers may use front().
std::vector<std::string> splitBar(const std::string& t) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t cut = t.find('|', start);
    pieces.push_back(t.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (cut == std::string::npos) return pieces;
    start = cut + 1;
  }
}

Outcome markKeywords(Table& df, const Args& a) {
  std::string markColumn, include, exclude, scopeColumn, scopeObjects, mark;
  if (a.live) {
    markColumn = a.trimmed("mark_column_entry");
    const std::vector<std::string> scope = splitBar(a.trimmed("fdel_column_entry2"));
    if (scope.size() < 2) throw Error("作用对象|列内对象 须用 \"|\" 分开列名和对象");
    scopeColumn = scope[0];
    scopeObjects = scope[1];
    include = a.trimmed("keyword_entry");
    // The first piece is the mark, yet include keeps the full text: "x|y|z" gives the mark "x" and
    // passes "x|y|z" on. Replay reads the mark from its own key instead of splitting again.
    mark = splitBar(include).front();
    exclude = a.field("fdel_column_entry");
  } else {
    markColumn = a.paramText("mark_column_name");
    include = a.paramText("include_str");
    exclude = a.paramText("exclude_str");
    scopeColumn = a.paramText("predefined_column");
    scopeObjects = a.paramText("predefined_objects");
    mark = a.paramText("mark_value");
  }
  CLEAN_filter_and_mark_rows(df, a.cols, include, exclude, scopeColumn, scopeObjects, markColumn, mark, a.method);
  a.say("已完成 " + a.method + " 操作");
  return completed(params({{"mark_column_name", str(markColumn)},
                           {"include_str", str(include)},
                           {"exclude_str", str(exclude)},
                           {"predefined_column", str(scopeColumn)},
                           {"predefined_objects", str(scopeObjects)},
                           {"mark_value", str(mark)},
                           {"method", str(a.method)}}));
}

Outcome alignToMode(Table& df, const Args& a) {
  const std::string group = a.live ? a.trimmed("ffd_entry") : a.paramText("group_col");
  if (group.empty()) return refuse(a, "对齐源列不能为空", "错误，对齐源列不能为空");
  // A repeated source name would leave open which column defines the groups. run turns this
  // InvalidValue into a refusal, as it does for the other operations listed in
  // reportsInvalidValues.
  if (df.positions(group).size() > 1) throw InvalidValue("源列 '" + group + "' 在表格中出现了多次");
  df.position(group);
  requireColumns(df, a.cols);
  Table aligned = SMALL_align_values_to_most_frequent(df, group, a.cols);
  // A row outside every group has no mode.
  const Column& source = df.column(group);
  for (const std::string& col : a.cols) {
    if (col == group) continue;
    const size_t position = aligned.position(col);
    std::vector<Cell> cells;
    bool changed = false;
    for (size_t row = 0; row < aligned.rowCount(); ++row) {
      if (source.isNa(row) && !aligned.column(position).isNa(row)) changed = true;
      cells.push_back(source.isNa(row) ? Cell::missing() : aligned.at(row, position));
    }
    // The column is rebuilt only when a present value was cleared; otherwise the column from the
    // helper stays as it is and keeps its type.
    if (changed) aligned.replace(position, Column::fromCells(cells));
  }
  df = std::move(aligned);
  a.say("已对齐列 " + columnListText(a.cols) + " 到众数列 " + group);
  return completed(params({{"group_col", str(group)}}));
}

Outcome replaceCharacters(Table& df, const Args& a) {
  const std::string find = a.live ? a.field("find_entry") : a.paramText("find_text");
  const std::string replacement = a.live ? a.field("replace_entry") : a.paramText("replace_text");
  if (find.empty()) return refuse(a, "请输入要查找的字符", "错误：请输入要查找的字符");
  for (const std::string& col : a.cols) {
    const size_t position = df.position(col);
    // Going through textColumn lets numbers and dates be searched in their written form. The
    // column is Text afterwards, even when nothing was found.
    df.replace(position, mapTexts(textColumn(df.column(position)),
                                  [&](std::string_view t) { return text::replaceAll(t, find, replacement); },
                                  std::nullopt));
  }
  a.say("已在列 " + columnListText(a.cols) + " 中替换字符：" + find + " -> " + replacement);
  return completed(params({{"find_text", str(find)}, {"replace_text", str(replacement)}}));
}

Outcome expandRows(Table& df, const Args& a) {
  const std::string sep = a.live ? a.trimmed("exp_row_entry") : a.paramText("word_sep");
  if (sep.empty()) return refuse(a, "分隔符不能为空", "错误：分隔符不能为空");
  if (a.cols.empty()) throw InvalidValue("没有要拆分的列");
  df = CLEAN_expand_rows(df, sep, a.cols);
  a.say("已使用分隔符 " + sep + " 在列 " + columnListText(a.cols) + " 中扩展多行");
  return completed(params({{"word_sep", str(sep)}}));
}

Outcome revertRows(Table& df, const Args& a) {
  const std::string sep = a.live ? a.trimmed("Rexp_row_entry") : a.paramText("word_sep");
  const std::string key = a.live ? a.trimmed("xformat_entry") : a.paramText("depend_row");
  if (sep.empty()) return refuse(a, "分隔符不能为空", "错误：分隔符不能为空");
  // The checks before the helper call turn a bad column choice into an InvalidValue, which run
  // reports as a refusal with this cause.
  if (a.cols.empty()) throw InvalidValue("merge_columns不能为空");
  for (const std::string& col : a.cols)
    if (!df.has(col)) throw InvalidValue("merge_columns中的某些列不在df中");
  if (!df.has(key)) throw InvalidValue("groupby_column '" + key + "' 不在df中");
  df = CLEAN_expand_rows_REVERT(df, sep, a.cols, key);
  a.say("已使用分隔符 " + sep + " 在列 " + columnListText(a.cols) + " 中还原扩展多行");
  return completed(params({{"word_sep", str(sep)}, {"depend_row", str(key)}}));
}

Outcome expandColumns(Table& df, const Args& a) {
  // The recorded key is word_sep2, unlike the word_sep of the two row operations, although the
  // live form shares its entry with expandRows.
  const std::string sep = a.live ? a.trimmed("exp_row_entry") : a.paramText("word_sep2");
  if (sep.empty()) return refuse(a, "分隔符不能为空", "错误：分隔符不能为空");
  const std::string& col = a.first();
  df = CLEAN_expand_cols(df, sep, col);
  a.say("已使用分隔符 " + sep + " 在列 " + col + " 中扩展多列");
  return completed(params({{"word_sep2", str(sep)}}));
}

// Groups the operations that need no parameters. The method name and the column list are enough to
// repeat them, so the recorded parameters stay empty.
Outcome shapeOperation(Table& df, const Args& a) {
  const std::string list = columnListText(a.cols);
  const std::string& m = a.method;
  if (m == "按列去重") {
    requireColumns(df, a.cols);
    df = table::dropDuplicates(df, a.cols);
    a.say("已按列 " + list + " 去重");
  } else if (m == "整体去重") {
    df = table::dropDuplicates(df);
    a.say("已完成整体去重");
  } else if (m == "升序排列" || m == "降序排列") {
    requireColumns(df, a.cols);
    std::vector<table::SortKey> keys;
    // The first column is the main key and later ones break ties; all of them are sorted in the
    // same direction.
    for (const std::string& col : a.cols) keys.push_back({col, m == "升序排列"});
    df = table::sortBy(df, keys);
    a.say("已按列 " + list + " " + m);
  } else if (m == "删除本列") {
    requireColumns(df, a.cols);
    df = df.drop(a.cols);
    a.say("已删除列 " + list);
  } else if (m == "选列保留") {
    const std::set<std::string> wanted(a.cols.begin(), a.cols.end());
    std::vector<size_t> kept;
    // Going by position keeps the table's own column order, not the order of the choice, and keeps
    // every column that shares a wanted name.
    for (size_t p = 0; p < df.columnCount(); ++p)
      if (wanted.count(df.name(p))) kept.push_back(p);
    Table out = df.selectPositions(kept);
    if (kept.empty()) {
      // With no column left, the row count and row labels are carried over by hand so that the
      // table keeps its rows.
      out = Table(df.rowCount());
      if (df.hasRowLabels()) out.setRowLabels(df.rowLabels());
    }
    df = std::move(out);
    a.say("已保留列 " + list);
  } else if (m == "重置索引") {
    std::string name = "index";
    if (df.has("index")) name = "level_0";
    if (df.has("index") && df.has("level_0")) throw Error("表格已有列 'level_0'，无法重置索引");
    // The labels are copied into a column before they are reset; in the reverse order the old
    // labels would be lost. The column is called "index", or "level_0" if that name is taken, and
    // having both is an error.
    Column labels = df.rowLabels();
    df.insert(0, name, labels);
    df.resetRowLabels();
    a.say("已重置索引");
  }
  return completed();
}

using Operation = Outcome (*)(Table&, const Args&);

// The single list of operations, which run, isCleaningOperation and the window's button names all
// rely on. keywordFilter, markKeywords and shapeOperation serve several names and tell them apart
// through a.method.
const std::map<std::string, Operation>& operations() {
  static const std::map<std::string, Operation> table = {
      {"复制合并", copyMerge},       {"重命名列", renameColumn},   {"最后非空", lastNonNull},
      {"并用追加", fillFromGroup},   {"新建一列", newColumn},      {"条件赋值", conditionalAssign},
      {"两列运算", twoColumns},      {"填充空值", fillMissingOp},  {"删空值行", dropMissingRows},
      {"转换格式", convertFormat},   {"保留包含", keywordFilter},  {"删除包含", keywordFilter},
      {"加关键词", markKeywords},    {"赋关键词", markKeywords},   {"众数对齐", alignToMode},
      {"替换字符", replaceCharacters}, {"扩展多行", expandRows},   {"还原扩行", revertRows},
      {"扩展多列", expandColumns},   {"按列去重", shapeOperation}, {"升序排列", shapeOperation},
      {"降序排列", shapeOperation},  {"删除本列", shapeOperation}, {"整体去重", shapeOperation},
      {"选列保留", shapeOperation},  {"重置索引", shapeOperation},
  };
  return table;
}

// The operations that report a table helper's rejection themselves; for the others it is an error
// like any other.
bool reportsInvalidValues(const std::string& method) {
  static const std::set<std::string> methods = {"保留包含", "删除包含", "众数对齐", "扩展多行", "还原扩行", "扩展多列"};
  return methods.count(method) > 0;
}

Outcome run(Table& df, const Args& args) {
  try {
    // at() throws for a name outside the table, so callers should ask isCleaningOperation first.
    return operations().at(args.method)(df, args);
  } catch (const InvalidValue& rejected) {
    // Operations not listed there pass the error on to the caller unchanged; for the listed ones
    // the cause becomes a box in the live form or a console line in replay.
    if (!reportsInvalidValues(args.method)) throw;
    const std::string cause = std::string("无法完成任务，原因：") + platform::describeFailure(rejected);
    return refuse(args, cause, "错误：" + cause);
  }
}

}  // namespace

bool isCleaningOperation(const std::string& method) { return operations().count(method) > 0; }

OperationOutcome runLiveOperation(Table& df, const std::string& method, const std::vector<std::string>& columns,
                                  const CleaningFields& fields) {
  // No console is passed, so say() stays silent; the user sees the returned outcome instead. The
  // outcome's parameters are what runReplayOperation can later take as params.
  return run(df, Args{true, method, columns, &fields, nullptr, nullptr});
}

OperationOutcome runReplayOperation(Table& df, const std::string& method, const std::vector<std::string>& columns,
                                    const PyValue& params, std::ostream& console) {
  return run(df, Args{false, method, columns, nullptr, &params, &console});
}

}  // namespace veltora::workbench
