/*
 * Turns imported adverse event tables for devices, drugs and cosmetics into one set of columns
 * with derived periods, gaps, deadlines, ages and flags. CLEAN_yp and CLEAN_hzp first map a drug
 * or cosmetic export onto the column names that CLEAN_qx reads, and CLEAN_qx then does the shared
 * work; a device table goes to CLEAN_qx directly. The stages work on a copy of their input and
 * reach the log and the normalisers through the CleaningContext callbacks. The helpers above them
 * build whole columns, which the stages assign back by name, so a later step sees what an earlier
 * one wrote.
 */
#include "basicstats/cleaning/cleaning.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/table/dates.h"
#include "workbench/tables/helpers_derive.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::DateTime;
using table::Table;
using table::TextColumnBuilder;

namespace {

using table::kNsPerDay;
using table::kNsPerSecond;

// Division rounded towards minus infinity, where C++ rounds towards zero. With b one day and a
// minus ten hours, the quotient is 0 with a remainder and unlike signs, so the result is -1. The
// divisor must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t quotient = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --quotient;
  return quotient;
}

// The result is a view into the caller's text and is valid only as long as that text is. A text of
// blanks alone gives an empty view.
std::string_view trimBlanks(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

Column constantText(std::size_t rows, std::string_view value) {
  TextColumnBuilder builder;
  builder.reserve(rows);
  // The value is entered in the dictionary once and each row only repeats its code, so a long
  // constant column costs one text.
  const uint32_t code = builder.code(value);
  for (std::size_t row = 0; row < rows; ++row) builder.appendCode(code);
  return builder.finish();
}


// A text column of `mapping` applied to every cell (nothing gives a missing cell). A text column's
// distinct texts are mapped once each.
template <class Mapping>
Column mapCells(const Column& column, Mapping mapping) {
  TextColumnBuilder builder;
  builder.reserve(column.size());
  if (column.type() == ColumnType::Text) {
    const table::TextDictionary& dict = column.dictionary();
    // The mapping runs once per dictionary entry, not per row, so it must depend on the cell's
    // value alone and have no side effects that count rows. Its results are kept by old code and
    // looked up in the row loop below.
    std::vector<uint32_t> mapped(dict.size());
    for (uint32_t code = 0; code < dict.size(); ++code) {
      const std::optional<std::string> result = mapping(Cell::text(std::string(dict.at(code))));
      mapped[code] = result ? builder.code(*result) : Column::kMissingCode;
    }
    // Missing cells have no dictionary entry, so the mapping is asked about an empty cell
    // separately. This lets fillEmpty turn gaps into a value, while a mapping that returns nothing
    // leaves them missing.
    const std::optional<std::string> ofMissing = mapping(Cell());
    const uint32_t missingCode = ofMissing ? builder.code(*ofMissing) : Column::kMissingCode;
    for (const uint32_t code : column.codes()) builder.appendCode(code == Column::kMissingCode ? missingCode : mapped[code]);
    return builder.finish();
  }
  // Other column types have no dictionary, so the mapping is called for each row, empty cells
  // included.
  for (std::size_t row = 0; row < column.size(); ++row) {
    const std::optional<std::string> result = mapping(column.at(row));
    if (result) {
      builder.append(*result);
    } else {
      builder.appendMissing();
    }
  }
  return builder.finish();
}

// The joined texts of a column: the text of each cell as cellDigitsText writes it, and whether the
// cell is empty. Text columns are read in place.
class CellTexts {
 public:
  // For a text column both vectors stay empty and the accessors read the column itself, which is
  // why each of them tests the column type before indexing.
  explicit CellTexts(const Column& column) : column_(column) {
    if (column.type() == ColumnType::Text) return;
    texts_.resize(column.size());
    empty_.resize(column.size());
    for (std::size_t row = 0; row < column.size(); ++row) {
      const Cell cell = column.at(row);
      empty_[row] = cell.isNa();
      texts_[row] = cellDigitsText(cell);
    }
  }
  bool empty(std::size_t row) const {
    return column_.type() == ColumnType::Text ? column_.codes()[row] == Column::kMissingCode : empty_[row] != 0;
  }
  std::string_view text(std::size_t row) const {
    if (column_.type() != ColumnType::Text) return texts_[row];
    // A missing text cell reads "nan", so a join that does not treat the column as required
    // carries that word in its result. Callers that don't want it must fill the gaps first or flag
    // the column in joinTexts.
    return empty(row) ? std::string_view("nan") : column_.textAt(row);
  }
  // The exact text of a filled text cell, else nothing (a number never equals a word).
  bool equals(std::size_t row, std::string_view word) const {
    if (column_.type() == ColumnType::Text) return !empty(row) && column_.textAt(row) == word;
    // The type test keeps a number from matching a word that happens to have the same digits.
    return !empty_[row] && column_.at(row).isText() && texts_[row] == word;
  }

 private:
  // Held by value, so a reader stays usable after its table has been given a new column under the
  // same name.
  Column column_;
  std::vector<std::string> texts_;
  std::vector<uint8_t> empty_;
};

// Texts of the named columns joined per row with `separators` after each; a row is missing when
// `missingWhenEmpty` and one of the flagged columns is empty there.
Column joinTexts(const Table& data, const std::vector<std::string>& names, const std::vector<std::string>& after,
                 const std::vector<bool>& missingWhenEmpty) {
  // The names must exist in the table and missingWhenEmpty needs an entry for each of them, as it
  // is indexed without a check. The list `after` may be shorter; parts beyond its end get no
  // separator.
  std::vector<CellTexts> parts;
  parts.reserve(names.size());
  for (const std::string& name : names) parts.emplace_back(data.column(name));
  TextColumnBuilder builder;
  builder.reserve(data.rowCount());
  std::string joined;
  for (std::size_t row = 0; row < data.rowCount(); ++row) {
    joined.clear();
    bool missing = false;
    for (std::size_t part = 0; part < parts.size(); ++part) {
      // The flag only marks the row; the remaining parts are still appended, and the finished text
      // is then discarded for a missing cell.
      if (missingWhenEmpty[part] && parts[part].empty(row)) missing = true;
      joined += parts[part].text(row);
      if (part < after.size()) joined += after[part];
    }
    if (missing) {
      builder.appendMissing();
    } else {
      builder.append(joined);
    }
  }
  return builder.finish();
}

// Joins without a separator. With missingWhenEmpty the row is missing as soon as either side is
// empty; without it the row always has a text.
Column joinTwo(const Table& data, const std::string& first, const std::string& second, bool missingWhenEmpty) {
  return joinTexts(data, {first, second}, {}, {missingWhenEmpty, missingWhenEmpty});
}

// Renames `from` to `to`; when the table already has `to`, that column stays and `from` is dropped.
void renameKeeping(Table& data, const std::string& from, const std::string& to) {
  // An absent source is no error, so one rename list can serve exports that carry different
  // columns.
  if (!data.has(from) || from == to) return;
  data = data.has(to) ? data.drop({from}) : data.rename({{from, to}});
}

// Empty cells of `name` become `value`; filled cells keep their value (as text).
void fillEmpty(Table& data, const std::string& name, std::string_view value) {
  // The whole column becomes text, so a numeric 3.0 comes out as "3". Anything that needs the
  // numbers has to read them before this call.
  data.assign(name, mapCells(data.column(name), [value](const Cell& cell) -> std::optional<std::string> {
                if (cell.isNa()) return std::string(value);
                return cellDigitsText(cell);
              }));
}

// Flags of the rows whose cell is exactly the text `word`.
std::vector<uint8_t> rowsEqual(const Table& data, const std::string& name, std::string_view word) {
  const CellTexts texts(data.column(name));
  std::vector<uint8_t> flags(data.rowCount());
  for (std::size_t row = 0; row < flags.size(); ++row) flags[row] = texts.equals(row, word);
  return flags;
}

// Dates read strictly: date cells stay, texts in the form year-month-day become dates, anything
// else no date.
Column strictDates(const Column& column) {
  if (column.type() == ColumnType::DateTime) return column;
  const auto parse = [](std::string_view text) -> int64_t {
    try {
      // A text that doesn't fit may come back as no value or as an Error; both end as a missing
      // date, so one bad cell does not stop the import.
      const auto parsed = table::parseDateExact(text, "%Y-%m-%d");
      return parsed ? parsed->ns : Column::kNaT;
    } catch (const Error&) {
      return Column::kNaT;
    }
  };
  // Every row starts as no date. A column that is neither text nor mixed, such as a purely numeric
  // one, passes both branches and comes out entirely undated.
  std::vector<int64_t> values(column.size(), Column::kNaT);
  if (column.type() == ColumnType::Text) {
    const table::TextDictionary& dict = column.dictionary();
    std::vector<int64_t> parsed(dict.size());
    // Each distinct text is parsed once and the rows pick up the result by code, which pays off
    // because dates repeat often.
    for (uint32_t code = 0; code < dict.size(); ++code) parsed[code] = parse(dict.at(code));
    const auto codes = column.codes();
    for (std::size_t row = 0; row < codes.size(); ++row)
      if (codes[row] != Column::kMissingCode) values[row] = parsed[codes[row]];
  } else if (column.type() == ColumnType::Object) {
    // A mixed column can hold real dates beside texts, so each cell is judged by its own kind;
    // cells of other kinds keep the missing date.
    for (std::size_t row = 0; row < column.size(); ++row) {
      const Cell cell = column.at(row);
      if (cell.kind() == Cell::Kind::DateTime) values[row] = cell.asDateTime().ns;
      if (cell.isText()) values[row] = parse(cell.asText());
    }
  }
  return Column::datetimes(std::move(values));
}

// Dates read in any common written form, a time of day included.
Column lenientDates(const Column& column) {
  if (column.type() == ColumnType::DateTime) return column;
  std::vector<int64_t> values(column.size(), Column::kNaT);
  // Cells that are neither dates nor texts, and texts that can't be parsed, keep the missing date
  // set above. Unlike strictDates, this reads row by row for all column types.
  for (std::size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    if (cell.kind() == Cell::Kind::DateTime) {
      values[row] = cell.asDateTime().ns;
    } else if (cell.isText()) {
      try {
        const auto parsed = table::parseDateLenient(cell.asText());
        if (parsed) values[row] = parsed->ns;
      } catch (const Error&) {
      }
    }
  }
  return Column::datetimes(std::move(values));
}

// The period texts of a date column, "NaT" where the date is missing.
Column periodTexts(const Column& dates, table::PeriodKind kind) {
  TextColumnBuilder builder;
  builder.reserve(dates.size());
  // "NaT" is stored as an ordinary text, not as a missing cell, so undated rows form a period
  // value of their own.
  const uint32_t nat = builder.code("NaT");
  for (const int64_t value : dates.int64s()) {
    if (value == Column::kNaT) {
      builder.appendCode(nat);
    } else {
      builder.append(table::periodText(table::periodOf(DateTime{value}, kind)));
    }
  }
  return builder.finish();
}

// "12 days", or with a time left over "12 days 10:30:00" for the whole column (negative
// differences with a time read "-1 days +13:30:00"); "NaT" where a date is missing.
Column gapTexts(const Column& later, const Column& earlier) {
  // The rows are paired by position, so both columns must be date columns of the same length.
  const auto a = later.int64s();
  const auto b = earlier.int64s();
  std::vector<std::optional<int64_t>> differences(a.size());
  bool wholeDays = true;
  for (std::size_t row = 0; row < a.size(); ++row) {
    if (a[row] == Column::kNaT || b[row] == Column::kNaT) continue;
    differences[row] = a[row] - b[row];
    // One difference with a time left over switches the format of the whole column: beside a row
    // of 12 days 10:30, a plain 3 days is written "3 days 00:00:00".
    if (*differences[row] % kNsPerDay != 0) wholeDays = false;
  }
  TextColumnBuilder builder;
  builder.reserve(a.size());
  for (const auto& difference : differences) {
    if (!difference) {
      builder.append("NaT");
      continue;
    }
    // Rounding down keeps the rest between zero and one day, which the clock below relies on. For
    // minus 10:30 hours the days are -1 and the rest is 24:00 less 10:30, giving "-1 days
    // +13:30:00".
    const int64_t days = floorDiv(*difference, kNsPerDay);
    std::string text = std::to_string(days) + " days";
    if (!wholeDays) {
      int64_t rest = *difference - days * kNsPerDay;
      const int64_t nanos = rest % kNsPerSecond;
      rest /= kNsPerSecond;
      char clock[48];
      std::snprintf(clock, sizeof clock, "%s%02lld:%02lld:%02lld", days < 0 ? " +" : " ",
                    static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                    static_cast<long long>(rest % 60));
      text += clock;
      if (nanos != 0) {
        char fraction[16];
        // Fractions get six digits when they are whole microseconds and nine otherwise: half a
        // second is written ".500000", one nanosecond ".000000001".
        if (nanos % 1000 == 0) {
          std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1000));
        } else {
          std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
        }
        text += fraction;
      }
    }
    builder.append(text);
  }
  return builder.finish();
}

