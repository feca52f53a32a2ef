#include "core/io/xlsx_reader.h"

#include <zip.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <exception>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/io/inflate.h"
#include "core/io/number_formats.h"
#include "core/platform/zip.h"
#include "core/io/read_error.h"
#include "core/io/sheet_scanner.h"
#include "core/io/table_builder.h"
#include "core/io/xml_stream.h"
#include "core/platform/thread_pool.h"
#include "core/table/civil.h"
#include "core/table/whole_number.h"
#include "core/text/excerpt.h"

namespace veltora::io {


using detail::builtinDateForm;
using detail::dateFormOfCode;
using detail::DateForm;
using detail::fromSerial;
using detail::SerialDate;

namespace {

constexpr uint64_t kMaxPartBytes = uint64_t{1} << 30;     // workbook, styles, shared strings
constexpr uint64_t kMaxSheetBytes = uint64_t{16} << 30;   // one sheet's XML
constexpr size_t kChunk = 1 << 18;
// The sheet XML read between two trims of the allocator's free memory (see readSheet).
constexpr size_t kTrimEvery = size_t{128} << 20;

bool parseUnsigned(std::string_view text, uint64_t& out) {
  if (text.empty()) return false;
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// "BC12" → column 54 (0-based) and row 11 (0-based); false when malformed.
bool parseReference(std::string_view ref, size_t& column) {
  size_t i = 0, col = 0;
  for (; i < ref.size(); ++i) {
    char c = ref[i];
    if (c >= 'A' && c <= 'Z') {
      col = col * 26 + static_cast<size_t>(c - 'A' + 1);
    } else if (c >= 'a' && c <= 'z') {
      col = col * 26 + static_cast<size_t>(c - 'a' + 1);
    } else {
      break;
    }
    if (col > 16384) {
      column = 16384;  // beyond the last column: the table builder refuses it
      return true;
    }
  }
  if (i == 0) return false;
  column = col - 1;
  return true;
}

std::string resolveTarget(std::string_view target) {
  if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
  std::string path = "xl/";
  while (target.substr(0, 3) == "../") {
    target.remove_prefix(3);
    path.clear();
  }
  return path + std::string(target);
}

// ---------------------------------------------------------------------------------------------
// Workbook parts

struct RelsParser : XmlStream {
  std::unordered_map<std::string, std::string> targets;  // id → part name
  std::string sharedStrings, styles;
  void start(std::string_view name, const char** a) override {
    if (name != "Relationship") return;
    const char* id = attribute(a, "Id");
    const char* target = attribute(a, "Target");
    const char* type = attribute(a, "Type");
    if (!id || !target) return;
    std::string part = resolveTarget(target);
    std::string_view t = type ? type : "";
    if (t.ends_with("/sharedStrings")) sharedStrings = part;
    if (t.ends_with("/styles")) styles = part;
    targets[id] = part;
  }
  void end(std::string_view) override {}
};

struct WorkbookParser : XmlStream {
  struct Sheet {
    std::string name, relId;
  };
  std::vector<Sheet> sheets;
  bool date1904 = false;
  void start(std::string_view name, const char** a) override {
    if (name == "sheet") {
      const char* sheetName = attribute(a, "name");
      const char* id = attribute(a, "id");
      sheets.push_back({sheetName ? sheetName : "", id ? id : ""});
    } else if (name == "workbookPr") {
      const char* d = attribute(a, "date1904");
      date1904 = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
    }
  }
  void end(std::string_view) override {}
};

struct StylesParser : XmlStream {
  std::unordered_map<int, DateForm> customDate;
  std::vector<int> xfFormats;
  bool inCellXfs = false;
  void start(std::string_view name, const char** a) override {
    if (name == "numFmt") {
      const char* id = attribute(a, "numFmtId");
      const char* code = attribute(a, "formatCode");
      if (id && code) customDate[std::atoi(id)] = dateFormOfCode(code);
    } else if (name == "cellXfs") {
      inCellXfs = true;
    } else if (name == "xf" && inCellXfs) {
      const char* id = attribute(a, "numFmtId");
      xfFormats.push_back(id ? std::atoi(id) : 0);
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") inCellXfs = false;
  }
  // By cell format: what its number format shows of a date (a DateForm).
  std::vector<uint8_t> dateStyles() const {
    std::vector<uint8_t> out(xfFormats.size());
    for (size_t i = 0; i < xfFormats.size(); ++i) {
      auto it = customDate.find(xfFormats[i]);
      out[i] = static_cast<uint8_t>(it != customDate.end() ? it->second : builtinDateForm(xfFormats[i]));
    }
    return out;
  }
};

// The shared strings, stored end to end. Rich-text runs are joined; phonetic runs are left out.
struct SharedStringsParser : XmlStream {
  std::string pool;
  std::vector<uint64_t> offsets{0};
  int phonetic = 0;
  bool inText = false, inItem = false;
  void start(std::string_view name, const char**) override {
    if (name == "si") {
      inItem = true;
    } else if (name == "rPh") {
      ++phonetic;
    } else if (name == "t" && inItem && phonetic == 0) {
      inText = true;
    }
  }
  void end(std::string_view name) override {
    if (name == "si") {
      inItem = false;
      size_t begin = offsets.back();
      std::string_view item(pool.data() + begin, pool.size() - begin);
      if (item.find("_x") != std::string_view::npos) {
        std::string clean = unescapeOfficeText(item);
        pool.resize(begin);
        pool += clean;
      }
      offsets.push_back(pool.size());
    } else if (name == "rPh") {
      --phonetic;
    } else if (name == "t") {
      inText = false;
    }
  }
  void characters(std::string_view text) override {
    if (inText) pool.append(text);
  }
};

// ---------------------------------------------------------------------------------------------
// Dates

// ISO 8601 date-time of a t="d" cell: "2024-03-05", "2024-03-05T08:30:00", "…:00.123". False
// when it is not one; a date a DateTime cannot hold comes back as its text.
bool parseIsoDate(std::string_view s, detail::FieldsDate& out) {
  auto num = [&](size_t pos, size_t len, int& v) {
    if (pos + len > s.size()) return false;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
    }
    std::from_chars(s.data() + pos, s.data() + pos + len, v);
    return true;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' ||
      !num(8, 2, d))
    return false;
  int64_t frac = 0;
  if (s.size() > 10) {
    if ((s[10] != 'T' && s[10] != ' ') || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, sec))
      return false;
    size_t i = 19;
    if (i < s.size() && s[i] == '.') {
      int64_t scale = 100000000;
      for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        frac += (s[i] - '0') * scale;
        scale /= 10;
      }
    }
  }
  if (mo < 1 || mo > 12 || d < 1 || d > static_cast<int>(table::civil::daysInMonth(y, static_cast<unsigned>(mo))) ||
      h > 23 || mi > 59 || sec > 59)
    return false;
  return detail::fromFields(y, static_cast<unsigned>(mo), static_cast<unsigned>(d),
                            (int64_t{h} * 3600 + mi * 60 + sec) * 1000000000 + frac, out);
}

// ---------------------------------------------------------------------------------------------
// The sheet

// The largest row number a worksheet may have.
constexpr uint64_t kMaxRows = 1048576;

// Names and attribute values of sheet markup are a letter or two: compared in place, without a
// library call.
inline bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// False when the first row element of a stretch of sheet XML surely has no row number (no attribute
// "r" in its start tag): such a stretch cannot be read apart from the rows before it. True when it
// may have one.
bool mayBeNumbered(std::string_view stretch) {
  const size_t row = stretch.find("<row");
  if (row == std::string_view::npos) return false;
  const size_t close = stretch.find('>', row);
  const std::string_view tag = stretch.substr(row, close == std::string_view::npos ? std::string_view::npos : close - row);
  for (size_t at = tag.find("r="); at != std::string_view::npos; at = tag.find("r=", at + 1)) {
    const char before = tag[at - 1];
    if (before == ' ' || before == '\t' || before == '\n' || before == '\r' || before == ':') return true;
  }
  return false;
}

// Turns the elements of a worksheet into cells of a TableBuilder. Cells outside a row, repeated
// or out of order are ignored; a row number beyond the format's limit is a damaged sheet.
struct SheetParser : SheetScanner::Handler {
  TableBuilder& builder;
  const SharedStringsParser& strings;
  const std::vector<uint8_t>& dateStyles;
  bool date1904;
  std::string problem;

