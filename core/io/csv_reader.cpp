#include "core/io/csv_reader.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/io/read.h"
#include "core/io/read_error.h"
#include "core/io/table_builder.h"
#include "core/platform/encoding.h"

namespace veltora::io {

using table::Column;

namespace {

// The table library's default not-available marks.
bool isNaMark(std::string_view s) {
  static constexpr std::string_view marks[] = {
      "",     "#N/A", "#N/A N/A", "#NA",  "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
      "<NA>", "N/A",  "NA",       "NULL", "NaN",     "None",     "n/a",  "nan",  "null"};
  return std::find(std::begin(marks), std::end(marks), s) != std::end(marks);
}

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
  std::vector<Parsed> parsed(dict.size());
  bool allInt = true, allNumber = true, allBool = true, anyBig = false, allExact = true;
  for (uint32_t code = 0; code < dict.size(); ++code) {
    parsed[code] = classify(dict.at(code));
    Kind k = parsed[code].kind;
    allInt &= k == Kind::Int;
    allNumber &= k == Kind::Int || k == Kind::Float;
    allBool &= k == Kind::Bool;
    anyBig |= k == Kind::BigInt;
    if (k == Kind::Int) {
      const double d = static_cast<double>(parsed[code].i);
      allExact &= d < 9223372036854775808.0 && static_cast<int64_t>(d) == parsed[code].i;
    }
  }
  // Whole numbers beyond 64 bits (long codes) stay exactly as written: the column keeps its texts.
  if (anyBig) return raw;
  auto codes = raw.codes();
  if (allInt && !c.anyMissing) {
    std::vector<int64_t> values(codes.size());
    for (size_t r = 0; r < codes.size(); ++r) values[r] = parsed[codes[r]].i;
    return Column::int64s(std::move(values));
  }
  if (allNumber && !allExact) {
    // A float64 column would not give every whole number back (beyond 2^53): each cell keeps its
    // exact value in an object column.
    std::vector<table::Cell> cells(codes.size());
    for (size_t r = 0; r < codes.size(); ++r) {
      if (codes[r] == Column::kMissingCode) continue;
      const Parsed& p = parsed[codes[r]];
      cells[r] = p.kind == Kind::Int ? table::Cell::integer(p.i) : table::Cell::number(p.d);
    }
    return Column::objects(std::move(cells));
  }
  if (allNumber) {
    std::vector<double> values(codes.size());
    for (size_t r = 0; r < codes.size(); ++r) {
      if (codes[r] == Column::kMissingCode) {
        values[r] = std::nan("");
      } else {
        const Parsed& p = parsed[codes[r]];
        values[r] = p.kind == Kind::Int ? static_cast<double>(p.i) : p.d;
      }
    }
    return Column::float64s(std::move(values));
  }
  if (allBool) {
    if (!c.anyMissing) {
      std::vector<uint8_t> values(codes.size());
      for (size_t r = 0; r < codes.size(); ++r) values[r] = parsed[codes[r]].b;
      return Column::bools(std::move(values));
    }
    std::vector<table::Cell> cells(codes.size());
    for (size_t r = 0; r < codes.size(); ++r) {
      if (codes[r] != Column::kMissingCode) cells[r] = table::Cell::boolean(parsed[codes[r]].b);
    }
    return Column::objects(std::move(cells));
  }
  return raw;
}

}  // namespace

