#include "core/table/view_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/text/pyformat.h"
#include "core/text/unicode.h"

namespace veltora::table {

namespace {

// Beyond this size a decimal's text form has an exponent ("1e+16").
constexpr double kWholeLimit = 1e16;

bool isWhole(double value) { return std::isfinite(value) && std::fabs(value) < kWholeLimit && value == std::trunc(value); }

std::string wholeText(double value) { return std::to_string(static_cast<std::int64_t>(value)); }

// ---- what a text is made of

// The width an ASCII character has in a user interface font, relative to a digit's (DejaVu Sans and
// Noto Sans CJK measured); a character's width lies between 0.7 and 1.4 times this.
double asciiWidth(char c) {
  switch (c) {
    case ' ': case '.': case ',': case ':': case ';': case '\'': case '!': case '|': case 'i': case 'j': case 'l':
    case 'I':
      return 0.5;
    case 'f': case 'r': case 't': case '(': case ')': case '[': case ']': case '{': case '}': case '-': case '/':
    case '\\': case '"': case '`':
      return 0.65;
    case 'm': case 'w': case 'M': case 'W': case '%': case '@': case '&':
      return 1.55;
    default:
      return c >= 'A' && c <= 'Z' ? 1.2 : 1.0;
  }
}

bool isIdeograph(std::uint32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0xF900 && cp <= 0xFAFF);
}

bool isAsciiAlnum(std::uint32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}

std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A value text's kind: the bounds of its width in digit widths, and a hash of the characters it is
// made of (digits all one, ideographs all one, in any order).
struct Shape {
  double low = 0, high = 0;
  std::uint64_t hash = 0;
};

constexpr std::size_t kMostCharacters = 64;
constexpr int kMostWords = 3;

// What an ASCII character adds to a text's shape, worked out once.
struct AsciiClass {
  double low = 0, high = 0;
  std::uint64_t hash = 0;
  bool digit = false, alnum = false, refused = false;  // refused: a control or white space but the blank
};

const std::array<AsciiClass, 128>& asciiClasses() {
  static const std::array<AsciiClass, 128> table = [] {
    std::array<AsciiClass, 128> classes;
    for (unsigned c = 0; c < 128; ++c) {
      AsciiClass& one = classes[c];
      one.digit = c >= '0' && c <= '9';
      one.alnum = isAsciiAlnum(c);
      one.refused = c < 0x20 || c == 0x7F;
      const double width = one.digit ? 1.0 : asciiWidth(static_cast<char>(c));
      one.low = one.digit ? 1.0 : 0.7 * width;
      one.high = one.digit ? 1.0 : 1.4 * width;
      one.hash = mixed(one.digit ? '0' : c);
    }
    return classes;
  }();
  return table;
}

// Whether `text` is a value (isValueText), with its shape.
bool classify(std::string_view text, Shape& shape) {
  if (text.empty() || text.size() > 4 * kMostCharacters) return false;
  const std::array<AsciiClass, 128>& ascii = asciiClasses();
  std::size_t characters = 0, wordLength = 0, wordDigits = 0, wordAlnum = 0;
  int words = 0;
  const auto endWord = [&] {
    if (wordLength == 0 || wordDigits == 0 || 2 * wordAlnum < wordLength) return false;
    wordLength = wordDigits = wordAlnum = 0;
    return ++words <= kMostWords;
  };
  static const std::uint64_t digitHash = mixed('0');
  std::size_t at = 0;
  while (at < text.size()) {
    // Eight digits at a time: report codes and dates are mostly digits.
    if (text.size() - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, sizeof word);
      constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull;
      if ((word & kHigh) == kThrees && ((word + 0x0606060606060606ull) & kHigh) == kThrees) {
        characters += 8;
        if (characters > kMostCharacters) return false;
        at += 8;
        wordLength += 8;
        wordDigits += 8;
        wordAlnum += 8;
        shape.low += 8;
        shape.high += 8;
        shape.hash += 8 * digitHash;
        continue;
      }
    }
    if (++characters > kMostCharacters) return false;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      ++at;
      const AsciiClass& one = ascii[byte];
      if (one.refused) return false;
      if (byte == ' ') {
        if (!endWord()) return false;
      } else {
        ++wordLength;
        wordDigits += one.digit;
        wordAlnum += one.alnum;
      }
      shape.low += one.low;
      shape.high += one.high;
      shape.hash += one.hash;
      continue;
    }
    const std::uint32_t cp = text::decodeUtf8(text, at);
    if (text::isPySpace(cp)) return false;
    ++wordLength;
    if (isIdeograph(cp)) {
      shape.low += 1.3;
      shape.high += 2.3;
      shape.hash += mixed(0x4E00);
    } else {
      shape.low += 0.3;
      shape.high += 2.5;
      shape.hash += mixed(cp);
    }
  }
  return endWord();
}

