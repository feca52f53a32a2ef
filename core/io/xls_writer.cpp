// XLS (Excel 97-2003) workbooks: a BIFF8 Workbook stream inside an OLE2 compound file, both built
// here. The stream holds the workbook globals (fonts, number formats, cell formats, the sheet list
// and one shared string table for every sheet), then one substream per sheet with its cells:
// LABELSST for texts, RK or NUMBER for numbers and dates, BOOLERR for booleans. Missing cells have
// no record. A number reads back bit for bit (an RK only where it holds the double exactly); a
// whole number beyond 2^53 becomes the nearest double, the only number BIFF8 has (reported where
// that is another number). Texts keep every
// character, control characters included (a BIFF8 string holds any UTF-16 unit).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/io/biff_records.h"
#include "core/io/little_endian.h"
#include "core/io/workbook_cells.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"

namespace veltora::io {

namespace {

using table::Cell;
using table::Column;
using table::ColumnType;

using namespace biff;
using detail::put8;
using detail::put16;
using detail::put32;
using detail::put64;

constexpr std::size_t kMaxRecordBody = 8224;

// Cell formats (XF indexes): 0-14 are the style formats every workbook carries, 15 the default
// cell format, then ours.
constexpr uint16_t kXfGeneral = 15;
constexpr uint16_t kXfDate = 16;
constexpr uint16_t kXfDateTime = 17;
constexpr uint16_t kFormatDate = 164;
constexpr uint16_t kFormatDateTime = 165;

void putDouble(std::string& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put64(out, bits);
}
void patch16(std::string& out, std::size_t at, uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}
void patch32(std::string& out, std::size_t at, uint32_t value) {
  patch16(out, at, static_cast<uint16_t>(value & 0xFFFF));
  patch16(out, at + 2, static_cast<uint16_t>(value >> 16));
}

void record(std::string& out, uint16_t type, std::string_view body) {
  put16(out, type);
  put16(out, static_cast<uint16_t>(body.size()));
  out += body;
}

// A text in BIFF8 form: one byte per character when every character is below U+0100, else
// UTF-16LE.
struct XlText {
  bool wide = false;
  std::size_t chars = 0;  // UTF-16 units
  std::string bytes;
};

XlText xlText(std::string_view utf8) {
  std::vector<uint16_t> units;
  units.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    char32_t value;
    int extra;
    if (lead < 0x80) {
      value = lead, extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      value = lead & 0x1F, extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      value = lead & 0x0F, extra = 2;
    } else {
      value = lead & 0x07, extra = 3;
    }
    // The text was cleaned to valid UTF-8 before it came here.
    for (int k = 1; k <= extra && pos + k < utf8.size(); ++k) {
      value = (value << 6) | (static_cast<unsigned char>(utf8[pos + k]) & 0x3F);
    }
    pos += extra + 1;
    if (value >= 0x10000) {
      value -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (value >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(value));
    }
  }
  XlText text;
  text.chars = units.size();
  text.wide = std::any_of(units.begin(), units.end(), [](uint16_t unit) { return unit > 0xFF; });
  text.bytes.reserve(units.size() * (text.wide ? 2 : 1));
  for (uint16_t unit : units) {
    if (text.wide) {
      put16(text.bytes, unit);
    } else {
      put8(text.bytes, static_cast<uint8_t>(unit));
    }
  }
  return text;
}

// The RK form of a number when it has one without loss: a 30-bit whole number, or a double whose
// low 34 bits are zero.
std::optional<uint32_t> rkOf(double value) {
  if (value == std::floor(value) && value >= -536870912.0 && value < 536870912.0 &&
      !(value == 0 && std::signbit(value))) {
    return (static_cast<uint32_t>(static_cast<int32_t>(value)) << 2) | 2u;
  }
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits & 0x3FFFFFFFFull) == 0) return static_cast<uint32_t>(bits >> 32);
  return std::nullopt;
}