// Whole days from `earlier` to `later`, rounded down; NaN where a date is missing.
std::vector<double> dayDeadlines(const Column& later, const Column& earlier) {
  // The columns are paired by row and must have equal length. A gap of 36 hours counts as 1 day,
  // and one hour in the wrong order as -1, because floorDiv rounds down.
  const auto a = later.int64s();
  const auto b = earlier.int64s();
  std::vector<double> days(a.size(), kNaN);
  for (std::size_t row = 0; row < a.size(); ++row)
    if (a[row] != Column::kNaT && b[row] != Column::kNaT) days[row] = static_cast<double>(floorDiv(a[row] - b[row], kNsPerDay));
  return days;
}

// A cell read as an age: numbers as they are, number texts read, anything else (missing, "未填写",
// other words) -1.
double ageOf(const Cell& cell) {
  if (cell.isNumber()) {
    const double value = cell.asFloat();
    // -1 stands for an unknown age throughout the age steps, so NaN must not get past here: it
    // would compare false with each limit in ageBand and land in the lowest band.
    return std::isnan(value) ? -1.0 : value;
  }
  if (!cell.isText()) return -1.0;
  const std::string_view text = trimBlanks(cell.asText());
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must be a number. "12" gives 12, while "12岁" stops after the digits and
  // counts as unknown.
  if (error != std::errc() || end != text.data() + text.size() || std::isnan(value)) return -1.0;
  return value;
}

