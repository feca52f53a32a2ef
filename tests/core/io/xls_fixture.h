// Tiny XLS (BIFF8) workbooks for the reader tests: a compound file with one "Workbook" stream
// holding a shared-string table, cell formats and sheets of number and text cells, plus any raw
// records a test adds to a sheet.
// Cell formats (XF indexes): 15 general, 16 the built-in date format 14, 17 the custom date format
// 164 (yyyy"年"m"月"d"日"), 18 the Chinese built-in date format 31, 19 the custom number format
// 165 (0.00), 20 the built-in time format 21 (h:mm:ss), 21 the built-in date-time format 22.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace veltora::io::testing {

struct XlsCell {
  uint16_t row, column;
  std::variant<double, std::string> value;
  bool date = false;  // a number shown with the date format
  uint16_t xf = 0;    // another cell format, when not 0
};

struct XlsSheet {
  std::string name;  // ASCII
  std::vector<XlsCell> cells;
  std::string records = {};  // raw records after the cells
  uint8_t kind = 0;          // the sheet list's kind: 0 worksheet, 2 chart
  uint8_t state = 0;         // 0 visible, 1 hidden
};

namespace xls_detail {

inline void u16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8 & 0xFF));
}
inline void u32(std::string& s, uint32_t v) {
  u16(s, v & 0xFFFF);
  u16(s, v >> 16);
}
inline void record(std::string& s, uint16_t type, const std::string& body) {
  u16(s, type);
  u16(s, static_cast<uint32_t>(body.size()));
  s += body;
}
// UTF-8 (BMP only) to UTF-16LE.
inline std::string utf16(const std::string& utf8, size_t* units) {
  std::string out;
  *units = 0;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code;
    if (c < 0x80) {
      code = c;
      i += 1;
    } else if (c < 0xE0) {
      code = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
      i += 2;
    } else {
      code = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F);
      i += 3;
    }
    u16(out, code);
    ++*units;
  }
  return out;
}
inline std::string bof(uint16_t kind) {
  std::string b;
  u16(b, 0x0600);
  u16(b, kind);
  u16(b, 0x0DBB);
  u16(b, 0x07CC);
  u32(b, 0);
  u32(b, 0x06);
  return b;
}

}  // namespace xls_detail