  size_t nextRow = 0, nextColumn = 0, column = 0;
  enum class Type { Number, Shared, Text, Inline, Bool, Error, Date } type = Type::Number;
  bool skip = false, skipRows = false, placed = false;
  DateForm dateForm = DateForm::None;  // of the cell's style
  bool inRow = false, inCell = false, capture = false, inInline = false;
  int phonetic = 0;
  std::string value;
  // The first row element: whether it had one valid row number, and the row it began.
  bool sawRow = false, firstRowNumbered = false;
  size_t firstRow = 0;
  bool shortcut = true;  // cells of the common forms are taken by elements()

  SheetParser(TableBuilder& b, const SharedStringsParser& s, const std::vector<uint8_t>& d, bool e)
      : builder(b), strings(s), dateStyles(d), date1904(e) {}

  bool wantsText() const override { return capture; }

  // Between rows with nothing pending: the state in which every row element starts.
  bool clean() const {
    return problem.empty() && !inRow && !inCell && !capture && !inInline && phonetic == 0 && !skipRows;
  }

  // The attributes of a cell's start tag, one at a time in order, between beginCell and
  // placeCell.
  void beginCell() {
    type = Type::Number;
    dateForm = DateForm::None;
    placed = false;
  }
  void cellAttribute(std::string_view name, std::string_view value) {
    if (same(name, "r")) {
      placed = parseReference(value, column);
    } else if (same(name, "t")) {
      if (same(value, "s")) type = Type::Shared;
      else if (same(value, "str")) type = Type::Text;
      else if (same(value, "inlineStr")) type = Type::Inline;
      else if (same(value, "b")) type = Type::Bool;
      else if (same(value, "e")) type = Type::Error;
      else if (same(value, "d")) type = Type::Date;
    } else if (same(name, "s")) {
      uint64_t style;
      dateForm = parseUnsigned(value, style) && style < dateStyles.size() ? static_cast<DateForm>(dateStyles[style])
                                                                         : DateForm::None;
    }
  }
  void placeCell() {
    if (!placed) column = nextColumn;
    skip = !inRow || column < nextColumn;
  }
  // The end of a cell holding `text`.
  void endCell(std::string_view text) {
    if (skip) return;
    emit(text);
    nextColumn = column + 1;
  }

  void start(std::string_view name, const std::vector<XmlAttribute>& a) override {
    if (same(name, "c")) {
      beginCell();
      for (const XmlAttribute& at : a) cellAttribute(at.name, at.value);
      placeCell();
      inCell = true;
      value.clear();
    } else if (same(name, "dimension")) {
      for (const XmlAttribute& at : a) {
        size_t colon = same(at.name, "ref") ? at.value.find(':') : std::string_view::npos;
        if (colon == std::string_view::npos) continue;
        std::string_view last = at.value.substr(colon + 1);
        size_t digits = last.find_first_of("0123456789");
        uint64_t rows;
        if (digits != std::string_view::npos && parseUnsigned(last.substr(digits), rows)) {
          builder.expectRows(static_cast<size_t>(rows));
        }
      }
    } else if (same(name, "row")) {
      size_t row = nextRow;
      int numbers = 0, valid = 0;
      for (const XmlAttribute& at : a) {
        uint64_t n;
        if (at.name != "r") continue;
        ++numbers;
        if (parseUnsigned(at.value, n) && n >= 1) {
          ++valid;
          if (n - 1 >= nextRow) row = static_cast<size_t>(std::min(n, kMaxRows + 1) - 1);
        }
      }
      if (!sawRow) {
        sawRow = true;
        firstRowNumbered = numbers == 1 && valid == 1;
        firstRow = row;
      }
      if (row >= kMaxRows) {
        if (problem.empty()) problem = "行号超过 " + std::to_string(kMaxRows);
        skipRows = true;
      }
      inRow = !skipRows;
      if (!inRow) return;
      builder.beginRow(row);
      nextRow = row + 1;
      nextColumn = 0;
    } else if (inCell) {
      if (same(name, "v") && !inInline) {
        capture = true;
      } else if (same(name, "is")) {
        inInline = true;
      } else if (same(name, "rPh")) {
        ++phonetic;
      } else if (same(name, "t") && inInline && phonetic == 0) {
        capture = true;
      }
    }
  }

