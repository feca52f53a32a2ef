/*
 * Fits table values to what a workbook can hold and words the messages for what it cannot. Texts
 * go through one UTF-8 decoder, so cutting, measuring and validity checks agree on a character's
 * UTF-16 units and on what an invalid byte becomes. Losses are counted in a LossTally, and tallies
 * can be merged before report() turns them into warnings; bad sheet names and oversized sheets
 * throw an Error instead.
 */
#include "core/io/workbook_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/platform/error.h"
#include "core/table/cell.h"
#include "core/text/excerpt.h"
#include "core/text/unicode.h"

namespace veltora::io::detail {

namespace {

constexpr double kSerialOf1970 = 25569.0;  // 1970-01-01 in the 1900 date system
// The 1900 date system counts a 29 February 1900 that never existed as serial 60, so serials match
// the real calendar from 61 on.
constexpr double kFirstFaithfulSerial = 61.0;  // 1900-03-01

// Decodes one UTF-8 character at `pos`; gives U+FFFD and advances one byte for an invalid one.
char32_t decode(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t value = 0;
  // Smallest value this sequence length may encode; it exposes overlong forms such as C0 80, which
  // yields 0 where two bytes need at least 0x80.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    if ((byte(pos + k) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so what follows survives: E4 41 42 gives U+FFFD, then 'A'
      // and 'B'.
      ++pos;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(pos + k) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return value;
}

// A character XML 1.0 cannot carry: a control character other than tab and line breaks, and the two
// non-characters U+FFFE and U+FFFF.
bool notXml(char32_t value) {
  return (value < 0x20 && value != '\t' && value != '\n' && value != '\r') || value == 0xFFFE || value == 0xFFFF;
}

bool plainAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Copies `text` with invalid bytes replaced by U+FFFD, stopping at `limit` UTF-16 units. `cut` may
// be null; otherwise it is set on every call.
std::string clean(std::string_view text, std::size_t limit, bool* cut) {
  if (cut) *cut = false;
  if (text.size() <= limit && plainAscii(text)) return std::string(text);
  std::string out;
  out.reserve(std::min(text.size(), limit * 3));
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t value = decode(text, pos);
    const std::size_t width = value >= 0x10000 ? 2 : 1;
    // A character of two units is never split: with one unit left it is dropped whole and the
    // result ends one unit short.
    if (units + width > limit) {
      if (cut) *cut = true;
      break;
    }
    units += width;
    text::appendUtf8(out, value);
  }
  return out;
}

}  // namespace

// Whether all present values fall on midnight. Missing values are skipped, so a column with
// nothing else gives true.
bool datesOnly(const table::Column& column) {
  for (int64_t value : column.int64s()) {
    if (value == table::Column::kNaT) continue;
    if (value % table::kNsPerDay != 0) return false;
  }
  return true;
}

// Floors to whole days so that the time of day is never negative: 12 hours before 1970 becomes day
// -1 plus 12 hours, serial 25568.5. Days before 1900-03-01 give no value.
std::optional<double> workbookSerial(int64_t nanoseconds) {
  int64_t days = nanoseconds / table::kNsPerDay;
  int64_t rest = nanoseconds % table::kNsPerDay;
  if (rest < 0) {
    rest += table::kNsPerDay;
    --days;
  }
  const double serial = kSerialOf1970 + static_cast<double>(days);
  if (serial < kFirstFaithfulSerial) return std::nullopt;
  // Near serial 45000 a double steps by about 0.6 microseconds, so finer parts of the time are
  // rounded away.
  return serial + static_cast<double>(rest) / static_cast<double>(table::kNsPerDay);
}

std::string cellText(std::string_view text, bool* cut) { return clean(text, kMaxCellTextLength, cut); }

std::string validText(std::string_view text) { return clean(text, SIZE_MAX, nullptr); }

// True when cellText would return the text unchanged, found without building a copy. Control
// characters don't count against it; xmlCarries tests those.
bool isCleanCellText(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos, ++units;
      continue;
    }
    const std::size_t start = pos;
    const char32_t value = decode(text, pos);
    // decode gives U+FFFD both for a bad byte and for a real U+FFFD; only the latter has the bytes
    // EF BF BD at `start`.
    if (value == 0xFFFD && !text.substr(start).starts_with("\xEF\xBF\xBD")) return false;  // invalid UTF-8
    units += value >= 0x10000 ? 2 : 1;
  }
  return units <= kMaxCellTextLength;
}

// Invalid UTF-8 passes, since it decodes to U+FFFD, which is allowed; checkSheetNames therefore
// compares with validText as well.
bool xmlCarries(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (notXml(decode(text, pos))) return false;
  }
  return true;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) units += decode(text, pos) >= 0x10000 ? 2 : 1;
  return units;
}

// A new entry starts at count 0 and the increment makes it 1. `first` belongs to the lowest row in
// whatever order rows arrive: rows 9 then 4 leave count 2 and row 4.
void LossTally::add(std::size_t sheet, std::size_t column, Kind kind, std::size_t row, int64_t first) {
  auto [entry, fresh] = entries_.try_emplace({sheet, column, kind}, Entry{0, row, first});
  ++entry->second.count;
  if (!fresh && row < entry->second.firstRow) entry->second = Entry{entry->second.count, row, first};
}

void LossTally::cutText(std::size_t sheet, std::size_t column, std::size_t row, std::size_t length) {
  add(sheet, column, Kind::CutText, row, static_cast<int64_t>(length));
}

void LossTally::roundedInteger(std::size_t sheet, std::size_t column, std::size_t row, int64_t value) {
  add(sheet, column, Kind::RoundedInteger, row, value);
}

