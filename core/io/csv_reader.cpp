#include "core/io/csv_reader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <deque>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/io/missing_marks.h"
#include "core/io/read.h"
#include "core/io/read_error.h"
#include "core/io/table_builder.h"
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"

namespace veltora::io {

using table::Column;

namespace {

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// BigInt: a whole number beyond 64 bits.
enum class Kind { Int, BigInt, Float, Bool, Text };

struct Parsed {
  Kind kind = Kind::Text;
  int64_t i = 0;
  double d = 0;
  bool b = false;
};

Parsed classify(std::string_view raw) {
  Parsed p;
  if (raw == "True" || raw == "TRUE" || raw == "true") {
    p.kind = Kind::Bool;
    p.b = true;
    return p;
  }
  if (raw == "False" || raw == "FALSE" || raw == "false") {
    p.kind = Kind::Bool;
    return p;
  }
  std::string_view s = trimSpaces(raw);
  if (s.empty()) return p;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return p;
  const char* b = s.data();
  const char* e = b + s.size();
  auto ri = std::from_chars(b, e, p.i);
  if (ri.ec == std::errc() && ri.ptr == e) {
    p.kind = Kind::Int;
    return p;
  }
  if (ri.ec == std::errc::result_out_of_range && ri.ptr == e) {
    p.kind = Kind::BigInt;
    return p;
  }
  // Only decimal forms count (digits, point, exponent): "inf" and hexadecimal stay text.
  if (s.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return p;
  auto rd = std::from_chars(b, e, p.d);
  if (rd.ec == std::errc() && rd.ptr == e) p.kind = Kind::Float;
  return p;
}

struct CsvColumn {
  bool forced = false;
  table::TextColumnBuilder texts;
  bool anyMissing = false;
};

Column typedColumn(CsvColumn& c) {
  Column raw = c.texts.finish();
  if (c.forced) return raw;
  const table::TextDictionary& dict = raw.dictionary();
  if (dict.size() == 0) return Column::missing(table::ColumnType::Float64, raw.size());
  std::vector<Parsed> parsed;
  bool allInt = true, allNumber = true, allBool = true, allExact = true;
  for (uint32_t code = 0; code < dict.size(); ++code) {
    const Parsed p = classify(dict.at(code));
    const Kind k = p.kind;
    allInt &= k == Kind::Int;
    allNumber &= k == Kind::Int || k == Kind::Float;
    allBool &= k == Kind::Bool;
    // A text that is neither a number nor a truth value keeps the texts, and so does a whole
    // number beyond 64 bits (long codes stay exactly as written): the rest need not be looked at.
    if (!allNumber && !allBool) return raw;
    if (k == Kind::Int) {
      const double d = static_cast<double>(p.i);
      allExact &= d < 9223372036854775808.0 && static_cast<int64_t>(d) == p.i;
    }
    parsed.push_back(p);
  }
  // The codes as the column keeps them: its 4-byte codes are never made.
  const table::CodeReader codes = raw.codeReader();
  const size_t rows = codes.size();
  if (allInt && !c.anyMissing) {
    std::vector<int64_t> values(rows);
    for (size_t r = 0; r < rows; ++r) values[r] = parsed[codes[r]].i;
    return Column::int64s(std::move(values));
  }
  if (allNumber && !allExact) {
    // A float64 column would not give every whole number back (beyond 2^53): each cell keeps its
    // exact value in an object column.
    std::vector<table::Cell> cells(rows);
    for (size_t r = 0; r < rows; ++r) {
      const uint32_t code = codes[r];
      if (code == Column::kMissingCode) continue;
      const Parsed& p = parsed[code];
      cells[r] = p.kind == Kind::Int ? table::Cell::integer(p.i) : table::Cell::number(p.d);
    }
    return Column::objects(std::move(cells));
  }
  if (allNumber) {
    std::vector<double> values(rows);
    for (size_t r = 0; r < rows; ++r) {
      const uint32_t code = codes[r];
      if (code == Column::kMissingCode) {
        values[r] = std::nan("");
      } else {
        const Parsed& p = parsed[code];
        values[r] = p.kind == Kind::Int ? static_cast<double>(p.i) : p.d;
      }
    }
    return Column::float64s(std::move(values));
  }
  // All truth values.
  if (!c.anyMissing) {
    std::vector<uint8_t> values(rows);
    for (size_t r = 0; r < rows; ++r) values[r] = parsed[codes[r]].b;
    return Column::bools(std::move(values));
  }
  std::vector<table::Cell> cells(rows);
  for (size_t r = 0; r < rows; ++r) {
    const uint32_t code = codes[r];
    if (code != Column::kMissingCode) cells[r] = table::Cell::boolean(parsed[code].b);
  }
  return Column::objects(std::move(cells));
}


// Where the unquoted field at `pos` ends: the next ',', '\n' or '\r', or the end of the text.
// Sixteen bytes at a time with SSE2; else, and for the last bytes, eight at a time: a byte equal
// to one of them shows as the lowest high bit of (x - 0x01…) & ~x for x the word xor that byte
// repeated (higher bits may be false alarms, the lowest never is).
size_t fieldEnd(std::string_view text, size_t pos) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const size_t n = text.size();
#ifdef __SSE2__
  const __m128i commas = _mm_set1_epi8(','), lfs = _mm_set1_epi8('\n'), crs = _mm_set1_epi8('\r');
  for (; n - pos >= 16; pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, commas), _mm_cmpeq_epi8(block, lfs)),
                                       _mm_cmpeq_epi8(block, crs));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (mask != 0) return pos + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  for (; n - pos >= 8; pos += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    const uint64_t comma = word ^ (kOnes * ','), lf = word ^ (kOnes * '\n'), cr = word ^ (kOnes * '\r');
    const uint64_t found = ((comma - kOnes) & ~comma) | ((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr);
    if (found & kHigh) {
      static_assert(std::endian::native == std::endian::little);
      return pos + static_cast<size_t>(std::countr_zero(found & kHigh)) / 8;
    }
  }
  while (pos < n && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') ++pos;
  return pos;
}

// The line breaks ("\n") in [p, p + n), sixteen bytes at a time where the processor has SSE2.
size_t countLineBreaks(const char* p, size_t n) {
  size_t count = 0;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    count += static_cast<size_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)))));
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

