/*
 * Turns JSON text into a table and a table into JSON text. Reading fills a column store that holds
 * just the cells the text names: items of a top-level array reach it one at a time through a
 * callback, while an object is parsed whole and then walked. Typed columns are made once all input
 * is in, because the row count, and with it the size check, is known only then. Converting a
 * parsed text moves it out of the document, so no value may be read again afterwards. Writing
 * builds the complete text first and touches the file only when that has succeeded.
 */
#include "core/io/json_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "core/io/json_parse.h"
#include "core/io/read.h"
#include "core/io/read_error.h"
#include "core/io/table_builder.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/text/excerpt.h"

namespace veltora::io {

using Json = nlohmann::ordered_json;
using table::Cell;
using table::Column;

namespace {

[[noreturn]] void writeFailure(const std::filesystem::path& path, const std::string& cause) {
  throw Error("写入文件 " + platform::pathToUtf8(path) + " 失败：" + cause);
}

// The cell of a value; texts are moved out of the document, which is read once.
Cell toCell(Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return Cell();
    case Json::value_t::boolean: return Cell::boolean(v.get<bool>());
    case Json::value_t::number_integer: return Cell::integer(v.get<int64_t>());
    // An integer cell is signed, so a whole number above INT64_MAX becomes a float and may lose
    // its last digits: 9223372036854775807 stays an integer, 9223372036854775808 does not.
    case Json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      return u <= static_cast<uint64_t>(INT64_MAX) ? Cell::integer(static_cast<int64_t>(u))
                                                    : Cell::number(static_cast<double>(u));
    }
    case Json::value_t::number_float: return Cell::number(v.get<double>());
    case Json::value_t::string: return Cell::text(std::move(v.get_ref<std::string&>()));
    case Json::value_t::array: {
      table::CellList items;
      for (auto& item : v) items.push_back(toCell(item));
      return Cell::list(std::move(items));
    }
    case Json::value_t::object: {
      table::CellMap entries;
      for (auto& [key, item] : v.items()) entries.emplace_back(Cell::text(key), toCell(item));
      return Cell::map(std::move(entries));
    }
    default: return Cell();
  }
}

// A value of a column read as text: numbers give their digits, booleans True/False.
Cell toTextCell(Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return Cell();
    case Json::value_t::string: return Cell::text(std::move(v.get_ref<std::string&>()));
    case Json::value_t::number_integer: return Cell::text(std::to_string(v.get<int64_t>()));
    // Written from the unsigned value, so 18446744073709551615 keeps all its digits here, where
    // toCell would round it to a float.
    case Json::value_t::number_unsigned: return Cell::text(std::to_string(v.get<uint64_t>()));
    case Json::value_t::number_float: return Cell::text(numberDigits(v.get<double>()));
    // Booleans, arrays and objects become a cell first, so that their text is the one textForm
    // gives for such a cell.
    default: return Cell::text(table::textForm(toCell(v)));
  }
}

// Recurses through lists and maps. Missing and None both end as null, so the two can no longer be
// told apart in the written text.
Json toJson(const Cell& c) {
  switch (c.kind()) {
    case Cell::Kind::Missing:
    case Cell::Kind::None: return nullptr;
    case Cell::Kind::Bool: return c.asBool();
    case Cell::Kind::Int: return c.asInt();
    case Cell::Kind::Float: {
      double d = c.asFloat();
      // JSON has no notation for infinity or NaN.
      if (!std::isfinite(d)) return nullptr;
      return d;
    }
    case Cell::Kind::DateTime: return table::dateTimeText(c.asDateTime());
    case Cell::Kind::Text: return c.asText();
    case Cell::Kind::List: {
      Json a = Json::array();
      for (const Cell& item : c.asList()) a.push_back(toJson(item));
      return a;
    }
    case Cell::Kind::Map: {
      Json o = Json::object();
      // JSON keys must be texts, so any other key is written in its text form and comes back as a
      // text when read again.
      for (const auto& [key, item] : c.asMap()) o[key.isText() ? key.asText() : table::textForm(key)] = toJson(item);
      return o;
    }
  }
  return nullptr;
}

