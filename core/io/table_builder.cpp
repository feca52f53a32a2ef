/*
 * Cells arrive row by row and are turned into typed columns, each of which starts in the narrowest
 * mode and widens when a cell does not fit. Row 0 becomes the header, whose names must be settled
 * before the first data cell because they decide which columns are kept as text. Large sheets can
 * be filled as separate segments, which append() puts back in row order. Texts from segments
 * travel as parts with their own dictionaries and are joined later, possibly on other threads.
 * finish() settles those joins, pads short columns to the table's height and names the result.
 */
#include "core/io/table_builder.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/io/read.h"
#include "core/platform/thread_pool.h"
#include "core/text/pyformat.h"

namespace veltora::io {

using table::Cell;
using table::Column;
using table::DateTime;

namespace {

std::string unnamed(size_t position) { return "Unnamed: " + std::to_string(position); }

// Cells of room the columns of one sheet may reserve ahead on the word of its announced size.
constexpr size_t kReserveBudget = size_t{1} << 25;

// True when a double holds `value` exactly, so a float64 column would give its digits back.
bool exactInDouble(int64_t value) {
  // Up to 2^53 in magnitude a double holds whole numbers without gaps, so no conversion is needed
  // to tell.
  constexpr int64_t kExact = int64_t{1} << 53;
  if (value >= -kExact && value <= kExact) return true;
  // Beyond 2^53 the value makes a round trip: 9007199254740993 becomes 9007199254740992 and is
  // refused. The bound is 2^63, which the largest int64 values round up to; casting that back
  // would overflow, so it is tested first.
  const double d = static_cast<double>(value);
  return d < 9223372036854775808.0 && static_cast<int64_t>(d) == value;
}

// Column names as the table library's text parser makes them unique: named columns first, then the
// unnamed ones, a repeated "X" becoming "X.1", "X.2", … skipping names the header already holds.
void makeUnique(std::vector<std::string>& names, const std::vector<bool>& isUnnamed) {
  // Named columns claim their names first. For a blank column 0 followed by a column really called
  // "Unnamed: 0", the real one keeps its name and the blank one becomes "Unnamed: 0.1".
  std::vector<size_t> order;
  for (size_t i = 0; i < names.size(); ++i)
    if (!isUnnamed[i]) order.push_back(i);
  for (size_t i = 0; i < names.size(); ++i)
    if (isUnnamed[i]) order.push_back(i);
  // Holding the whole header from the start keeps a made-up name from taking one that comes later:
  // X, X, X.1 becomes X, X.2, X.1, since the second X finds X.1 taken.
  std::unordered_set<std::string> present(names.begin(), names.end());
  std::unordered_map<std::string, size_t> counts;
  for (size_t i : order) {
    std::string col = names[i];
    const std::string old = col;
    size_t cur = counts[col];
    if (cur > 0) {
      while (cur > 0) {
        // The next free number is stored under the original name, so a third X goes on from there
        // instead of trying the used suffixes again.
        counts[old] = cur + 1;
        col = old + "." + std::to_string(cur);
        if (present.count(col)) {
          ++cur;
        } else {
          // A name not in `present` has no count yet, so this gives 0 and ends the loop.
          cur = counts[col];
        }
      }
      names[i] = col;
      present.insert(col);
    }
    counts[col] = cur + 1;
  }
}

std::string headerText(const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Text: return cell.asText();
    case Cell::Kind::Int: return std::to_string(cell.asInt());
    case Cell::Kind::DateTime: return table::dateTimeText(cell.asDateTime());
    default: return table::textForm(cell);
  }
}

}  // namespace

// Gives names already at hand as text the treatment that finish() gives header cells; an empty
// entry counts as unnamed and is numbered from its zero-based position.
std::vector<std::string> headerNames(const std::vector<std::string>& raw) {
  std::vector<std::string> names(raw.size());
  std::vector<bool> isUnnamed(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    isUnnamed[i] = raw[i].empty();
    names[i] = isUnnamed[i] ? unnamed(i) : raw[i];
  }
  makeUnique(names, isUnnamed);
  return names;
}

namespace {

// Fixed notation stays short from 1e-7 up to below 1e21 (a decimal exponent from -7 to 20); beyond,
// a number's text is its shortest round-trip form in exponent notation, as the writers give it
// ("1e-300", not 299 zeros and a one).
bool fixedIsShort(long long exponent) { return exponent >= -7 && exponent < 21; }

}  // namespace