class SharedStrings {
 public:
  uint32_t index(std::string text) {
    ++references_;
    auto [found, added] = indexes_.try_emplace(std::move(text), static_cast<uint32_t>(order_.size()));
    if (added) order_.push_back(&found->first);
    return found->second;
  }
  uint32_t reference(uint32_t index) {
    ++references_;
    return index;
  }
  uint32_t references() const { return references_; }
  const std::vector<const std::string*>& order() const { return order_; }

 private:
  std::unordered_map<std::string, uint32_t> indexes_;
  std::vector<const std::string*> order_;  // keys of indexes_, which stay in place
  uint32_t references_ = 0;
};

class SheetBuilder {
 public:
  SheetBuilder(const NamedTable& named, std::size_t index, const std::vector<bool>& asText, SharedStrings& strings,
               detail::LossTally& losses)
      : named_(named), index_(index), asText_(asText), strings_(strings), losses_(losses) {}

  std::string build() {
    const table::Table& table = named_.table;
    const std::size_t columns = table.columnCount();
    std::string body;
    put16(body, 0x0600);
    put16(body, 0x0010);
    put16(body, 0x0DBB);
    put16(body, 0x07CC);
    put32(body, 0);
    put32(body, 0x06);
    record(out_, kBof, body);

    body.clear();
    put32(body, 0);
    put32(body, static_cast<uint32_t>(table.rowCount() + 1));
    put16(body, 0);
    put16(body, static_cast<uint16_t>(columns));
    put16(body, 0);
    record(out_, kDimensions, body);

    for (std::size_t column = 0; column < columns; ++column) {
      writeText(0, column, table.name(column));
    }
    dateFormats_.assign(columns, kXfDateTime);
    codeIndexes_.assign(columns, {});
    for (std::size_t column = 0; column < columns; ++column) {
      const Column& values = table.column(column);
      if (values.type() == ColumnType::DateTime && detail::datesOnly(values)) dateFormats_[column] = kXfDate;
      if (values.type() == ColumnType::Text && !asText_[column]) {
        codeIndexes_[column].assign(values.dictionary().size(), kUnset);
      }
    }
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
      for (std::size_t column = 0; column < columns; ++column) writeCell(row + 1, row, column);
    }