// The kinds of value texts met so far, each with the first text of its kind; those that cannot be
// the widest are dropped as they come.
class Candidates {
 public:
  void add(std::string_view text) {
    Shape shape;
    if (classify(text, shape)) add(text, shape);
  }

  ValueWidths finish(std::size_t most) {
    std::vector<const Kind*> kept;
    for (const Kind& kind : kinds_)
      if (kind.high >= widestLow_) kept.push_back(&kind);
    std::sort(kept.begin(), kept.end(), [](const Kind* a, const Kind* b) {
      if (a->high != b->high) return a->high > b->high;
      if (a->low != b->low) return a->low > b->low;
      return a->text < b->text;
    });
    ValueWidths out;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (k < most) out.texts.push_back(kept[k]->text);
      else out.beyond = std::max(out.beyond, kept[k]->high);
    }
    return out;
  }

 private:
  struct Kind {
    std::uint64_t hash;
    double low, high;
    std::string text;
  };

  void add(std::string_view text, const Shape& shape) {
    if (shape.high < widestLow_) return;  // another text is sure to be wider
    if (find(shape.hash)) return;
    index_.emplace(shape.hash, kinds_.size());
    kinds_.push_back({shape.hash, shape.low, shape.high, std::string(text)});
    widestLow_ = std::max(widestLow_, shape.low);
  }

  bool find(std::uint64_t hash) const {
    if (kinds_.size() <= 16) {
      return std::any_of(kinds_.begin(), kinds_.end(), [hash](const Kind& kind) { return kind.hash == hash; });
    }
    return index_.count(hash) > 0;
  }

  std::vector<Kind> kinds_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
  double widestLow_ = 0;
};

// The extremes of whole numbers, whose texts are the longest of them.
struct Extremes {
  bool any = false;
  std::int64_t low = 0, high = 0;
  void add(std::int64_t value) {
    low = any ? std::min(low, value) : value;
    high = any ? std::max(high, value) : value;
    any = true;
  }
  void into(Candidates& candidates) const {
    if (!any) return;
    candidates.add(std::to_string(low));
    candidates.add(std::to_string(high));
  }
};