// Reads the records of a text from a given place (the start of a record) on. Fields point into
// the text where they can; a field with doubled quotes or text after its closing quote is decoded
// into storage of the reader's own.
class Records {
 public:
  Records(std::string_view text, size_t pos, const std::filesystem::path& source)
      : text_(text), source_(source), pos_(pos) {}

  // Decoded fields (doubled quotes, text after a closing quote) go into `keep` from now on, so that
  // they outlive the record; by default each record reuses the storage of the one before.
  void keepDecodedIn(std::deque<std::string>* keep) { keep_ = keep; }

  // Reads the next record into fields(); false at the end of the text, or when the next record
  // would start at or after `limit` (pos() then says where it would start, blank lines skipped
  // up to there).
  bool next(size_t limit) {
    fields_.clear();
    ownedUsed_ = 0;
    const std::string_view text = text_;
    const size_t n = text.size();
    size_t pos = pos_;
    while (pos < n && pos < limit && (text[pos] == '\n' || text[pos] == '\r')) {
      pos += (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
      ++line_;
    }
    pos_ = pos;
    if (pos >= n || pos >= limit) return false;
    recordLine_ = line_;
    for (;;) {
      // One field.
      size_t start = pos;
      if (pos < n && text[pos] == '"') {
        const size_t quoteLine = line_;
        size_t content = ++pos;
        bool doubled = false;
        // Quoted texts are often long (narratives): the next quote is found by memchr, and the
        // line breaks before it counted a block at a time.
        for (;;) {
          const void* quote = pos < n ? std::memchr(text.data() + pos, '"', n - pos) : nullptr;
          if (!quote) readFailure(source_, "引号未闭合（从第 " + std::to_string(quoteLine) + " 行起）");
          const size_t at = static_cast<size_t>(static_cast<const char*>(quote) - text.data());
          line_ += countLineBreaks(text.data() + pos, at - pos);
          pos = at;
          if (pos + 1 < n && text[pos + 1] == '"') {
            doubled = true;
            pos += 2;
            continue;
          }
          break;
        }
        std::string_view inside = text.substr(content, pos - content);
        ++pos;  // the closing quote
        size_t tail = pos;
        while (pos < n && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') ++pos;
        if (!doubled && tail == pos) {
          fields_.push_back(inside);
        } else {
          std::string& f = own();
          for (size_t k = 0; k < inside.size(); ++k) {
            f.push_back(inside[k]);
            if (inside[k] == '"') ++k;  // a doubled quote
          }
          f.append(text.substr(tail, pos - tail));
          fields_.push_back(f);
        }
      } else {
        pos = fieldEnd(text, pos);
        fields_.push_back(text.substr(start, pos - start));
      }
      if (fields_.size() > kMaxColumns) {
        readFailure(source_, "第 " + std::to_string(recordLine_) + " 行超过 " + std::to_string(kMaxColumns) +
                                 " 列的上限");
      }
      if (pos < n && text[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < n) {
        pos += (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
        ++line_;
      }
      pos_ = pos;
      return true;
    }
  }

  const std::vector<std::string_view>& fields() const { return fields_; }
  size_t pos() const { return pos_; }
  size_t recordLine() const { return recordLine_; }
  const std::filesystem::path& source() const { return source_; }

 private:
  std::string& own() {
    if (keep_) return keep_->emplace_back();
    if (ownedUsed_ == owned_.size()) owned_.emplace_back();
    std::string& s = owned_[ownedUsed_++];
    s.clear();
    return s;
  }

  std::string_view text_;
  const std::filesystem::path& source_;
  size_t pos_;
  size_t line_ = 1;        // counted from where the reader started
  size_t recordLine_ = 1;  // where the record being read starts
  std::vector<std::string_view> fields_;
  std::deque<std::string> owned_;  // stable addresses as it grows
  size_t ownedUsed_ = 0;
  std::deque<std::string>* keep_ = nullptr;
};

// A field of a stretch: where its text lies (in the text read, or decoded into the stretch's own
// storage) and its hash tag; no text for a missing cell.
struct CellRef {
  const char* data = nullptr;
  uint32_t size = 0;
  uint32_t tag = 0;
};

struct StretchColumn {
  std::vector<CellRef> cells;
  bool anyMissing = false;
};

// The data rows of a stretch of the text, column by column. The fields are not encoded here:
// each is hashed and pointed at, and the column's one encoder takes them in order (stretches of
// a few hundred rows repeat few of their texts, so encoding them twice would cost more than it
// saves). A Rows is reused from batch to batch, its vectors keeping their room.
struct Rows {
  std::vector<StretchColumn> columns;
  std::deque<std::string> decoded;  // fields that do not lie in the text as they are
  size_t rows = 0;
  size_t begin = 0, stop = 0;  // where reading started and stopped
  bool failed = false;         // read again on one thread, so that the problem is reported

  void reset(size_t width) {
    columns.resize(width);
    for (StretchColumn& c : columns) {
      c.cells.clear();
      c.anyMissing = false;
    }
    decoded.clear();
    rows = begin = stop = 0;
    failed = false;
  }
};

// Rows counted over stretches read at the same time, so that together they stay within
// kMaxSheetCells while they are read.
class RowBudget {
 public:
  explicit RowBudget(size_t most) : most_(most) {}
  bool take(size_t rows) { return used_.fetch_add(rows, std::memory_order_relaxed) + rows <= most_; }

 private:
  size_t most_;
  std::atomic<size_t> used_{0};
};

// Reads the data rows from records' place on while they start before `limit`. `rowsBefore` are
// the data rows before them; with `budget`, their number is not known and the stretch only stops
// (by an Error) when all stretches together hold too many rows.
void readRows(Records& records, size_t limit, const std::vector<uint8_t>& forced, size_t rowsBefore,
              RowBudget* budget, Rows& out) {
  const size_t width = forced.size();
  out.reset(width);
  records.keepDecodedIn(&out.decoded);
  const size_t mostRows = kMaxSheetCells / std::max<size_t>(width, 1);
  constexpr size_t kBudgetStep = 1024;
  out.begin = records.pos();
  size_t rows = 0;
  while (records.next(limit)) {
    if (budget) {
      if (rows % kBudgetStep == 0 && !budget->take(kBudgetStep)) {
        readFailure(records.source(), "数据超过单元格的上限");
      }
    } else if (rowsBefore + rows + 1 > mostRows) {
      readFailure(records.source(), "数据有 " + std::to_string(rowsBefore + rows + 1) + " 行 × " + std::to_string(width) +
                                        " 列，超过 " + std::to_string(kMaxSheetCells) + " 个单元格的上限（空单元格也计在内）");
    }
    const std::vector<std::string_view>& fields = records.fields();
    if (fields.size() > width) {
      readFailure(records.source(), "第 " + std::to_string(records.recordLine()) + " 行有 " + std::to_string(fields.size()) +
                                        " 个字段，而表头只有 " + std::to_string(width) + " 列");
    }
    for (size_t i = 0; i < width; ++i) {
      StretchColumn& c = out.columns[i];
      if (i >= fields.size()) {
        c.cells.emplace_back();
        c.anyMissing = true;
        continue;
      }
      std::string_view f = fields[i];
      if (forced[i] ? f.empty() : isNotAvailableMark(f)) {
        c.cells.emplace_back();
        c.anyMissing = true;
      } else {
        // A dictionary addresses its texts by 32-bit offsets.
        if (f.size() > UINT32_MAX) readFailure(records.source(), "第 " + std::to_string(records.recordLine()) + " 行的字段过长");
        c.cells.push_back(CellRef{f.data(), static_cast<uint32_t>(f.size()), table::TextColumnBuilder::tagOf(f)});
      }
    }
    ++rows;
  }
  out.rows = rows;
  out.stop = records.pos();
}

// The quotes in [p, e): few in most files, so found by memchr rather than byte by byte.
size_t countQuotes(const char* p, const char* e) {
  size_t count = 0;
  while (p < e) {
    const void* quote = std::memchr(p, '"', static_cast<size_t>(e - p));
    if (!quote) break;
    ++count;
    p = static_cast<const char*>(quote) + 1;
  }
  return count;
}

// Just after the first line break in [p, e) that lies outside quotes, `quoted` telling whether p
// lies inside them; null when there is none. Line breaks and quotes are found by memchr.
const char* firstRecordStart(const char* p, const char* e, bool quoted) {
  while (p < e) {
    const auto* lineBreak = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
    if (!lineBreak) return nullptr;
    quoted ^= (countQuotes(p, lineBreak) & 1) != 0;
    if (!quoted) return lineBreak + 1;
    p = lineBreak + 1;
  }
  return nullptr;
}

// Where stretches of about `chunkBytes` bytes of text[start, end) begin: each just after the first
// line break of a piece of `chunkBytes` bytes that lies outside quotes by the count of quotes before
// it (exact for text quoted by the rules; the reader checks each place anyway). The first is
// `start`. A piece without such a line break (inside a long line, a long quoted text or a quote
// never closed) starts no stretch: each piece is looked at once, so the search takes time linear in
// the text however long its lines are.
std::vector<size_t> stretchStarts(std::string_view text, size_t start, size_t chunkBytes) {
  const size_t n = text.size();
  const size_t pieces = (n - start + chunkBytes - 1) / chunkBytes;
  std::vector<uint8_t> odd(pieces);
  platform::parallelTasks(pieces, [&](size_t k) {
    const size_t b = start + k * chunkBytes, e = std::min(n, b + chunkBytes);
    odd[k] = countQuotes(text.data() + b, text.data() + e) & 1;
  });
  std::vector<size_t> found(pieces, n);
  std::vector<uint8_t> inside(pieces);
  for (size_t k = 1; k < pieces; ++k) inside[k] = inside[k - 1] ^ odd[k - 1];
  platform::parallelTasks(pieces, [&](size_t k) {
    if (k == 0) {
      found[k] = start;
      return;
    }
    const size_t b = start + k * chunkBytes, e = std::min(n, b + chunkBytes);
    if (const char* at = firstRecordStart(text.data() + b, text.data() + e, inside[k] != 0)) {
      found[k] = static_cast<size_t>(at - text.data());
    }
  });
  std::vector<size_t> starts;
  for (size_t b : found) {
    if (b < n && (starts.empty() || b > starts.back())) starts.push_back(b);
  }
  return starts;
}

// The cells of `c` (the next stretch of the same column) added after those of `joined`, encoded
// with the tags worked out when they were read.
void joinInto(CsvColumn& joined, const StretchColumn& c) {
  joined.anyMissing |= c.anyMissing;
  for (const CellRef& cell : c.cells) {
    if (cell.data) {
      joined.texts.appendTagged(std::string_view(cell.data, cell.size), cell.tag);
    } else {
      joined.texts.appendMissing();
    }
  }
}

// Column k of the stretches, in order, as one column.
Column joinColumn(std::vector<Rows>& parts, size_t k, bool forced) {
  CsvColumn joined;
  joined.forced = forced;
  size_t rows = 0;
  for (const Rows& part : parts) rows += part.rows;
  joined.texts.reserve(rows);
  for (Rows& part : parts) {
    joinInto(joined, part.columns[k]);
    std::vector<CellRef>().swap(part.columns[k].cells);
  }
  return typedColumn(joined);
}

// Reads the stretches of text[start, cut) side by side into `parts`, each stretch starting where
// the one before it stopped (re-read in order where it did not). False when a problem was found or
// reading did not stop exactly at `cut`: the caller then reads the text in order to report it.
// With `checkUtf8`, also false when text[start, cut) is not UTF-8 or holds a NUL byte: each stretch
// checks its own bytes just before it reads them (a stretch starts after a line break, so no
// character is cut).
bool readStretches(std::string_view text, size_t start, size_t cut, size_t chunkBytes,
                   const std::vector<uint8_t>& forced, size_t rowsBefore, const std::filesystem::path& source,
                   std::vector<Rows>& parts, bool checkUtf8 = false) {
  if (cut <= start) {
    parts.clear();
    return cut == start;
  }
  const std::vector<size_t> starts = stretchStarts(text.substr(0, cut), start, chunkBytes);
  auto limitOf = [&](size_t k) { return k + 1 < starts.size() ? starts[k + 1] : cut; };
  parts.resize(starts.size());
  const size_t mostRows = kMaxSheetCells / std::max<size_t>(forced.size(), 1);
  RowBudget budget(mostRows - std::min(rowsBefore, mostRows));
  std::atomic<bool> notText{false};
  platform::parallelTasks(starts.size(), [&](size_t k) {
    const std::string_view stretch = text.substr(starts[k], limitOf(k) - starts[k]);
    if (checkUtf8 && (!platform::isValidUtf8(stretch) || stretch.find('\0') != std::string_view::npos)) {
      notText.store(true, std::memory_order_relaxed);
      return;
    }
    if (notText.load(std::memory_order_relaxed)) return;
    Records records(text, starts[k], source);
    try {
      readRows(records, limitOf(k), forced, 0, &budget, parts[k]);
    } catch (const Error&) {
      parts[k].reset(forced.size());
      parts[k].failed = true;
    }
  });
  if (notText.load()) return false;
  size_t pos = start, rows = rowsBefore;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].failed || parts[k].begin != pos) {
      Records records(text, pos, source);
      try {
        readRows(records, limitOf(k), forced, rows, nullptr, parts[k]);
      } catch (const Error&) {
        return false;
      }
    }
    pos = parts[k].stop;
    rows += parts[k].rows;
  }
  return pos == cut;
}

}  // namespace