const char* ageBand(double age) {
  if (age == -1.0) return kNotFilled;
  if (age >= 65) return kAgeBands[4];
  if (age >= 45) return kAgeBands[3];
  if (age >= 15) return kAgeBands[2];
  if (age >= 5) return kAgeBands[1];
  return kAgeBands[0];
}

void ages(Table& data) {
  const Column source = data.column(col::kAge);
  std::vector<double> years(source.size());
  for (std::size_t row = 0; row < years.size(); ++row) years[row] = ageOf(source.at(row));
  fillEmpty(data, col::kSex, kNotFilled);
  if (data.has(col::kAgeUnit)) {
    // Only given ages are converted; a missing age keeps its unit and stays -1.
    const CellTexts units(data.column(col::kAgeUnit));
    // Remembers which rows were divided, because their unit has to change together with the
    // number. Otherwise a second pass over the cleaned table would divide the same age again.
    std::vector<uint8_t> converted(years.size());
    for (std::size_t row = 0; row < years.size(); ++row) {
      if (years[row] == -1.0) continue;
      if (units.equals(row, "月")) {
        years[row] /= 12;
        converted[row] = 1;
      } else if (units.equals(row, "天")) {
        years[row] /= 365;
        converted[row] = 1;
      }
    }
    const Column unitColumn = data.column(col::kAgeUnit);
    std::vector<Cell> cells(years.size());
    bool any = false;
    for (std::size_t row = 0; row < years.size(); ++row) {
      any = any || converted[row];
      cells[row] = converted[row] ? Cell::text("岁") : unitColumn.at(row);
    }
    // With nothing converted the unit column is left as it was, its type included.
    if (any) data.assign(col::kAgeUnit, Column::fromCells(cells));
  }
  TextColumnBuilder bands;
  bands.reserve(years.size());
  // The bands must be built before the next step, which moves the years out of the vector. Unknown
  // ages are stored as -1 in the age column, so calculations on it have to leave that value out.
  for (const double age : years) bands.append(ageBand(age));
  data.assign(col::kAge, Column::float64s(std::move(years)));
  data.assign(col::kAgeBand, bands.finish());
}

