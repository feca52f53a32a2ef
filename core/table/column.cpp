/*
 * Keeps a column as one typed vector behind a shared pointer, with text columns storing codes into
 * a dictionary of texts. Factories and the two builders fill a ColumnData, copies of a Column
 * share it, and set takes a private copy first when another handle holds it. A text goes from
 * hashBytes to a 32-bit tag, a slot table, a code and a dictionary entry. A written value that the
 * type cannot hold changes the column's type. PackedTextsBuilder is filled front to back and used
 * up by finish, whereas TextColumnBuilder starts afresh after it.
 */
#include "core/table/column.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "core/platform/thread_pool.h"
#include "core/table/civil.h"

namespace veltora::table {

// Copies codes into a wider type with capacity for at least `room` of them. `room` may be 0, in
// which case the capacity is that of the codes themselves.
template <typename ToVector, typename From>
ToVector widenCodes(const From& from, size_t room) {
  using To = typename ToVector::value_type;
  constexpr auto kMissing = std::numeric_limits<typename From::value_type>::max();
  ToVector to;
  to.reserve(std::max(room, from.size()));
  // The missing marker is the largest value of each width and must be translated: a plain
  // conversion would turn the one-byte marker 255 into the ordinary code 255.
  for (auto code : from) to.push_back(code == kMissing ? std::numeric_limits<To>::max() : To{code});
  return to;
}

// The contents that Column handles share. `type` says which vector holds the rows and, for Text,
// codeWidth says which of the three code vectors does. The others stay empty, except that a narrow
// column may also have its widened codes.
struct ColumnData {
  ColumnType type = ColumnType::Object;
  std::vector<int64_t> ints;     // Int64, DateTime
  std::vector<double> floats;    // Float64
  std::vector<uint8_t> bools;    // Bool
  // Text: the codes, 4 bytes a cell. A column built by TextColumnBuilder (every text column a
  // reader makes) keeps them in as few bytes as its dictionary needs instead (codeWidth 1 or 2, the
  // width's largest value marking a missing cell): most columns of an export hold a few hundred
  // distinct texts. The 4-byte codes are then made once, when codes() is first asked for.
  mutable std::vector<uint32_t> codes;
  std::vector<uint8_t> codes8;
  std::vector<uint16_t> codes16;
  uint8_t codeWidth = 4;
  // A once_flag cannot be copied, which is why the copy constructor is written out. A copy starts
  // with a fresh flag and widens its own codes when asked.
  mutable std::once_flag widened;
  std::shared_ptr<const TextDictionary> dict;
  std::vector<Cell> cells;       // Object

  ColumnData() = default;
  // The 4-byte codes of a narrow column are not copied: another handle may be making them.
  ColumnData(const ColumnData& o)
      : type(o.type), ints(o.ints), floats(o.floats), bools(o.bools),
        codes(o.codeWidth == 4 ? o.codes : std::vector<uint32_t>()), codes8(o.codes8), codes16(o.codes16),
        codeWidth(o.codeWidth), dict(o.dict), cells(o.cells) {}
  ColumnData& operator=(const ColumnData&) = delete;

  size_t size() const {
    switch (type) {
      case ColumnType::Int64:
      case ColumnType::DateTime: return ints.size();
      case ColumnType::Float64: return floats.size();
      case ColumnType::Bool: return bools.size();
      // The count comes from the vector that codeWidth names; `codes` of a narrow column is empty
      // until someone asks for it, and may be growing on another thread.
      case ColumnType::Text: return codeWidth == 1 ? codes8.size() : codeWidth == 2 ? codes16.size() : codes.size();
      case ColumnType::Object: return cells.size();
    }
    return 0;
  }

  // The codes as kept. The 4-byte codes of a narrow column may be in the making on another
  // thread: not touched.
  CodeReader reader() const {
    CodeReader r;
    r.width_ = codeWidth;
    r.narrow_ = codes8.data();
    r.middle_ = codes16.data();
    if (codeWidth == 4) r.wide_ = codes.data();
    r.size_ = size();
    return r;
  }
  // Sets up a reader for one row. A loop over many rows is better served by holding one reader.
  uint32_t codeAt(size_t row) const { return reader()[row]; }

  const std::vector<uint32_t>& wideCodes() const {
    // call_once lets several threads ask at the same time: one widens, the others wait and then
    // see the finished vector. The narrow codes are left in place because readers may still point
    // into them.
    if (codeWidth != 4) {
      std::call_once(widened, [this] {
        codes = codeWidth == 1 ? widenCodes<std::vector<uint32_t>>(codes8, 0) : widenCodes<std::vector<uint32_t>>(codes16, 0);
      });
    }
    return codes;
  }