  void end(std::string_view name) override {
    if (same(name, "row")) {
      inRow = false;
    } else if (same(name, "c")) {
      inCell = false;
      endCell(value);
    } else if (same(name, "v") || same(name, "t")) {
      capture = false;
    } else if (same(name, "is")) {
      inInline = false;
    } else if (same(name, "rPh")) {
      --phonetic;
    }
  }

  void characters(std::string_view text) override {
    if (capture) value.append(text);
  }

  // Almost every cell of a sheet comes in one of a few forms, written with no white space to spare:
  //   <c r="B2" s="1" t="s"><v>12</v></c>      (a number, a shared string's index, …)
  //   <c r="A2" t="inlineStr"><is><t>text</t></is></c>
  //   <c r="C2" s="3"/>  and  <c r="C2"></c>
  // with unprefixed attributes in double quotes in any order. A run of such cells is taken here
  // in one pass, each as start, characters and end would take it. Anything else (an entity or
  // character reference, CDATA, a comment, a formula, rich text, other spacing or quoting, a cut
  // at the end of the buffer) stops the run, and the scanner reads that cell the general way.
  size_t elements(const char* begin, const char* end) override {
    if (!shortcut || inCell || capture || inInline || phonetic != 0) return 0;
    const char* p = begin;
    for (;;) {
      const char* next = emptyCellsAt(p, end);
      if (next == p) next = cellAt(p, end);
      if (!next) break;
      p = next;
    }
    return static_cast<size_t>(p - begin);
  }

  // A run of cells without a value, however a sheet spells them: "<c/>", "<c s="3"/>",
  // "<c r="B7" s="1"/>", "<c …></c>", "<c …><v/></c>" and "<c …><v></v></c>", with white space,
  // comments and processing instructions between them: what a sheet of formatted empty cells is made
  // of, however far it runs. Such a cell gives the table nothing and only moves the column that the
  // next cell takes, so the run is read at the speed of comparing its bytes, each cell moving the
  // column as its start and end would. An error cell (data even without a value), or a cell written
  // in any other way, ends the run and is read the general way. Returns where the run ends (`p`
  // when none starts there).
  const char* emptyCellsAt(const char* p, const char* const end) {
    static constexpr char kTwo[] = "<c/><c/>";
    // The most bytes from one cell's start to the next one's that a run of copies is looked for in.
    constexpr size_t kMostRepeated = 128;
    size_t cells = 0;
    const char* last = nullptr;  // the start tag of the run's last cell, whose state the calls leave behind
    bool lastSkip = false, lastReferenced = false;
    size_t lastColumn = 0;
    // A cell without a reference takes the next column; a cell with one, its column.
    auto take = [&](bool referenced, size_t at) {
      const size_t cell = referenced ? at : nextColumn;
      lastColumn = cell;
      lastSkip = !inRow || cell < nextColumn;
      lastReferenced = referenced;
      if (!lastSkip) nextColumn = cell + 1;
      ++cells;
    };
    const char* runEnd = p;
    for (;;) {
      const char* q = runEnd;
      while (q < end && isXmlBlank(*q)) ++q;
      if (end - q < 4 || q[0] != '<') break;
      if (q[1] == '!' || q[1] == '?') {
        // A comment or an instruction between cells, when the buffer holds its end.
        const bool comment = end - q >= 4 && std::memcmp(q, "<!--", 4) == 0;
        if (!comment && q[1] == '!') break;
        const std::string_view close = comment ? "-->" : "?>";
        const char* from = q + (comment ? 4 : 2);
        const void* found = memmem(from, static_cast<size_t>(end - from), close.data(), close.size());
        if (!found) break;
        runEnd = static_cast<const char*>(found) + close.size();
        continue;
      }
      if (q[1] != 'c') break;
      if (last && !lastReferenced && static_cast<size_t>(q - last) <= kMostRepeated) {
        // The bytes from the last cell's start to this one's come again: copies of that cell (and
        // of what stood after it), compared many at a time, each moving the column as that cell did.
        const size_t unit = static_cast<size_t>(q - last);
        if (static_cast<size_t>(end - q) >= unit && std::memcmp(q, last, unit) == 0) {
          const char* r = q + unit;
          const size_t block = unit * std::max<size_t>(1, 1024 / unit);
          while (static_cast<size_t>(end - r) >= block && std::memcmp(r, r - unit, block) == 0) r += block;
          while (static_cast<size_t>(end - r) >= unit && std::memcmp(r, r - unit, unit) == 0) r += unit;
          const size_t copies = static_cast<size_t>(r - q) / unit;
          // A reference names the same column again: behind the next one, each copy is passed over.
          if (!lastReferenced && inRow) nextColumn += copies - 1;
          take(lastReferenced, lastColumn);
          cells += copies - 1;
          last = r - unit;
          runEnd = r;
          continue;
        }
      }
      if (q[2] == '/' && q[3] == '>') {
        // The commonest spelling, many at a time: each moves the column by one within a row.
        size_t plain = 1;
        q += 4;
        while (end - q >= 16 && std::memcmp(q, kTwo, 8) == 0 && std::memcmp(q + 8, kTwo, 8) == 0) {
          q += 16;
          plain += 4;
        }
        if (inRow) nextColumn += plain - 1;
        take(false, 0);
        cells += plain - 1;
        last = q - 4;
        runEnd = q;
        continue;
      }
      size_t at = 0;
      if (const char* next = referencedEmptyCellEnd(q, end, at)) {
        take(true, at);
        last = q;
        runEnd = next;
        continue;
      }
      bool referenced = false;
      const char* next = emptyCellEnd(q, end, [&](std::string_view name, std::string_view value) {
        if (same(name, "r")) referenced = parseReference(value, at);
      });
      if (!next) break;
      take(referenced, at);
      last = q;
      runEnd = next;
    }
    if (cells == 0) return p;
    // As the last of them leaves the cell's state (each would give nothing to the builder).
    beginCell();
    emptyCellEnd(last, end, [&](std::string_view name, std::string_view value) { cellAttribute(name, value); });
    column = lastColumn;
    skip = lastSkip;
    value.clear();
    return runEnd;
  }