table::Table parseCsv(std::string_view text, const std::vector<std::string>& textColumns,
                      const std::filesystem::path& source) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Fields point into `text` where they can; a field with doubled quotes or text after its closing
  // quote is decoded into `owned`.
  std::vector<std::string_view> fields;
  std::deque<std::string> owned;  // stable addresses as it grows
  size_t ownedUsed = 0;
  size_t pos = 0, line = 1;
  size_t recordLine = 1;  // where the record being read starts
  const size_t n = text.size();
  auto own = [&]() -> std::string& {
    if (ownedUsed == owned.size()) owned.emplace_back();
    std::string& s = owned[ownedUsed++];
    s.clear();
    return s;
  };
  // Reads one record into `fields`; false at the end of the text. Blank lines are skipped.
  auto nextRecord = [&]() -> bool {
    fields.clear();
    ownedUsed = 0;
    while (pos < n && (text[pos] == '\n' || text[pos] == '\r')) {
      pos += (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
      ++line;
    }
    if (pos >= n) return false;
    recordLine = line;
    for (;;) {
      // One field.
      size_t start = pos;
      if (pos < n && text[pos] == '"') {
        const size_t quoteLine = line;
        size_t content = ++pos;
        bool doubled = false;
        for (;;) {
          if (pos >= n) readFailure(source, "引号未闭合（从第 " + std::to_string(quoteLine) + " 行起）");
          char c = text[pos];
          if (c == '"') {
            if (pos + 1 < n && text[pos + 1] == '"') {
              doubled = true;
              pos += 2;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          ++pos;
        }
        std::string_view inside = text.substr(content, pos - content);
        ++pos;  // the closing quote
        size_t tail = pos;
        while (pos < n && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') ++pos;
        if (!doubled && tail == pos) {
          fields.push_back(inside);
        } else {
          std::string& f = own();
          for (size_t k = 0; k < inside.size(); ++k) {
            f.push_back(inside[k]);
            if (inside[k] == '"') ++k;  // a doubled quote
          }
          f.append(text.substr(tail, pos - tail));
          fields.push_back(f);
        }
      } else {
        while (pos < n && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') ++pos;
        fields.push_back(text.substr(start, pos - start));
      }
      if (fields.size() > kMaxColumns) {
        readFailure(source, "第 " + std::to_string(recordLine) + " 行超过 " + std::to_string(kMaxColumns) +
                                " 列的上限");
      }
      if (pos < n && text[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < n) {
        pos += (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
        ++line;
      }
      return true;
    }
  };

  if (!nextRecord()) return table::Table();
  std::vector<std::string> names = headerNames(std::vector<std::string>(fields.begin(), fields.end()));
  const size_t width = names.size();
  std::vector<std::unique_ptr<CsvColumn>> columns;
  for (const std::string& name : names) {
    auto c = std::make_unique<CsvColumn>();
    c->forced = std::find(textColumns.begin(), textColumns.end(), name) != textColumns.end();
    columns.push_back(std::move(c));
  }
  size_t rows = 0;
  while (nextRecord()) {
    if (rows + 1 > kMaxSheetCells / std::max<size_t>(width, 1)) {
      readFailure(source, "数据有 " + std::to_string(rows + 1) + " 行 × " + std::to_string(width) + " 列，超过 " +
                              std::to_string(kMaxSheetCells) + " 个单元格的上限（空单元格也计在内）");
    }
    if (fields.size() > width) {
      readFailure(source, "第 " + std::to_string(recordLine) + " 行有 " + std::to_string(fields.size()) +
                              " 个字段，而表头只有 " + std::to_string(width) + " 列");
    }
    for (size_t i = 0; i < width; ++i) {
      CsvColumn& c = *columns[i];
      if (i >= fields.size()) {
        c.texts.appendMissing();
        c.anyMissing = true;
        continue;
      }
      std::string_view f = fields[i];
      if (c.forced ? f.empty() : isNaMark(f)) {
        c.texts.appendMissing();
        c.anyMissing = true;
      } else {
        c.texts.append(f);
      }
    }
    ++rows;
  }
  table::Table result(rows);
  for (size_t i = 0; i < width; ++i) result.append(names[i], typedColumn(*columns[i]));
  return result;
}

table::Table readCsv(const std::filesystem::path& path, const std::vector<std::string>& textColumns) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) readFailure(path, "无法打开文件");
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) readFailure(path, "无法读取文件");
  std::string_view body = bytes;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  if (platform::isValidUtf8(body)) return parseCsv(body, textColumns, path);
  if (!platform::isValidIn(body, platform::Encoding::Gb18030)) {
    readFailure(path, "文本既不是 UTF-8 也不是 GB18030 编码");
  }
  std::string utf8 = platform::toUtf8(body, platform::Encoding::Gb18030);
  return parseCsv(utf8, textColumns, path);
}

}  // namespace veltora::io
