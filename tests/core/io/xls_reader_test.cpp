// The XLS reader on the records and containers it meets: every cell record kind, cell formats and
// date systems, the sheet list, shared strings spread over CONTINUE records, damaged containers
// and streams; and, on generated exports, agreement with FreeXL as an independent reader.
#include <freexl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/io/read.h"
#include "core/io/table_builder.h"
#include "core/io/write.h"
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/core/io/xls_fixture.h"
#include "tests/core/table/helpers.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace xls_reader_test {

using veltora::testing::readSheet;
using veltora::testing::sheetNames;
using veltora::testing::readAllSheets;


using ::testing::ElementsAre;
using ::testing::HasSubstr;
using table::ColumnType;
using table::testing::texts;
using namespace veltora::io::testing;
using veltora::testing::TempFolder;

// Raw sheet records.
std::string rec(uint16_t type, const std::string& body) {
  std::string s;
  xls_detail::record(s, type, body);
  return s;
}
std::string head(uint16_t row, uint16_t column, uint16_t xf = 15) {
  std::string b;
  xls_detail::u16(b, row);
  xls_detail::u16(b, column);
  xls_detail::u16(b, xf);
  return b;
}
std::string doubleBytes(double d) {
  char bytes[8];
  std::memcpy(bytes, &d, 8);
  return std::string(bytes, 8);
}
std::string rk(uint16_t row, uint16_t column, uint32_t value, uint16_t xf = 15) {
  std::string b = head(row, column, xf);
  xls_detail::u32(b, value);
  return rec(0x027E, b);
}
std::string number(uint16_t row, uint16_t column, double value, uint16_t xf = 15) {
  return rec(0x0203, head(row, column, xf) + doubleBytes(value));
}
// A formula cell with its cached result: 8 bytes, then options, a cache id and an empty formula.
std::string formula(uint16_t row, uint16_t column, const std::string& result) {
  std::string b = head(row, column) + result;
  xls_detail::u16(b, 0);
  xls_detail::u32(b, 0);
  xls_detail::u16(b, 0);
  return rec(0x0006, b);
}
std::string special(uint8_t kind, uint8_t value) {
  std::string r(8, '\0');
  r[0] = static_cast<char>(kind);
  r[2] = static_cast<char>(value);
  r[6] = r[7] = '\xFF';
  return r;
}
// An XLUnicodeString (16-bit length) in two-byte characters.
std::string wideText(const std::string& utf8) {
  size_t units;
  std::string wide = xls_detail::utf16(utf8, &units);
  std::string b;
  xls_detail::u16(b, static_cast<uint32_t>(units));
  b.push_back(1);
  return b + wide;
}
std::string label(uint16_t row, uint16_t column, const std::string& utf8) {
  return rec(0x0204, head(row, column) + wideText(utf8));
}
std::string boolErr(uint16_t row, uint16_t column, uint8_t value, bool error) {
  std::string b = head(row, column);
  b.push_back(static_cast<char>(value));
  b.push_back(error ? 1 : 0);
  return rec(0x0205, b);
}
std::string labelSst(uint16_t row, uint16_t column, uint32_t index) {
  std::string b = head(row, column);
  xls_detail::u32(b, index);
  return rec(0x00FD, b);
}

std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void putFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}
void patch32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::vector<XlsCell> headerRow(std::initializer_list<const char*> names) {
  std::vector<XlsCell> cells;
  uint16_t column = 0;
  for (const char* name : names) cells.push_back({0, column++, std::string(name)});
  return cells;
}