// Columns gathered by name in order of first appearance, each holding the cells given so far (a
// record names only some of them): memory and time follow the cells the text holds, whatever the
// shape of the table they make. The table is refused, before it is made, beyond the limits every
// reader keeps (read.h): more than kMaxColumns columns, or more than kMaxSheetCells cells with the
// missing ones.
struct Gathered {
  std::vector<std::string> names;
  // Rows need not ascend within a column: in the Columns shape they follow the order in which that
  // column names its labels.
  std::vector<std::vector<std::pair<size_t, Cell>>> cells;  // per column: (row, cell) as given
  std::unordered_map<std::string, size_t> position;
  std::vector<std::string> labels;  // row labels as given (Columns and Split with an index)
  size_t rows = 0;
  // Both pointers are borrowed from the caller and must be set before the first column or cell is
  // added.
  const ReadOptions* options = nullptr;
  const std::filesystem::path* source = nullptr;

  size_t column(const std::string& name) {
    const auto found = position.find(name);
    return found != position.end() ? found->second : newColumn(name);
  }
  size_t newColumn(const std::string& name) {  // even when the name is taken (split orientation)
    if (names.size() == kMaxColumns) readFailure(*source, "表格超过 " + std::to_string(kMaxColumns) + " 列的上限");
    // emplace leaves an existing entry alone, so a repeated name still leads to its first column;
    // the later one is reached only through the returned number.
    position.emplace(name, names.size());
    names.push_back(name);
    cells.emplace_back();
    return names.size() - 1;
  }
  bool isText(const std::string& name) const {
    const auto& t = options->textColumns;
    return std::find(t.begin(), t.end(), name) != t.end();
  }
  void set(size_t col, size_t row, Json& v) {
    // The column's name decides the conversion, so the column must exist before its first cell is
    // set. The value is used up by the call.
    cells[col].emplace_back(row, isText(names[col]) ? toTextCell(v) : toCell(v));
  }
  table::Table finish() {
    // Dividing the limit avoids a product that could overflow, and the test for names avoids a
    // division by zero. With a limit of 10 cells and 3 columns, 10 / 3 gives 3: three rows pass,
    // four are refused.
    if (!names.empty() && rows > kMaxSheetCells / names.size()) {
      readFailure(*source, "数据有 " + std::to_string(rows) + " 行 × " + std::to_string(names.size()) + " 列，超过 " +
                               std::to_string(kMaxSheetCells) + " 个单元格的上限（空单元格也计在内）");
    }
    table::Table t(rows);
    for (size_t i = 0; i < names.size(); ++i) {
      // Rows without an entry keep the default cell, the same one a null gives. Where a row was
      // given twice, the later cell stays.
      std::vector<Cell> column(rows);
      for (auto& [row, cell] : cells[i]) column[row] = std::move(cell);
      // Swapping with an empty vector releases the memory, which clear() would keep, so the
      // gathered cells shrink as the table grows.
      std::vector<std::pair<size_t, Cell>>().swap(cells[i]);
      t.append(names[i], Column::fromCells(column));
    }
    bool plain = true;
    // Labels that merely count the rows from 0 are dropped. "0", "1", "2" is plain; "0", "2" is
    // not, because the second label differs from "1".
    for (size_t i = 0; i < labels.size() && plain; ++i) plain = labels[i] == std::to_string(i);
    if (!labels.empty() && !plain) {
      bool whole = std::all_of(labels.begin(), labels.end(), [](const std::string& s) {
        // At most 17 digits always fit an int64_t, so stoll below cannot overflow. One label of
        // another form keeps them all as texts: "1", "2", "x" gives three texts.
        return !s.empty() && s.size() < 18 && s.find_first_not_of("0123456789") == std::string::npos;
      });
      std::vector<Cell> cellsOfLabels;
      for (const auto& s : labels) {
        cellsOfLabels.push_back(whole ? Cell::integer(std::stoll(s)) : Cell::text(s));
      }
      t.setRowLabels(Column::fromCells(cellsOfLabels));
    }
    return t;
  }
};

// A text is taken without its quotes, anything else in its JSON spelling: 2024 gives "2024", null
// gives "null".
std::string labelKey(const Json& key) {
  return key.is_string() ? key.get<std::string>() : key.dump();
}

}  // namespace