  static bool isXmlBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  // Where the cell at `q` ends when it is spelt as sheets write a formatted empty cell,
  // "<c r="AB7"/>" or "<c r="AB7" s="12"/>", with its column in `column`; null otherwise. Each of a
  // run of them names a column of its own, so no two are copies of each other: this is their
  // quick way.
  static const char* referencedEmptyCellEnd(const char* q, const char* const end, size_t& column) {
    const char* t = q + 2;
    if (end - t < 9 || std::memcmp(t, " r=\"", 4) != 0) return nullptr;
    t += 4;
    // The column as parseReference reads it: beyond the last one, the column after it.
    const char* letters = t;
    size_t number = 0;
    for (; t < end && static_cast<unsigned char>(*t - 'A') < 26; ++t) {
      number = std::min<size_t>(number * 26 + static_cast<size_t>(*t - 'A' + 1), 16385);
    }
    const char* digits = t;
    while (t < end && static_cast<unsigned char>(*t - '0') < 10) ++t;
    if (digits == letters || t == digits || end - t < 3 || *t != '"') return nullptr;
    column = std::min<size_t>(number - 1, 16384);
    ++t;
    if (end - t >= 5 && std::memcmp(t, " s=\"", 4) == 0) {
      t += 4;
      const char* style = t;
      while (t < end && *t >= '0' && *t <= '9') ++t;
      if (t == style || t >= end || *t != '"') return nullptr;
      ++t;
    }
    if (end - t < 2 || t[0] != '/' || t[1] != '>') return nullptr;
    return t + 2;
  }

  // Where the cell without a value whose start tag is at `q` ends, handing each of its attributes to
  // `attribute(name, value)`; null when the cell at `q` is not one of the forms emptyCellsAt takes
  // (then `attribute` may have seen some of its attributes).
  template <typename Attribute>
  static const char* emptyCellEnd(const char* q, const char* const end, Attribute&& attribute) {
    auto startsWith = [&](const char* at, std::string_view what) {
      return static_cast<size_t>(end - at) >= what.size() && std::memcmp(at, what.data(), what.size()) == 0;
    };
    const char* t = q + 2;
    if (t >= end || !(isXmlBlank(*t) || *t == '/' || *t == '>')) return nullptr;
    bool empty = false;
    for (;;) {
      while (t < end && isXmlBlank(*t)) ++t;
      if (t >= end) return nullptr;
      if (*t == '/') {
        if (t + 1 >= end || t[1] != '>') return nullptr;
        t += 2;
        empty = true;
        break;
      }
      if (*t == '>') {
        ++t;
        break;
      }
      const char* name = t;
      while (t < end && ((*t >= 'a' && *t <= 'z') || (*t >= 'A' && *t <= 'Z'))) ++t;
      const std::string_view attributeName(name, static_cast<size_t>(t - name));
      while (t < end && isXmlBlank(*t)) ++t;
      if (attributeName.empty() || t >= end || *t != '=') return nullptr;
      ++t;
      while (t < end && isXmlBlank(*t)) ++t;
      if (t >= end || (*t != '"' && *t != '\'')) return nullptr;
      const char quote = *t++;
      const char* value = t;
      while (t < end && *t != quote && *t != '&' && *t != '<') ++t;
      if (t >= end || *t != quote) return nullptr;
      const std::string_view attributeValue(value, static_cast<size_t>(t - value));
      ++t;
      // An error cell is data even without a value.
      if (same(attributeName, "t") && same(attributeValue, "e")) return nullptr;
      attribute(attributeName, attributeValue);
    }
    if (!empty) {
      // Nothing but white space, or an empty value, before the end tag.
      while (t < end && isXmlBlank(*t)) ++t;
      if (startsWith(t, "<v/>")) {
        t += 4;
      } else if (startsWith(t, "<v></v>")) {
        t += 7;
      }
      while (t < end && isXmlBlank(*t)) ++t;
      if (!startsWith(t, "</c>")) return nullptr;
      t += 4;
    }
    return t;
  }

  // Takes the cell at `p` and returns where it ends, or null when it is not one of the forms.
  const char* cellAt(const char* p, const char* const end) {
    auto startsWith = [&](const char* at, std::string_view what) {
      return static_cast<size_t>(end - at) >= what.size() && std::memcmp(at, what.data(), what.size()) == 0;
    };
    if (end - p < 4 || p[0] != '<' || p[1] != 'c') return nullptr;
    p += 2;
    // The start tag's attributes, looked at before anything is changed.
    struct Attribute {
      std::string_view name, value;
    };
    std::array<Attribute, 6> attributes;
    size_t count = 0;
    bool empty = false;
    for (;;) {
      if (p >= end) return nullptr;
      if (*p == '>') {
        ++p;
        break;
      }
      if (*p == '/') {
        if (p + 1 >= end || p[1] != '>') return nullptr;
        p += 2;
        empty = true;
        break;
      }
      if (*p != ' ' || count == attributes.size()) return nullptr;
      const char* name = ++p;
      while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) ++p;
      if (p == name || end - p < 2 || p[0] != '=' || p[1] != '"') return nullptr;
      const std::string_view attributeName(name, static_cast<size_t>(p - name));
      const char* value = p += 2;
      while (p < end && *p != '"' && *p != '&' && *p != '<') ++p;
      if (p >= end || *p != '"') return nullptr;
      attributes[count++] = {attributeName, std::string_view(value, static_cast<size_t>(p - value))};
      ++p;
    }
    std::string_view text;
    if (!empty) {
      std::string_view close;
      if (startsWith(p, "<v>")) {
        p += 3;
        close = "</v></c>";
      } else if (startsWith(p, "<is><t>")) {
        p += 7;
        close = "</t></is></c>";
      } else if (startsWith(p, "</c>")) {
        close = "</c>";
      } else {
        return nullptr;
      }
      const char* from = p;
      if (close.size() > 4) {
        while (p < end && *p != '<' && *p != '&') ++p;
      }
      if (!startsWith(p, close)) return nullptr;
      text = std::string_view(from, static_cast<size_t>(p - from));
      p += close.size();
    }
    beginCell();
    for (size_t i = 0; i < count; ++i) cellAttribute(attributes[i].name, attributes[i].value);
    placeCell();
    endCell(text);
    return p;
  }