TEST(XlsReader, EveryCellRecordKind) {
  TempFolder tmp;
  std::string rows =
      rk(1, 0, 5u << 2 | 2) + rk(1, 1, 1234u << 2 | 3) + rk(1, 2, 0x3FF80000) +
      formula(1, 3, doubleBytes(2.5)) + formula(1, 4, special(0, 0)) + rec(0x0207, wideText("算式")) +
      formula(1, 5, special(1, 1)) + boolErr(1, 6, 1, false) + boolErr(1, 7, 0x07, true) + label(1, 8, "标签") +
      formula(1, 9, special(3, 0)) + formula(1, 10, special(2, 0x2A));
  // Row 2: three numbers in one MULRK, blanks, a formula whose STRING never comes.
  std::string mulrk = head(2, 0, 15).substr(0, 4);
  for (uint32_t v : {7u, 8u, 9u}) {
    xls_detail::u16(mulrk, 15);
    xls_detail::u32(mulrk, v << 2 | 2);
  }
  xls_detail::u16(mulrk, 2);
  rows += rec(0x00BD, mulrk) + rec(0x0201, head(2, 3)) + formula(2, 4, special(0, 0)) + rk(2, 5, 1u << 2 | 2) +
          boolErr(2, 6, 0, false);
  writeXls(tmp / "c.xls", {{"S", headerRow({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}), rows}});
  table::Table t = readSheet(tmp / "c.xls");
  ASSERT_EQ(t.rowCount(), 2u);
  EXPECT_THAT(texts(t, "a"), ElementsAre("5", "7"));
  EXPECT_EQ(t.column("a").type(), ColumnType::Int64);
  EXPECT_THAT(texts(t, "b"), ElementsAre("12.34", "8.0"));
  EXPECT_THAT(texts(t, "c"), ElementsAre("1.5", "9.0"));
  EXPECT_THAT(texts(t, "d"), ElementsAre("2.5", "nan"));
  EXPECT_THAT(texts(t, "e"), ElementsAre("算式", "nan"));
  EXPECT_THAT(texts(t, "f"), ElementsAre("True", "1"));
  EXPECT_EQ(t.column("g").type(), ColumnType::Bool);
  EXPECT_THAT(texts(t, "g"), ElementsAre("True", "False"));
  EXPECT_TRUE(t.column("h").isMissing(0));
  EXPECT_THAT(texts(t, "i"), ElementsAre("标签", "nan"));
  EXPECT_TRUE(t.column("j").isMissing(0));
  EXPECT_TRUE(t.column("k").isMissing(0));
}

TEST(XlsReader, CellFormatsAndDateSystems) {
  TempFolder tmp;
  // Columns: built-in date format, custom date format, Chinese built-in date format, custom number
  // format, general; then a time of day.
  auto sheet = [](std::string name) {
    return XlsSheet{std::move(name),
                    {{0, 0, std::string("d")}, {0, 1, std::string("custom")}, {0, 2, std::string("cn")},
                     {0, 3, std::string("n")}, {0, 4, std::string("g")}, {0, 5, std::string("t")},
                     {1, 0, 45356.25, true}, {1, 1, 45356.0, false, 17}, {1, 2, 45356.0, false, 18},
                     {1, 3, 45356.0, false, 19}, {1, 4, 45356.0}, {1, 5, 0.5, true}}};
  };
  writeXls(tmp / "1900.xls", {sheet("S")});
  writeXls(tmp / "1904.xls", {sheet("S")}, XlsOptions{false, true});
  table::Table t = readSheet(tmp / "1900.xls");
  EXPECT_THAT(texts(t, "d"), ElementsAre("2024-03-05 06:00:00"));
  EXPECT_THAT(texts(t, "custom"), ElementsAre("2024-03-05 00:00:00"));
  EXPECT_THAT(texts(t, "cn"), ElementsAre("2024-03-05 00:00:00"));
  EXPECT_EQ(t.column("n").type(), ColumnType::Int64);
  EXPECT_THAT(texts(t, "g"), ElementsAre("45356"));
  EXPECT_THAT(texts(t, "t"), ElementsAre("12:00:00"));
  EXPECT_THAT(texts(readSheet(tmp / "1904.xls"), "d"), ElementsAre("2028-03-06 06:00:00"));
}