// A compound file holding one stream `name` under the root: sector 0 the allocation table, sector
// 1 the directory, then the stream in consecutive sectors; or, for a stream under 4096 bytes when
// `mini` is set, sector 2 the mini allocation table and from sector 3 the mini stream holding it.
inline void writeCompoundFile(const std::filesystem::path& path, const std::string& name, std::string stream,
                              bool mini = false) {
  using namespace xls_detail;
  const uint32_t streamSize = static_cast<uint32_t>(stream.size());
  mini = mini && streamSize < 4096;
  std::string miniFat;
  if (mini) {
    const uint32_t miniSectors = (streamSize + 63) / 64;
    for (uint32_t i = 0; i < miniSectors; ++i) u32(miniFat, i + 1 == miniSectors ? 0xFFFFFFFE : i + 1);
    miniFat.resize(512, '\xFF');
    stream.resize(miniSectors * 64, '\0');
  }
  const uint32_t dataSize = static_cast<uint32_t>(stream.size());
  stream.resize((stream.size() + 511) / 512 * 512, '\0');
  const uint32_t first = mini ? 3 : 2;
  const uint32_t streamSectors = static_cast<uint32_t>(stream.size() / 512);
  std::string header;
  header += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header += std::string(16, '\0');
  u16(header, 0x003E);
  u16(header, 0x0003);
  u16(header, 0xFFFE);
  u16(header, 9);
  u16(header, 6);
  header += std::string(6, '\0');
  u32(header, 0);           // directory sectors (version 3: 0)
  u32(header, 1);           // FAT sectors
  u32(header, 1);           // first directory sector
  u32(header, 0);           // transaction signature
  u32(header, 4096);        // mini stream cutoff
  u32(header, mini ? 2 : 0xFFFFFFFE);  // first mini FAT sector
  u32(header, mini ? 1 : 0);
  u32(header, 0xFFFFFFFE);  // first DIFAT sector
  u32(header, 0);
  u32(header, 0);  // DIFAT[0]: the FAT is sector 0
  for (int i = 1; i < 109; ++i) u32(header, 0xFFFFFFFF);
  std::string fat;
  u32(fat, 0xFFFFFFFD);
  u32(fat, 0xFFFFFFFE);
  if (mini) u32(fat, 0xFFFFFFFE);
  for (uint32_t i = 0; i < streamSectors; ++i) u32(fat, i + 1 == streamSectors ? 0xFFFFFFFE : first + i + 1);
  fat.resize(512, '\xFF');
  auto entry = [](const std::string& entryName, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e;
    size_t units = 0;
    std::string wide = utf16(entryName, &units);
    e += wide;
    e.resize(64, '\0');
    u16(e, static_cast<uint32_t>(entryName.empty() ? 0 : (units + 1) * 2));
    e.push_back(static_cast<char>(type));
    e.push_back(1);
    u32(e, 0xFFFFFFFF);
    u32(e, 0xFFFFFFFF);
    u32(e, child);
    e += std::string(16 + 4 + 16, '\0');
    u32(e, start);
    u32(e, size);
    u32(e, 0);
    return e;
  };
  std::string dir = entry("Root Entry", 5, 1, mini ? first : 0xFFFFFFFE, mini ? dataSize : 0) +
                    entry(name, 2, 0xFFFFFFFF, mini ? 0 : first, mini ? streamSize : dataSize) +
                    entry("", 0, 0xFFFFFFFF, 0, 0) + entry("", 0, 0xFFFFFFFF, 0, 0);
  std::ofstream out(path, std::ios::binary);
  out << header << fat << dir << miniFat << stream;
}

struct XlsOptions {
  bool passwordProtected = false;
  bool date1904 = false;
  // When given, the bodies of the SST record and its CONTINUE records, in place of the table made
  // from the text cells.
  std::vector<std::string> sharedStringRecords = {};
};