table::Table parseCsv(ReadPass, std::string_view text, const std::vector<std::string>& textColumns,
                      const std::filesystem::path& source, size_t chunkBytes) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Records header(text, 0, source);
  if (!header.next(SIZE_MAX)) return table::Table();
  std::vector<std::string> names =
      headerNames(std::vector<std::string>(header.fields().begin(), header.fields().end()));
  const size_t width = names.size();
  std::vector<uint8_t> forced(width);
  for (size_t i = 0; i < width; ++i) {
    forced[i] = std::find(textColumns.begin(), textColumns.end(), names[i]) != textColumns.end();
  }
  const size_t start = header.pos();

  // Stretches of the text are read side by side. A stretch counts only where the one before it
  // stopped exactly at its start (so it starts between records, as reading in order would); one
  // that does not is read again from the right place, and any problem sends the whole text
  // through one reader to report it as reading in order finds it.
  std::vector<Rows> parts;
  const bool inOrder = chunkBytes == 0 || text.size() - start <= chunkBytes ||
                       !readStretches(text, start, text.size(), chunkBytes, forced, 0, source, parts);
  if (inOrder) {
    parts.clear();
    parts.emplace_back();
    readRows(header, SIZE_MAX, forced, 0, nullptr, parts[0]);
  }
  size_t rows = 0;
  for (const Rows& part : parts) rows += part.rows;
  std::vector<Column> columns(width);
  platform::parallelTasks(width, [&](size_t k) { columns[k] = joinColumn(parts, k, forced[k] != 0); });
  table::Table result(rows);
  for (size_t i = 0; i < width; ++i) result.append(names[i], std::move(columns[i]));
  return result;
}