void LossTally::droppedNul(std::size_t sheet, std::size_t column, std::size_t row) {
  add(sheet, column, Kind::DroppedNul, row, 0);
}

void LossTally::merge(const LossTally& later) {
  for (const auto& [key, entry] : later.entries_) {
    auto [mine, fresh] = entries_.try_emplace(key, entry);
    if (fresh) continue;
    // Summed before the assignment below, which overwrites the count along with the row: 3 from
    // row 8 merged with 2 from row 5 gives 5 from row 5.
    const std::size_t count = mine->second.count + entry.count;
    if (entry.firstRow < mine->second.firstRow) mine->second = entry;
    mine->second.count = count;
  }
}

// `sheets` must be in the order used when recording, since each key's sheet number indexes it
// directly. Row numbers are printed as recorded.
WriteReport LossTally::report(std::span<const NamedTable> sheets) const {
  WriteReport report;
  for (const auto& [key, entry] : entries_) {
    const auto& [sheet, column, kind] = key;
    const NamedTable& named = sheets[sheet];
    const std::string columnName = "“" + text::boundedExcerpt(named.table.name(column)) + "”列";
    std::string line = named.name.empty() ? columnName
                                          : "工作表“" + text::boundedExcerpt(named.name) + "”的" + columnName;
    line += "：" + std::to_string(entry.count);
    const std::string firstRow = "首个在第 " + std::to_string(entry.firstRow) + " 行";
    switch (kind) {
      case Kind::CutText:
        line += " 个文本超过单元格能容纳的 " + std::to_string(kMaxCellTextLength) + " 个字符，已截断（" + firstRow +
                "，有 " + std::to_string(entry.first) + " 个字符）";
        break;
      case Kind::RoundedInteger: {
        // An int64 turned into a double has at most 19 digits and a sign, so this is enough room;
        // 9007199254740993 prints as 9007199254740992.
        char nearest[32];
        const auto end = std::to_chars(nearest, nearest + sizeof nearest, static_cast<double>(entry.first),
                                       std::chars_format::fixed).ptr;
        line += " 个整数的绝对值超过 2^53（9007199254740992），XLS 只能存为最接近的数（" + firstRow + "：" +
                std::to_string(entry.first) + " 存为 " + std::string(nearest, end) + "）；存为 XLSX 可保留原数";
        break;
      }
      case Kind::DroppedNul:
        line += " 个文本含有 NUL 字符，CSV 无法容纳，已删去这些字符（" + firstRow + "）";
        break;
    }
    report.warnings.push_back(std::move(line));
  }
  return report;
}

void checkSheetNames(std::span<const NamedTable> sheets, const std::string& action, const std::string& file) {
  auto fail = [&](const std::string& cause) { throw Error(action + " " + file + " 失败：" + cause); };
  if (sheets.empty()) fail("工作簿至少要有一个工作表");
  std::vector<std::string> folded;
  for (const NamedTable& sheet : sheets) {
    const std::string& name = sheet.name;
    const std::size_t length = utf16Length(name);
    if (length == 0) fail("工作表名为空");
    if (length > 31) fail("工作表名“" + text::boundedExcerpt(name) + "”超过 31 个字符");
    if (name.find_first_of("[]:*?/\\") != std::string::npos) {
      fail("工作表名“" + name + "”含有字符 [ ] : * ? / \\ 之一");
    }
    if (name.front() == '\'' || name.back() == '\'') {
      fail("工作表名“" + name + "”以撇号（'）开头或结尾");
    }
    if (validText(name) != name || !xmlCarries(name)) fail("工作表名“" + name + "”含有无效字符");
    std::string lower = name;
    // Folds ASCII letters only and leaves the bytes of other characters alone; "Data" and "DATA"
    // collide.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (std::find(folded.begin(), folded.end(), lower) != folded.end()) {
      fail("有两个工作表都名为“" + name + "”（不分大小写）");
    }
    folded.push_back(std::move(lower));
  }
}

void checkSheetSizes(std::span<const NamedTable> sheets, const std::string& failurePrefix, std::string_view format,
                     std::size_t maxRows, std::size_t maxColumns, std::string_view advice) {
  const std::string limit = "，" + std::string(format) + " 工作表最多 ";
  for (const NamedTable& sheet : sheets) {
    const std::size_t rows = sheet.table.rowCount(), columns = sheet.table.columnCount();
    // The header takes one row: with maxRows 65536, 65535 data rows pass and 65536 throw.
    if (rows + 1 > maxRows) {
      throw Error(failurePrefix + "工作表“" + sheet.name + "”有 " + std::to_string(rows) + " 行数据（另有标题行 1 行）" +
                  limit + std::to_string(maxRows) + " 行（含标题行，即 " + std::to_string(maxRows - 1) + " 行数据）" +
                  std::string(advice));
    }
    if (columns > maxColumns) {
      throw Error(failurePrefix + "工作表“" + sheet.name + "”有 " + std::to_string(columns) + " 列" + limit +
                  std::to_string(maxColumns) + " 列" + std::string(advice));
    }
  }
}

// Names match exactly; columns sharing a listed name are all flagged, and listed names the table
// lacks have no effect.
std::vector<bool> textColumnFlags(const table::Table& table, const WorkbookOptions& options) {
  std::vector<bool> flags(table.columnCount(), false);
  for (std::size_t k = 0; k < table.columnCount(); ++k) {
    flags[k] = std::find(options.textColumns.begin(), options.textColumns.end(), table.name(k)) !=
               options.textColumns.end();
  }
  return flags;
}

}  // namespace veltora::io::detail