// The kind of text a decimal's value gives, known without making the text: its length, its sign,
// and with an exponent the exponent's sign (the text form is plain while the exponent lies in
// [-4, 16)). Two decimals of one kind are made of the same characters, and a kind of fewer
// characters of the same sign and form is narrower. Decimals are read by their binary exponent:
// once a value of a binary exponent has the longest text any value of that exponent can have, the
// others of it are passed over without working out their text's length.
class DecimalKinds {
 public:
  void add(double value, std::size_t row) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const unsigned group = static_cast<unsigned>(bits >> 52);  // the sign and the binary exponent
    if (longest_[group] == kUnknown) longest_[group] = longestOf(group);
    const bool powerOfTwo = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
    if (reached_[group] && !powerOfTwo) return;
    const std::size_t slot = (bits * 0x9E3779B97F4A7C15ull) >> (64 - kRememberedBits);
    if (seenBits_[slot] != bits || !seenValid_[slot]) {
      seenBits_[slot] = bits;
      seenValid_[slot] = 1;
      seenLength_[slot] = static_cast<std::uint8_t>(text::floatReprLength(value));
    }
    const unsigned length = seenLength_[slot];
    const double size = std::fabs(value);
    const bool exponent = std::isfinite(value) && (size >= kWholeLimit || (size != 0 && size < 1e-4));
    const unsigned kind = length | (std::signbit(value) ? 1u << 8 : 0) | (exponent ? 1u << 9 : 0) |
                          (exponent && size >= 1 ? 1u << 10 : 0) | (std::isinf(value) ? 1u << 11 : 0);
    if (firstRow_[kind] == kNone) firstRow_[kind] = row;
    if (length >= longest_[group]) reached_[group] = 1;
  }
  template <typename TextOf>
  void into(Candidates& candidates, const TextOf& textOf) const {
    for (const std::size_t row : firstRow_)
      if (row != kNone) candidates.add(textOf(row));
  }

 private:
  static constexpr unsigned kRememberedBits = 12;
  static constexpr std::size_t kRemembered = std::size_t{1} << kRememberedBits;
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr std::uint8_t kUnknown = 0, kNever = 255;

  // The most characters a value of the group's sign and binary exponent can show, or kNever when
  // its values show in two forms (plain and with an exponent), whose characters differ; zeros and
  // subnormal values are never passed over either.
  static std::uint8_t longestOf(unsigned group) {
    constexpr double kLog2 = 0.30102999566398120;
    const int binary = static_cast<int>(group & 0x7FF);
    if (binary == 0 || binary == 0x7FF) return kNever;
    const int sign = group >> 11 ? 1 : 0;
    const int e = binary - 1023;
    // Values from 2^e to 2^(e+1) have decimal exponents from floor(e log10 2) to floor((e+1) log10
    // 2); a value that shows as the next power of ten (the double nearest it) lies below that power
    // within the same range, since no power of ten but 1 lies at a power of two.
    const int low = static_cast<int>(std::floor(e * kLog2));
    const int high = static_cast<int>(std::floor((e + 1) * kLog2));
    const auto plain = [](int decimal) { return decimal >= -4 && decimal < 16; };
    // Plain ("0.00ddd" and "ddd.ddd" alike: digits and a point), or with an exponent of either sign.
    const auto form = [&](int decimal) { return plain(decimal) ? 0 : decimal >= 0 ? 1 : 2; };
    int most = 0;
    for (int decimal = low; decimal <= high; ++decimal) {
      if (form(decimal) != form(low)) return kNever;
      // 17 significant digits at most, and 16 where sixteen-digit decimals lie closer together than
      // a unit of the last place: one of them then lies within the half unit either side of the
      // value (a power of two, whose lower side is narrower, is never passed over).
      const int digits = decimal - 15 < (e - 52) * kLog2 - 0.001 ? 16 : 17;
      int length;
      if (!plain(decimal)) length = digits + 1 + 2 + (std::abs(decimal) >= 100 ? 3 : 2);
      else if (decimal < 0) length = 1 - decimal + digits;
      else length = decimal + 1 >= digits ? decimal + 3 : digits + 1;
      most = std::max(most, length + sign);
    }
    return static_cast<std::uint8_t>(most);
  }

  std::vector<std::uint64_t> seenBits_ = std::vector<std::uint64_t>(kRemembered, 0);
  std::vector<std::uint8_t> seenValid_ = std::vector<std::uint8_t>(kRemembered, 0);
  std::vector<std::uint8_t> seenLength_ = std::vector<std::uint8_t>(kRemembered, 0);
  std::vector<std::uint8_t> longest_ = std::vector<std::uint8_t>(4096, kUnknown);
  std::vector<std::uint8_t> reached_ = std::vector<std::uint8_t>(4096, 0);
  std::vector<std::size_t> firstRow_ = std::vector<std::size_t>(1u << 12, kNone);
};

// Date-times: their text has a fraction of micro- or nanoseconds, or none; the year of a 64-bit
// nanosecond time always has four digits.
int fractionKind(std::int64_t nanoseconds) {
  std::int64_t fraction = nanoseconds % kNsPerSecond;
  if (fraction < 0) fraction += kNsPerSecond;
  if (fraction == 0) return 0;
  return fraction % 1000 == 0 ? 1 : 2;
}

}  // namespace

bool showsWholeNumbers(const Column& column) {
  bool number = false;
  switch (column.type()) {
    case ColumnType::Float64:
      // Decimals whole or missing: a column of missing counts shows them empty too.
      for (const double value : column.float64s())
        if (!std::isnan(value) && !isWhole(value)) return false;
      return true;
    case ColumnType::Object:
      for (const Cell& cell : column.cells()) {
        if (cell.kind() == Cell::Kind::Int) number = true;
        if (cell.kind() != Cell::Kind::Float || std::isnan(cell.asFloat())) continue;
        if (!isWhole(cell.asFloat())) return false;
        number = true;
      }
      return number;
    default:
      return false;
  }
}