    body.clear();
    // Grid, headers, zeros and outline symbols shown; only the first sheet is selected and active
    // (several selected sheets would open grouped).
    put16(body, index_ == 0 ? 0x06B6 : 0x00B6);
    put16(body, 0);
    put16(body, 0);
    put16(body, 0x40);
    put16(body, 0);
    put16(body, 0);
    put16(body, 0);
    put32(body, 0);
    record(out_, kWindow2, body);
    record(out_, kEof, {});
    return std::move(out_);
  }

 private:
  static constexpr uint32_t kUnset = UINT32_MAX;

  void cellHeader(uint16_t type, uint16_t size, std::size_t row, std::size_t column, uint16_t xf) {
    put16(out_, type);
    put16(out_, size);
    put16(out_, static_cast<uint16_t>(row));
    put16(out_, static_cast<uint16_t>(column));
    put16(out_, xf);
  }

  void writeSstCell(std::size_t row, std::size_t column, uint32_t index) {
    cellHeader(kLabelSst, 10, row, column, kXfGeneral);
    put32(out_, index);
  }

  uint32_t sstIndex(std::size_t row, std::size_t column, std::string_view text) {
    bool cut = false;
    std::string clean = detail::cellText(text, &cut);
    if (cut) losses_.cutText(index_, column, row + 1, detail::utf16Length(text));
    return strings_.index(std::move(clean));
  }

  // An empty text gives an empty cell, as in XLSX (readers cannot tell the two apart).
  void writeText(std::size_t row, std::size_t column, std::string_view text) {
    if (text.empty()) return;
    writeSstCell(row, column, sstIndex(row, column, text));
  }

  void writeNumber(std::size_t row, std::size_t column, double value, uint16_t xf = kXfGeneral) {
    if (std::isnan(value)) return;
    if (std::isinf(value)) {
      writeText(row, column, value > 0 ? "inf" : "-inf");
      return;
    }
    if (const std::optional<uint32_t> rk = rkOf(value)) {
      cellHeader(kRk, 10, row, column, xf);
      put32(out_, *rk);
    } else {
      cellHeader(kNumber, 14, row, column, xf);
      putDouble(out_, value);
    }
  }

  // A whole number as the double BIFF8 holds, the nearest one.
  void writeInteger(std::size_t row, std::size_t column, int64_t value) {
    if (detail::changedAsDouble(value)) losses_.roundedInteger(index_, column, row + 1, value);
    writeNumber(row, column, static_cast<double>(value));
  }

  void writeBool(std::size_t row, std::size_t column, bool value) {
    cellHeader(kBoolErr, 8, row, column, kXfGeneral);
    put8(out_, value ? 1 : 0);
    put8(out_, 0);
  }

  void writeDate(std::size_t row, std::size_t column, int64_t nanoseconds, uint16_t xf) {
    if (const std::optional<double> serial = detail::workbookSerial(nanoseconds)) {
      writeNumber(row, column, *serial, xf);
    } else {
      writeText(row, column, table::dateTimeText(table::DateTime{nanoseconds}));
    }
  }

  void writeObject(std::size_t row, std::size_t column, const Cell& cell) {
    switch (cell.kind()) {
      case Cell::Kind::Missing:
      case Cell::Kind::None:
        return;
      case Cell::Kind::Bool:
        writeBool(row, column, cell.asBool());
        return;
      case Cell::Kind::Int:
        writeInteger(row, column, cell.asInt());
        return;
      case Cell::Kind::Float:
        writeNumber(row, column, cell.asFloat());
        return;
      case Cell::Kind::DateTime: {
        const int64_t value = cell.asDateTime().ns;
        writeDate(row, column, value, value % (int64_t{86400} * 1000000000) == 0 ? kXfDate : kXfDateTime);
        return;
      }
      case Cell::Kind::Text:
        writeText(row, column, cell.asText());
        return;
      case Cell::Kind::List:
      case Cell::Kind::Map:
        writeText(row, column, table::textForm(cell));
        return;
    }
  }

  void writeCell(std::size_t sheetRow, std::size_t row, std::size_t column) {
    const Column& values = named_.table.column(column);
    if (asText_[column]) {
      if (!values.isNa(row)) writeText(sheetRow, column, values.text(row));
      return;
    }
    switch (values.type()) {
      case ColumnType::Int64:
        writeInteger(sheetRow, column, values.int64s()[row]);
        return;
      case ColumnType::Float64:
        writeNumber(sheetRow, column, values.float64s()[row]);
        return;
      case ColumnType::Bool:
        writeBool(sheetRow, column, values.bools()[row] != 0);
        return;
      case ColumnType::DateTime: {
        const int64_t value = values.int64s()[row];
        if (value != Column::kNaT) writeDate(sheetRow, column, value, dateFormats_[column]);
        return;
      }
      case ColumnType::Text: {
        const uint32_t code = values.codeReader()[row];
        if (code == Column::kMissingCode) return;
        uint32_t& index = codeIndexes_[column][code];
        const std::string_view text = values.dictionary().at(code);
        if (text.empty()) return;
        if (index == kUnset || text.size() > kMaxCellTextLength) {
          // Texts that may be cut go through sstIndex every time, so each cut cell is reported.
          index = sstIndex(sheetRow, column, text);
        } else {
          strings_.reference(index);
        }
        writeSstCell(sheetRow, column, index);
        return;
      }
      case ColumnType::Object:
        writeObject(sheetRow, column, values.cells()[row]);
        return;
    }
  }

  const NamedTable& named_;
  std::size_t index_;
  const std::vector<bool>& asText_;
  SharedStrings& strings_;
  detail::LossTally& losses_;
  std::string out_;
  std::vector<uint16_t> dateFormats_;
  std::vector<std::vector<uint32_t>> codeIndexes_;
};

void putShortName(std::string& out, const XlText& text) {
  put8(out, static_cast<uint8_t>(text.chars));
  put8(out, text.wide ? 1 : 0);
  out += text.bytes;
}

void putLongName(std::string& out, const XlText& text) {
  put16(out, static_cast<uint16_t>(text.chars));
  put8(out, text.wide ? 1 : 0);
  out += text.bytes;
}