// "严重" written "严重伤害" wherever it stands in the text, so that a serious cosmetic report reads
// like a device report; an occurrence that already reads "严重伤害" stays as it is (no "严重伤害伤害").
std::string seriousAsInjury(std::string_view text) {
  // Matching works on the bytes of the UTF-8 text, and the search position always moves by whole
  // words, so no character is split.
  static constexpr std::string_view kSerious = "严重";
  static constexpr std::string_view kInjury = "伤害";
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(kSerious, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at)).append(kSerious);
    at = found + kSerious.size();
    // Only the first word has been copied at this point. If "伤害" already follows, it is copied
    // later with the rest of the text; if not, it is added here, so "新的严重" becomes "新的严重伤害".
    if (text.substr(at, kInjury.size()) != kInjury) out.append(kInjury);
  }
  out.append(text.substr(at));
  return out;
}

// A flag column: 1 on flagged rows, else missing.
Column marks(const std::vector<uint8_t>& flags) {
  // NaN is the missing value of a float column, so unflagged rows read as empty rather than as
  // zero.
  std::vector<double> values(flags.size(), kNaN);
  for (std::size_t row = 0; row < flags.size(); ++row)
    if (flags[row]) values[row] = 1.0;
  return Column::float64s(std::move(values));
}

// Rows whose cell is filled (not missing).
std::vector<uint8_t> rowsFilled(const Table& data, const std::string& name) {
  const Column column = data.column(name);
  std::vector<uint8_t> flags(column.size());
  for (std::size_t row = 0; row < flags.size(); ++row) flags[row] = !column.isNa(row);
  return flags;
}

// `value` in the flagged rows, the column's own cells elsewhere (a missing column reads missing).
Column textWhere(const Table& data, const std::string& name, const std::vector<uint8_t>& flags, std::string_view value) {
  // An absent column is treated as one of empty cells, so the caller gets a full-length column
  // either way. The flags must have one entry per table row.
  const Column own = data.has(name) ? data.column(name) : Column::missing(ColumnType::Text, data.rowCount());
  std::vector<Cell> cells(flags.size());
  for (std::size_t row = 0; row < flags.size(); ++row) cells[row] = flags[row] ? Cell::text(std::string(value)) : own.at(row);
  return Column::fromCells(cells);
}

// The log callback is optional; without one the line is dropped.
void log(const CleaningContext& context, const std::string& line) {
  if (context.log) context.log(line);
}

// Without a normaliser the table passes through unchanged, so the cleaning stages also run without
// one.
Table normalised(const Table& data, const CleaningContext& context, NormaliseMode mode) {
  return context.normalise ? context.normalise(data, mode) : data;
}

}  // namespace

// Whole floats are written without a decimal part, so 12.0 reads "12", while 12.5 and other cells
// go through textForm. The limit of 1e15 keeps the cast to int64_t well in range; infinities and
// NaN fail the first test and never reach the cast.
std::string cellDigitsText(const Cell& cell) {
  if (cell.kind() == Cell::Kind::Float) {
    const double value = cell.asFloat();
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
      return std::to_string(static_cast<int64_t>(value));
  }
  return table::textForm(cell);
}