// The last date the format holds, 9999-12-31, lies beyond what a DateTime holds: it keeps its text
// instead of wrapping round to 1816.
TEST(XlsReader, DatesBeyondTheTimestampSpanKeepTheirText) {
  TempFolder tmp;
  writeXls(tmp / "expiry.xls", {XlsSheet{"S",
                                         {{0, 0, std::string("有效期")},
                                          {1, 0, 45356.0, true},
                                          {2, 0, 2958465.0, true},
                                          {3, 0, 2958465.75, true},
                                          {4, 0, 140000.0, true}}}});
  table::Table t = readSheet(tmp / "expiry.xls");
  EXPECT_EQ(t.column("有效期").type(), ColumnType::Object);
  EXPECT_EQ(t.at(0, "有效期"), table::Cell::datetime(table::makeDateTime(2024, 3, 5)));
  EXPECT_EQ(t.at(1, "有效期"), table::Cell::text("9999-12-31 00:00:00"));
  EXPECT_EQ(t.at(2, "有效期"), table::Cell::text("9999-12-31 18:00:00"));
  EXPECT_EQ(t.at(3, "有效期"), table::Cell::text("2283-04-21 00:00:00"));
}

TEST(XlsReader, SheetListAndSheetStructure) {
  TempFolder tmp;
  // An embedded chart (its own BOF … EOF) inside a sheet, and cells out of reading order, one of
  // them written twice (the later record wins).
  std::string chart = rec(0x0809, xls_detail::bof(0x0020)) + number(5, 0, 99.0) + rec(0x000A, "");
  std::string shuffled = number(2, 0, 3.0) + number(1, 1, 20.0) + number(1, 0, 1.0) + number(1, 0, 2.0);
  writeXls(tmp / "s.xls", {{"可见", headerRow({"x", "y"}), chart + number(1, 0, 1.0)},
                           {"隐藏", headerRow({"x", "y"}), shuffled, 0, 1},
                           {"图表", {}, "", 2}});
  EXPECT_THAT(sheetNames(tmp / "s.xls"), ElementsAre("可见", "隐藏"));
  table::Table visible = readSheet(tmp / "s.xls", "可见");
  EXPECT_THAT(texts(visible, "x"), ElementsAre("1"));
  table::Table hidden = readSheet(tmp / "s.xls", "隐藏");
  EXPECT_THAT(texts(hidden, "x"), ElementsAre("2", "3"));
  EXPECT_THAT(texts(hidden, "y"), ElementsAre("20.0", "nan"));
}

TEST(XlsReader, SharedStringsAcrossContinueRecords) {
  TempFolder tmp;
  // Three strings over four records: rich-text runs and an extension that cross a record boundary
  // (no option byte), two-byte characters that go on as one-byte ones, and the reverse.
  std::string sst;
  xls_detail::u32(sst, 3);
  xls_detail::u32(sst, 3);
  xls_detail::u16(sst, 2);
  sst.push_back(0x0C);
  xls_detail::u16(sst, 2);
  xls_detail::u32(sst, 6);
  sst += "ab";
  sst += std::string(5, '\x01');  // the first runs …
  std::string c1 = std::string(3, '\x01') + std::string(6, '\x02');  // … the rest, the extension
  xls_detail::u16(c1, 3);
  c1.push_back(1);
  c1 += std::string("\x2D\x4E", 2);  // 中
  std::string c2("\x00xy", 3);
  xls_detail::u16(c2, 2);
  c2.push_back(0);
  c2 += "a";
  std::string c3 = std::string("\x01\x87\x65", 3);  // 文
  std::string cells = label(0, 0, "v") + labelSst(1, 0, 0) + labelSst(2, 0, 1) + labelSst(3, 0, 2);
  writeXls(tmp / "sst.xls", {{"S", {}, cells}}, XlsOptions{false, false, {sst, c1, c2, c3}});
  EXPECT_THAT(texts(readSheet(tmp / "sst.xls"), "v"), ElementsAre("ab", "中xy", "a文"));

  // Long texts as the workbook writer spreads them over three or more records.
  std::string wide;
  for (int k = 0; k < 12000; ++k) wide += k % 7 ? "中" : "a";
  const std::vector<std::string> long_{std::string(32767, 'x'), wide, std::string(20000, 'y') + "文", "短"};
  table::Table table(4);
  table.append("详细描述", table::Column::texts(long_));
  const std::vector<NamedTable> sheets{{"S", table}};
  io::writeXls(tmp / "long.xls", sheets);
  EXPECT_EQ(texts(readSheet(tmp / "long.xls"), "详细描述"), long_);
}