  // Before a write: the codes at 4 bytes only (the data has no other handle).
  void makeWide() {
    if (codeWidth == 4) return;
    // The order matters: widening reads the narrow vectors and picks its source by codeWidth, so
    // these may be released and changed only afterwards.
    wideCodes();
    std::vector<uint8_t>().swap(codes8);
    std::vector<uint16_t>().swap(codes16);
    codeWidth = 4;
  }
};

const char* typeName(ColumnType type) {
  switch (type) {
    case ColumnType::Int64: return "int64";
    case ColumnType::Float64: return "float64";
    case ColumnType::Bool: return "bool";
    case ColumnType::DateTime: return "datetime64";
    case ColumnType::Text: return "text";
    case ColumnType::Object: return "object";
  }
  return "?";
}

namespace {

std::shared_ptr<ColumnData> makeData(ColumnType type) {
  auto data = std::make_shared<ColumnData>();
  data->type = type;
  return data;
}

}  // namespace

// Words are read in the machine's own byte order, so a hash is meant for tables in memory and may
// differ on another machine. The slot tables below use its upper 32 bits as tag.
uint64_t hashBytes(std::string_view s) {
  // Eight bytes at a time (readers encode every text cell of a sheet through this), then a final
  // mix; good enough for dictionary slots.
  constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
  const char* p = s.data();
  size_t n = s.size();
  if (n <= 16) {
    // Most cells are short: at most two (overlapping) words, folded by one wide multiplication.
    uint64_t a = 0, b = 0;
    // The two words overlap for lengths under 16: with 10 bytes they cover bytes 0 to 7 and 2 to
    // 9, so no byte is left out and none is read past the end.
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      a = lo;
      b = hi;
    } else if (n > 0) {
      // First, middle and last byte cover lengths 1 to 3 completely. "ab" and "abb" yield the same
      // three bytes; the length mixed in below tells them apart.
      a = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
          static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 | static_cast<unsigned char>(p[n - 1]);
    }
    // Both halves of the 128-bit product are folded together, so the high bits, which a 64-bit
    // product would drop, also count.
    const unsigned __int128 m = static_cast<unsigned __int128>(a ^ kMultiplier ^ n) * (b ^ 0xe7037ed1a0b428dbull);
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
  }
  // The length goes into the start value because the last partial word is filled up with zero
  // bytes: a text and the same text with a zero byte added could otherwise hash alike.
  uint64_t h = 1469598103934665603ull ^ (s.size() * kMultiplier);
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 32;
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 32;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

Column::Column() : data_(makeData(ColumnType::Object)) {}
Column::Column(std::shared_ptr<ColumnData> data) : data_(std::move(data)) {}

Column Column::int64s(std::vector<int64_t> values) {
  auto d = makeData(ColumnType::Int64);
  d->ints = std::move(values);
  return Column(d);
}
Column Column::float64s(std::vector<double> values) {
  auto d = makeData(ColumnType::Float64);
  d->floats = std::move(values);
  return Column(d);
}
Column Column::bools(std::vector<uint8_t> values) {
  auto d = makeData(ColumnType::Bool);
  d->bools = std::move(values);
  return Column(d);
}
Column Column::datetimes(std::vector<int64_t> nanoseconds) {
  auto d = makeData(ColumnType::DateTime);
  d->ints = std::move(nanoseconds);
  return Column(d);
}
// Texts hashed per piece when a long list becomes a column.
constexpr size_t kTextHashGrain = 1 << 13;

// Short lists, under 16,384 texts, are appended directly, as splitting them up would gain little.
// Both ways end in the same builder and number the texts by first appearance.
Column Column::texts(const std::vector<std::string>& values) {
  TextColumnBuilder builder;
  builder.reserve(values.size());
  if (values.size() < 2 * kTextHashGrain) {
    for (const std::string& v : values) builder.append(v);
    return builder.finish();
  }
  // Hashing dominates for long texts: the hashes are worked out in parallel pieces first, then the
  // texts are entered in order, so the codes and the dictionary are those of the loop above.
  std::vector<uint64_t> hashes(values.size());
  platform::parallelFor(values.size(), kTextHashGrain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) hashes[i] = hashBytes(values[i]);
  });
  // This loop stays on one thread because a code depends on which texts came before it.
  for (size_t i = 0; i < values.size(); ++i) builder.appendCode(builder.code(values[i], hashes[i]));
  return builder.finish();
}
// `ends` holds where each text stops in `bytes`, and a text starts where the previous one stops.
// "abac" with ends 1, 3, 3, 4 is the four texts "a", "ba", "" and "c".
Column Column::packedTexts(std::string bytes, std::vector<uint32_t> ends) {
  std::vector<uint64_t> hashes(ends.size());
  platform::parallelFor(ends.size(), kTextHashGrain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const uint32_t start = i == 0 ? 0 : ends[i - 1];
      hashes[i] = hashBytes(std::string_view(bytes).substr(start, ends[i] - start));
    }
  });
  return packedTexts(std::move(bytes), std::move(ends), hashes);
}