  void emitNumber(std::string_view value) {
    const char* begin = value.data();
    const char* end = begin + value.size();
    // Plain whole numbers are the common case: read them without going through a double.
    int64_t whole;
    auto r = std::from_chars(begin, end, whole);
    if (r.ec == std::errc() && r.ptr == end && dateForm == DateForm::None) {
      builder.integer(column, whole, value);
      return;
    }
    if (r.ec == std::errc::result_out_of_range && r.ptr == end && dateForm == DateForm::None) {
      // A whole number beyond 64 bits (a long code a tool wrote as a number): a double would not
      // give its digits back, so the cell keeps them as text.
      builder.text(column, value);
      return;
    }
    double d;
    auto rd = std::from_chars(begin, end, d);
    if (rd.ec != std::errc() || rd.ptr != end) {
      // Not a number after all: keep what the cell says.
      builder.text(column, value);
      return;
    }
    if (dateForm != DateForm::None) {
      SerialDate date = fromSerial(d, date1904);
      switch (date.kind) {
        case SerialDate::Kind::DateTime: builder.dateTime(column, date.dateTime, dateForm == DateForm::Date); return;
        case SerialDate::Kind::Time:
          if (dateForm == DateForm::Time) return builder.timeOfDay(column, date.text);
          builder.text(column, date.text);
          return;
        case SerialDate::Kind::Text: builder.text(column, date.text); return;
        case SerialDate::Kind::Number: break;
      }
    }
    // The table library takes a decimal with no fraction as a whole number.
    if (table::isWholeInt64(d)) {
      builder.integer(column, static_cast<int64_t>(d), value);
    } else {
      builder.number(column, d, value);
    }
  }

