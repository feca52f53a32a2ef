#include "core/io/xls_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "core/io/biff_records.h"
#include "core/io/compound_file.h"
#include "core/io/number_formats.h"
#include "core/io/read_error.h"
#include "core/io/table_builder.h"
#include "core/platform/encoding.h"
#include "core/table/whole_number.h"
#include "core/text/excerpt.h"

namespace veltora::io {

namespace {

using namespace biff;

// BOF versions and substream kinds.
constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kBiff5 = 0x0500;
constexpr uint16_t kGlobals = 0x0005;

constexpr const char* kDamagedFile = "不是有效的 XLS 工作簿，文件已损坏或不完整";
constexpr const char* kDamagedWorkbook = "XLS 工作簿已损坏";
constexpr const char* kPasswordProtected = "工作簿受密码保护，无法读取";

// Thrown inside the reader when the Workbook stream contradicts itself, or is encrypted.
struct Damaged {};
struct Encrypted {};

uint16_t get16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
uint32_t get32(const char* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
double getDouble(const char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

struct Record {
  uint16_t type = 0;
  std::string_view body;
};

// The record at `at` of `stream`; false at the end of the stream. A record that runs past the end
// is damage.
bool recordAt(std::string_view stream, size_t& at, Record& out) {
  if (stream.size() - at < 4) return false;
  const char* p = stream.data() + at;
  const uint16_t size = get16(p + 2);
  if (stream.size() - at - 4 < size) throw Damaged{};
  out.type = get16(p);
  out.body = stream.substr(at + 4, size);
  at += 4 + size;
  return true;
}

// Text out of UTF-16 units or one-byte (Latin-1) characters, with surrogate pairs that may arrive
// in two pieces.
class Utf8Out {
 public:
  explicit Utf8Out(std::string& out) : out_(out) {}
  void narrow(const char* p, size_t n) {
    flushHigh();
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (c < 0x80) {
        out_ += static_cast<char>(c);
      } else {
        out_ += static_cast<char>(0xC0 | c >> 6);
        out_ += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  void wide(const char* p, size_t units) {
    for (size_t i = 0; i < units; ++i) unit(get16(p + 2 * i));
  }
  void finish() { flushHigh(); }

 private:
  void unit(uint32_t u) {
    if (u < 0x80 && !high_) {
      out_ += static_cast<char>(u);
      return;
    }
    if (u >= 0xD800 && u < 0xDC00) {
      flushHigh();
      high_ = u;
      return;
    }
    if (u >= 0xDC00 && u < 0xE000) {
      if (high_) {
        code(0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
        high_ = 0;
      } else {
        code(0xFFFD);
      }
      return;
    }
    flushHigh();
    code(u);
  }
  void flushHigh() {
    if (high_) code(0xFFFD);
    high_ = 0;
  }
  void code(uint32_t c) {
    if (c < 0x80) {
      out_ += static_cast<char>(c);
    } else if (c < 0x800) {
      out_ += static_cast<char>(0xC0 | c >> 6);
      out_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out_ += static_cast<char>(0xE0 | c >> 12);
      out_ += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out_ += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out_ += static_cast<char>(0xF0 | c >> 18);
      out_ += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out_ += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out_ += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::string& out_;
  uint32_t high_ = 0;
};

// The body of a record followed by its CONTINUE records, read as one sequence of bytes. Characters
// of a text that crosses into the next record resume after an option byte that says again whether
// they are one or two bytes wide; everything else runs on.
class Pieces {
 public:
  explicit Pieces(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

  bool atEnd() {
    while (part_ < parts_.size() && pos_ == parts_[part_].size()) ++part_, pos_ = 0;
    return part_ == parts_.size();
  }
  uint8_t byte() {
    char c;
    bytes(&c, 1);
    return static_cast<uint8_t>(c);
  }
  uint16_t u16() {
    char b[2];
    bytes(b, 2);
    return get16(b);
  }
  uint32_t u32() {
    char b[4];
    bytes(b, 4);
    return get32(b);
  }
  void skip(uint64_t n) {
    while (n > 0) {
      if (atEnd()) throw Damaged{};
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, parts_[part_].size() - pos_));
      pos_ += take;
      n -= take;
    }
  }
  // `count` characters, starting `wide` (two bytes each) or not.
  void chars(size_t count, bool wide, Utf8Out& out) {
    while (count > 0) {
      if (part_ < parts_.size() && pos_ == parts_[part_].size()) {
        // The text goes on in the next record, after its own option byte.
        ++part_, pos_ = 0;
        if (part_ == parts_.size() || parts_[part_].empty()) throw Damaged{};
        wide = (static_cast<unsigned char>(parts_[part_][0]) & 0x01) != 0;
        pos_ = 1;
      }
      if (part_ == parts_.size()) throw Damaged{};
      const std::string_view p = parts_[part_];
      const size_t width = wide ? 2 : 1;
      const size_t take = std::min(count, (p.size() - pos_) / width);
      if (take == 0) {
        if (p.size() != pos_) throw Damaged{};  // half a character
        continue;
      }
      if (wide) {
        out.wide(p.data() + pos_, take);
      } else {
        out.narrow(p.data() + pos_, take);
      }
      pos_ += take * width;
      count -= take;
    }
    out.finish();
  }
  // A BIFF8 text: a length (of `lengthBytes`), the option byte, optional rich-text and extension
  // sizes, the characters, then the runs and the extension, which are skipped.
  void text(int lengthBytes, std::string& out) {
    const size_t count = lengthBytes == 1 ? byte() : u16();
    const uint8_t options = byte();
    const uint16_t runs = options & 0x08 ? u16() : 0;
    const uint32_t extension = options & 0x04 ? u32() : 0;
    Utf8Out utf8(out);
    chars(count, (options & 0x01) != 0, utf8);
    skip(uint64_t{runs} * 4 + extension);
  }

 private:
  void bytes(char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (atEnd()) throw Damaged{};
      out[i] = parts_[part_][pos_++];
    }
  }
  std::vector<std::string_view> parts_;
  size_t part_ = 0;
  size_t pos_ = 0;
};

// The value of an RK number: a 30-bit integer or the high bits of a double, maybe divided by 100.
double rkValue(uint32_t rk, bool& whole) {
  double d;
  if (rk & 0x02) {
    d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&d, &bits, sizeof d);
  }
  whole = (rk & 0x03) == 0x02;
  if (rk & 0x01) d /= 100;
  return d;
}

// A sheet of these workbooks has at most 256 columns; a cell beyond is damage (and would widen the
// table to the column it names).
constexpr uint16_t kMaxColumns = 256;

// The last serial the date systems hold (9999-12-31).
constexpr double kLastSerial = 2958465.0;

}  // namespace

struct XlsWorkbook::Impl {
  std::unique_ptr<char[]> file;  // the whole file
  std::string pieces;            // the Workbook stream, when its sectors are not consecutive
  std::string_view stream;       // the Workbook stream, in `file` or `pieces`
  bool biff8 = true;
  uint16_t codepage = 1252;
  bool date1904 = false;
  std::vector<uint8_t> dateXf;  // by cell format index: what the format shows of a date (a DateForm)
  std::vector<uint32_t> sheetOffsets;
  size_t sstAt = SIZE_MAX;      // position of the SST record
  bool sstLoaded = false;
  std::string sstPool;
  std::vector<size_t> sstEnds;  // end of each string in sstPool
  ReadProgress progress;

  std::string_view shared(uint32_t i) const {
    const size_t begin = i == 0 ? 0 : sstEnds[i - 1];
    return std::string_view(sstPool).substr(begin, sstEnds[i] - begin);
  }

  // A one-byte-per-character text of a BIFF5 workbook in its code page.
  std::string legacyText(std::string_view bytes) const {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      return std::string(bytes);
    }
    if (codepage == 65001 && platform::isValidUtf8(bytes)) return std::string(bytes);
    if (codepage == 936 || codepage == 54936) {
      if (platform::isValidIn(bytes, platform::Encoding::Gb18030)) {
        return platform::toUtf8(bytes, platform::Encoding::Gb18030);
      }
    }
    // Western (1252) and anything else: one character a byte, with 1252's letters and signs in
    // 0x80-0x9F (the unassigned ones kept as their C1 controls).
    static constexpr uint16_t kCp1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string units;
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      const uint16_t unit = b >= 0x80 && b < 0xA0 ? kCp1252[b - 0x80] : b;
      units += static_cast<char>(unit & 0xFF);
      units += static_cast<char>(unit >> 8);
    }
    std::string out;
    Utf8Out utf8(out);
    utf8.wide(units.data(), units.size() / 2);
    utf8.finish();
    return out;
  }

  // A text of the workbook: BIFF8 texts carry an option byte, BIFF5 ones are code page bytes.
  std::string textAt(std::string_view body, size_t at, int lengthBytes) const {
    if (at + lengthBytes > body.size()) throw Damaged{};
    if (biff8) {
      Pieces pieces({body.substr(at)});
      std::string out;
      pieces.text(lengthBytes, out);
      return out;
    }
    const size_t count = lengthBytes == 1 ? static_cast<unsigned char>(body[at]) : get16(body.data() + at);
    if (at + lengthBytes + count > body.size()) throw Damaged{};
    return legacyText(body.substr(at + lengthBytes, count));
  }

  void readGlobals(std::vector<std::string>& names);
  void loadSharedStrings();
  template <class Sink>
  void readCells(size_t sheet, Sink& sink) const;
};

void XlsWorkbook::Impl::readGlobals(std::vector<std::string>& names) {
  size_t at = 0;
  Record r;
  if (!recordAt(stream, at, r) || r.type != kBof || r.body.size() < 4) throw Damaged{};
  const uint16_t version = get16(r.body.data());
  if (version != kBiff8 && version != kBiff5) throw Damaged{};
  if (get16(r.body.data() + 2) != kGlobals) throw Damaged{};
  biff8 = version == kBiff8;
  std::unordered_map<uint16_t, detail::DateForm> customDate;
  std::vector<uint16_t> xfFormats;
  while (true) {
    const size_t recordStart = at;
    if (!recordAt(stream, at, r) || r.type == kEof) break;
    const std::string_view b = r.body;
    switch (r.type) {
      case kFilePass: throw Encrypted{};
      case kCodepage:
        if (b.size() >= 2) codepage = get16(b.data());
        break;
      case kDateMode:
        if (b.size() >= 2) date1904 = get16(b.data()) != 0;
        break;
      case kFormat:
        if (b.size() < 3) throw Damaged{};
        customDate[get16(b.data())] = detail::dateFormOfCode(textAt(b, 2, biff8 ? 2 : 1));
        break;
      case kXf:
        if (b.size() < 4) throw Damaged{};
        xfFormats.push_back(get16(b.data() + 2));
        break;
      case kBoundSheet: {
        if (b.size() < 7) throw Damaged{};
        // Worksheets only (kind 0), hidden ones included; charts and macro sheets hold no table.
        if (static_cast<unsigned char>(b[5]) != 0) break;
        sheetOffsets.push_back(get32(b.data()));
        names.push_back(textAt(b, 6, 1));
        break;
      }
      case kSst:
        if (sstAt == SIZE_MAX) sstAt = recordStart;
        break;
      default: break;
    }
  }
  dateXf.resize(xfFormats.size());
  for (size_t i = 0; i < xfFormats.size(); ++i) {
    auto it = customDate.find(xfFormats[i]);
    dateXf[i] = static_cast<uint8_t>(it != customDate.end() ? it->second : detail::builtinDateForm(xfFormats[i]));
  }
}

void XlsWorkbook::Impl::loadSharedStrings() {
  sstLoaded = true;
  if (sstAt == SIZE_MAX || !biff8) return;
  size_t at = sstAt;
  Record r;
  recordAt(stream, at, r);
  std::vector<std::string_view> parts{r.body};
  size_t total = r.body.size();
  for (size_t next = at; recordAt(stream, next, r) && r.type == kContinue; at = next) {
    parts.push_back(r.body);
    total += r.body.size();
  }
  Pieces pieces(std::move(parts));
  pieces.u32();  // references to the table in the workbook
  const uint32_t count = pieces.u32();
  // The count is only a claim: room for no more strings than the bytes can hold (three at least each).
  sstEnds.reserve(std::min<size_t>(count, total / 3 + 1));
  sstPool.reserve(total);
  for (uint32_t i = 0; i < count && !pieces.atEnd(); ++i) {
    pieces.text(2, sstPool);
    sstEnds.push_back(sstPool.size());
  }
}

// Sends the cells of sheet `sheet` to `sink` in the order the records give them.
template <class Sink>
void XlsWorkbook::Impl::readCells(size_t sheet, Sink& sink) const {
  size_t at = sheetOffsets[sheet];
  if (at >= stream.size()) throw Damaged{};
  // How far the sheet's records have come, by their place between its start and the next sheet's.
  const size_t from = at;
  size_t to = stream.size();
  for (const uint32_t offset : sheetOffsets) {
    if (offset > from && offset < to) to = offset;
  }
  size_t records = 0;
  double shown = 0;
  Record r;
  if (!recordAt(stream, at, r) || r.type != kBof) throw Damaged{};
  int depth = 1;  // charts embedded in the sheet bring their own BOF … EOF
  bool pendingString = false;  // a formula whose text result follows in a STRING record
  uint32_t pendingRow = 0;
  uint16_t pendingColumn = 0;
  auto cellHeader = [&](std::string_view b, size_t minimum, uint32_t& row, uint16_t& column, uint16_t& xf) {
    if (b.size() < minimum) throw Damaged{};
    row = get16(b.data());
    column = get16(b.data() + 2);
    xf = get16(b.data() + 4);
  };
  while (recordAt(stream, at, r)) {
    if (progress && (++records & 4095) == 0) {
      const double share = std::min(1.0, static_cast<double>(at - from) / static_cast<double>(to - from));
      if (share >= shown + 0.01) {
        shown = share;
        progress(share);
      }
    }
    const std::string_view b = r.body;
    uint32_t row;
    uint16_t column, xf;
    if (r.type == kBof) {
      ++depth;
      continue;
    }
    if (r.type == kEof) {
      if (--depth == 0) break;
      continue;
    }
    if (depth != 1) continue;
    switch (r.type) {
      case kDimensions:
        if (biff8 && b.size() >= 8) {
          sink.expectRows(get32(b.data() + 4));
        } else if (!biff8 && b.size() >= 4) {
          sink.expectRows(get16(b.data() + 2));
        }
        continue;
      case kContinue: continue;
      case kString: {
        if (!pendingString) continue;
        pendingString = false;
        std::string text;
        if (biff8) {
          std::vector<std::string_view> parts{b};
          size_t next = at;
          for (Record c; recordAt(stream, next, c) && c.type == kContinue; at = next) parts.push_back(c.body);
          Pieces pieces(std::move(parts));
          pieces.text(2, text);
        } else {
          text = textAt(b, 0, 2);
        }
        sink.text(pendingRow, pendingColumn, text);
        continue;
      }
      case kLabelSst:
        cellHeader(b, 10, row, column, xf);
        sink.shared(row, column, get32(b.data() + 6));
        break;
      case kLabel:
      case kRString:
        cellHeader(b, 8, row, column, xf);
        sink.text(row, column, textAt(b, 6, 2));
        break;
      case kNumber:
        cellHeader(b, 14, row, column, xf);
        sink.number(row, column, xf, getDouble(b.data() + 6), false);
        break;
      case kRk: {
        cellHeader(b, 10, row, column, xf);
        bool whole;
        const double d = rkValue(get32(b.data() + 6), whole);
        sink.number(row, column, xf, d, whole);
        break;
      }
      case kMulRk: {
        if (b.size() < 6) throw Damaged{};
        row = get16(b.data());
        column = get16(b.data() + 2);
        const size_t count = (b.size() - 6) / 6;
        for (size_t i = 0; i < count; ++i) {
          const char* p = b.data() + 4 + 6 * i;
          bool whole;
          const double d = rkValue(get32(p + 2), whole);
          sink.number(row, static_cast<uint16_t>(column + i), get16(p), d, whole);
        }
        break;
      }
      case kBoolErr:
        cellHeader(b, 8, row, column, xf);
        if (b[7] == 0) {
          sink.boolean(row, column, b[6] != 0);
        } else {
          sink.error(row, column);
        }
        break;
      case kFormula: {
        cellHeader(b, 14, row, column, xf);
        const char* v = b.data() + 6;
        pendingString = false;
        if (get16(v + 6) != 0xFFFF) {
          sink.number(row, column, xf, getDouble(v), false);
        } else {
          switch (v[0]) {
            case 0:  // the text follows
              pendingString = true;
              pendingRow = row;
              pendingColumn = column;
              break;
            case 1: sink.boolean(row, column, v[2] != 0); break;
            case 2: sink.error(row, column); break;
            default: break;  // an empty text
          }
        }
        continue;
      }
      default: continue;
    }
    pendingString = false;
  }
}

namespace {

// Cells straight into a TableBuilder, while they come in reading order.
struct OutOfOrder {};

class BuilderSink {
 public:
  // `sharedPool` holds the shared strings one after the other, `sharedEnds` where each ends.
  BuilderSink(TableBuilder& builder, const std::vector<uint8_t>& dateXf, bool date1904, std::string_view sharedPool,
              const std::vector<size_t>& sharedEnds)
      : builder_(builder), dateXf_(dateXf), date1904_(date1904), pool_(sharedPool), ends_(sharedEnds) {}

  void expectRows(size_t rows) { builder_.expectRows(rows); }
  void number(uint32_t row, uint16_t column, uint16_t xf, double d, bool whole) {
    at(row, column);
    if (xf < dateXf_.size() && dateXf_[xf] && d >= 0 && d <= kLastSerial + 1) {
      const detail::SerialDate date = detail::fromSerial(d, date1904_);
      const auto form = static_cast<detail::DateForm>(dateXf_[xf]);
      switch (date.kind) {
        case detail::SerialDate::Kind::DateTime: builder_.dateTime(column, date.dateTime, form == detail::DateForm::Date); return;
        case detail::SerialDate::Kind::Time:
          if (form == detail::DateForm::Time) return builder_.timeOfDay(column, date.text);
          builder_.text(column, date.text);
          return;
        case detail::SerialDate::Kind::Text: builder_.text(column, date.text); return;
        case detail::SerialDate::Kind::Number: break;
      }
    }
    if (whole) {
      builder_.integer(column, static_cast<int64_t>(d));
    } else if (table::isWholeInt64(d)) {
      // The table library takes a decimal with no fraction as a whole number.
      builder_.integer(column, static_cast<int64_t>(d), numberDigits(d));
    } else {
      builder_.number(column, d);
    }
  }
  void text(uint32_t row, uint16_t column, std::string_view value) {
    at(row, column);
    builder_.text(column, value);
  }
  void shared(uint32_t row, uint16_t column, uint32_t index) {
    if (index >= ends_.size()) throw Damaged{};
    at(row, column);
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    builder_.sharedText(column, index, pool_.substr(begin, ends_[index] - begin));
  }
  void boolean(uint32_t row, uint16_t column, bool value) {
    at(row, column);
    builder_.boolean(column, value);
  }
  void error(uint32_t row, uint16_t column) {
    at(row, column);
    builder_.error(column);
  }

 private:
  void at(uint32_t row, uint16_t column) {
    if (column >= kMaxColumns) throw Damaged{};
    if (started_ && (row < row_ || (row == row_ && column <= column_))) throw OutOfOrder{};
    if (!started_ || row != row_) builder_.beginRow(row);
    started_ = true;
    row_ = row;
    column_ = column;
  }
  TableBuilder& builder_;
  const std::vector<uint8_t>& dateXf_;
  bool date1904_;
  std::string_view pool_;
  const std::vector<size_t>& ends_;
  bool started_ = false;
  uint32_t row_ = 0;
  uint16_t column_ = 0;
};

// Cells kept aside, for a sheet whose records do not come row by row: sorted, the last of two
// cells at one place winning, then replayed into a BuilderSink.
class CollectSink {
 public:
  void expectRows(size_t) {}
  void number(uint32_t row, uint16_t column, uint16_t xf, double d, bool whole) {
    add(row, column, whole ? Kind::Whole : Kind::Number).number = d;
    cells_.back().xf = xf;
  }
  void text(uint32_t row, uint16_t column, std::string_view value) {
    add(row, column, Kind::Text).index = static_cast<uint32_t>(texts_.size());
    texts_.emplace_back(value);
  }
  void shared(uint32_t row, uint16_t column, uint32_t index) { add(row, column, Kind::Shared).index = index; }
  void boolean(uint32_t row, uint16_t column, bool value) { add(row, column, Kind::Bool).index = value; }
  void error(uint32_t row, uint16_t column) { add(row, column, Kind::Error); }

  void replay(BuilderSink& sink) {
    std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    for (size_t i = 0; i < cells_.size(); ++i) {
      const Cell& c = cells_[i];
      if (i + 1 < cells_.size() && cells_[i + 1].row == c.row && cells_[i + 1].column == c.column) continue;
      switch (c.kind) {
        case Kind::Number: sink.number(c.row, c.column, c.xf, c.number, false); break;
        case Kind::Whole: sink.number(c.row, c.column, c.xf, c.number, true); break;
        case Kind::Text: sink.text(c.row, c.column, texts_[c.index]); break;
        case Kind::Shared: sink.shared(c.row, c.column, c.index); break;
        case Kind::Bool: sink.boolean(c.row, c.column, c.index != 0); break;
        case Kind::Error: sink.error(c.row, c.column); break;
      }
    }
  }

 private:
  enum class Kind : uint8_t { Number, Whole, Text, Shared, Bool, Error };
  struct Cell {
    uint32_t row;
    uint16_t column;
    uint16_t xf = 0;
    Kind kind;
    double number = 0;
    uint32_t index = 0;
  };
  Cell& add(uint32_t row, uint16_t column, Kind kind) {
    cells_.push_back(Cell{row, column, 0, kind, 0, 0});
    return cells_.back();
  }
  std::vector<Cell> cells_;
  std::vector<std::string> texts_;
};

}  // namespace

XlsWorkbook::XlsWorkbook(ReadPass, const std::filesystem::path& path) : path_(path), impl_(std::make_unique<Impl>()) {
  size_t size = 0;
  {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) readFailure(path, "文件不存在或无法打开");
    const std::streamoff end = in.tellg();
    if (end < 0) readFailure(path, "文件不存在或无法打开");
    size = static_cast<size_t>(end);
    impl_->file.reset(new char[std::max<size_t>(size, 1)]);  // no need to clear what is read over
    in.seekg(0);
    if (!in.read(impl_->file.get(), end)) readFailure(path, "文件不存在或无法打开");
  }
  try {
    const std::string_view bytes(impl_->file.get(), size);
    detail::CompoundFile file(bytes);
    std::optional<std::string_view> stream = file.rootStream("Workbook", impl_->pieces);
    if (!stream) stream = file.rootStream("Book", impl_->pieces);
    if (!stream) {
      // An encrypted workbook of the newer format travels in a compound file too.
      std::string ignored;
      if (file.rootStream("EncryptedPackage", ignored)) readFailure(path, kPasswordProtected);
      readFailure(path, "不是 XLS 工作簿（找不到工作簿数据）");
    }
    impl_->stream = *stream;
  } catch (const detail::CompoundFileDamage&) {
    readFailure(path, kDamagedFile);
  }
  try {
    impl_->readGlobals(names_);
  } catch (const Damaged&) {
    readFailure(path, kDamagedWorkbook);
  } catch (const Encrypted&) {
    readFailure(path, kPasswordProtected);
  }
  if (names_.empty()) readFailure(path, "工作簿中没有工作表");
}

XlsWorkbook::~XlsWorkbook() = default;

const std::vector<std::string>& XlsWorkbook::sheetNames() const { return names_; }

void XlsWorkbook::setProgress(ReadProgress progress) { impl_->progress = std::move(progress); }

table::Table XlsWorkbook::readSheet(size_t index, const std::vector<std::string>& textColumns) {
  if (index >= names_.size()) readFailure(path_, "工作表序号超出范围");
  try {
    if (!impl_->sstLoaded) impl_->loadSharedStrings();
    const Impl& impl = *impl_;
    const std::function<std::string_view(uint32_t)> lookup = [&impl](uint32_t i) { return impl.shared(i); };
    const size_t sharedCount = impl.sstEnds.size();
    {
      TableBuilder builder(textColumns);
      if (sharedCount > 0) builder.setSharedStrings(lookup, sharedCount);
      BuilderSink sink(builder, impl.dateXf, impl.date1904, impl.sstPool, impl.sstEnds);
      try {
        impl.readCells(index, sink);
        return builder.finish();
      } catch (const OutOfOrder&) {
      }
    }
    TableBuilder builder(textColumns);
    if (sharedCount > 0) builder.setSharedStrings(lookup, sharedCount);
    BuilderSink sink(builder, impl.dateXf, impl.date1904, impl.sstPool, impl.sstEnds);
    CollectSink cells;
    impl.readCells(index, cells);
    cells.replay(sink);
    return builder.finish();
  } catch (const Damaged&) {
    readFailure(path_, kDamagedWorkbook);
  } catch (const SheetLimitExceeded& e) {
    readFailure(path_, "工作表 '" + text::boundedExcerpt(names_[index]) + "' " + e.cause);
  }
}

}  // namespace veltora::io