TEST(XlsReader, DamagedStreams) {
  TempFolder tmp;
  writeXls(tmp / "ok.xls", {{"S", headerRow({"a"}), labelSst(1, 0, 0)}});
  const std::string ok = fileBytes(tmp / "ok.xls");
  // The SST record: type 0x00FC, its size, then the two counts (one string here: "a").
  const size_t streamStart = 3 * 512;  // past the header, the allocation table and the directory
  const size_t sst = ok.find(std::string("\xFC\x00", 2), streamStart);
  ASSERT_NE(sst, std::string::npos);
  std::string more = ok;
  patch32(more, sst + 8, 0xFFFFFFF0);  // far more strings than there are: the ones there are read
  putFile(tmp / "more.xls", more);
  EXPECT_THAT(texts(readSheet(tmp / "more.xls"), "a"), ElementsAre("a"));

  auto patched = [&](size_t at, uint32_t value) {
    std::string b = ok;
    patch32(b, at, value);
    return b;
  };
  auto patched16 = [&](size_t at, uint16_t value) {
    std::string b = ok;
    b[at] = static_cast<char>(value & 0xFF);
    b[at + 1] = static_cast<char>(value >> 8);
    return b;
  };
  const size_t sheetList = ok.find(std::string("\x85\x00", 2), streamStart);
  ASSERT_NE(sheetList, std::string::npos);
  writeXls(tmp / "wide.xls", {{"S", headerRow({"a"}), number(1, 300, 1.0)}});
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {"fewer.xls", patched(sst + 8, 0)},                  // a cell refers past the table
      {"sheet_offset.xls", patched(sheetList + 4, 1 << 20)},  // the sheet begins past the stream
      {"record_size.xls", patched16(sst + 2, 0xFFF0)},     // the SST runs past the end
      {"wide.xls", fileBytes(tmp / "wide.xls")},           // a cell in column 301
  };
  for (const Case& c : cases) {
    putFile(tmp / c.name, c.bytes);
    try {
      readSheet(tmp / c.name);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.name));
      EXPECT_THAT(e.what(), HasSubstr("损坏")) << e.what();
    }
  }
}

TEST(XlsReader, DamagedContainers) {
  TempFolder tmp;
  writeXls(tmp / "ok.xls", {{"S", {{0, 0, std::string("a")}, {1, 0, 1.0}}}});
  const std::string ok = fileBytes(tmp / "ok.xls");
  // The fixture's layout: header, sector 0 the allocation table, sector 1 the directory, the
  // Workbook stream from sector 2.
  struct Case {
    const char* name;
    std::string bytes;
  };
  auto patched = [&](size_t at, uint32_t value) {
    std::string b = ok;
    patch32(b, at, value);
    return b;
  };
  const std::vector<Case> cases{
      {"header_only.xls", ok.substr(0, 512)},
      {"cut_table.xls", ok.substr(0, 700)},
      {"cut_stream.xls", ok.substr(0, ok.size() - 1000)},
      {"stream_loop.xls", patched(512 + 4 * 2, 2)},         // the stream's first sector leads to itself
      {"directory_loop.xls", patched(512 + 4 * 1, 1)},      // so does the directory's
      {"table_count.xls", patched(0x2C, 100000)},           // more allocation sectors than the file has
      {"stream_size.xls", patched(1024 + 128 + 0x78, 0x7FFFFFF0)},  // a stream larger than the file
      {"sector_size.xls", patched(0x1E, 30)},
      {"signature_only.xls", ok.substr(0, 8) + std::string(600, '\0')},
  };
  for (const Case& c : cases) {
    putFile(tmp / c.name, c.bytes);
    try {
      readSheet(tmp / c.name);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.name));
      EXPECT_THAT(e.what(), HasSubstr("损坏")) << e.what();
    }
  }
}