inline void writeXls(const std::filesystem::path& path, const std::vector<XlsSheet>& sheets,
                     const XlsOptions& options) {
  const bool passwordProtected = options.passwordProtected;
  const bool date1904 = options.date1904;
  using namespace xls_detail;
  std::vector<std::string> strings;
  auto stringIndex = [&](const std::string& s) {
    for (size_t i = 0; i < strings.size(); ++i)
      if (strings[i] == s) return static_cast<uint32_t>(i);
    strings.push_back(s);
    return static_cast<uint32_t>(strings.size() - 1);
  };
  // Sheet substreams first, to know their sizes.
  std::vector<std::string> bodies;
  for (const XlsSheet& sheet : sheets) {
    std::string s;
    record(s, 0x0809, bof(0x0010));
    uint32_t rows = 0, cols = 0;
    for (const XlsCell& c : sheet.cells) {
      rows = std::max<uint32_t>(rows, c.row + 1u);
      cols = std::max<uint32_t>(cols, c.column + 1u);
    }
    std::string dim;
    u32(dim, 0);
    u32(dim, rows);
    u16(dim, 0);
    u16(dim, cols);
    u16(dim, 0);
    record(s, 0x0200, dim);
    for (const XlsCell& c : sheet.cells) {
      std::string b;
      u16(b, c.row);
      u16(b, c.column);
      u16(b, c.xf ? c.xf : c.date ? 16 : 15);
      if (const double* d = std::get_if<double>(&c.value)) {
        char bytes[8];
        std::memcpy(bytes, d, 8);
        b.append(bytes, 8);
        record(s, 0x0203, b);
      } else {
        u32(b, stringIndex(std::get<std::string>(c.value)));
        record(s, 0x00FD, b);
      }
    }
    s += sheet.records;
    record(s, 0x000A, "");
    bodies.push_back(s);
  }
  std::string globals;
  record(globals, 0x0809, bof(0x0005));
  if (passwordProtected) {
    std::string fp;
    u16(fp, 0);  // XOR obfuscation
    u16(fp, 0x1234);
    u16(fp, 0x5678);
    record(globals, 0x002F, fp);
  }
  std::string cp;
  u16(cp, 1200);
  record(globals, 0x0042, cp);
  std::string dm;
  u16(dm, date1904 ? 1 : 0);
  record(globals, 0x0022, dm);
  std::string font;
  u16(font, 200);
  u16(font, 0);
  u16(font, 0x7FFF);
  u16(font, 400);
  u16(font, 0);
  font.push_back(0);
  font.push_back(0);
  font.push_back(0);
  font.push_back(0);
  font.push_back(5);
  font.push_back(1);
  font += std::string("A\0r\0i\0a\0l\0", 10);
  for (int i = 0; i < 5; ++i) record(globals, 0x0031, font);
  for (auto [id, code] : {std::pair<int, std::string>{164, "yyyy\"年\"m\"月\"d\"日\""},
                          {165, "0.00"}}) {
    std::string f;
    size_t units;
    std::string wide = utf16(code, &units);
    u16(f, static_cast<uint32_t>(id));
    u16(f, static_cast<uint32_t>(units));
    f.push_back(1);
    f += wide;
    record(globals, 0x041E, f);
  }
  // 15 style formats and the cell formats above.
  const uint16_t formats[] = {0, 14, 164, 31, 165, 21, 22};
  for (int i = 0; i < 22; ++i) {
    std::string xf;
    u16(xf, 0);
    u16(xf, i < 15 ? 0 : formats[i - 15]);
    u16(xf, i < 15 ? 0xFFF5 : 0x0001);
    xf += std::string(14, '\0');
    record(globals, 0x00E0, xf);
  }
  std::string sst;
  u32(sst, static_cast<uint32_t>(strings.size()));
  u32(sst, static_cast<uint32_t>(strings.size()));
  for (const auto& s : strings) {
    size_t units;
    std::string wide = utf16(s, &units);
    u16(sst, static_cast<uint32_t>(units));
    sst.push_back(1);
    sst += wide;
  }
  std::string sstRecords;
  if (options.sharedStringRecords.empty()) {
    record(sstRecords, 0x00FC, sst);
  } else {
    for (size_t i = 0; i < options.sharedStringRecords.size(); ++i) {
      record(sstRecords, i == 0 ? 0x00FC : 0x003C, options.sharedStringRecords[i]);
    }
  }
  // Boundsheet records hold the stream offsets of the sheets: compute the size of what precedes.
  std::vector<std::string> boundNames;
  size_t boundSize = 0;
  for (const XlsSheet& sheet : sheets) {
    size_t units;
    std::string wide = utf16(sheet.name, &units);
    boundSize += 4 + 4 + 2 + 2 + wide.size();
  }
  size_t offset = globals.size() + boundSize + sstRecords.size() + 4;  // + EOF
  for (size_t i = 0; i < sheets.size(); ++i) {
    size_t units;
    std::string wide = utf16(sheets[i].name, &units);
    std::string b;
    u32(b, static_cast<uint32_t>(offset));
    b.push_back(static_cast<char>(sheets[i].state));
    b.push_back(static_cast<char>(sheets[i].kind));
    b.push_back(static_cast<char>(units));
    b.push_back(1);
    b += wide;
    record(globals, 0x0085, b);
    offset += bodies[i].size();
  }
  globals += sstRecords;
  record(globals, 0x000A, "");
  std::string stream = globals;
  for (const auto& b : bodies) stream += b;
  if (stream.size() < 4096) stream.resize(4096, '\0');  // kept out of the mini stream
  writeCompoundFile(path, "Workbook", stream);
}

inline void writeXls(const std::filesystem::path& path, const std::vector<XlsSheet>& sheets,
                     bool passwordProtected = false) {
  writeXls(path, sheets, XlsOptions{passwordProtected});
}

}  // namespace veltora::io::testing