// hashes[i] must be the hashBytes of text i. With anything else, equal texts could land under
// different tags and receive two codes.
Column Column::packedTexts(std::string bytes, std::vector<uint32_t> ends, const std::vector<uint64_t>& hashes) {
  const size_t count = ends.size();
  assert(count == 0 || ends.back() == bytes.size());
  auto textOf = [&](size_t i) {
    const uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  };
  // Codes in order of first appearance, as TextColumnBuilder gives them; a slot holds the hash
  // tag above the position + 1 of the text's first appearance.
  size_t capacity = 64;
  while (capacity < count * 2) capacity *= 2;
  // The capacity is a power of two, so the mask can replace a division, and at least twice the
  // count, so an empty slot always ends the probing.
  std::vector<uint64_t> slots(capacity, 0);
  const size_t mask = capacity - 1;
  std::vector<uint32_t> codes(count);
  std::vector<uint32_t> firsts;  // position of each code's first appearance
  for (size_t i = 0; i < count; ++i) {
    const uint64_t tag = hashes[i] >> 32;
    size_t slot = tag & mask;
    for (;; slot = (slot + 1) & mask) {
      if (slots[slot] == 0) {
        // The position is stored plus one so that 0 can mean empty: text 0 with a tag of 0 would
        // otherwise look like a free slot.
        slots[slot] = tag << 32 | (i + 1);
        codes[i] = static_cast<uint32_t>(firsts.size());
        firsts.push_back(static_cast<uint32_t>(i));
        break;
      }
      // Different tags prove different texts, so the bytes are compared only when the tags agree.
      if ((slots[slot] >> 32) != tag) continue;
      const size_t first = static_cast<uint32_t>(slots[slot]) - 1;
      if (textOf(first) == textOf(i)) {
        // The first appearance lies before i, so its code is already set.
        codes[i] = codes[first];
        break;
      }
    }
  }
  auto dict = std::make_shared<TextDictionary>();
  if (firsts.size() == count) {
    // With no repeats the joined bytes already are the dictionary, in code order. They are moved
    // instead of copied, and the ends follow the leading 0 that offsets_ starts with.
    dict->offsets_.reserve(count + 1);
    dict->offsets_.insert(dict->offsets_.end(), ends.begin(), ends.end());
    dict->bytes_ = std::move(bytes);
  } else {
    // With repeats only the first appearances are copied, in code order, so that entry k belongs
    // to code k.
    for (uint32_t first : firsts) {
      dict->bytes_.append(textOf(first));
      dict->offsets_.push_back(static_cast<uint32_t>(dict->bytes_.size()));
    }
  }
  return textCodes(std::move(codes), std::move(dict));
}
// Takes 4-byte codes as they are, codeWidth keeping its default of 4. Each code must be an index
// into `dict` or kMissingCode; nothing here checks it.
Column Column::textCodes(std::vector<uint32_t> codes, std::shared_ptr<const TextDictionary> dict) {
  auto d = makeData(ColumnType::Text);
  d->codes = std::move(codes);
  d->dict = std::move(dict);
  return Column(d);
}
Column Column::objects(std::vector<Cell> cells) {
  auto d = makeData(ColumnType::Object);
  d->cells = std::move(cells);
  return Column(d);
}

// Counts the kinds in one pass, then tries the types from the strictest on and builds the first
// one that can hold every cell. None counts as `other` and so leads to an Object column.
Column Column::fromCells(const std::vector<Cell>& cells) {
  size_t ints = 0, floats = 0, bools = 0, dates = 0, texts = 0, missing = 0, other = 0;
  for (const Cell& c : cells) {
    switch (c.kind()) {
      case Cell::Kind::Missing: ++missing; break;
      case Cell::Kind::Int: ++ints; break;
      case Cell::Kind::Float: ++floats; break;
      case Cell::Kind::Bool: ++bools; break;
      case Cell::Kind::DateTime: ++dates; break;
      case Cell::Kind::Text: ++texts; break;
      default: ++other; break;
    }
  }
  const size_t n = cells.size();
  // An empty list also ends here, 0 being equal to 0, and gives an empty Float64 column.
  if (n == missing) return float64s(std::vector<double>(n, std::nan("")));
  if (other == 0) {
    if (ints == n) {
      std::vector<int64_t> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = cells[i].asInt();
      return int64s(std::move(v));
    }
    // Missing cells turn whole numbers into Float64, since Int64 has no value to mark them: 1,
    // missing, 2.5 becomes 1.0, NaN, 2.5. Whole numbers without gaps were taken above.
    if (ints + floats + missing == n) {
      std::vector<double> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = cells[i].isMissing() ? std::nan("") : cells[i].asFloat();
      return float64s(std::move(v));
    }
    // Booleans with a missing cell match no typed form and go on to the Object column at the end.
    if (bools == n) {
      std::vector<uint8_t> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = cells[i].asBool();
      return Column::bools(std::move(v));
    }
    if (dates + missing == n) {
      std::vector<int64_t> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = cells[i].isMissing() ? kNaT : cells[i].asDateTime().ns;
      return datetimes(std::move(v));
    }
    if (texts + missing == n) {
      TextColumnBuilder builder;
      builder.reserve(n);
      for (const Cell& c : cells) {
        if (c.isMissing()) {
          builder.appendMissing();
        } else {
          builder.append(c.asText());
        }
      }
      return builder.finish();
    }
  }
  return objects(cells);
}

// The type asked for is not always the type returned: Int64 and Bool have no marker for a missing
// value, so they become Float64 and Object.
Column Column::missing(ColumnType type, size_t size) {
  switch (type) {
    case ColumnType::Int64:
    case ColumnType::Float64: return float64s(std::vector<double>(size, std::nan("")));
    case ColumnType::DateTime: return datetimes(std::vector<int64_t>(size, kNaT));
    case ColumnType::Text: {
      TextColumnBuilder builder;
      for (size_t i = 0; i < size; ++i) builder.appendMissing();
      return builder.finish();
    }
    case ColumnType::Bool:
    case ColumnType::Object: return objects(std::vector<Cell>(size));
  }
  return Column();
}