table::Table parseJsonTable(ReadPass, std::string_view text, const ReadOptions& options,
                            const std::filesystem::path& source) {
  // Drops a UTF-8 byte-order mark before parsing; substr simply yields less on a text shorter than
  // three bytes.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Gathered g;
  g.options = &options;
  g.source = &source;
  auto notTable = [&] { readFailure(source, "JSON 内容不是表格"); };
  // Records are taken one by one as the parser completes them, so that a long file is never held
  // whole as a document besides the table it becomes.
  std::size_t records = 0;
  bool shapeless = false;  // a record that is neither an object nor an array
  const std::function<void(Json&)> record = [&](Json& item) {
    // Each item takes a row, even an empty one: [{"a":1},{},{"b":2}] makes three rows, with "a"
    // set in row 0 and "b" in row 2.
    const std::size_t r = records++;
    g.rows = records;
    if (item.is_object()) {
      for (auto& [key, value] : item.items()) g.set(g.column(key), r, value);
    } else if (item.is_array()) {
      for (std::size_t c = 0; c < item.size(); ++c) g.set(g.column(std::to_string(c)), r, item[c]);
    } else {
      // Only noted here and refused after parsing, so that text which breaks off or is malformed
      // further on is reported as a JSON failure instead.
      shapeless = true;
    }
  };
  Json doc;
  try {
    // The callback fills g during this call; for an array, the returned document is afterwards
    // asked only for its type.
    doc = parseJsonArrayWithin<Json>(text, "文件内容", record);
  } catch (const JsonError& e) {
    readFailure(source, platform::describeFailure(e));
  }
  if (doc.is_array()) {
    if (shapeless) notTable();
  } else if (doc.is_object() && doc.contains("columns") && doc.contains("data")) {
    // Both keys are known to exist, so operator[] inserts nothing and the two references stay
    // valid side by side.
    const Json& columns = doc["columns"];
    Json& data = doc["data"];
    if (!columns.is_array() || !data.is_array()) notTable();
    g.rows = data.size();
    std::vector<size_t> positions;
    // Uses newColumn rather than column, so that ["a","a"] gives two columns, with cells placed by
    // position and not by name.
    for (const Json& name : columns) positions.push_back(g.newColumn(labelKey(name)));
    for (size_t r = 0; r < data.size(); ++r) {
      // A shorter row leaves its last columns missing; a longer one would have cells without a
      // column.
      if (!data[r].is_array() || data[r].size() > positions.size()) notTable();
      for (size_t c = 0; c < data[r].size(); ++c) g.set(positions[c], r, data[r][c]);
    }
    // The index is optional: unless it is an array with one entry per row, the rows stay
    // unlabelled.
    if (doc.contains("index") && doc["index"].is_array() && doc["index"].size() == g.rows) {
      for (const Json& label : doc["index"]) g.labels.push_back(labelKey(label));
    }
  } else if (doc.is_object()) {
    std::unordered_map<std::string, size_t> rowOf;
    for (auto& [name, values] : doc.items()) {
      size_t col = g.column(name);
      if (values.is_object()) {
        for (auto& [label, value] : values.items()) {
          // Rows are numbered by the first appearance of their label in any column. For
          // {"a":{"x":1,"y":2},"b":{"y":3,"z":4}} the labels are x, y, z: the 3 goes to row 1, the
          // 4 to row 2, and "a" has no cell in row 2.
          auto [it, added] = rowOf.emplace(label, g.labels.size());
          if (added) g.labels.push_back(label);
          g.rows = std::max(g.rows, it->second + 1);
          g.set(col, it->second, value);
        }
      } else if (values.is_array()) {
        for (size_t r = 0; r < values.size(); ++r) {
          // Positions serve as labels, so an array column lines up with an object column keyed
          // "0", "1" and so on.
          std::string label = std::to_string(r);
          auto [it, added] = rowOf.emplace(label, g.labels.size());
          if (added) g.labels.push_back(label);
          g.rows = std::max(g.rows, it->second + 1);
          g.set(col, it->second, values[r]);
        }
      } else {
        notTable();
      }
    }
  } else {
    notTable();
  }
  return g.finish();
}