void putFont(std::string& out) {
  std::string body;
  put16(body, 200);     // 10 points
  put16(body, 0);       // no attributes
  put16(body, 0x7FFF);  // window text colour
  put16(body, 400);     // normal weight
  put16(body, 0);
  put8(body, 0);
  put8(body, 0);
  put8(body, 0x86);  // GB2312 character set
  put8(body, 0);
  putShortName(body, xlText("宋体"));
  record(out, kFont, body);
}

void putXf(std::string& out, uint16_t font, uint16_t format, bool style, uint8_t usedAttributes) {
  std::string body;
  put16(body, font);
  put16(body, format);
  put16(body, style ? 0xFFF5 : 0x0001);  // locked; a style format has no parent (0xFFF)
  put8(body, 0x20);                       // aligned to the bottom
  put8(body, 0);
  put8(body, 0);
  put8(body, usedAttributes);
  put32(body, 0);
  put32(body, 0);
  put16(body, 0x20C0);  // default pattern colours
  record(out, kXf, body);
}

// How many records a text spans when it starts `used` bytes into a record (see putSharedStrings).
std::size_t recordsSpanned(std::size_t used, const XlText& text) {
  const std::size_t unit = text.wide ? 2 : 1;
  std::size_t records = 1;
  used += 3;
  std::size_t left = text.chars;
  while (left > 0) {
    const std::size_t room = (kMaxRecordBody - used) / unit;
    if (room == 0) {
      ++records;
      used = 1;
      continue;
    }
    const std::size_t count = std::min(room, left);
    left -= count;
    used += count * unit;
  }
  return records;
}

// Writes the SST record and its CONTINUE records; `buckets` receives, for every `perBucket`-th
// string, its stream offset and its offset inside the record that holds it (for EXTSST).
void putSharedStrings(std::string& out, const SharedStrings& strings, std::size_t perBucket,
                      std::vector<std::pair<uint32_t, uint16_t>>& buckets) {
  std::size_t recordStart = out.size();
  put16(out, kSst);
  put16(out, 0);
  auto used = [&] { return out.size() - recordStart - 4; };
  auto next = [&] {
    patch16(out, recordStart + 2, static_cast<uint16_t>(used()));
    recordStart = out.size();
    put16(out, kContinue);
    put16(out, 0);
  };
  put32(out, strings.references());
  put32(out, static_cast<uint32_t>(strings.order().size()));
  std::size_t number = 0;
  for (const std::string* utf8 : strings.order()) {
    const XlText text = xlText(*utf8);
    const std::size_t unit = text.wide ? 2 : 1;
    if (kMaxRecordBody - used() < 3 + (text.chars > 0 ? unit : 0)) {
      next();
    } else if (recordsSpanned(used(), text) > 2 && recordsSpanned(0, text) <= 2) {
      // Some readers (FreeXL) misread a text spread over more than two records: a long text that
      // fits in two when it starts a record of its own does so.
      next();
    }
    if (number % perBucket == 0) {
      buckets.emplace_back(static_cast<uint32_t>(out.size()), static_cast<uint16_t>(out.size() - recordStart));
    }
    ++number;
    put16(out, static_cast<uint16_t>(text.chars));
    put8(out, text.wide ? 1 : 0);
    std::size_t done = 0;
    while (done < text.chars) {
      const std::size_t room = (kMaxRecordBody - used()) / unit;
      if (room == 0) {
        next();
        put8(out, text.wide ? 1 : 0);  // a continued text repeats its width flag
        continue;
      }
      const std::size_t count = std::min(room, text.chars - done);
      out.append(text.bytes, done * unit, count * unit);
      done += count;
    }
  }
  patch16(out, recordStart + 2, static_cast<uint16_t>(used()));
}