// Rewrites a number's literal as plain digits without going through a double, so long digit
// strings keep their precision. It collects the digits, notes where the point falls, moves the
// point by the exponent and trims zeros: "-1.50e2" gives digits 150 with the point after 1, moved
// by 2, hence "-150". Anything that is not wholly a number returns an empty string, and the
// callers then use the parsed value.
std::string numberLiteralDigits(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;
  long long pointPos = -1;
  bool anyDigit = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      anyDigit = true;
    } else if (c == '.' && pointPos < 0) {
      pointPos = static_cast<long long>(digits.size());
    } else {
      break;
    }
  }
  if (!anyDigit) return {};
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      exponent = exponent * 10 + (s[i] - '0');
      // Stopping here bounds both the accumulation and the runs of zeros that are written out
      // below.
      if (exponent > 1000) return {};
    }
    if (i == start) return {};
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return {};
  if (pointPos < 0) pointPos = static_cast<long long>(digits.size());
  pointPos += exponent;  // digits[0, pointPos) is the whole part
  const long long n = static_cast<long long>(digits.size());
  const size_t lead = digits.find_first_not_of('0');
  // The decimal exponent of the first nonzero digit: "0.00012" has digits 000012, point at 1 and
  // lead 4, so 1 - 4 - 1 = -4. A literal of zeros alone has no such digit and goes on to the fixed
  // form.
  if (lead != std::string::npos && !fixedIsShort(pointPos - static_cast<long long>(lead) - 1)) {
    double value = 0;
    // std::from_chars does not accept a leading plus sign, though it does accept a minus.
    const std::string_view number = s.substr(s[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A literal outside the range of a double, such as "1e400", fails here and is written out in
    // fixed digits after all.
    if (error == std::errc() && end == number.data() + number.size()) return numberDigits(value);
  }
  std::string whole, fraction;
  if (pointPos <= 0) {
    whole = "0";
    // With the point at or before the first digit, zeros fill the gap: "1.25e-3" has digits 125
    // and point -2, giving the fraction 00125 and the text "0.00125".
    fraction = std::string(static_cast<size_t>(-pointPos), '0') + digits;
  } else if (pointPos >= n) {
    whole = digits + std::string(static_cast<size_t>(pointPos - n), '0');
  } else {
    whole = digits.substr(0, static_cast<size_t>(pointPos));
    fraction = digits.substr(static_cast<size_t>(pointPos));
  }
  size_t nz = whole.find_first_not_of('0');
  // Leading zeros go but one digit stays, so "007" gives "7" and ".5" gives "0.5".
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out;
  // The sign is dropped when nothing but zero is left, so "-0.00" gives "0", as numberDigits()
  // does for negative zero.
  if (negative && (whole != "0" || !fraction.empty())) out.push_back('-');
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

std::string numberDigits(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero is excluded from the size test because it lies below 1e-7 yet has a short fixed form.
  if (value != 0 && (std::fabs(value) < 1e-7 || std::fabs(value) >= 1e21)) return text::floatRepr(value);
  char buffer[400];
  // Without a precision, std::to_chars writes the shortest digits that read back as the same
  // double, so 0.1 stays "0.1" and 3.0 is "3".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string out(buffer, result.ptr);
  if (out == "-0") out = "0";
  return out;
}

// One lookup and one scratch table serve the columns of a builder. `remap` is as long as the list
// of shared strings, so it is reused from column to column, and encodeShared() must leave it
// entirely unset for the next one.
struct TableBuilder::SharedStrings {
  std::function<std::string_view(uint32_t)> lookup;
  size_t count = 0;
  std::vector<uint32_t> remap;  // index → code in the column being encoded, or kUnset (made on first use)
  static constexpr uint32_t kUnset = UINT32_MAX;
};

// One column under construction. Its mode follows the kinds seen so far and widens as
// Column::fromCells would decide over the whole column.
struct TableBuilder::ColumnState {
  enum class Mode { Empty, Number, Bool, Date, Text, Object, ForcedText, Shared };
  static constexpr uint32_t kNoIndex = UINT32_MAX;
  SharedStrings* shared = nullptr;
  std::vector<uint32_t> indices;  // Shared: shared-string index of each cell, kNoIndex if missing
  Mode mode = Mode::Empty;
  // Every date so far came from a format that shows a date alone; every text so far is a time of
  // day from a format that shows a time alone. They decide the column's DateKind when it is done.
  bool allDays = true;
  bool allTimes = true;
  size_t rows = 0;      // cells appended so far
  size_t leading = 0;   // Empty: missing cells so far
  // Number: whole numbers as int64 until a decimal or a missing cell comes; then `tags` says
  // which slots hold an int64 (0), the bits of a double (1) or nothing (2).
  std::vector<int64_t> numbers;
  // Stays empty while the column holds nothing but int64 values; once filled it has one entry per
  // entry of `numbers`.
  std::vector<uint8_t> tags;
  std::vector<uint8_t> bools;
  std::vector<int64_t> dates;
  std::unique_ptr<table::TextColumnBuilder> texts;
  // Text: segments' texts appended after `texts`, not yet encoded in its dictionary (joined when the
  // column is next touched, or side by side with the other columns when the table is finished).
  struct Part {
    Column texts;
    size_t missingBefore = 0;  // missing cells before it
    size_t missingAfter = 0;   // missing cells after it
    std::vector<uint32_t> tags;  // hash tag of each of its dictionary's texts
  };
  std::vector<Part> parts;
  // Parts taken out to be joined on another thread (joinTasks): while it is there, only more parts
  // may be added; anything else settles it first.
  struct Join {
    // The move from 0 to 1 is a compare-and-swap, so the join is done once, by whichever thread
    // gets there first. A task that starts after settle() has done the work sees another stage and
    // returns without touching the column.
    std::atomic<int> stage{0};  // 0 waiting, 1 running, 2 done
    ColumnState* column = nullptr;
    std::vector<Part> parts;
    void run() {
      int waiting = 0;
      if (!stage.compare_exchange_strong(waiting, 1)) return;
      column->joinTaken(parts);
      parts.clear();
      stage.store(2);
      stage.notify_all();
    }
    void settle() {
      // Trying to run the join here means a task that was still queued is not waited for; the wait
      // is only for one already running on another thread.
      run();
      for (int now = stage.load(); now != 2; now = stage.load()) stage.wait(now);
    }
  };
  std::shared_ptr<Join> joining;
  // Parts added while the join was away stay in `parts`. They hold later rows, so joining them
  // after this keeps the order.
  void settle() {
    if (!joining) return;
    joining->settle();
    joining.reset();
  }
  std::vector<Cell> objects;
  // Text columns: shared-string index → dictionary code, an open-addressing table of
  // (index + 1) << 32 | code entries.
  std::vector<uint64_t> memo;
  size_t memoUsed = 0;

  // Multiplying spreads neighbouring indices over the table. The mask works as a remainder because
  // the table's size is a power of two: 1024 at first, then doubled.
  static size_t slotOf(uint32_t index, size_t mask) {
    return static_cast<size_t>((static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }

  void growMemo() {
    std::vector<uint64_t> old = std::move(memo);
    memo.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const size_t mask = memo.size() - 1;
    for (uint64_t entry : old) {
      // Zero marks a free slot. Keys are stored as index + 1 so that index 0 with code 0 is not
      // taken for one.
      if (!entry) continue;
      size_t slot = slotOf(static_cast<uint32_t>((entry >> 32) - 1), mask);
      while (memo[slot]) slot = (slot + 1) & mask;
      memo[slot] = entry;
    }
  }

  // Encodes the segments' texts: each distinct text of a segment is looked up once, in the order
  // it first came, which gives the codes that adding the cells one by one would give.
  void joinParts() {
    joinTaken(parts);
    parts.clear();
  }
  // Works on `texts` and the given parts and leaves `rows` and `parts` alone: append() has already
  // counted these rows, and may be adding further parts on another thread while this runs.
  void joinTaken(const std::vector<Part>& taken) {
    for (const Part& part : taken) {
      const table::TextDictionary& dict = part.texts.dictionary();
      for (size_t i = 0; i < part.missingBefore; ++i) texts->appendMissing();
      // Translates the part's codes into the column's: if the part knows "b" as 0 and the column
      // has it as 5, remap[0] is 5, and the rows then need no text comparison.
      std::vector<uint32_t> remap(dict.size());
      for (uint32_t code = 0; code < dict.size(); ++code) remap[code] = texts->codeTagged(dict.at(code), part.tags[code]);
      const table::CodeReader codes = part.texts.codeReader();
      for (size_t row = 0; row < codes.size(); ++row) {
        const uint32_t code = codes[row];
        texts->appendCode(code == Column::kMissingCode ? Column::kMissingCode : remap[code]);
      }
      for (size_t i = 0; i < part.missingAfter; ++i) texts->appendMissing();
    }
  }

  void addShared(uint32_t index, std::string_view v) {
    // Waiting parts hold earlier rows, so they must enter `texts` before this cell does.
    if (!parts.empty()) joinParts();
    if (mode == Mode::Empty) {
      mode = Mode::Text;
      startTexts();
    }
    // addText() counts the row itself, hence the return before the count at the end.
    if (mode != Mode::Text && mode != Mode::ForcedText) return addText(v);
    // Growing at half full keeps free slots in the table, without which the probe below could run
    // forever. It also makes the first table, since 0 >= 0 holds for an empty one.
    if (memoUsed * 2 >= memo.size()) growMemo();
    const size_t mask = memo.size() - 1;
    const uint64_t key = static_cast<uint64_t>(index) + 1;
    size_t slot = slotOf(index, mask);
    while (memo[slot] && (memo[slot] >> 32) != key) slot = (slot + 1) & mask;
    uint32_t code;
    if (memo[slot]) {
      code = static_cast<uint32_t>(memo[slot]);
    } else {
      code = texts->code(v);
      memo[slot] = key << 32 | code;
      ++memoUsed;
    }
    texts->appendCode(code);
    ++rows;
  }

  size_t expected = 0;  // rows the sheet announces

  // Shared → Text: each distinct index is encoded once, in order of first appearance.
  void encodeShared() {
    // `leading` is 0 for a Shared column, its missing cells being in `indices`, so startTexts()
    // does not add them a second time.
    startTexts();
    if (shared->remap.empty()) shared->remap.assign(shared->count, SharedStrings::kUnset);
    std::vector<uint32_t>& remap = shared->remap;
    std::vector<uint32_t> seen;
    for (uint32_t index : indices) {
      if (index == kNoIndex) {
        texts->appendMissing();
        continue;
      }
      uint32_t& code = remap[index];
      if (code == SharedStrings::kUnset) {
        code = texts->code(shared->lookup(index));
        seen.push_back(index);
      }
      texts->appendCode(code);
    }
    // Resetting just the entries used costs as much as this column's distinct strings, not as much
    // as the whole shared list.
    for (uint32_t index : seen) remap[index] = SharedStrings::kUnset;
    indices = {};
    mode = Mode::Text;
  }

  void addSharedIndex(uint32_t index) {
    if (mode == Mode::Empty) {
      mode = Mode::Shared;
      indices.reserve(std::max(expected, leading + 1));
      indices.assign(leading, kNoIndex);
      leading = 0;  // now held in `indices`
    }
    if (mode == Mode::Shared) {
      indices.push_back(index);
      ++rows;
    } else {
      // A column that has left Shared mode can no longer hold a bare index, so the text is fetched
      // and takes the ordinary path, which may widen the column further.
      addText(shared->lookup(index));
    }
  }

  void startTexts() {
    texts = std::make_unique<table::TextColumnBuilder>();
    texts->reserve(expected);
    for (size_t i = 0; i < leading; ++i) texts->appendMissing();
  }

  // Rebuilds what is held as one Cell per row and releases the typed storage. It must not be
  // called in Object or ForcedText mode, and the caller adds its own cell afterwards, for which
  // one extra place is reserved.
  void toObject() {
    if (!parts.empty()) joinParts();
    std::vector<Cell> cells;
    cells.reserve(rows + 1);
    switch (mode) {
      case Mode::Shared:
        for (uint32_t index : indices) {
          cells.push_back(index == kNoIndex ? Cell() : Cell::text(std::string(shared->lookup(index))));
        }
        indices = {};
        break;
      case Mode::Empty: cells.assign(leading, Cell()); break;
      case Mode::Number:
        for (size_t i = 0; i < numbers.size(); ++i) {
          uint8_t tag = tags.empty() ? 0 : tags[i];
          if (tag == 0) {
            cells.push_back(Cell::integer(numbers[i]));
          } else if (tag == 1) {
            double d;
            std::memcpy(&d, &numbers[i], sizeof d);
            cells.push_back(Cell::number(d));
          } else {
            cells.emplace_back();
          }
        }
        break;
      case Mode::Bool:
        for (uint8_t b : bools) cells.push_back(Cell::boolean(b != 0));
        break;
      case Mode::Date:
        for (int64_t ns : dates) cells.push_back(ns == Column::kNaT ? Cell() : Cell::datetime({ns}));
        break;
      case Mode::Text: {
        Column column = texts->finish();
        for (size_t i = 0; i < column.size(); ++i) cells.push_back(column.at(i));
        texts.reset();
        break;
      }
      case Mode::Object:
      case Mode::ForcedText: assert(false); break;
    }
    numbers = {};
    tags = {};
    // The codes in `memo` belong to the text builder that has just been given up.
    memo = {};
    memoUsed = 0;
    bools = {};
    dates = {};
    objects = std::move(cells);
    mode = Mode::Object;
  }

  // Marks the numbers held so far as int64. It must run before the new number is pushed: with [5]
  // it gives tags [0], and pushing a missing cell then gives [5, 0] with [0, 2]. Done the other
  // way round, the new slot would be tagged twice.
  void numberTags() {
    if (tags.empty()) tags.assign(numbers.size(), 0);
  }

  void addMissing() {
    if (!parts.empty()) {
      // Only text columns wait for their parts.
      ++parts.back().missingAfter;
      ++rows;
      return;
    }
    switch (mode) {
      case Mode::Empty: ++leading; break;
      case Mode::Number:
        numberTags();
        numbers.push_back(0);
        tags.push_back(2);
        break;
      case Mode::Bool:
        // A byte per bool leaves no room for a missing cell, so one gap turns the column into
        // objects.
        toObject();
        objects.emplace_back();
        break;
      case Mode::Date: dates.push_back(Column::kNaT); break;
      case Mode::Text:
      case Mode::ForcedText: texts->appendMissing(); break;
      case Mode::Object: objects.emplace_back(); break;
      case Mode::Shared: indices.push_back(kNoIndex); break;
    }
    ++rows;
  }

  void addInt(int64_t v) {
    if (mode == Mode::Empty) {
      mode = Mode::Number;
      numbers.reserve(expected);
      // Tags are made only if missing cells came first; otherwise the column stays untagged and
      // can finish as int64.
      if (leading) {
        numbers.assign(leading, 0);
        tags.assign(leading, 2);
      }
    }
    if (mode == Mode::Number) {
      numbers.push_back(v);
      if (!tags.empty()) tags.push_back(0);
    } else {
      if (mode != Mode::Object) toObject();
      objects.push_back(Cell::integer(v));
    }
    ++rows;
  }

  void addFloat(double v) {
    // A NaN is stored as a missing cell, so it widens a column just as an empty cell would.
    if (std::isnan(v)) return addMissing();
    if (mode == Mode::Empty) {
      mode = Mode::Number;
      numbers.assign(leading, 0);
      tags.assign(leading, 2);
    }
    if (mode == Mode::Number) {
      numberTags();
      int64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      numbers.push_back(bits);
      tags.push_back(1);
    } else {
      if (mode != Mode::Object) toObject();
      objects.push_back(Cell::number(v));
    }
    ++rows;
  }

  void addBool(bool v) {
    // With missing cells ahead, the column skips Bool mode and goes to Object, where toObject()
    // writes the `leading` cells first.
    if (mode == Mode::Empty && leading == 0) mode = Mode::Bool;
    if (mode == Mode::Bool) {
      bools.push_back(v);
    } else {
      if (mode != Mode::Object) toObject();
      objects.push_back(Cell::boolean(v));
    }
    ++rows;
  }

  void addDate(DateTime v) {
    if (mode == Mode::Empty) {
      mode = Mode::Date;
      dates.assign(leading, Column::kNaT);
    }
    if (mode == Mode::Date) {
      dates.push_back(v.ns);
    } else {
      if (mode != Mode::Object) toObject();
      objects.push_back(Cell::datetime(v));
    }
    ++rows;
  }

  void addText(std::string_view v) {
    if (!parts.empty()) joinParts();
    // The texts must be encoded first, because this one comes without a shared index; the mode is
    // Text afterwards.
    if (mode == Mode::Shared) encodeShared();
    if (mode == Mode::Empty) {
      mode = Mode::Text;
      startTexts();
    }
    if (mode == Mode::Text || mode == Mode::ForcedText) {
      texts->append(v);
    } else {
      if (mode != Mode::Object) toObject();
      objects.push_back(Cell::text(std::string(v)));
    }
    ++rows;
  }

  // Fills the rows in which the sheet had no cell for this column. It does nothing when the column
  // is already that long.
  void padTo(size_t row) {
    while (rows < row) addMissing();
  }

  // Gives the cells of `s` (a column of a segment) to this column one at a time, as they came.
  // A segment's column of texts: its texts as the part that append() adds.
  void seal() {
    // A column without texts, or one sealed before, is left as it is, so append() and replay() can
    // seal a segment that was not sealed ahead.
    if ((mode != Mode::Text && mode != Mode::ForcedText) || !parts.empty()) return;
    Part part;
    part.texts = texts->finish(part.tags);
    parts.push_back(std::move(part));
  }

  // Goes through the same add methods as single cells, so a mix of kinds widens as it would have
  // without segments: integers followed by a segment of texts end up as objects.
  void replay(ColumnState& s) {
    switch (s.mode) {
      case Mode::Empty:
        for (size_t i = 0; i < s.leading; ++i) addMissing();
        break;
      case Mode::Number:
        for (size_t i = 0; i < s.numbers.size(); ++i) {
          const uint8_t tag = s.tags.empty() ? 0 : s.tags[i];
          if (tag == 0) {
            addInt(s.numbers[i]);
          } else if (tag == 1) {
            double d;
            std::memcpy(&d, &s.numbers[i], sizeof d);
            addFloat(d);
          } else {
            addMissing();
          }
        }
        break;
      case Mode::Bool:
        for (uint8_t b : s.bools) addBool(b != 0);
        break;
      case Mode::Date:
        for (int64_t ns : s.dates) ns == Column::kNaT ? addMissing() : addDate({ns});
        break;
      case Mode::Shared:
        // An index means the same string on both sides because segment() hands on the lookup of
        // the builder it came from.
        for (uint32_t index : s.indices) index == kNoIndex ? addMissing() : addSharedIndex(index);
        break;
      case Mode::Text:
      case Mode::ForcedText: {
        if (s.parts.empty()) s.seal();
        const Column& column = s.parts.front().texts;
        const table::TextDictionary& dict = column.dictionary();
        const table::CodeReader codes = column.codeReader();
        for (size_t row = 0; row < codes.size(); ++row) {
          const uint32_t code = codes[row];
          code == Column::kMissingCode ? addMissing() : addText(dict.at(code));
        }
        break;
      }
      case Mode::Object:
        for (const Cell& cell : s.objects) {
          switch (cell.kind()) {
            case Cell::Kind::Int: addInt(cell.asInt()); break;
            case Cell::Kind::Float: addFloat(cell.asFloat()); break;
            case Cell::Kind::Bool: addBool(cell.asBool()); break;
            case Cell::Kind::DateTime: addDate(cell.asDateTime()); break;
            case Cell::Kind::Text: addText(cell.asText()); break;
            default: addMissing(); break;
          }
        }
        break;
    }
  }

  // The cells of `s` (a column of a segment) added after these: the same as replay(s), copied in
  // bulk when both columns are of one kind.
  void append(ColumnState& s) {
    // The flags are merged before any return, since replay() passes on values alone and a single
    // date with a time must still count against the whole column.
    allDays = allDays && s.allDays;
    allTimes = allTimes && s.allTimes;
    if (s.mode == Mode::Empty) {
      if (mode != Mode::Empty) return replay(s);
      leading += s.leading;
      rows += s.leading;
      return;
    }
    // With missing cells already counted, the mode stays Empty and the segment is replayed
    // instead, which lets its first cell fold `leading` into the right storage.
    if (mode == Mode::Empty && leading == 0) {
      // What the segment's first cell would have done here.
      mode = s.mode;
      switch (mode) {
        case Mode::Number: numbers.reserve(std::max(expected, s.rows)); break;
        case Mode::Bool: bools.reserve(std::max(expected, s.rows)); break;
        case Mode::Date: dates.reserve(std::max(expected, s.rows)); break;
        case Mode::Shared: indices.reserve(std::max(expected, s.rows)); break;
        case Mode::Text: startTexts(); break;
        default: break;
      }
    }
    if (mode != s.mode) return replay(s);
    switch (mode) {
      case Mode::Number:
        if (!s.tags.empty() || !tags.empty()) {
          // Has to come before the numbers are inserted, as it tags as many entries as `numbers`
          // holds at that moment.
          numberTags();
          if (s.tags.empty()) {
            tags.insert(tags.end(), s.numbers.size(), 0);
          } else {
            tags.insert(tags.end(), s.tags.begin(), s.tags.end());
          }
        }
        numbers.insert(numbers.end(), s.numbers.begin(), s.numbers.end());
        break;
      case Mode::Bool: bools.insert(bools.end(), s.bools.begin(), s.bools.end()); break;
      case Mode::Date: dates.insert(dates.end(), s.dates.begin(), s.dates.end()); break;
      case Mode::Shared: indices.insert(indices.end(), s.indices.begin(), s.indices.end()); break;
      case Mode::Object:
        objects.insert(objects.end(), std::make_move_iterator(s.objects.begin()),
                       std::make_move_iterator(s.objects.end()));
        break;
      case Mode::Text:
      case Mode::ForcedText:
        if (s.parts.empty()) s.seal();
        for (Part& part : s.parts) parts.push_back(std::move(part));
        s.parts.clear();
        break;
      case Mode::Empty: break;
    }
    rows += s.rows;
  }

  Column finish(size_t total) {
    // Built first because building can change the mode: Shared ends as Text, and Number or Bool
    // may end as Object. The kind is then chosen from the final mode.
    Column column = build(total);
    if (mode == Mode::Date && allDays) return column.withDateKind(table::DateKind::Date);
    if (mode == Mode::Text && allTimes) return column.withDateKind(table::DateKind::TimeOfDay);
    return column;
  }

  Column build(size_t total) {
    if (!parts.empty()) joinParts();
    // Padding can itself widen the column: a column of bools that stops short of the last row
    // becomes objects.
    padTo(total);
    switch (mode) {
      case Mode::Empty: return Column::missing(table::ColumnType::Float64, leading);
      case Mode::Number: {
        if (tags.empty()) return Column::int64s(std::move(numbers));
        for (size_t i = 0; i < numbers.size(); ++i) {
          // Missing cells or decimals call for float64, which would alter some large integers.
          // With 9007199254740993 and a missing cell the column becomes objects, so the digits
          // survive.
          if (tags[i] == 0 && !exactInDouble(numbers[i])) {
            toObject();
            return Column::objects(std::move(objects));
          }
        }
        std::vector<double> values(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) {
          if (tags[i] == 0) {
            values[i] = static_cast<double>(numbers[i]);
          } else if (tags[i] == 1) {
            std::memcpy(&values[i], &numbers[i], sizeof(double));
          } else {
            values[i] = std::nan("");
          }
        }
        return Column::float64s(std::move(values));
      }
      case Mode::Bool: return Column::bools(std::move(bools));
      case Mode::Date: return Column::datetimes(std::move(dates));
      case Mode::Shared: encodeShared(); return texts->finish();
      case Mode::Text:
      case Mode::ForcedText: return texts->finish();
      case Mode::Object: return Column::objects(std::move(objects));
    }
    return Column();
  }
};

TableBuilder::TableBuilder(std::vector<std::string> textColumns)
    : textColumns_(std::move(textColumns)) {}

TableBuilder::~TableBuilder() = default;

// Row 0 is the header and rows must rise. A segment takes its offset from its first row: starting
// at row 501 gives base_ 500, the number of data rows before it, and its columns count from there.
void TableBuilder::beginRow(size_t row) {
  assert(row_ == SIZE_MAX || row > row_);
  if (segment_ && row_ == SIZE_MAX) base_ = row > 0 ? row - 1 : 0;
  row_ = row;
  if (row > 0 && !headerDone_) finishHeader();
  // Thrown after finishHeader(), so the names are ready for a caller that wants nothing but the
  // header.
  if (row > 0 && stopAfterHeader_) throw HeaderComplete{};
}

void TableBuilder::finishHeader() {
  headerDone_ = true;
  std::vector<bool> isUnnamed(header_.size());
  headerNames_.resize(header_.size());
  for (size_t i = 0; i < header_.size(); ++i) {
    isUnnamed[i] = header_[i].isMissing();
    headerNames_[i] = isUnnamed[i] ? unnamed(i) : headerText(header_[i]);
  }
  makeUnique(headerNames_, isUnnamed);
  // Columns made before the header ended cannot exist: data rows come after it.
}

// Columns to the right of the header have data but no name, and are matched against the requested
// text columns by their unnamed form.
std::string TableBuilder::textColumnName(size_t column) const {
  return column < headerNames_.size() ? headerNames_[column] : unnamed(column);
}

TableBuilder::ColumnState& TableBuilder::columnAt(size_t column) {
  ColumnState& state = stateAt(column);
  // Brings the column up to the row before the current one: in row 5 with base_ 0 it is padded to
  // 4 cells, and the next cell added is the fifth.
  state.padTo(row_ - 1 - base_);
  return state;
}

TableBuilder::ColumnState& TableBuilder::stateAt(size_t column) {
  if (column >= columns_.size()) columns_.resize(column + 1);
  auto& state = columns_[column];
  // Callers may change the column in any way, so a join still under way has to end first.
  if (state) state->settle();
  if (!state) {
    state = std::make_unique<ColumnState>();
    // Reserving stops at 2^25 cells in total: if a sheet announces 1,000,000 rows, 33 columns
    // reserve that much and later ones grow as they fill.
    if (reservedCells_ + expectedRows_ <= kReserveBudget) {
      state->expected = expectedRows_;
      reservedCells_ += expectedRows_;
    }
    state->shared = shared_.get();
    const std::string name = textColumnName(column);
    if (std::find(textColumns_.begin(), textColumns_.end(), name) != textColumns_.end()) {
      state->mode = ColumnState::Mode::ForcedText;
      // The mode is no longer Empty, so addText() would not create the text builder; it has to
      // exist from here on.
      state->startTexts();
    }
  }
  return *state;
}

std::unique_ptr<TableBuilder> TableBuilder::segment() {
  // Segments copy the names, so the header must be complete even if no data row has begun here.
  if (!headerDone_) finishHeader();
  auto part = std::make_unique<TableBuilder>(textColumns_);
  part->segment_ = true;
  part->headerDone_ = true;
  part->headerNames_ = headerNames_;
  if (shared_) {
    // Its own scratch for encoding: segments are filled on several threads at once.
    part->shared_ = std::make_unique<SharedStrings>();
    // The lookup is shared in effect, and must therefore allow calls from several threads at once.
    part->shared_->lookup = shared_->lookup;
    part->shared_->count = shared_->count;
  }
  return part;
}

bool TableBuilder::canAppend(const TableBuilder& segment) const {
  if (segment.row_ == SIZE_MAX) return true;
  // Every check the segment's cells would meet here sees at most these rows and columns.
  const size_t rows = std::max({dataRows_, segment.dataRows_, segment.row_});
  const size_t columns = std::max(width_, segment.width_);
  // Dividing the limit instead of multiplying rows by columns avoids overflow; the test for zero
  // columns protects the division.
  return columns <= kMaxColumns && (columns == 0 || rows <= kMaxSheetCells / columns);
}

void TableBuilder::append(TableBuilder& segment) {
  assert(segment.segment_ && !segment_);
  if (segment.row_ == SIZE_MAX) return;
  // Segments must be appended in row order. One with base_ 500 starts at row 501, so the last row
  // here may be 500 at most.
  assert(row_ == SIZE_MAX || segment.base_ >= row_);
  for (size_t c = 0; c < segment.columns_.size(); ++c) {
    if (!segment.columns_[c]) continue;
    ColumnState* joining = c < columns_.size() ? columns_[c].get() : nullptr;
    if (joining && joining->joining && joining->rows <= segment.base_ && joining->mode == segment.columns_[c]->mode &&
        (joining->mode == ColumnState::Mode::Text || joining->mode == ColumnState::Mode::ForcedText)) {
      // Texts after texts (and the missing cells between): only a part is added, which the join
      // under way leaves alone.
      const size_t gap = segment.base_ - joining->rows;
      joining->append(*segment.columns_[c]);
      joining->parts.back().missingBefore += gap;
      joining->rows += gap;
      continue;
    }
    ColumnState& state = stateAt(c);
    state.padTo(segment.base_);
    state.append(*segment.columns_[c]);
  }
  // The segment's columns are freed with the segment, off the path that appends in order.
  width_ = std::max(width_, segment.width_);
  dataRows_ = std::max(dataRows_, segment.dataRows_);
  row_ = segment.row_;
}

// Finishes the text columns ahead of time, so that append() has only to move their parts.
void TableBuilder::seal() {
  assert(segment_);
  for (auto& state : columns_) {
    if (state) state->seal();
  }
}

void TableBuilder::checkReach(size_t column) const {
  if (column >= kMaxColumns) {
    throw SheetLimitExceeded{"超过 " + std::to_string(kMaxColumns) + " 列的上限（第 " + std::to_string(column + 1) +
                             " 列有数据）"};
  }
  // The area is the full rectangle up to the farthest row and column, this cell included, so a few
  // scattered cells can reach the limit.
  const size_t rows = std::max(dataRows_, row_), columns = std::max(width_, column + 1);
  if (rows > kMaxSheetCells / columns) {
    throw SheetLimitExceeded{"数据区域有 " + std::to_string(rows) + " 行 × " + std::to_string(columns) +
                             " 列，超过 " + std::to_string(kMaxSheetCells) + " 个单元格的上限（空单元格也计在内）"};
  }
}

// Sets the table's final size. Header cells widen it without adding rows, and an empty text does
// not get this far, so trailing empty cells do not enlarge the table.
void TableBuilder::noteData(size_t column) {
  width_ = std::max(width_, column + 1);
  if (row_ > 0) dataRows_ = std::max(dataRows_, row_);
}

void TableBuilder::headerCell(size_t column, Cell cell) {
  // Positions skipped in the header are left as missing cells, which later get an unnamed name.
  if (header_.size() <= column) header_.resize(column + 1);
  header_[column] = std::move(cell);
  noteData(column);
}

void TableBuilder::integer(size_t column, int64_t value, std::string_view literal) {
  reach(column);
  if (row_ == 0) return headerCell(column, Cell::integer(value));
  ColumnState& c = columnAt(column);
  if (c.mode == ColumnState::Mode::ForcedText) {
    // A text column shows the number as the sheet wrote it, in plain digits: a literal "1e3" gives
    // "1000". Without a usable literal the value supplies the digits.
    std::string digits = literal.empty() ? std::string() : numberLiteralDigits(literal);
    c.addText(digits.empty() ? std::to_string(value) : digits);
  } else {
    c.addInt(value);
  }
  noteData(column);
}

void TableBuilder::number(size_t column, double value, std::string_view literal) {
  reach(column);
  if (row_ == 0) return headerCell(column, Cell::number(value));
  ColumnState& c = columnAt(column);
  if (c.mode == ColumnState::Mode::ForcedText) {
    std::string digits = literal.empty() ? std::string() : numberLiteralDigits(literal);
    if (digits.empty()) digits = numberDigits(value);
    c.addText(digits);
  } else {
    c.addFloat(value);
  }
  noteData(column);
}

void TableBuilder::text(size_t column, std::string_view value) {
  if (value.empty()) return;  // an empty text is an empty cell
  reach(column);
  if (row_ == 0) return headerCell(column, Cell::text(std::string(value)));
  ColumnState& c = columnAt(column);
  // One ordinary text is enough to keep the column from being marked as times of day; timeOfDay()
  // leaves the flag as it is.
  c.allTimes = false;
  c.addText(value);
  noteData(column);
}

void TableBuilder::timeOfDay(size_t column, std::string_view value) {
  reach(column);
  if (row_ == 0) return headerCell(column, Cell::text(std::string(value)));
  columnAt(column).addText(value);
  noteData(column);
}

// Must be called before the first column is made, because columns keep a plain pointer to this
// object.
void TableBuilder::setSharedStrings(std::function<std::string_view(uint32_t)> lookup, size_t count) {
  shared_ = std::make_unique<SharedStrings>();
  shared_->lookup = std::move(lookup);
  shared_->count = count;
}

void TableBuilder::sharedText(size_t column, uint32_t index, std::string_view value) {
  // The index is checked here because encodeShared() uses it directly as a position in `remap`.
  if (value.empty() || row_ == 0 || !shared_ || index >= shared_->count) {
    return text(column, value);
  }
  reach(column);
  ColumnState& c = columnAt(column);
  c.allTimes = false;
  if (c.mode == ColumnState::Mode::ForcedText) {
    // A forced text column has its dictionary from the start, so the string is encoded now and
    // remembered by index; other columns store the index and encode it if they have to.
    c.addShared(index, value);
  } else {
    c.addSharedIndex(index);
  }
  noteData(column);
}

void TableBuilder::boolean(size_t column, bool value) {
  reach(column);
  if (row_ == 0) return headerCell(column, Cell::boolean(value));
  ColumnState& c = columnAt(column);
  if (c.mode == ColumnState::Mode::ForcedText) {
    c.addText(value ? "True" : "False");
  } else {
    c.addBool(value);
  }
  noteData(column);
}

void TableBuilder::dateTime(size_t column, DateTime value, bool dateOnly) {
  reach(column);
  if (row_ == 0) return headerCell(column, Cell::datetime(value));
  ColumnState& c = columnAt(column);
  // A single value with a time part makes the whole column date-times; missing cells do not count.
  if (!dateOnly) c.allDays = false;
  if (c.mode == ColumnState::Mode::ForcedText) {
    c.addText(table::dateTimeText(value));
  } else {
    c.addDate(value);
  }
  noteData(column);
}

// An error is a missing value but still a cell with data: unlike an empty text, it extends the
// table to its row and column.
void TableBuilder::error(size_t column) {
  reach(column);
  if (row_ == 0) return headerCell(column, Cell());
  columnAt(column).addMissing();
  noteData(column);
}

// Hands out one task per column with waiting parts, for the caller to run on any thread. Two joins
// of one column may not overlap, since both would write to its `texts`.
std::vector<std::function<void()>> TableBuilder::joinTasks() {
  std::vector<std::function<void()>> tasks;
  for (auto& state : columns_) {
    if (!state || state->parts.empty()) continue;
    if (state->joining) {
      // The last join of this column is still under way: its parts wait for the next round.
      if (state->joining->stage.load() != 2) continue;
      state->joining.reset();
    }
    auto join = std::make_shared<ColumnState::Join>();
    join->column = state.get();
    join->parts = std::move(state->parts);
    // Leaves the list empty for the segments appended while the task is away.
    state->parts.clear();
    state->joining = join;
    tasks.push_back([join] { join->run(); });
  }
  return tasks;
}

void TableBuilder::joinSegments() {
  for (auto& state : columns_) {
    // Running joins hold earlier rows than the parts still waiting, so they must end before those
    // are joined below.
    if (state) state->settle();
  }
  std::vector<std::function<void()>> tasks;
  for (auto& state : columns_) {
    if (state && !state->parts.empty()) tasks.push_back([column = state.get()] { column->joinParts(); });
  }
  // The tasks can run side by side because each one changes a single column and no scratch shared
  // between columns.
  platform::parallelTasks(tasks.size(), [&](size_t i) { tasks[i](); });
}

table::Table TableBuilder::finish() {
  if (!headerDone_) finishHeader();
  joinSegments();
  // Names are made afresh over the table's full width, which can exceed the header: a header of
  // "a" over three columns of data gives "a", "Unnamed: 1" and "Unnamed: 2".
  std::vector<std::string> names(width_);
  std::vector<bool> isUnnamed(width_);
  for (size_t i = 0; i < width_; ++i) {
    isUnnamed[i] = i >= header_.size() || header_[i].isMissing();
    names[i] = isUnnamed[i] ? unnamed(i) : headerText(header_[i]);
  }
  makeUnique(names, isUnnamed);
  table::Table result(dataRows_);
  for (size_t i = 0; i < width_; ++i) {
    if (i < columns_.size() && columns_[i]) {
      result.append(names[i], columns_[i]->finish(dataRows_));
      // Frees what is left of the column's working storage before the next column is built, which
      // keeps peak memory down.
      columns_[i].reset();
    } else {
      // A column with a header but no data cells has no state, so its type is decided here: text
      // if it was asked for as text, otherwise float64, as build() gives for a column with nothing
      // but missing cells.
      const std::string name = textColumnName(i);
      bool forced = std::find(textColumns_.begin(), textColumns_.end(), name) != textColumns_.end();
      result.append(names[i], Column::missing(forced ? table::ColumnType::Text
                                                     : table::ColumnType::Float64,
                                              dataRows_));
    }
  }
  return result;
}

}  // namespace veltora::io