// The mode selects the deadline rules and extra steps. The order matters: fallback columns come
// first, then texts and placeholders, then dates, then whatever is computed from them, and the
// normalisers last.
Table CLEAN_qx(const Table& input, const CleaningContext& context) {
  Table data = input;
  const std::size_t rows = data.rowCount();
  const bool device = context.mode == "器械";
  const bool drug = context.mode == "药品";
  const bool cosmetic = context.mode == "化妆品";

  if (!data.has(col::kInstitutionSource) && !data.has(col::kInstitution))
    data.assign(col::kInstitutionSource, constantText(rows, kLocal));
  // The fallbacks make sure that the columns read further down exist: the holder is copied from
  // the unit, and the registration from its plainly named column.
  if (!data.has(col::kHolder)) data.assign(col::kHolder, data.column(col::kUnit));
  if (!data.has(col::kRegistration)) data.assign(col::kRegistration, data.column(col::kRegistrationPlain));
  if (!data.has(col::kCauseText)) data.assign(col::kCauseText, constantText(rows, "  "));
  if (!data.has(col::kFirstAction)) data.assign(col::kFirstAction, constantText(rows, "  "));
  log(context, "\n正在执行格式规整和增加有关时间、年龄、性别等统计列...");
  // If the table has both columns, the institution column stays and the source column is dropped.
  renameKeeping(data, col::kInstitutionSource, col::kInstitution);

  // Codes, batches, models and 规格 are texts; whole numbers read as numbers become
  // their digits.
  data.assign(col::kReportCode,
              mapCells(data.column(col::kReportCode), [](const Cell& cell) { return std::optional(cellDigitsText(cell)); }));
  // Empty cells stay empty here, unlike in the report code, so that the placeholder step below can
  // still find them.
  for (const char* name : {col::kBatch, col::kModel, col::kSpecText}) {
    data.assign(name, mapCells(data.column(name), [](const Cell& cell) -> std::optional<std::string> {
                  if (cell.isNa()) return std::nullopt;
                  return cellDigitsText(cell);
                }));
  }
  // Runs before the placeholders are filled in, so asImportWrites is given only values that came
  // with the table.
  for (const char* name : {col::kRegistration, col::kBatch, col::kProduct}) {
    data.assign(name, mapCells(data.column(name), [name](const Cell& cell) -> std::optional<std::string> {
                  if (cell.isNa()) return std::nullopt;
                  return asImportWrites(name, cellDigitsText(cell));
                }));
  }
  if (!cosmetic) data.assign(col::kScore, Column::int64s(std::vector<int64_t>(rows, 0)));
  for (const char* name : {col::kHolder, col::kCategory, col::kProduct, col::kRegistration, col::kBatch, col::kModel,
                           col::kSpecText})
    fillEmpty(data, name, kNotFilledDash);
  // Uses the harm column as it arrived, before the merge of the two harm columns further down. The
  // join is missing when harm or holder state is empty.
  data.assign(col::kHarmAndState, joinTwo(data, col::kHarm, col::kHolderState, true));
  // Copied before the normalisers run, so the backup keeps the registration as it stood, with the
  // dash placeholder where it was empty.
  data.assign(col::kRegistrationBackup, data.column(col::kRegistration));

  data.assign(col::kReportDate, strictDates(data.column(col::kReportDate)));
  data.assign(col::kEventDate, strictDates(data.column(col::kEventDate)));
  const std::pair<const char*, const char*> periodSources[] = {{col::kReportDate, "报告"}, {col::kEventDate, "事件发生"}};
  for (const auto& [source, prefix] : periodSources) {
    const Column dates = data.column(source);
    // Each source gives three columns named by its prefix, such as "报告月份", "报告季度" and "报告年份". Both
    // date columns must have been through strictDates by now, because periodTexts reads them as
    // timestamps.
    data.assign(std::string(prefix) + "月份", periodTexts(dates, table::PeriodKind::Month));
    data.assign(std::string(prefix) + "季度", periodTexts(dates, table::PeriodKind::Quarter));
    data.assign(std::string(prefix) + "年份", periodTexts(dates, table::PeriodKind::Year));
  }

  // A cosmetic table enters neither branch and keeps the gap, overdue and valid columns it arrives
  // with, which CLEAN_hzp sets.
  if (device) {
    data.assign(col::kKnownDate, strictDates(data.column(col::kKnownDate)));
    data.assign(col::kGap, gapTexts(data.column(col::kKnownDate), data.column(col::kEventDate)));
    std::vector<double> deadline = dayDeadlines(data.column(col::kReportDate), data.column(col::kKnownDate));
    const CellTexts harm(data.column(col::kHarm));
    std::vector<uint8_t> overdue(rows);
    for (std::size_t row = 0; row < rows; ++row) {
      const double days = deadline[row];  // NaN compares false
      // The limits are exclusive and depend on the harm: a serious injury known for exactly 20
      // days at reporting is in time, at 21 it is overdue. A row without a deadline or with
      // another harm text is not flagged.
      overdue[row] = (harm.equals(row, "严重伤害") && days > 20) || (harm.equals(row, "其他") && days > 30) ||
                     (harm.equals(row, "死亡") && days > 7);
    }
    data.assign(col::kDeadline, Column::float64s(std::move(deadline)));
    data.assign(col::kOverdue, marks(overdue));
    // For devices a report is marked valid only when its unit state is exactly "审核通过".
    data.assign(col::kValid, marks(rowsEqual(data, col::kUnitState, "审核通过")));
  } else if (drug) {
    data.assign(col::kDrugStart, strictDates(data.column(col::kDrugStart)));
    data.assign(col::kGap, gapTexts(data.column(col::kEventDate), data.column(col::kDrugStart)));
    // The deadline runs from the report date to the receipt by the centre. The receipt is read
    // leniently as it may carry a time of day, which rounding down removes: reported on the 1st
    // and received on the 16th at 10:30 gives 15 days.
    std::vector<double> deadline =
        dayDeadlines(lenientDates(data.column(col::kCentreReceived)), data.column(col::kReportDate));
    const CellTexts severity(data.column(col::kSeverity));
    const CellTexts fresh(data.column(col::kNewReaction));
    std::vector<uint8_t> overdue(rows);
    for (std::size_t row = 0; row < rows; ++row) {
      const double days = deadline[row];
      // The conditions stand side by side, so one is enough: a new reaction of "一般" severity after
      // 20 days is within the 30-day limit but overdue by the 15-day limit for "新的".
      overdue[row] = (severity.equals(row, "严重") && days > 15) || (severity.equals(row, "一般") && days > 30) ||
                     (fresh.equals(row, "新的") && days > 15) || (severity.equals(row, "死亡") && days > 1);
    }
    data.assign(col::kDeadline, Column::float64s(std::move(deadline)));
    data.assign(col::kOverdue, marks(overdue));
    // For drugs any filled city evaluation marks the report valid, whatever its text says.
    data.assign(col::kValid, marks(rowsFilled(data, col::kCityEvaluated)));
  }

  ages(data);

  // Harm merge of a device export's two harm columns; a table without the second keeps its own.
  if (data.has(col::kHarmSecond)) {
    Table merged = data;
    workbench::SMALL_last_non_null_value(merged, {col::kHarm, col::kHarmSecond}, "综合伤害");
    // The reported harm has to give up its name first, so that the merged column can take it in
    // the next step. From here on the harm column means the merged value, and the original stays
    // readable under its new name.
    merged = merged.rename({{col::kHarm, col::kHarmReported}});
    merged = merged.rename({{"综合伤害", col::kHarm}});
    data = std::move(merged);
  }

  // Set before the normalisers run, so the column exists with "N" even when no normaliser is
  // given.
  data.assign(col::kNormalisedCategory, constantText(rows, "N"));
  // Each pass works on the table the previous one returned, with the product pass for devices
  // only.
  data = normalised(data, context, NormaliseMode::Units);
  if (device) data = normalised(data, context, NormaliseMode::Products);
  data = normalised(data, context, NormaliseMode::Category);
  // Earlier gaps already hold the dash placeholder, so this only concerns registrations that are
  // empty after normalising.
  fillEmpty(data, col::kRegistration, kNotFilled);
  // The row count is read again, since a normaliser returns a table of its own.
  data.assign(col::kCleanedMark, constantText(data.rowCount(), "是"));
  return data;
}