namespace {

// Whether the bytes are UTF-8, checked in pieces side by side, each cut where a character starts.
bool validUtf8(std::string_view bytes) {
  constexpr size_t kPiece = size_t{4} << 20;
  if (bytes.size() <= kPiece) return platform::isValidUtf8(bytes);
  std::vector<size_t> cuts{0};
  for (size_t at = kPiece; at < bytes.size(); at += kPiece) {
    size_t cut = at;
    // A character is at most 4 bytes: more continuation bytes in a row are not UTF-8 at all.
    while (cut < bytes.size() && cut < at + 4 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) ++cut;
    if (cut == at + 4) return false;
    if (cut > cuts.back() && cut < bytes.size()) cuts.push_back(cut);
  }
  cuts.push_back(bytes.size());
  std::vector<uint8_t> valid(cuts.size() - 1);
  platform::parallelTasks(valid.size(), [&](size_t i) {
    valid[i] = platform::isValidUtf8(bytes.substr(cuts[i], cuts[i + 1] - cuts[i]));
  });
  return std::all_of(valid.begin(), valid.end(), [](uint8_t v) { return v != 0; });
}

}  // namespace

namespace {

// Just after the last line break of text[from, n) that lies outside quotes by the count of quotes
// from the start (a record starts at 0), or 0 when there is none.
size_t lastRecordEnd(std::string_view text, size_t from = 0) {
  const size_t pieces = std::max<size_t>(1, std::min<size_t>(platform::threadCount(), text.size() >> 16));
  const size_t step = (text.size() + pieces - 1) / pieces;
  std::vector<size_t> quotes(pieces);
  platform::parallelTasks(pieces, [&](size_t k) {
    const size_t b = std::min(text.size(), k * step), e = std::min(text.size(), b + step);
    quotes[k] = countQuotes(text.data() + b, text.data() + e);
  });
  bool quoted = false;
  for (size_t q : quotes) quoted ^= (q & 1) != 0;
  // Walking back from the end, line break by line break: the quote state flips at each quote.
  const char* const begin = text.data();
  const char* const stop = begin + std::min(from, text.size());
  for (const char* end = begin + text.size(); end > stop;) {
    const auto* lineBreak = static_cast<const char*>(memrchr(stop, '\n', static_cast<size_t>(end - stop)));
    if (!lineBreak) return 0;
    quoted ^= (countQuotes(lineBreak + 1, end) & 1) != 0;
    if (!quoted) return static_cast<size_t>(lineBreak - begin) + 1;
    end = lineBreak;
  }
  return 0;
}

// A UTF-8 file read a batch of bytes at a time (`chunkBytes` per thread), each batch cut after
// its last record and read in stretches side by side, its cells then encoded into the columns
// built so far: memory holds the table and about three batches, never the whole file. The batches
// overlap: while one is read in stretches, the file's next bytes are read into another buffer and
// the cells of the one before are encoded, each on a thread of its own (the encoding in batch
// order, so the result is the same however the work is timed). The cells of a batch point into
// its bytes, so a buffer is read over only once its cells are encoded: three buffers take turns.
// Gives the table that reading the whole text gives, or nothing when the file is not UTF-8 text or
// has a problem anywhere (the caller then reads it whole, to decide its encoding and report the problem
// as reading in order finds it).
// A batch is cut into several stretches for each thread, taken by whichever thread is free: a
// thread that shares its processor with other work (a browser, a mail client) then reads fewer of
// them, rather than holding every other thread at the end of the batch.
constexpr size_t kStretchesPerThread = 4;
std::optional<table::Table> readCsvInBatches(std::ifstream& in, size_t size, const std::filesystem::path& path,
                                             const std::vector<std::string>& textColumns, size_t chunkBytes,
                                             const ReadProgress& progress) {
  size_t batchBytes = std::max<size_t>(chunkBytes * std::max<size_t>(platform::threadCount(), 1), 64);
  // The batches' bytes. Neither zero-filled nor copied as they grow (only the kept bytes are),
  // and sized for a batch and a long record's carry from the start: a buffer is read over in
  // place batch after batch, so its pages are touched once.
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    char* data() { return bytes.get(); }
    void ensure(size_t size, size_t keep) {
      if (size <= capacity) return;
      const size_t grown = std::max(size, capacity + capacity / 2);
      std::unique_ptr<char[]> more(new char[grown]);
      if (keep > 0) std::memcpy(more.get(), bytes.get(), keep);
      bytes = std::move(more);
      capacity = grown;
    }
  };
  Buffer buffers[3];
  size_t current = 0;  // the buffer of the batch being read
  size_t held = 0, readSoFar = 0;
  // The bytes of the current buffer already known to hold no record's end: a record longer than a
  // batch is searched for its end in the bytes read on since, not all over again.
  size_t searched = 0;
  bool first = true;
  std::vector<uint8_t> forced;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<CsvColumn>> joined;
  size_t rows = 0;
  // The stretches of the batch being read and of the one being encoded, in turn.
  std::vector<Rows> partSets[2];
  size_t batch = 0;
  bool reserved = false;  // whether the columns made room for the whole file