std::vector<std::uint8_t> wholeNumberColumns(const Table& table) {
  std::vector<std::uint8_t> whole(table.columnCount());
  for (std::size_t p = 0; p < whole.size(); ++p) whole[p] = showsWholeNumbers(table.column(p));
  return whole;
}

std::string shownText(const Column& column, std::size_t row, bool whole) {
  if (!whole) return column.text(row);
  if (column.type() == ColumnType::Float64) {
    const double value = column.float64s()[row];
    return std::isnan(value) ? std::string() : wholeText(value);
  }
  if (column.type() == ColumnType::Object) {
    const Cell& cell = column.cells()[row];
    if (cell.isMissing()) return {};
    if (cell.kind() == Cell::Kind::Float) return wholeText(cell.asFloat());
  }
  return column.text(row);
}

bool isValueText(std::string_view text) {
  Shape shape;
  return classify(text, shape);
}

ValueWidths widestValueTexts(const Column& column, bool whole, std::size_t most) {
  Candidates candidates;
  Extremes extremes;
  DecimalKinds decimals;
  constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();
  std::size_t firstDate[3] = {kNoRow, kNoRow, kNoRow};
  const auto dateAt = [&](std::int64_t nanoseconds, std::size_t row) {
    std::size_t& first = firstDate[fractionKind(nanoseconds)];
    if (first == kNoRow) first = row;
  };
  const auto textOf = [&](std::size_t row) { return shownText(column, row, whole); };
  switch (column.type()) {
    case ColumnType::Int64:
      for (const std::int64_t value : column.int64s()) extremes.add(value);
      break;
    case ColumnType::Float64: {
      const auto values = column.float64s();
      for (std::size_t row = 0; row < values.size(); ++row) {
        if (std::isnan(values[row])) continue;
        if (whole) extremes.add(static_cast<std::int64_t>(values[row]));
        else decimals.add(values[row], row);
      }
      break;
    }
    case ColumnType::DateTime: {
      const auto values = column.int64s();
      for (std::size_t row = 0; row < values.size(); ++row)
        if (values[row] != Column::kNaT) dateAt(values[row], row);
      break;
    }
    case ColumnType::Text: {
      // Each distinct text the rows use, once.
      const CodeReader codes = column.codeReader();
      const TextDictionary& dictionary = column.dictionary();
      std::vector<std::uint8_t> used(dictionary.size(), 0);
      for (std::size_t row = 0; row < codes.size(); ++row) {
        const std::uint32_t code = codes[row];
        if (code != Column::kMissingCode) used[code] = 1;
      }
      for (std::uint32_t code = 0; code < used.size(); ++code)
        if (used[code]) candidates.add(dictionary.at(code));
      break;
    }
    case ColumnType::Object: {
      const auto cells = column.cells();
      for (std::size_t row = 0; row < cells.size(); ++row) {
        const Cell& cell = cells[row];
        switch (cell.kind()) {
          case Cell::Kind::Int: extremes.add(cell.asInt()); break;
          case Cell::Kind::Float:
            if (whole) extremes.add(static_cast<std::int64_t>(cell.asFloat()));
            else if (!std::isnan(cell.asFloat())) decimals.add(cell.asFloat(), row);
            break;
          case Cell::Kind::DateTime: dateAt(cell.asDateTime().ns, row); break;
          case Cell::Kind::Text: candidates.add(cell.asText()); break;
          case Cell::Kind::List:
          case Cell::Kind::Map: candidates.add(textForm(cell)); break;  // a short count map: "{'20240698': 1}"
          default: break;
        }
      }
      break;
    }
    case ColumnType::Bool:
      break;
  }
  extremes.into(candidates);
  decimals.into(candidates, textOf);
  for (const std::size_t row : firstDate)
    if (row != kNoRow) candidates.add(textOf(row));
  return candidates.finish(most);
}

ValueWidths widestValueTexts(std::span<const std::string> texts, std::size_t most) {
  Candidates candidates;
  for (const std::string& text : texts) candidates.add(text);
  return candidates.finish(most);
}

}  // namespace veltora::table