// Gives a drug export the column names that CLEAN_qx expects. A table that already has a report
// code comes back unchanged, and as this stage creates that column, a second run has no effect.
// Rows are removed midway, so steps before and after that point work with different row counts.
Table CLEAN_yp(const Table& input, const CleaningContext& context) {
  if (input.has(col::kReportCode)) return input;
  Table data = input;
  std::size_t rows = data.rowCount();
  // An export with a feedback code instead of a report number lacks several columns used below.
  // They are filled with constants here, and the rest are renamed to the usual export's names.
  if (data.has("反馈码") && !data.has("报告表编码")) {
    for (const char* name : {"提交人", "经营企业或使用单位", "所属地区", "医院名称", "报告地区名称"})
      data.assign(name, constantText(rows, kNotApplicable));
    data.assign("报告状态", constantText(rows, "报告单位评价"));
    data.assign(col::kCategory, constantText(rows, "无源"));
    const std::pair<const char*, const char*> renames[] = {{"反馈码", "报告表编码"}, {"序号", "药品序号"},
                                                           {"新的", col::kNewReaction}, {"报告类型", col::kSeverity},
                                                           {"用药-日数", "用法-日"}, {"用药-次数", "用法-次"}};
    for (const auto& [from, to] : renames) renameKeeping(data, from, to);
  }
  renameKeeping(data, "医院名称", col::kUnit);
  // The name is needed as a column for the report code join a few lines below.
  if (!data.has("患者姓名")) data.assign("患者姓名", constantText(rows, ""));
  // The reporting unit's name, when present, takes precedence over a unit taken from the hospital
  // name.
  if (data.has("报告单位名称")) data.assign(col::kUnit, data.column("报告单位名称"));
  // Without a unique identifier the report code is the report number followed directly by the
  // patient name; with one, the identifier itself becomes the code, written as digits if it was
  // read as a number.
  if (!data.has("唯一标识")) {
    data.assign(col::kReportCode, joinTwo(data, "报告表编码", "患者姓名", false));
  } else {
    data.assign("唯一标识",
                mapCells(data.column("唯一标识"), [](const Cell& cell) { return std::optional(cellDigitsText(cell)); }));
    renameKeeping(data, "唯一标识", col::kReportCode);
  }
  if (!data.has("医疗机构类别")) {
    data.assign("医疗机构类别", constantText(rows, "医疗机构"));
    data.assign(col::kUnitState, constantText(rows, "已提交"));
  }
  const std::string ageUnit = data.has("年龄单位") ? "年龄单位" : col::kAgeUnit;
  // Only a missing unit makes the result missing. An age of 35 with the unit "岁" gives "35岁".
  data.assign("年龄和单位", joinTexts(data, {col::kAge, ageUnit}, {}, {false, true}));
  {
    const CellTexts fresh(data.column(col::kNewReaction));
    const CellTexts severity(data.column(col::kSeverity));
    std::vector<uint8_t> third(rows);
    // Either condition is enough for class "Ⅲ类"; the class of all other rows is left empty. This
    // replaces a class column already in the table.
    for (std::size_t row = 0; row < rows; ++row) third[row] = fresh.equals(row, "新的") || severity.equals(row, "严重");
    std::vector<Cell> cells(rows);
    for (std::size_t row = 0; row < rows; ++row) if (third[row]) cells[row] = Cell::text("Ⅲ类");
    data.assign(col::kClass, Column::fromCells(cells));
  }
  log(context, "剔除已删除报告和重复报告...");
  const std::pair<const char*, const char*> removals[] = {{"删除标识", "删除"}, {"重复报告", "重复报告"}};
  for (const auto& [name, word] : removals) {
    if (!data.has(name)) continue;
    std::vector<uint8_t> keep = rowsEqual(data, name, word);
    // rowsEqual flags the rows to remove, while filter is given the rows to keep, hence the
    // inversion. Rows with an empty or different mark stay.
    for (auto& flag : keep) flag = !flag;
    data = data.filter(keep);
  }
  // The filters may have shortened the table, and the constant columns and vectors below must
  // match its new length.
  rows = data.rowCount();
  // A blank instead of a gap keeps "nan" out of the two joins with the severity below, so a known
  // serious reaction reads " 严重".
  fillEmpty(data, col::kNewReaction, " ");
  // Severity "严重" is written as "严重伤害", the wording CLEAN_qx and device tables use for harm. Other
  // rows keep their own harm, if the table has one, and the fill after this covers those left
  // empty.
  data.assign(col::kHarm, textWhere(data, col::kHarm, rowsEqual(data, col::kSeverity, "严重"), "严重伤害"));
  fillEmpty(data, col::kHarm, kAllGeneral);
  data.assign("伤害PSUR", joinTwo(data, col::kNewReaction, col::kSeverity, false));
  data.assign("用量用量单位", joinTwo(data, "用量", "用量单位", false));
  data.assign(col::kScore, Column::int64s(std::vector<int64_t>(rows, 0)));
  for (const char* name : {col::kSpecText, "事件原因分析", col::kCauseText, col::kFirstAction})
    data.assign(name, constantText(rows, kNotApplicable));
  data.assign("伤害表现", data.column("不良反应名称"));
  data.assign(col::kCategory, constantText(rows, "无源"));
  data.assign("调查情况", constantText(rows, kNotApplicable));
  data.assign("具体控制措施", constantText(rows, kNotApplicable));
  data.assign("上报单位所属地区", data.column("报告地区名称"));
  data.assign(col::kRegistration, data.column("批准文号"));
  data.assign("器械故障表现", data.column("不良反应名称"));
  data.assign(col::kModel, data.column("剂型"));
  data.assign("未采取控制措施原因", constantText(rows, kNotApplicable));
  data.assign("报告单位评价", joinTwo(data, col::kNewReaction, col::kSeverity, false));
  {
    const std::vector<uint8_t> fresh = rowsEqual(data, col::kNewReaction, "新的");
    std::vector<Cell> cells(rows);
    for (std::size_t row = 0; row < rows; ++row) if (fresh[row]) cells[row] = Cell::text("待评价");
    data.assign(col::kHolderState, Column::fromCells(cells));
  }
  data.assign("用法temp日", constantText(rows, "日"));
  data.assign("用法temp次", constantText(rows, "次"));
  // The suffixes follow their parts, so 1 and 3 become "1日3次".
  data.assign("用药频率", joinTexts(data, {"用法-日", "用法-次"}, {"日", "次"}, {false, false}));
  if (data.has("原患疾病")) {
    data.assign("相关疾病信息[疾病名称]-术语", data.column("原患疾病"));
    // The indication is copied only when the table also has the underlying disease column.
    if (data.has("用药原因")) data.assign("治疗适应症-术语", data.column("用药原因"));
  }
  // Where two sources meet one name, the column already there stays: 所属地区 before 报告地区名称,
  // and the holder state of new reports before the export's 报告状态.
  const std::pair<const char*, const char*> renames[] = {
      {"提交日期", col::kReportDate}, {"提交人", "报告人"}, {"报告状态", col::kHolderState},
      {"所属地区", col::kInstitutionSource}, {"通用名称", col::kProduct}, {"生产厂家", col::kHolder},
      {"不良反应发生时间", col::kEventDate}, {"不良反应过程描述", "使用过程"}, {"生产批号", col::kBatch},
      {"报告地区名称", col::kInstitutionSource}, {"报告人评价", "关联性评价"}, {"年龄单位", col::kAgeUnit}};
  // The pairs are applied in order, and that order decides which source wins when two lead to the
  // same name.
  for (const auto& [from, to] : renames) renameKeeping(data, from, to);
  for (const char* name : {col::kReportDate, col::kEventDate, col::kDrugStart}) {
    data.assign(name, Column::fromCells([&] {
                  const Column column = data.column(name);
                  std::vector<Cell> cells(column.size());
                  for (std::size_t row = 0; row < cells.size(); ++row) {
                    const Cell cell = column.at(row);
                    // Surrounding blanks are removed because the strict date reading in CLEAN_qx
                    // expects the bare year-month-day form. Cells that are already dates pass
                    // through as they are.
                    cells[row] = cell.isText() ? Cell::text(std::string(trimBlanks(cell.asText()))) : cell;
                  }
                  return cells;
                }()));
  }
  return data;
}