std::string workbookStream(std::span<const NamedTable> sheets, const WorkbookOptions& options,
                           WriteReport& report) {
  SharedStrings strings;
  detail::LossTally losses;
  std::vector<std::string> sheetStreams;
  sheetStreams.reserve(sheets.size());
  for (const NamedTable& named : sheets) {
    const std::vector<bool> asText = detail::textColumnFlags(named.table, options);
    sheetStreams.push_back(SheetBuilder(named, sheetStreams.size(), asText, strings, losses).build());
  }
  report = losses.report(sheets);

  std::string out;
  std::string body;
  put16(body, 0x0600);
  put16(body, 0x0005);
  put16(body, 0x0DBB);
  put16(body, 0x07CC);
  put32(body, 0);
  put32(body, 0x06);
  record(out, kBof, body);

  body.clear();
  put16(body, 1200);  // texts are UTF-16
  record(out, kCodepage, body);

  body.clear();
  put16(body, 0);
  put16(body, 0);
  put16(body, 0x4000);
  put16(body, 0x2000);
  put16(body, 0x0038);
  put16(body, 0);
  put16(body, 0);
  put16(body, 1);
  put16(body, 0x0258);
  record(out, kWindow1, body);

  body.clear();
  put16(body, 0);  // the 1900 date system
  record(out, kDateMode, body);

  for (int font = 0; font < 5; ++font) putFont(out);  // indexes 0-3 and 5: index 4 does not exist

  for (auto [index, code] : {std::pair{kFormatDate, detail::kDateFormat},
                             std::pair{kFormatDateTime, detail::kDateTimeFormat}}) {
    body.clear();
    put16(body, index);
    putLongName(body, xlText(code));
    record(out, kFormat, body);
  }

  for (int xf = 0; xf < 15; ++xf) putXf(out, 0, 0, true, xf == 0 ? 0 : 0xF4);
  putXf(out, 0, 0, false, 0);
  putXf(out, 0, kFormatDate, false, 0x04);
  putXf(out, 0, kFormatDateTime, false, 0x04);

  body.clear();
  put16(body, 0x8000);  // built-in style "Normal" on XF 0
  put8(body, 0);
  put8(body, 0xFF);
  record(out, kStyle, body);

  std::vector<std::size_t> offsetPatches;
  for (const NamedTable& named : sheets) {
    body.clear();
    put32(body, 0);  // the sheet's BOF offset, patched below
    put8(body, 0);
    put8(body, 0);
    putShortName(body, xlText(named.name));
    offsetPatches.push_back(out.size() + 4);
    record(out, kBoundSheet, body);
  }

  const std::size_t unique = strings.order().size();
  const std::size_t perBucket = std::max<std::size_t>(8, (unique + 127) / 128);
  std::vector<std::pair<uint32_t, uint16_t>> buckets;
  putSharedStrings(out, strings, perBucket, buckets);

  body.clear();
  put16(body, static_cast<uint16_t>(perBucket));
  for (auto [offset, inRecord] : buckets) {
    put32(body, offset);
    put16(body, inRecord);
    put16(body, 0);
  }
  record(out, kExtSst, body);
  record(out, kEof, {});

  for (std::size_t sheet = 0; sheet < sheetStreams.size(); ++sheet) {
    patch32(out, offsetPatches[sheet], static_cast<uint32_t>(out.size()));
    out += sheetStreams[sheet];
    std::string().swap(sheetStreams[sheet]);
  }
  return out;
}