  // The batch after the current one, read on a thread of its own: the bytes after the current
  // batch's last record, then more of the file.
  std::thread reader;
  size_t nextHeld = 0;
  bool nextRead = false;
  auto readAhead = [&](size_t cut) {
    const size_t carry = held - cut, want = std::min(batchBytes, size - readSoFar);
    readSoFar += want;
    Buffer& from = buffers[current];
    Buffer& to = buffers[(current + 1) % 3];
    reader = std::thread([&, cut, carry, want] {
      to.ensure(std::max(carry + want, batchBytes + batchBytes / 8), 0);
      std::memcpy(to.data(), from.data() + cut, carry);
      in.read(to.data() + carry, static_cast<std::streamsize>(want));
      nextRead = static_cast<size_t>(in.gcount()) == want;
      nextHeld = carry + want;
    });
  };
  // The cells of the batch before, encoded on a thread of its own, column by column. After the
  // first batch (or the first that holds enough of the file) each column makes room for what the
  // whole file will likely hold, by the share of the file read so far, so that its dictionary is
  // not copied over and over as it grows.
  std::thread joiner;
  std::vector<Rows>* joining = nullptr;
  std::exception_ptr joinFailure;
  auto joinAll = [&](double scale) {
    try {
      platform::parallelTasks(names.size(), [&](size_t k) {
        CsvColumn& column = *joined[k];
        for (Rows& part : *joining) joinInto(column, part.columns[k]);
        if (scale > 1) {
          auto more = [scale](size_t n) { return static_cast<size_t>(static_cast<double>(n) * scale * 1.1) + 16; };
          column.texts.reserve(more(column.texts.rows()));
          column.texts.reserveTexts(more(column.texts.textCount()), more(column.texts.textBytes()));
        }
      });
    } catch (...) {
      joinFailure = std::current_exception();
    }
  };
  auto waitFor = [](std::thread& t) {
    if (t.joinable()) t.join();
  };
  struct Finally {
    std::function<void()> f;
    ~Finally() { f(); }
  } finally{[&] {
    waitFor(reader);
    waitFor(joiner);
  }};