// Gives a cosmetic export the column names that CLEAN_qx expects, and sets the gap, valid and
// overdue columns itself. As in CLEAN_yp, a table that has a report code is returned untouched.
Table CLEAN_hzp(const Table& input, const CleaningContext& context) {
  if (input.has(col::kReportCode)) return input;
  Table data = input;
  const std::size_t rows = data.rowCount();
  // Filling the provincial evaluation here matters further down, where the placeholder is what
  // tells an unevaluated report from an evaluated one.
  for (const char* name : {"特殊化妆品注册证书编号/普通化妆品备案编号", "省级评价结果", "生产企业"})
    fillEmpty(data, name, kNotFilledDash);
  for (const char* name : {"提交人", "医疗机构类别", "经营企业或使用单位", "所属地区", "医院名称", "报告地区名称"})
    data.assign(name, constantText(rows, kNotApplicable));
  data.assign("报告状态", constantText(rows, "报告单位评价"));
  // The classification serves as both model and category. It has to be copied here, before the
  // renames take its name away.
  data.assign(col::kModel, data.column("化妆品分类"));
  data.assign("关联性评价", data.column("上报单位评价结果"));
  data.assign(col::kSpecText, constantText(rows, kNotApplicable));
  data.assign("器械故障表现", data.column("初步判断"));
  // All three parts are required: a row that lacks the symptom, the site or the form gets no harm
  // description.
  data.assign("伤害表现", joinTexts(data, {"自觉症状", "皮损部位", "皮损形态"}, {}, {true, true, true}));
  for (const char* name : {"事件原因分析", col::kCauseText, "调查情况", "具体控制措施", "未采取控制措施原因",
                           "报告地区名称", "上报单位所属地区", col::kHolderState, col::kUnitState, col::kClass,
                           col::kOverdue})
    data.assign(name, constantText(rows, kNotApplicable));
  // The unit is fixed to years, so the age step of CLEAN_qx takes the numbers as they are and
  // converts nothing.
  data.assign(col::kAgeUnit, constantText(rows, "岁"));
  data.assign("产品归属", constantText(rows, "化妆品"));
  const std::pair<const char*, const char*> renames[] = {
      {"报告表编号", col::kReportCode}, {"报告类型", col::kHarm}, {"报告地区", col::kInstitution},
      {"报告单位名称", col::kUnit}, {"患者/消费者姓名", "姓名"}, {"不良反应发生日期", col::kEventDate},
      {"过程描述补充说明", "使用过程"}, {"化妆品名称", col::kProduct}, {"化妆品分类", col::kCategory},
      {"生产企业", col::kHolder}, {"生产批号", col::kBatch},
      {"特殊化妆品注册证书编号/普通化妆品备案编号", col::kRegistration}};
  for (const auto& [from, to] : renames) renameKeeping(data, from, to);
  // Has to follow the renames, because the event date only now has its common name. The dates are
  // read leniently for this calculation alone; the columns themselves are not changed.
  data.assign(col::kGap, gapTexts(lenientDates(data.column(col::kEventDate)), lenientDates(data.column("开始使用日期"))));
  {
    const CellTexts evaluation(data.column("省级评价结果"));
    std::vector<uint8_t> evaluated(rows);
    // The comparison works because empty evaluations were filled with this same placeholder at the
    // start.
    for (std::size_t row = 0; row < rows; ++row) evaluated[row] = !evaluation.equals(row, kNotFilledDash);
    data.assign(col::kValid, marks(evaluated));
  }
  // The harm column holds the renamed report type here. Rewriting it lets the later stages meet
  // the same "严重伤害" as in device tables; empty cells stay empty.
  data.assign(col::kHarm, mapCells(data.column(col::kHarm), [](const Cell& cell) -> std::optional<std::string> {
                if (cell.isNa()) return std::nullopt;
                return seriousAsInjury(cell.isText() ? cell.asText() : table::textForm(cell));
              }));
  try {
    // The assignment happens only after the normaliser has returned, so an exception leaves the
    // table as it was and the import goes on.
    data = normalised(data, context, NormaliseMode::Registrants);
  } catch (const std::exception&) {
    // Without the registrant list the institutions stay those of the export.
  }
  return data;
}