// An Excel 5.0/95 workbook stream: texts are bytes of the workbook's code page, lengths one or two
// bytes. One sheet `sheetName`; headers 名称-like texts `headers`, then one row: the text `value`,
// the serial 45356 with a custom date format, the whole number 3.
std::string olderWorkbook(uint16_t codepage, const std::string& sheetName, const std::vector<std::string>& headers,
                          const std::string& value) {
  using xls_detail::u16;
  using xls_detail::u32;
  auto bof = [](uint16_t kind) {
    std::string b;
    u16(b, 0x0500);
    u16(b, kind);
    u16(b, 0x0DBB);
    u16(b, 0x07CC);
    return b;
  };
  auto text = [](uint16_t row, uint16_t column, const std::string& bytes) {
    std::string b = head(row, column);
    u16(b, static_cast<uint32_t>(bytes.size()));
    return rec(0x0204, b + bytes);
  };
  std::string sheet = rec(0x0809, bof(0x0010));
  for (size_t c = 0; c < headers.size(); ++c) sheet += text(0, static_cast<uint16_t>(c), headers[c]);
  sheet += text(1, 0, value) + number(1, 1, 45356.0, 16) + rk(1, 2, 3u << 2 | 2) + rec(0x000A, "");

  std::string globals = rec(0x0809, bof(0x0005));
  std::string cp;
  u16(cp, codepage);
  globals += rec(0x0042, cp);
  std::string format;
  u16(format, 164);
  format.push_back(10);
  globals += rec(0x041E, format + "yyyy-mm-dd");
  for (int i = 0; i < 17; ++i) {
    std::string xf;
    u16(xf, 0);
    u16(xf, i == 16 ? 164 : 0);
    xf += std::string(12, '\0');
    globals += rec(0x00E0, xf);
  }
  const size_t offset = globals.size() + 4 + 7 + sheetName.size() + 4;
  std::string bound;
  u32(bound, static_cast<uint32_t>(offset));
  bound += std::string(2, '\0');
  bound.push_back(static_cast<char>(sheetName.size()));
  globals += rec(0x0085, bound + sheetName) + rec(0x000A, "");
  return globals + sheet;
}

TEST(XlsReader, OlderWorkbooksInTheMiniStream) {
  TempFolder tmp;
  auto gbk = [](const std::string& utf8) { return platform::fromUtf8(utf8, platform::Encoding::Gbk); };
  writeCompoundFile(tmp / "gbk.xls", "Book",
                    olderWorkbook(936, gbk("报告"), {gbk("名称"), gbk("日期"), "n"}, gbk("输液器")), true);
  EXPECT_THAT(sheetNames(tmp / "gbk.xls"), ElementsAre("报告"));
  table::Table t = readSheet(tmp / "gbk.xls");
  EXPECT_THAT(t.names(), ElementsAre("名称", "日期", "n"));
  EXPECT_THAT(texts(t, "名称"), ElementsAre("输液器"));
  EXPECT_THAT(texts(t, "日期"), ElementsAre("2024-03-05 00:00:00"));
  EXPECT_THAT(texts(t, "n"), ElementsAre("3"));

  writeCompoundFile(tmp / "western.xls", "Book", olderWorkbook(1252, "Feuil1", {"nom", "date", "n"}, "\x80 caf\xE9"),
                    true);
  EXPECT_THAT(texts(readSheet(tmp / "western.xls"), "nom"), ElementsAre("€ café"));
}

TEST(XlsReader, CompoundFilesWithoutAWorkbook) {
  TempFolder tmp;
  writeCompoundFile(tmp / "encrypted.xls", "EncryptedPackage", std::string(5000, 'z'));
  writeCompoundFile(tmp / "other.xls", "WordDocument", std::string(5000, 'z'));
  for (auto [name, cause] : {std::pair<const char*, const char*>{"encrypted.xls", "密码"},
                             {"other.xls", "找不到工作簿数据"}}) {
    try {
      readSheet(tmp / name);
      ADD_FAILURE() << name << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(name));
      EXPECT_THAT(e.what(), HasSubstr(cause));
    }
  }
}