  // The first batch.
  {
    const size_t want = std::min(batchBytes, size);
    buffers[0].ensure(want, 0);
    in.read(buffers[0].data(), static_cast<std::streamsize>(want));
    if (static_cast<size_t>(in.gcount()) != want) return std::nullopt;
    held = readSoFar = want;
  }
  for (;;) {
    Buffer& buffer = buffers[current];
    const bool last = readSoFar == size;
    std::string_view text(buffer.data(), held);
    size_t skip = 0;
    if (first && text.substr(0, 3) == "\xEF\xBB\xBF") skip = 3;
    const size_t cut = last ? held : lastRecordEnd(text, searched);
    if (cut <= skip) {
      if (last) return std::nullopt;
      // Not one whole record yet: read on.
      searched = held;
      batchBytes *= 2;
      const size_t want = std::min(batchBytes, size - readSoFar);
      buffer.ensure(held + want, held);
      in.read(buffer.data() + held, static_cast<std::streamsize>(want));
      if (static_cast<size_t>(in.gcount()) != want) return std::nullopt;
      held += want;
      readSoFar += want;
      continue;
    }
    // The file's bytes up to this batch's cut.
    const size_t consumed = readSoFar - (held - cut);
    if (!last) readAhead(cut);
    std::string_view body = text.substr(skip, cut - skip);
    size_t start = 0;
    if (first) {
      Records header(body, 0, path);
      try {
        if (!header.next(SIZE_MAX) || header.pos() > body.size()) return std::nullopt;
      } catch (const Error&) {
        return std::nullopt;  // read whole, for its encoding and to report the problem
      }
      start = header.pos();
      const std::string_view head = body.substr(0, start);
      if (!platform::isValidUtf8(head) || head.find('\0') != std::string_view::npos) return std::nullopt;
      names = headerNames(std::vector<std::string>(header.fields().begin(), header.fields().end()));
      forced.resize(names.size());
      for (size_t i = 0; i < names.size(); ++i) {
        forced[i] = std::find(textColumns.begin(), textColumns.end(), names[i]) != textColumns.end();
      }
      for (size_t i = 0; i < names.size(); ++i) {
        joined.push_back(std::make_unique<CsvColumn>());
        joined.back()->forced = forced[i] != 0;
      }
      first = false;
    }
    std::vector<Rows>& parts = partSets[batch % 2];
    if (!readStretches(body, start, body.size(), std::max<size_t>(1, chunkBytes / kStretchesPerThread), forced, rows,
                       path, parts, true)) {
      return std::nullopt;
    }
    for (const Rows& part : parts) rows += part.rows;
    if (progress) progress(static_cast<double>(consumed) / static_cast<double>(size));
    waitFor(joiner);
    if (joinFailure) std::rethrow_exception(joinFailure);
    joining = &parts;
    // Room is made once, after a batch that holds enough of the file to tell (a first batch cut
    // short by a long record would overstate the rest many times over).
    double scale = 0;
    if (!reserved && !last && consumed >= batchBytes / 2) {
      scale = static_cast<double>(size) / static_cast<double>(consumed);
      reserved = true;
    }
    joiner = std::thread(joinAll, scale);
    ++batch;
    if (last) break;
    waitFor(reader);
    if (!nextRead) return std::nullopt;
    current = (current + 1) % 3;
    held = nextHeld;
    searched = 0;
  }
  waitFor(joiner);
  if (joinFailure) std::rethrow_exception(joinFailure);
  // The last batch is encoded: the buffers, the stretches and the columns' lookups are not needed
  // while typing.
  for (Buffer& buffer : buffers) buffer = Buffer();
  for (std::vector<Rows>& set : partSets) std::vector<Rows>().swap(set);
  for (const std::unique_ptr<CsvColumn>& column : joined) column->texts.endLookup();
  std::vector<Column> columns(names.size());
  platform::parallelTasks(names.size(), [&](size_t k) {
    columns[k] = typedColumn(*joined[k]);
    joined[k].reset();
  });
  table::Table result(rows);
  for (size_t i = 0; i < names.size(); ++i) result.append(names[i], std::move(columns[i]));
  return result;
}
}  // namespace