  void emit(std::string_view value) {
    switch (type) {
      case Type::Number:
        if (!value.empty()) emitNumber(value);
        break;
      case Type::Shared: {
        if (value.empty()) break;  // no index: an empty cell
        uint64_t index;
        // offsets holds one more entry than there are strings.
        if (!parseUnsigned(value, index) || index >= strings.offsets.size() - 1) {
          if (problem.empty()) problem = "单元格引用了不存在的共享字符串";
          break;
        }
        uint64_t b = strings.offsets[index], e = strings.offsets[index + 1];
        std::string_view text = std::string_view(strings.pool).substr(b, e - b);
        if (index < UINT32_MAX) {
          builder.sharedText(column, static_cast<uint32_t>(index), text);
        } else {
          builder.text(column, text);
        }
        break;
      }
      case Type::Text: builder.text(column, value); break;
      case Type::Inline:
        // Most texts hold no "_xHHHH_" escape: pass them on without a copy.
        if (value.find("_x") == std::string_view::npos) {
          builder.text(column, value);
        } else {
          builder.text(column, unescapeOfficeText(value));
        }
        break;
      case Type::Bool:
        if (!value.empty()) builder.boolean(column, value == "1" || value == "true");
        break;
      case Type::Error: builder.error(column); break;
      case Type::Date: {
        detail::FieldsDate date;
        if (parseIsoDate(value, date)) {
          if (date.held) {
            builder.dateTime(column, date.dateTime, dateForm == DateForm::Date);
          } else {
            builder.text(column, date.text);
          }
        } else if (!value.empty()) {
          builder.text(column, value);
        }
        break;
      }
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct XlsxWorkbook::Impl {
  std::filesystem::path path;
  zip_t* archive = nullptr;
  std::vector<std::string> names;
  std::vector<std::string> sheetParts;
  std::string sharedStringsPart, stylesPart;
  bool date1904 = false;
  bool partsLoaded = false;
  SharedStringsParser strings;
  std::vector<uint8_t> dateStyles;
  // Told of the sheet's bytes inflated so far while a sheet is read (see setProgress); called on the
  // inflating thread.
  std::function<void(uint64_t inflated)> sheetInflated;

  [[noreturn]] void fail(const std::string& cause) const { readFailure(path, cause); }

  bool has(const std::string& part) const {
    return zip_name_locate(archive, part.c_str(), 0) >= 0;
  }

  // The archive member that holds `part`, opened for reading.
  std::unique_ptr<MemberStream> openPart(const std::string& part) const {
    zip_int64_t index = zip_name_locate(archive, part.c_str(), 0);
    if (index < 0) fail("工作簿缺少部件 " + text::boundedExcerpt(part));
    std::unique_ptr<MemberStream> file = openMember(archive, static_cast<zip_uint64_t>(index));
    if (!file) fail("无法打开部件 " + text::boundedExcerpt(part) + "（" + platform::libzipCause(zip_get_error(archive)) + "）");
    return file;
  }

  // Up to `capacity` more inflated bytes of `part` into `buffer` (0 at its end), counted into
  // `total`; a damaged part, or one inflating beyond `maxBytes`, fails.
  size_t readPart(MemberStream& file, const std::string& part, char* buffer, size_t capacity, uint64_t& total,
                  uint64_t maxBytes) const {
    zip_int64_t got = file.read(buffer, capacity);
    if (got < 0) fail("部件 " + text::boundedExcerpt(part) + " 已损坏（" + file.error() + "）");
    total += static_cast<uint64_t>(got);
    if (total > maxBytes) fail("部件 " + text::boundedExcerpt(part) + " 解压后超过 " + std::to_string(maxBytes) + " 字节");
    return static_cast<size_t>(got);
  }

  // Streams a part into `sink(data, size)`; returns the byte count.
  template <typename Sink>
  uint64_t stream(const std::string& part, uint64_t maxBytes, Sink&& sink) const {
    std::unique_ptr<MemberStream> file = openPart(part);
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    uint64_t total = 0;
    for (;;) {
      const size_t got = readPart(*file, part, buffer.get(), kChunk, total, maxBytes);
      sink(buffer.get(), got, got == 0);
      if (got == 0) break;
    }
    return total;
  }

  // The thread that inflates a part ahead of the side that reads it (streamAhead, pipeStretches).
  // Both sides share what they hand over under `mutex` and wake each other through `changed`; the
  // inflating side waits for room with wait(), which throws Cancelled once stop() is called and
  // so ends the thread. Any other failure on it is kept in `error` for the reading side, which is
  // woken to take it. Declared after everything the thread uses, so that it ends first.
  class Producer {
   public:
    struct Cancelled {};
    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr error;  // under `mutex`

    Producer() = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    ~Producer() { stop(); }

    template <typename Produce>
    void start(Produce produce) {
      thread_ = std::thread([this, produce = std::move(produce)]() mutable {
        try {
          produce();
        } catch (const Cancelled&) {
        } catch (...) {
          std::lock_guard lock(mutex);
          error = std::current_exception();
          changed.notify_all();
        }
      });
    }
    // Waits under `lock` (on `mutex`) until `ready()` holds.
    template <typename Ready>
    void wait(std::unique_lock<std::mutex>& lock, Ready&& ready) {
      changed.wait(lock, [&] { return cancel_ || ready(); });
      if (cancel_) throw Cancelled{};
    }
    void stop() {
      {
        std::lock_guard lock(mutex);
        cancel_ = true;
        changed.notify_all();
      }
      if (thread_.joinable()) thread_.join();
    }

   private:
    bool cancel_ = false;  // under `mutex`
    std::thread thread_;
  };

  // Like stream(), but a second thread inflates the next pieces while `sink` works on the current
  // one. At most kAhead pieces are held at a time.
  template <typename Sink>
  void streamAhead(const std::string& part, uint64_t maxBytes, Sink&& sink) const {
    constexpr size_t kAhead = 4;
    struct Piece {
      std::unique_ptr<char[]> data;
      size_t size = 0;
      bool last = false;
    };
    std::deque<Piece> ready;
    std::vector<std::unique_ptr<char[]>> spare;
    for (size_t i = 0; i < kAhead; ++i) spare.emplace_back(new char[kChunk]);
    std::unique_ptr<MemberStream> file = openPart(part);
    Producer producer;
    producer.start([&] {
      uint64_t total = 0;
      for (;;) {
        std::unique_ptr<char[]> buffer;
        {
          std::unique_lock lock(producer.mutex);
          producer.wait(lock, [&] { return !spare.empty(); });
          buffer = std::move(spare.back());
          spare.pop_back();
        }
        const size_t got = readPart(*file, part, buffer.get(), kChunk, total, maxBytes);
        if (sheetInflated) sheetInflated(total);
        std::lock_guard lock(producer.mutex);
        ready.push_back({std::move(buffer), got, got == 0});
        producer.changed.notify_all();
        if (got == 0) break;
      }
    });
    for (;;) {
      Piece piece;
      {
        std::unique_lock lock(producer.mutex);
        producer.changed.wait(lock, [&] { return !ready.empty() || producer.error; });
        if (ready.empty()) std::rethrow_exception(producer.error);
        piece = std::move(ready.front());
        ready.pop_front();
      }
      sink(piece.data.get(), piece.size, piece.last);
      if (piece.last) break;
      std::lock_guard lock(producer.mutex);
      spare.push_back(std::move(piece.data));
      producer.changed.notify_all();
    }
  }

  // Streams a part in stretches of about `chunkBytes` bytes, each cut just before a "<row" start
  // tag where one comes (a stretch with none grows up to kMaxStretch × chunkBytes, then is passed on
  // as it is). A thread of its own inflates and cuts while the pool's threads work on the stretches
  // cut so far, so that inflating, scanning and building overlap:
  // - `apply(stretch, result)` takes the stretches one at a time, in order, on whichever thread is
  //   free; `result` is what `scan` made of the stretch ahead of time, or null where it was not
  //   scanned (the last stretch never is). apply returns true while later stretches may be scanned.
  //   apply may leave chores (tasks independent of each other and of later applies): the free
  //   threads take them before any scan.
  // - `scan(stretch)` runs on the other threads meanwhile, on the oldest stretches not yet taken.
  // At most `limit` stretches (with their results) are held at a time.
  struct Stretch {
    std::unique_ptr<char[]> data;
    size_t size = 0, capacity = 0;
    bool last = false;
  };
  template <typename Result, typename Scan, typename Apply>
  void pipeStretches(const std::string& part, uint64_t maxBytes, size_t chunkBytes, size_t limit, Scan&& scan,
                     Apply&& apply) const {
    constexpr size_t kMaxStretch = 16;
    constexpr size_t kRead = size_t{1} << 16;
    struct Job {
      Stretch stretch;
      std::unique_ptr<Result> result;
      enum class State { Waiting, Scanning, Scanned } state = State::Waiting;
    };
    std::deque<Job> ready;  // references stay valid while jobs are added at the back, taken at the front
    std::vector<Stretch> spare;
    size_t held = 0;  // stretches inflated or in use, not spare
    bool scanning = false, applying = false, done = false, failed = false;
    std::deque<std::function<void()>> chores;
    const size_t normal = chunkBytes + kRead;
    std::unique_ptr<MemberStream> file = openPart(part);
    Producer producer;
    std::mutex& mutex = producer.mutex;
    std::condition_variable& changed = producer.changed;
    // While nothing is scanned ahead and no chore waits, one thread takes the stretches in order:
    // the others wait apart, so that each stretch handed over wakes one thread, not all of them.
    std::condition_variable idle;
    size_t waiting = 0;  // threads waiting on `changed`
    producer.start([&] {
      uint64_t total = 0;
      auto take = [&] {
        std::unique_lock lock(mutex);
        producer.wait(lock, [&] { return held < limit; });
        ++held;
        Stretch s;
        if (!spare.empty()) {
          s = std::move(spare.back());
          spare.pop_back();
        } else {
          s.data.reset(new char[normal]);
          s.capacity = normal;
        }
        s.size = 0;
        s.last = false;
        return s;
      };
      auto pass = [&](Stretch&& s) {
        std::lock_guard lock(mutex);
        ready.push_back(Job{std::move(s), nullptr});
        changed.notify_all();
      };
      Stretch current = take();
      size_t searchFrom = 1;
      for (;;) {
        if (current.capacity - current.size < kRead) {
          const size_t capacity = current.capacity * 2;
          std::unique_ptr<char[]> grown(new char[capacity]);
          std::memcpy(grown.get(), current.data.get(), current.size);
          current.data = std::move(grown);
          current.capacity = capacity;
        }
        const size_t got = readPart(*file, part, current.data.get() + current.size, kRead, total, maxBytes);
        if (sheetInflated) sheetInflated(total);
        current.size += got;
        if (got == 0) {
          current.last = true;
          pass(std::move(current));
          break;
        }
        // Cut off every stretch the buffer holds.
        while (current.size >= chunkBytes) {
          const std::string_view bytes(current.data.get(), current.size);
          size_t cut = std::max(searchFrom, chunkBytes);
          for (;;) {
            cut = bytes.find("<row", cut);
            if (cut == std::string_view::npos || cut + 4 >= bytes.size()) break;
            const char after = bytes[cut + 4];
            if (after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\n' || after == '\r') break;
            ++cut;
          }
          if (cut == std::string_view::npos || cut + 4 >= bytes.size()) {
            searchFrom = std::max<size_t>(1, current.size - 4);
            if (current.size < kMaxStretch * chunkBytes) break;
            cut = current.size;  // no row starts in it: passed on whole
          }
          Stretch next = take();
          const size_t rest = current.size - cut;
          if (rest + kRead > next.capacity) {
            next.data.reset(new char[rest + kRead]);
            next.capacity = rest + kRead;
          }
          std::memcpy(next.data.get(), current.data.get() + cut, rest);
          next.size = rest;
          current.size = cut;
          pass(std::move(current));
          current = std::move(next);
          searchFrom = 1;
        }
      }
    });
    auto work = [&](size_t) {
      std::unique_lock lock(mutex);
      try {
        for (;;) {
          if (done || failed) return;
          if (!chores.empty()) {
            std::function<void()> chore = std::move(chores.front());
            chores.pop_front();
            lock.unlock();
            chore();
            chore = nullptr;
            lock.lock();
            continue;
          }
          if (!applying && !ready.empty()) {
            Job& front = ready.front();
            if (front.state == Job::State::Scanned ||
                (front.state == Job::State::Waiting && (!scanning || front.stretch.last))) {
              Job job = std::move(front);
              ready.pop_front();
              applying = true;
              lock.unlock();
              std::vector<std::function<void()>> more;
              const bool scannable = apply(job.stretch, job.result.get(), more);
              lock.lock();
              const bool wakeIdle = (scannable && !scanning) || !more.empty() || job.stretch.last;
              scanning = scannable;
              applying = false;
              done = job.stretch.last;
              for (auto& chore : more) chores.push_back(std::move(chore));
              if (job.stretch.capacity == normal) spare.push_back(std::move(job.stretch));
              --held;
              changed.notify_all();
              if (wakeIdle) idle.notify_all();
              // The segment is freed off the path that takes the stretches in order.
              lock.unlock();
              job.result.reset();
              lock.lock();
              continue;
            }
          }
          if (scanning) {
            Job* next = nullptr;
            for (Job& job : ready) {
              if (job.state == Job::State::Waiting && !job.stretch.last) {
                next = &job;
                break;
              }
            }
            if (next) {
              next->state = Job::State::Scanning;
              lock.unlock();
              std::unique_ptr<Result> result = scan(static_cast<const Stretch&>(next->stretch));
              lock.lock();
              next->result = std::move(result);
              next->state = Job::State::Scanned;
              changed.notify_all();
              continue;
            }
          }
          // A problem of the part itself is reported where reading in order meets it.
          if (producer.error && ready.empty() && !applying) std::rethrow_exception(producer.error);
          if (!scanning && chores.empty() && waiting > 0) {
            idle.wait(lock);
            continue;
          }
          ++waiting;
          changed.wait(lock);
          --waiting;
        }
      } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        failed = true;
        changed.notify_all();
        idle.notify_all();
        throw;
      }
    };
    platform::parallelTasks(platform::threadCount(), work);
  }

  void parse(const std::string& part, uint64_t maxBytes, XmlStream& parser) const {
    stream(part, maxBytes, [&](const char* data, size_t size, bool last) {
      std::string problem = parser.feed(data, size, last);
      if (!problem.empty()) fail("部件 " + text::boundedExcerpt(part) + " 不是有效的 XML（" + problem + "）");
    });
  }

  void loadParts() {
    if (partsLoaded) return;
    if (has(stylesPart)) {
      StylesParser styles;
      parse(stylesPart, kMaxPartBytes, styles);
      dateStyles = styles.dateStyles();
    }
    if (has(sharedStringsPart)) parse(sharedStringsPart, kMaxPartBytes, strings);
    partsLoaded = true;
  }
};

XlsxWorkbook::XlsxWorkbook(ReadPass, const std::filesystem::path& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  int code = 0;
  // No strict consistency check: writers built on minizip (libxlsxwriter among them) put data
  // descriptors after the members, which that check refuses although the archive is sound. A
  // damaged member still fails when it is read (CRC or inflate error).
  impl_->archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!impl_->archive) {
    impl_->fail("不是有效的 XLSX 工作簿，压缩包已损坏或不完整（" + platform::libzipCause(code) + "）");
  }
  try {
    if (!impl_->has("xl/workbook.xml")) impl_->fail("不是 XLSX 工作簿（缺少 xl/workbook.xml）");
    WorkbookParser workbook;
    impl_->parse("xl/workbook.xml", kMaxPartBytes, workbook);
    RelsParser rels;
    if (impl_->has("xl/_rels/workbook.xml.rels")) {
      impl_->parse("xl/_rels/workbook.xml.rels", kMaxPartBytes, rels);
    }
    impl_->date1904 = workbook.date1904;
    impl_->sharedStringsPart = rels.sharedStrings.empty() ? "xl/sharedStrings.xml" : rels.sharedStrings;
    impl_->stylesPart = rels.styles.empty() ? "xl/styles.xml" : rels.styles;
    for (size_t i = 0; i < workbook.sheets.size(); ++i) {
      const auto& sheet = workbook.sheets[i];
      auto it = rels.targets.find(sheet.relId);
      std::string part = it != rels.targets.end() ? it->second
                                                  : "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
      impl_->names.push_back(sheet.name);
      impl_->sheetParts.push_back(part);
    }
    if (impl_->names.empty()) impl_->fail("工作簿中没有工作表");
  } catch (...) {
    zip_discard(impl_->archive);
    impl_->archive = nullptr;
    throw;
  }
}

XlsxWorkbook::~XlsxWorkbook() {
  if (impl_->archive) zip_discard(impl_->archive);
}

const std::vector<std::string>& XlsxWorkbook::sheetNames() const { return impl_->names; }

table::Table XlsxWorkbook::readSheet(size_t index, const std::vector<std::string>& textColumns,
                                     bool headerOnly) {
  impl_->loadParts();
  TableBuilder builder(textColumns);
  if (headerOnly) builder.stopAfterHeader();
  const SharedStringsParser& strings = impl_->strings;
  builder.setSharedStrings(
      [&strings](uint32_t i) {
        return std::string_view(strings.pool).substr(strings.offsets[i], strings.offsets[i + 1] - strings.offsets[i]);
      },
      strings.offsets.size() - 1);
  SheetParser parser(builder, impl_->strings, impl_->dateStyles, impl_->date1904);
  parser.shortcut = cellShortcut_;
  SheetScanner scanner(parser);
  const std::string& part = impl_->sheetParts.at(index);
  impl_->sheetInflated = nullptr;
  zip_stat_t declared;
  zip_stat_init(&declared);
  const zip_int64_t member = progress_ && !headerOnly ? zip_name_locate(impl_->archive, part.c_str(), 0) : -1;
  if (member >= 0 && zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(member), 0, &declared) == 0 &&
      (declared.valid & ZIP_STAT_SIZE) && declared.size > 0) {
    // In steps of a hundredth at most: the box that shows it needs no more.
    impl_->sheetInflated = [this, size = static_cast<double>(declared.size), shown = 0.0](uint64_t inflated) mutable {
      const double share = std::min(1.0, static_cast<double>(inflated) / size);
      if (share < shown + 0.01 && share < 1) return;
      shown = share;
      progress_(share);
    };
  }
  auto feed = [&](const char* data, size_t size, bool last) {
    std::string problem = scanner.feed(data, size, last);
    if (!problem.empty()) impl_->fail("部件 " + text::boundedExcerpt(part) + " 不是有效的 XML（" + problem + "）");
  };
  try {
    // The header alone is read in order: it stops at the first row after the header.
    if (chunkBytes_ == 0 || headerOnly) {
      impl_->streamAhead(part, kMaxSheetBytes, feed);
    } else {
      // Stretches of rows are scanned ahead on the pool's threads, each into a segment of its own,
      // while the segments already scanned are appended in order. A segment is taken only where
      // reading its stretch on its own is the same as reading it here: it starts where this
      // reader stands between rows with nothing open but the enclosing elements (the ones it was
      // scanned inside), it ends the same way, and its first row number follows on. Any other
      // stretch (and every problem, so that it is reported as found) is read here, byte by byte
      // as before. The texts of the appended segments are joined into their columns' dictionaries
      // every few stretches, the columns side by side on the free threads.
      struct Part {
        std::unique_ptr<TableBuilder> builder;
        std::unique_ptr<SheetParser> parser;
        std::unique_ptr<SheetScanner> scanner;
        bool ok = false;
      };
      const size_t threads = platform::threadCount();
      const size_t joinEvery = 2 * threads;
      size_t sinceJoin = 0, sinceTrim = 0;
      bool opened = false, unnumbered = false;
      std::vector<uint64_t> open;  // the elements every scanned stretch starts inside
      auto scan = [&](const Impl::Stretch& stretch) {
        auto p = std::make_unique<Part>();
        // A stretch whose first row bears no number is never taken: it is not scanned either.
        if (!mayBeNumbered(std::string_view(stretch.data.get(), stretch.size))) return p;
        p->builder = builder.segment();
        p->parser = std::make_unique<SheetParser>(*p->builder, impl_->strings, impl_->dateStyles, impl_->date1904);
        p->parser->shortcut = cellShortcut_;
        p->scanner = std::make_unique<SheetScanner>(*p->parser);
        p->scanner->startInside(open);
        try {
          p->ok = p->scanner->feed(stretch.data.get(), stretch.size, false).empty() && p->scanner->atBoundary() &&
                  p->scanner->openElements() == open && p->parser->clean() && p->parser->sawRow &&
                  p->parser->firstRowNumbered;
          if (p->ok) p->builder->seal();
        } catch (const SheetLimitExceeded&) {
          p->ok = false;
        }
        return p;
      };
      auto apply = [&](const Impl::Stretch& stretch, Part* p, std::vector<std::function<void()>>& chores) {
        if (p && p->ok && parser.clean() && scanner.atBoundary() && scanner.openElements() == open &&
            p->parser->firstRow >= parser.nextRow && builder.canAppend(*p->builder)) {
          builder.append(*p->builder);
          parser.nextRow = p->parser->nextRow;
          scanner.skipped(stretch.size);
          sinceTrim += stretch.size;
          if (++sinceJoin == joinEvery) {
            sinceJoin = 0;
            chores = builder.joinTasks();
            // Segments are made on the pool's threads, each with its own allocator arena, and
            // freed on others: the arenas come to hold memory that nothing uses. It is given back
            // now and then, not often: a trim returns every free page of every arena, and faulting
            // them in again for the next segments takes longer than scanning them.
            if (sinceTrim >= kTrimEvery) {
              sinceTrim = 0;
              chores.push_back([] { platform::releaseFreeMemory(); });
            }
          }
        } else {
          feed(stretch.data.get(), stretch.size, stretch.last);
          // Rows without numbers are read here, in order: the threads stop scanning ahead.
          if (opened && !mayBeNumbered(std::string_view(stretch.data.get(), stretch.size))) unnumbered = true;
        }
        if (!opened && !stretch.last && parser.sawRow && parser.clean() && scanner.atBoundary()) {
          open = scanner.openElements();
          builder.segment();  // the header is complete before segments are made elsewhere
          opened = true;
        }
        return opened && !unnumbered;
      };
      impl_->pipeStretches<Part>(part, kMaxSheetBytes, chunkBytes_, std::max<size_t>(4, 3 * threads), scan, apply);
    }
  } catch (const SheetLimitExceeded& e) {
    impl_->fail("工作表 '" + text::boundedExcerpt(impl_->names[index]) + "' " + e.cause);
  } catch (const HeaderComplete&) {
    return builder.finish();
  }
  if (!parser.problem.empty()) {
    impl_->fail("工作表 '" + text::boundedExcerpt(impl_->names[index]) + "' 损坏：" + parser.problem);
  }
  return builder.finish();
}

uint64_t XlsxWorkbook::inflateSheet(size_t index) {
  return impl_->stream(impl_->sheetParts.at(index), kMaxSheetBytes,
                       [](const char*, size_t, bool) {});
}

}  // namespace veltora::io