table::Table readJsonTable(ReadPass pass, const std::filesystem::path& path, const ReadOptions& options) {
  std::error_code ec;
  // On some platforms a folder opens as a stream and fails only when read, so it is told apart
  // beforehand.
  if (std::filesystem::is_directory(path, ec)) readFailure(path, "这是文件夹，不是文件");
  std::ifstream in(path, std::ios::binary);
  if (!in) readFailure(path, "文件不存在或无法打开");
  std::string text;
  const auto size = std::filesystem::file_size(path, ec);
  // A known size lets the text be read in one block; without it the append below reads everything.
  if (!ec) {
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts off the unfilled end if the file has become shorter since its size was taken.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) readFailure(path, "无法读取文件");
    // A short read sets the end and fail flags, which would stop the append below. The bad flag
    // has to be tested before this, as clearing removes it too.
    in.clear();
  }
  text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());  // what grew meanwhile
  if (in.bad()) readFailure(path, "无法读取文件");
  return parseJsonTable(pass, text, options, path);
}

std::string jsonTableText(const table::Table& t, JsonOrient orient, int indent) {
  const auto& names = t.names();
  if (orient != JsonOrient::Split) {
    // In an object a repeated name would overwrite the earlier column's value. Split lists the
    // names in an array and can hold repeats.
    std::unordered_set<std::string> seen;
    for (const auto& n : names) {
      if (!seen.insert(n).second) throw Error("表格有重复的列名 '" + text::boundedExcerpt(n) + "'，无法写成 JSON 对象");
    }
  }
  auto label = [&](size_t row) {
    Cell c = t.rowLabel(row);
    return c.isText() ? c.asText() : table::textForm(c);
  };
  Json out;
  switch (orient) {
    case JsonOrient::Records:
      out = Json::array();
      for (size_t r = 0; r < t.rowCount(); ++r) {
        Json record = Json::object();
        for (size_t c = 0; c < names.size(); ++c) record[names[c]] = toJson(t.at(r, c));
        out.push_back(std::move(record));
      }
      break;
    case JsonOrient::Columns:
      out = Json::object();
      for (size_t c = 0; c < names.size(); ++c) {
        Json column = Json::object();
        for (size_t r = 0; r < t.rowCount(); ++r) column[label(r)] = toJson(t.at(r, c));
        out[names[c]] = std::move(column);
      }
      break;
    case JsonOrient::Index: {
      out = Json::object();
      for (size_t r = 0; r < t.rowCount(); ++r) {
        Json record = Json::object();
        for (size_t c = 0; c < names.size(); ++c) record[names[c]] = toJson(t.at(r, c));
        std::string key = label(r);
        // Tested before the assignment, which would otherwise replace the earlier row without
        // notice.
        if (out.contains(key)) throw Error("表格有重复的行标签 '" + text::boundedExcerpt(key) + "'，无法写成 JSON 对象");
        out[key] = std::move(record);
      }
      break;
    }
    case JsonOrient::Split: {
      out = Json::object();
      out["columns"] = names;
      Json index = Json::array();
      Json data = Json::array();
      for (size_t r = 0; r < t.rowCount(); ++r) {
        // Labels keep their type here, so an integer label stays a number, while the object shapes
        // turn it into a text key.
        index.push_back(toJson(t.rowLabel(r)));
        Json row = Json::array();
        for (size_t c = 0; c < names.size(); ++c) row.push_back(toJson(t.at(r, c)));
        data.push_back(std::move(row));
      }
      out["index"] = std::move(index);
      out["data"] = std::move(data);
      break;
    }
  }
  // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
  // would throw.
  return out.dump(indent, ' ', false, Json::error_handler_t::replace);
}

void writeJsonTable(const table::Table& t, const std::filesystem::path& path, JsonOrient orient,
                    int indent) {
  std::string text;
  // Only the conversion is wrapped, to add the path to errors that know nothing of it; failures of
  // the write below pass through as they are.
  try {
    text = jsonTableText(t, orient, indent);
  } catch (const Error& e) {
    writeFailure(path, platform::describeFailure(e));
  }
  platform::writeFileAtomically(path, text);
}

}  // namespace veltora::io