void refuseNulBytes(std::string_view bytes, const std::filesystem::path& path, size_t firstLine) {
  const size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return;
  const size_t line = firstLine + countLineBreaks(bytes.data(), nul);
  readFailure(path, "不是表格文件或文本文件（第 " + std::to_string(line) + " 行有 NUL 字节）");
}

table::Table readCsv(ReadPass pass, const std::filesystem::path& path, const std::vector<std::string>& textColumns,
                     size_t chunkBytes, const ReadProgress& progress) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) readFailure(path, "无法打开文件");
  const auto size = static_cast<size_t>(in.tellg());
  if (chunkBytes > 0 && size > chunkBytes) {
    in.seekg(0);
    if (auto table = readCsvInBatches(in, size, path, textColumns, chunkBytes, progress)) return std::move(*table);
    in.clear();
  }
  // Not zero-filled first: every byte is read over.
  std::unique_ptr<char[]> bytes(new char[std::max<size_t>(size, 1)]);
  in.seekg(0);
  in.read(bytes.get(), static_cast<std::streamsize>(size));
  if (!in) readFailure(path, "无法读取文件");
  const std::string_view file(bytes.get(), size);
  std::string_view body = file;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  // UTF-8, or GB18030 where the bytes are no UTF-8 at all (platform::utf8OrGb18030).
  const bool utf8Text = validUtf8(body);
  if (!utf8Text) {
    if (const platform::TextEncoding encoding = platform::utf8OrGb18030(file); !encoding.encoding) {
      readFailure(path, encoding.fault);
    }
  }
  refuseNulBytes(body, path);
  if (utf8Text) return parseCsv(pass, body, textColumns, path, chunkBytes);
  std::string utf8 = platform::toUtf8(body, platform::Encoding::Gb18030);
  bytes.reset();
  return parseCsv(pass, utf8, textColumns, path, chunkBytes);
}

}  // namespace veltora::io