// Accepts exactly "HH:MM:SS" (8 characters) or "HH:MM:SS.ffffff" (15), with hours to 23 and
// minutes and seconds to 59. "9:05:00" fails by its length, "24:00:00" by its hour.
bool isTimeOfDayText(std::string_view text) {
  if (text.size() != 8 && text.size() != 15) return false;
  const auto digits = [&text](size_t at, int most) {
    if (at + 1 >= text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
    return (text[at] - '0') * 10 + (text[at + 1] - '0') <= most;
  };
  if (!digits(0, 23) || text[2] != ':' || !digits(3, 59) || text[5] != ':' || !digits(6, 59)) return false;
  if (text.size() == 8) return true;
  if (text[8] != '.') return false;
  for (size_t i = 9; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

namespace {

// The test for kNaT is needed because the smallest int64 is not a whole number of days. The
// remainder is 0 for midnights before 1970 as well, so its sign does not matter.
bool atMidnight(int64_t ns) { return ns == Column::kNaT || ns % kNsPerDay == 0; }

// Whether `value`, written into a column marked `kind`, keeps the mark true.
bool fitsDateKind(DateKind kind, const Cell& value) {
  switch (kind) {
    case DateKind::None: return true;
    case DateKind::Date:
      return value.isMissing() || (value.kind() == Cell::Kind::DateTime && atMidnight(value.asDateTime().ns));
    case DateKind::TimeOfDay: return value.isMissing() || (value.isText() && isTimeOfDayText(value.asText()));
  }
  return false;
}

}  // namespace

// Returns a copy that shares the data and carries the mark only if the contents bear it out;
// otherwise the copy is unmarked, which is the caller's sign that the mark did not fit.
Column Column::withDateKind(DateKind kind) const {
  Column marked = *this;
  // Cleared first, so that each early return below hands back an unmarked column even if this one
  // had a mark.
  marked.dateKind_ = DateKind::None;
  switch (kind) {
    case DateKind::None: return marked;
    case DateKind::Date:
      if (data_->type != ColumnType::DateTime) return marked;
      for (int64_t ns : data_->ints)
        if (!atMidnight(ns)) return marked;
      break;
    case DateKind::TimeOfDay: {
      if (data_->type != ColumnType::Text) return marked;
      const TextDictionary& dict = *data_->dict;
      // Checking the dictionary tests a text once however many rows repeat it. A text in the
      // dictionary that no row uses counts too and can prevent the mark.
      for (uint32_t code = 0; code < dict.size(); ++code)
        if (!isTimeOfDayText(dict.at(code))) return marked;
      break;
    }
  }
  marked.dateKind_ = kind;
  return marked;
}

ColumnType Column::type() const { return data_->type; }
size_t Column::size() const { return data_->size(); }

// Each type has its own marker: NaN, kNaT, kMissingCode or a missing Cell. A None in an Object
// column is not missing here; isNa counts it.
bool Column::isMissing(size_t row) const {
  switch (data_->type) {
    case ColumnType::Int64:
    case ColumnType::Bool: return false;
    case ColumnType::Float64: return std::isnan(data_->floats[row]);
    case ColumnType::DateTime: return data_->ints[row] == kNaT;
    case ColumnType::Text: return data_->codeAt(row) == kMissingCode;
    case ColumnType::Object: return data_->cells[row].isMissing();
  }
  return false;
}

bool Column::isNa(size_t row) const {
  if (data_->type == ColumnType::Object) return data_->cells[row].isNa();
  return isMissing(row);
}

Cell Column::at(size_t row) const {
  assert(row < size());
  switch (data_->type) {
    case ColumnType::Int64: return Cell::integer(data_->ints[row]);
    case ColumnType::Float64: return Cell::number(data_->floats[row]);
    case ColumnType::Bool: return Cell::boolean(data_->bools[row] != 0);
    case ColumnType::DateTime:
      return data_->ints[row] == kNaT ? Cell() : Cell::datetime(DateTime{data_->ints[row]});
    case ColumnType::Text: {
      const uint32_t code = data_->codeAt(row);
      return code == kMissingCode ? Cell() : Cell::text(std::string(data_->dict->at(code)));
    }
    case ColumnType::Object: return data_->cells[row];
  }
  return Cell();
}

std::string Column::text(size_t row) const {
  // Tested before at(), which turns kNaT into a missing cell whose text would be "nan". A missing
  // text does take that way and reads "nan".
  if (data_->type == ColumnType::DateTime && data_->ints[row] == kNaT) return "NaT";
  if (data_->type == ColumnType::Text) {
    const uint32_t code = data_->codeAt(row);
    if (code != kMissingCode) return std::string(data_->dict->at(code));
  }
  return textForm(at(row));
}

// Serves DateTime columns as well, where a missing date appears as the raw kNaT. The span points
// into the shared data and must not be used after this column is written to or gone.
std::span<const int64_t> Column::int64s() const {
  assert(data_->type == ColumnType::Int64 || data_->type == ColumnType::DateTime);
  return data_->ints;
}
std::span<const double> Column::float64s() const {
  assert(data_->type == ColumnType::Float64);
  return data_->floats;
}
std::span<const uint8_t> Column::bools() const {
  assert(data_->type == ColumnType::Bool);
  return data_->bools;
}
// On a narrow column the first call builds and keeps a 4-byte copy of all codes; codeReader reads
// them without that cost.
std::span<const uint32_t> Column::codes() const {
  assert(data_->type == ColumnType::Text);
  return data_->wideCodes();
}
CodeReader Column::codeReader() const {
  assert(data_->type == ColumnType::Text);
  return data_->reader();
}
const TextDictionary& Column::dictionary() const {
  assert(data_->type == ColumnType::Text);
  return *data_->dict;
}
const std::shared_ptr<const TextDictionary>& Column::sharedDictionary() const {
  assert(data_->type == ColumnType::Text);
  return data_->dict;
}
std::span<const Cell> Column::cells() const {
  assert(data_->type == ColumnType::Object);
  return data_->cells;
}
// The row must not be missing, as kMissingCode is no index into the dictionary. The view points
// into the dictionary and lasts only as long as that does.
std::string_view Column::textAt(size_t row) const {
  assert(data_->type == ColumnType::Text && data_->codeAt(row) != kMissingCode);
  return data_->dict->at(data_->codeAt(row));
}

// Starts with NaN in every row and overwrites those that have a number, so text and date columns,
// and other cells of Object columns, stay NaN. Booleans become 0 and 1.
std::vector<double> numbersOrNaN(const Column& column) {
  std::vector<double> out(column.size(), std::numeric_limits<double>::quiet_NaN());
  switch (column.type()) {
    case ColumnType::Int64: {
      const std::span<const int64_t> values = column.int64s();
      for (size_t row = 0; row < out.size(); ++row) out[row] = static_cast<double>(values[row]);
      break;
    }
    case ColumnType::Float64: {
      const std::span<const double> values = column.float64s();
      std::copy(values.begin(), values.end(), out.begin());
      break;
    }
    case ColumnType::Bool: {
      const std::span<const uint8_t> values = column.bools();
      for (size_t row = 0; row < out.size(); ++row) out[row] = values[row] ? 1.0 : 0.0;
      break;
    }
    case ColumnType::Object: {
      const std::span<const Cell> cells = column.cells();
      for (size_t row = 0; row < out.size(); ++row)
        if (cells[row].isNumber() || cells[row].kind() == Cell::Kind::Bool) out[row] = cells[row].asFloat();
      break;
    }
    case ColumnType::DateTime:
    case ColumnType::Text:
      break;
  }
  return out;
}

Column Column::take(std::span<const uint32_t> rows) const {
  Column picked = takeRows(rows);
  // Rows of a marked column, and missing cells, fit its mark.
  if (picked.type() == type()) picked.dateKind_ = dateKind_;
  return picked;
}

// Rows may repeat and come in any order, and kMissingRow asks for a missing value. Only Int64 and
// Bool must change type for that: rows 2 and kMissingRow of 10, 20, 30 give a Float64 column of
// 30.0 and NaN.
Column Column::takeRows(std::span<const uint32_t> rows) const {
  const ColumnData& src = *data_;
  bool anyMissing = false;
  for (uint32_t r : rows) {
    if (r == kMissingRow) {
      anyMissing = true;
      break;
    }
  }
  switch (src.type) {
    case ColumnType::Int64: {
      if (anyMissing) {
        std::vector<double> v(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
          v[i] = rows[i] == kMissingRow ? std::nan("") : static_cast<double>(src.ints[rows[i]]);
        return float64s(std::move(v));
      }
      std::vector<int64_t> v(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) v[i] = src.ints[rows[i]];
      return int64s(std::move(v));
    }
    case ColumnType::DateTime: {
      std::vector<int64_t> v(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) v[i] = rows[i] == kMissingRow ? kNaT : src.ints[rows[i]];
      return datetimes(std::move(v));
    }
    case ColumnType::Float64: {
      std::vector<double> v(rows.size());
      for (size_t i = 0; i < rows.size(); ++i)
        v[i] = rows[i] == kMissingRow ? std::nan("") : src.floats[rows[i]];
      return float64s(std::move(v));
    }
    case ColumnType::Bool: {
      if (anyMissing) {
        std::vector<Cell> v(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
          if (rows[i] != kMissingRow) v[i] = Cell::boolean(src.bools[rows[i]] != 0);
        return objects(std::move(v));
      }
      std::vector<uint8_t> v(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) v[i] = src.bools[rows[i]];
      return Column::bools(std::move(v));
    }
    case ColumnType::Text: {
      // Rows of a narrow column stay as narrow.
      auto pick = [&](const auto& codes, auto missing) {
        std::remove_cvref_t<decltype(codes)> v(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) v[i] = rows[i] == kMissingRow ? missing : codes[rows[i]];
        return v;
      };
      auto d = makeData(ColumnType::Text);
      // The dictionary is shared whole, so picking rows copies no text, but the result may hold
      // texts that none of its rows use.
      d->dict = src.dict;
      d->codeWidth = src.codeWidth;
      if (src.codeWidth == 1) {
        d->codes8 = pick(src.codes8, uint8_t{0xFF});
      } else if (src.codeWidth == 2) {
        d->codes16 = pick(src.codes16, uint16_t{0xFFFF});
      } else {
        d->codes = pick(src.codes, kMissingCode);
      }
      return Column(std::move(d));
    }
    case ColumnType::Object: {
      std::vector<Cell> v(rows.size());
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] != kMissingRow) v[i] = src.cells[rows[i]];
      return objects(std::move(v));
    }
  }
  return Column();
}

// Writes one cell in place if the type can hold it, else changes the type: Int64 becomes Float64
// for a decimal or missing value, and the remaining misfits end in Object.
void Column::set(size_t row, const Cell& value) {
  assert(row < size());
  if (!fitsDateKind(dateKind_, value)) dateKind_ = DateKind::None;
  // Copies of this column share the data, so it is duplicated before the write; otherwise the
  // change would show in them too.
  if (data_.use_count() > 1) data_ = std::make_shared<ColumnData>(*data_);
  ColumnData& d = *data_;
  const Cell::Kind kind = value.kind();
  switch (d.type) {
    case ColumnType::Int64:
      if (kind == Cell::Kind::Int) {
        d.ints[row] = value.asInt();
        return;
      }
      if (kind == Cell::Kind::Float || kind == Cell::Kind::Missing) {
        // The switch to Float64 fills `floats` before `type` changes, because from then on size()
        // and the reads go to that vector.
        std::vector<double> v(d.ints.begin(), d.ints.end());
        d.ints.clear();
        d.floats = std::move(v);
        d.type = ColumnType::Float64;
        d.floats[row] = kind == Cell::Kind::Missing ? std::nan("") : value.asFloat();
        return;
      }
      break;
    case ColumnType::Float64:
      if (kind == Cell::Kind::Int || kind == Cell::Kind::Float || kind == Cell::Kind::Missing) {
        d.floats[row] = kind == Cell::Kind::Missing ? std::nan("") : value.asFloat();
        return;
      }
      break;
    case ColumnType::Bool:
      if (kind == Cell::Kind::Bool) {
        d.bools[row] = value.asBool();
        return;
      }
      break;
    case ColumnType::DateTime:
      if (kind == Cell::Kind::DateTime || kind == Cell::Kind::Missing) {
        d.ints[row] = kind == Cell::Kind::Missing ? kNaT : value.asDateTime().ns;
        return;
      }
      break;
    case ColumnType::Text:
      // Needed before the codes are touched, since the code below reads and writes the 4-byte
      // vector, which a narrow column may not have filled yet.
      d.makeWide();
      if (kind == Cell::Kind::Missing) {
        // Only the code changes; the text that stood here stays in the dictionary even if no other
        // row uses it.
        d.codes[row] = kMissingCode;
        return;
      }
      if (kind == Cell::Kind::Text) {
        // Rebuild with the new text; the dictionary is shared and immutable.
        TextColumnBuilder builder;
        // Writing one text goes through all rows again, so the cost grows with the column, and
        // many writes are cheaper as one newly built column. Texts that no row uses any more drop
        // out on the way.
        builder.reserve(d.codes.size());
        for (size_t i = 0; i < d.codes.size(); ++i) {
          if (i == row) {
            builder.append(value.asText());
          } else if (d.codes[i] == kMissingCode) {
            builder.appendMissing();
          } else {
            builder.append(d.dict->at(d.codes[i]));
          }
        }
        // `d` refers to the old data, so data_ may be replaced only after the loop's last read.
        data_ = builder.finish().data_;
        return;
      }
      break;
    case ColumnType::Object: d.cells[row] = value; return;
  }
  // Widen to Object.
  std::vector<Cell> cells(d.size());
  // at() still reads the old typed data, so the cells are collected before data_ is replaced. No
  // date mark can be left at this point: a value that leads here from a marked column did not fit
  // and cleared it above.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = at(i);
  cells[row] = value;
  data_ = objects(std::move(cells)).data_;
}

TextColumnBuilder::TextColumnBuilder() : dict_(std::make_shared<TextDictionary>()), slots_(64, 0) {}
TextColumnBuilder::~TextColumnBuilder() = default;

void TextColumnBuilder::reserve(size_t rows) { codes_.reserve(rows); }

void TextColumnBuilder::Codes::reserve(size_t rows) {
  // The largest request is remembered so that widen can give the new vector the same room.
  reserved_ = std::max(reserved_, rows);
  if (width_ == 1) {
    narrow_.reserve(rows);
  } else if (width_ == 2) {
    middle_.reserve(rows);
  } else {
    wide_.reserve(rows);
  }
}

// Goes from 1 byte to 2 or 4, or from 2 to 4. width_ is set last because size() and the choice of
// the source vector depend on the old width.
void TextColumnBuilder::Codes::widen(int width) {
  // Room for what was reserved, or for as many again as there are.
  const size_t room = std::max(reserved_, size() * 2);
  if (width == 2) {
    middle_ = widenCodes<decltype(middle_)>(narrow_, room);
  } else if (width_ == 1) {
    wide_ = widenCodes<std::vector<uint32_t>>(narrow_, room);
  } else {
    wide_ = widenCodes<std::vector<uint32_t>>(middle_, room);
  }
  // Swapping with an empty vector gives the memory back, which clear() would not.
  decltype(narrow_)().swap(narrow_);
  if (width == 4) decltype(middle_)().swap(middle_);
  width_ = width;
}

// Hands over all three vectors, of which the one for the current width holds the codes, and resets
// itself to an empty state ready for other rows.
void TextColumnBuilder::Codes::moveInto(ColumnData& data) {
  data.codeWidth = static_cast<uint8_t>(width_);
  data.codes8 = std::move(narrow_);
  data.codes16 = std::move(middle_);
  data.codes = std::move(wide_);
  *this = Codes();
}

// A slot holds the text's 32-bit hash tag above its code + 1 (0 = empty). The tag picks the home
// slot and screens out most other texts before their bytes are compared, and lets the table grow
// without hashing the texts again.
void TextColumnBuilder::grow() { resizeSlots(slots_.size() * 2); }

// `count` must be a power of two, for the mask, and larger than the number of texts, or the search
// for a free slot would not end. Each stored tag gives its new home slot.
void TextColumnBuilder::resizeSlots(size_t count) {
  std::vector<uint64_t> slots(count, 0);
  const size_t mask = slots.size() - 1;
  for (uint64_t slot : slots_) {
    if (slot == 0) continue;
    size_t i = (slot >> 32) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  slots_ = std::move(slots);
}

void TextColumnBuilder::reserveTexts(size_t texts, size_t bytes) {
  dict_->bytes_.reserve(bytes);
  dict_->offsets_.reserve(texts + 1);
  // The slots are made at once only for a column whose cells so far mostly held new texts (codes,
  // narratives), whose texts keep coming at that pace. The texts of other columns repeat: an
  // estimate from their first rows overstates them many times over, and their slots, small,
  // grow as they go.
  if (dict_->size() * 2 < codes_.size()) return;
  // The slots are doubled until they are at least twice the texts expected: 1,000 texts need
  // 2,048.
  size_t count = slots_.size();
  while (texts * 2 > count) count *= 2;
  if (count > slots_.size()) resizeSlots(count);
}

// Frees the slot table once no more texts will be looked up. code() and the finish that returns
// tags assert that it still exists; the plain finish() can follow and sets up a new one.
void TextColumnBuilder::endLookup() { decltype(slots_)().swap(slots_); }

size_t TextColumnBuilder::textCount() const { return dict_->size(); }
size_t TextColumnBuilder::textBytes() const { return dict_->bytes_.size(); }

// Gives the same 32 bits that the slots keep, so the result can be compared with the tags that
// finish hands out.
uint32_t TextColumnBuilder::tagOf(std::string_view text) { return static_cast<uint32_t>(hashBytes(text) >> 32); }

uint32_t TextColumnBuilder::code(std::string_view text) { return code(text, hashBytes(text)); }

namespace {

// Copied through memcpy because the address may not be aligned for a 64-bit read.
uint64_t load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

uint32_t load4(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Whether n bytes at a and b are the same: most texts of a sheet are short, and a call into the
// library's memcmp costs more than comparing them here, a word at a time (the last word overlapping
// the one before it rather than reading past the end).
bool sameBytes(const char* a, const char* b, size_t n) {
  // With 20 bytes the loop compares bytes 0 to 7 and 8 to 15, and the last word bytes 12 to 19.
  // With exactly 8 the loop does not run and the last word is the whole text.
  if (n >= 8) {
    const char* lastA = a + n - 8;
    const char* lastB = b + n - 8;
    for (; a < lastA; a += 8, b += 8) {
      if (load8(a) != load8(b)) return false;
    }
    return load8(lastA) == load8(lastB);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// Returns the code of `text`, entering it if it is new. `hash` must be its hashBytes value, so
// that hashes prepared elsewhere and those made here lead to the same slot.
uint32_t TextColumnBuilder::code(std::string_view text, uint64_t hash) {
  assert(!slots_.empty() && "the lookup was ended");
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = hash >> 32;
  size_t i = tag & mask;
  // Probes slot by slot from the home slot until the text or an empty slot turns up. The table is
  // kept at most half full, so an empty one exists.
  while (slots_[i] != 0) {
    const uint64_t slot = slots_[i];
    if ((slot >> 32) == tag) {
      const auto code = static_cast<uint32_t>(slot) - 1;
      const uint32_t from = dict_->offsets_[code], length = dict_->offsets_[code + 1] - from;
      // Equal tags do not prove equal texts, so length and bytes decide. On a mismatch the probing
      // goes on.
      if (length == text.size() && sameBytes(dict_->bytes_.data() + from, text.data(), length)) return code;
    }
    i = (i + 1) & mask;
  }
  // Codes are numbered by first appearance, the dictionary's size being the next free one. `i`
  // stands on the empty slot where the search ended, so the entry goes there before the table may
  // grow and move everything.
  const auto code = static_cast<uint32_t>(dict_->size());
  dict_->bytes_.append(text);
  dict_->offsets_.push_back(static_cast<uint32_t>(dict_->bytes_.size()));
  slots_[i] = tag << 32 | (code + 1);
  // 64 slots take 32 texts; the 33rd makes 66 exceed 64 and doubles them to 128.
  if (dict_->size() * 2 > slots_.size()) grow();
  return code;
}

// Also gives the tag of each dictionary text, at the index of its code. The tags are collected
// first because the plain finish() discards the slots that hold them.
Column TextColumnBuilder::finish(std::vector<uint32_t>& tags) {
  assert(!slots_.empty() && "the lookup was ended");
  tags.assign(dict_->size(), 0);
  for (uint64_t slot : slots_) {
    if (slot != 0) tags[static_cast<uint32_t>(slot) - 1] = static_cast<uint32_t>(slot >> 32);
  }
  return finish();
}

Column TextColumnBuilder::finish() {
  // The slots of a large dictionary are given back now, not when the builder goes: a reader
  // finishes its columns one by one while the others still hold theirs.
  decltype(slots_)(64, 0).swap(slots_);
  auto data = makeData(ColumnType::Text);
  codes_.moveInto(*data);
  data->dict = std::move(dict_);
  // A new dictionary, with the fresh slots and reset codes, leaves the builder ready for another
  // column. The finished one now belongs to the returned column and must not grow further.
  dict_ = std::make_shared<TextDictionary>();
  return Column(std::move(data));
}

// Rows are split into pieces of `grain`, rounded up: 10 rows with a grain of 4 make 3 pieces. A
// grain of 0 is raised to 1 to avoid dividing by zero.
PackedTextsBuilder::PackedTextsBuilder(size_t count, size_t grain)
    : count_(count), grain_(grain == 0 ? 1 : grain), pieces_((count + grain_ - 1) / grain_), lengths_(pieces_.size()) {}

// Calls must cover the rows in ascending order without gaps, since lengths are appended without
// their row number. `write` runs on several threads at once and may only append to `out`, which
// already holds earlier texts of the piece.
void PackedTextsBuilder::make(size_t first, size_t last,
                              const std::function<void(size_t index, std::string& out)>& write) {
  assert(last <= count_);
  if (first >= last) return;
  // One task per piece the stretch touches; a piece cut by the stretch's bounds is continued by the
  // next call, in order.
  const size_t firstPiece = first / grain_;
  // With a grain of 4, rows 2 to 8 (first 2, last 9) touch pieces 0, 1 and 2: three tasks write
  // rows 2 and 3, 4 to 7, and 8. No two tasks share a piece, so no lock is needed.
  platform::parallelTasks((last - 1) / grain_ + 1 - firstPiece, [&](size_t task) {
    const size_t piece = firstPiece + task;
    std::string& bytes = pieces_[piece];
    std::vector<uint32_t>& lengths = lengths_[piece];
    const size_t end = std::min(last, (piece + 1) * grain_);
    for (size_t i = std::max(first, piece * grain_); i < end; ++i) {
      const size_t before = bytes.size();
      write(i, bytes);
      lengths.push_back(static_cast<uint32_t>(bytes.size() - before));
    }
  });
}

Column PackedTextsBuilder::finish() {
  for ([[maybe_unused]] size_t piece = 0; piece < pieces_.size(); ++piece)
    assert(lengths_[piece].size() == std::min(grain_, count_ - piece * grain_));
  // Hashes from the pieces in parallel, then the pieces joined in order, each freed once copied.
  std::vector<uint64_t> hashes(count_);
  platform::parallelTasks(pieces_.size(), [&](size_t piece) {
    const std::string_view bytes = pieces_[piece];
    size_t at = 0;
    // Each piece starts at a fixed row, so the tasks fill separate stretches of `hashes`.
    size_t row = piece * grain_;
    for (uint32_t length : lengths_[piece]) {
      hashes[row++] = hashBytes(bytes.substr(at, length));
      at += length;
    }
  });
  size_t total = 0;
  for (const std::string& piece : pieces_) total += piece.size();
  // The ends are 32-bit, so a larger total would wrap around. The check stands before the joining,
  // while the pieces are still untouched.
  if (total > UINT32_MAX) throw std::length_error("生成文本列失败：各行文本合计超过 4 GiB，一列放不下");
  std::string bytes;
  bytes.reserve(total);
  std::vector<uint32_t> ends(count_);
  size_t row = 0;
  for (size_t piece = 0; piece < pieces_.size(); ++piece) {
    size_t at = bytes.size();
    // `at` starts at the bytes already joined, which turns lengths into ends over the whole
    // column: pieces with lengths 1, 2 and 3 give ends 1, 3 and 6.
    for (uint32_t length : lengths_[piece]) ends[row++] = static_cast<uint32_t>(at += length);
    bytes.append(pieces_[piece]);
    std::string().swap(pieces_[piece]);
  }
  // The pieces are gone afterwards while count_ remains, so the builder cannot take rows again.
  pieces_.clear();
  lengths_.clear();
  return Column::packedTexts(std::move(bytes), std::move(ends), hashes);
}

}  // namespace veltora::table