// Registers the stages by mode, replacing any list already there. Drugs and cosmetics list their
// mapping stage before CLEAN_qx, which depends on the names it produces. Each stage holds its own
// copy of makeContext and calls it anew on every run, so whatever that function refers to must
// live as long as the pipeline.
void installCleaningStages(ImportPipeline& pipeline,
                           std::function<CleaningContext(const std::string& mode, const ImportRun& run)> makeContext) {
  pipeline.stages["器械"] = {
      [makeContext](const Table& data, const ImportRun& run) { return CLEAN_qx(data, makeContext("器械", run)); }};
  pipeline.stages["药品"] = {
      [makeContext](const Table& data, const ImportRun& run) { return CLEAN_yp(data, makeContext("药品", run)); },
      [makeContext](const Table& data, const ImportRun& run) { return CLEAN_qx(data, makeContext("药品", run)); }};
  pipeline.stages["化妆品"] = {
      [makeContext](const Table& data, const ImportRun& run) { return CLEAN_hzp(data, makeContext("化妆品", run)); },
      [makeContext](const Table& data, const ImportRun& run) { return CLEAN_qx(data, makeContext("化妆品", run)); }};
}

// For callers whose context does not depend on the run: the function is wrapped in one that
// ignores the run, and the other overload does the registration.
void installCleaningStages(ImportPipeline& pipeline, std::function<CleaningContext(const std::string& mode)> makeContext) {
  installCleaningStages(pipeline, [makeContext = std::move(makeContext)](const std::string& mode, const ImportRun&) {
    return makeContext(mode);
  });
}

}  // namespace veltora::basicstats