TEST(XlsReader, CorruptedBytesGiveATableOrAnError) {
  // Bytes overwritten all over a small workbook (seeded, the same on every run): each read ends
  // with a table or a clear error, never a crash or a hang.
  TempFolder tmp;
  writeXls(tmp / "ok.xls", {{"S", {{0, 0, std::string("名称")}, {0, 1, std::string("n")}, {1, 0, std::string("甲")},
                                    {1, 1, 45356.5, true}, {2, 0, std::string("乙")}, {2, 1, 2.0}},
                             formula(3, 0, special(0, 0)) + rec(0x0207, wideText("丙"))}});
  const std::string ok = fileBytes(tmp / "ok.xls");
  uint64_t state = 12345;
  auto next = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  };
  int failures = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = ok;
    const int changes = 1 + static_cast<int>(next() % 4);
    for (int k = 0; k < changes; ++k) {
      // Most changes where the structure is: the header, the tables and the records' start.
      const size_t span = k % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 2048);
      bytes[next() % span] = static_cast<char>(next() & 0xFF);
    }
    putFile(tmp / "bad.xls", bytes);
    try {
      readAllSheets(tmp / "bad.xls");
    } catch (const Error& e) {
      ++failures;
      EXPECT_THAT(e.what(), HasSubstr("bad.xls"));
    }
  }
  EXPECT_GT(failures, 0);
}

// ---------------------------------------------------------------------------------------------
// FreeXL as an independent reader: its cells through the same TableBuilder.

table::Table readThroughFreeXl(const std::filesystem::path& file, const std::vector<std::string>& textColumns) {
  const void* handle = nullptr;
  if (freexl_open(file.c_str(), &handle) != FREEXL_OK) throw std::runtime_error("FreeXL cannot open the file");
  freexl_select_active_worksheet(handle, 0);
  unsigned int rows = 0;
  unsigned short columns = 0;
  freexl_worksheet_dimensions(handle, &rows, &columns);
  TableBuilder builder(textColumns);
  for (unsigned int r = 0; r < rows; ++r) {
    builder.beginRow(r);
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) continue;
      auto text = [&cell]() -> std::string_view { return cell.value.text_value ? cell.value.text_value : ""; };
      switch (cell.type) {
        case FREEXL_CELL_INT: builder.integer(c, cell.value.int_value); break;
        case FREEXL_CELL_DOUBLE: {
          const double d = cell.value.double_value;
          if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
            builder.integer(c, static_cast<int64_t>(d), numberDigits(d));
          } else {
            builder.number(c, d);
          }
          break;
        }
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_TIME: builder.text(c, text()); break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: {
          auto date = table::parseDateExact(text(), text().size() > 10 ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d");
          if (date) {
            builder.dateTime(c, *date);
          } else {
            builder.text(c, text());
          }
          break;
        }
        default: break;
      }
    }
  }
  freexl_close(handle);
  return builder.finish();
}

TEST(XlsReader, AgreesWithFreeXlOnGeneratedExports) {
  using veltora::testing::ExportKind;
  TempFolder tmp;
  for (ExportKind kind : {ExportKind::Device, ExportKind::Drug, ExportKind::Cosmetic}) {
    const table::Table source = veltora::testing::generateExport(kind, 3000, 5);
    const std::filesystem::path file = tmp / "export.xls";
    veltora::testing::writeExport(file, source, veltora::testing::ExportFormat::Xls);
    for (const std::vector<std::string>& textColumns :
         {std::vector<std::string>{}, std::vector<std::string>{"报告编码", "报告表编码", "年龄"}}) {
      const table::Table ours = readSheet(file, ReadOptions{textColumns});
      const table::Table theirs = readThroughFreeXl(file, textColumns);
      ASSERT_EQ(ours.names(), theirs.names());
      ASSERT_EQ(ours.rowCount(), theirs.rowCount());
      for (const std::string& name : ours.names()) {
        ASSERT_EQ(ours.column(name).type(), theirs.column(name).type()) << name;
        EXPECT_EQ(texts(ours, name), texts(theirs, name)) << name;
      }
    }
  }
}

}  // namespace xls_reader_test
}  // namespace veltora::io