// An OLE2 compound file (version 3, 512-byte sectors) holding one stream, "Workbook". The stream
// is padded to at least 4096 bytes so that it lives in ordinary sectors (no mini stream).
std::string compoundFile(std::string stream) {
  constexpr uint32_t kFree = 0xFFFFFFFF;
  constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
  constexpr uint32_t kFatSector = 0xFFFFFFFD;
  constexpr uint32_t kDifatSector = 0xFFFFFFFC;
  constexpr std::size_t kSector = 512;

  if (stream.size() < 4096) stream.resize(4096, '\0');
  const std::size_t streamSize = stream.size();
  stream.resize((streamSize + kSector - 1) / kSector * kSector, '\0');
  const std::size_t streamSectors = stream.size() / kSector;

  std::size_t fatSectors = 1;
  std::size_t difatSectors = 0;
  for (;;) {
    const std::size_t total = streamSectors + 1 + fatSectors + difatSectors;
    const std::size_t fat = (total + 127) / 128;
    const std::size_t difat = fat > 109 ? (fat - 109 + 126) / 127 : 0;
    if (fat == fatSectors && difat == difatSectors) break;
    fatSectors = fat;
    difatSectors = difat;
  }
  const auto directorySector = static_cast<uint32_t>(streamSectors);
  const auto firstFat = static_cast<uint32_t>(streamSectors + 1);
  const auto firstDifat = static_cast<uint32_t>(firstFat + fatSectors);

  std::string out;
  out.reserve(kSector * (1 + streamSectors + 1 + fatSectors + difatSectors));
  out += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  out.append(16, '\0');
  put16(out, 0x003E);
  put16(out, 0x0003);
  put16(out, 0xFFFE);
  put16(out, 9);
  put16(out, 6);
  out.append(6, '\0');
  put32(out, 0);
  put32(out, static_cast<uint32_t>(fatSectors));
  put32(out, directorySector);
  put32(out, 0);
  put32(out, 4096);
  put32(out, kEndOfChain);
  put32(out, 0);
  put32(out, difatSectors > 0 ? firstDifat : kEndOfChain);
  put32(out, static_cast<uint32_t>(difatSectors));
  for (std::size_t k = 0; k < 109; ++k) put32(out, k < fatSectors ? static_cast<uint32_t>(firstFat + k) : kFree);

  out += stream;
  std::string().swap(stream);

  // Directory: the root, the Workbook stream and two unused entries.
  auto entry = [&](std::u16string_view name, uint8_t type, uint32_t child, uint32_t start, uint64_t size) {
    std::string bytes;
    for (char16_t unit : name) put16(bytes, unit);
    bytes.resize(64, '\0');
    put16(bytes, static_cast<uint16_t>(name.empty() ? 0 : (name.size() + 1) * 2));
    put8(bytes, type);
    put8(bytes, 1);  // black
    put32(bytes, kFree);
    put32(bytes, kFree);
    put32(bytes, child);
    bytes.append(16 + 4 + 8 + 8, '\0');
    put32(bytes, start);
    put64(bytes, size);
    out += bytes;
  };
  entry(u"Root Entry", 5, 1, kEndOfChain, 0);
  entry(u"Workbook", 2, kFree, 0, streamSize);
  entry(u"", 0, kFree, 0, 0);
  entry(u"", 0, kFree, 0, 0);

  std::vector<uint32_t> fat(fatSectors * 128, kFree);
  for (std::size_t k = 0; k < streamSectors; ++k) {
    fat[k] = k + 1 < streamSectors ? static_cast<uint32_t>(k + 1) : kEndOfChain;
  }
  fat[directorySector] = kEndOfChain;
  for (std::size_t k = 0; k < fatSectors; ++k) fat[firstFat + k] = kFatSector;
  for (std::size_t k = 0; k < difatSectors; ++k) fat[firstDifat + k] = kDifatSector;
  for (uint32_t value : fat) put32(out, value);

  for (std::size_t k = 0; k < difatSectors; ++k) {
    for (std::size_t slot = 0; slot < 127; ++slot) {
      const std::size_t index = 109 + k * 127 + slot;
      put32(out, index < fatSectors ? static_cast<uint32_t>(firstFat + index) : kFree);
    }
    put32(out, k + 1 < difatSectors ? static_cast<uint32_t>(firstDifat + k + 1) : kEndOfChain);
  }
  return out;
}

}  // namespace

std::string xlsBytes(std::span<const NamedTable> sheets, const WorkbookOptions& options, std::string_view label,
                     WriteReport& report) {
  const std::string action = "写入 XLS 工作簿";
  const std::string file(label);
  detail::checkSheetNames(sheets, action, file);
  detail::checkSheetSizes(sheets, action + " " + file + " 失败：", "XLS", kMaxXlsRows, kMaxXlsColumns, "，请改存为 XLSX");
  return compoundFile(workbookStream(sheets, options, report));
}

WriteReport writeXls(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                     const WorkbookOptions& options) {
  WriteReport report;
  const std::string bytes = xlsBytes(sheets, options, platform::pathToUtf8(file), report);
  platform::writeFileAtomically(file, bytes);
  return report;
}

}  // namespace veltora::io
