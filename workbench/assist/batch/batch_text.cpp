/*
 * Turns table rows into the text sent to a model and the model's answer back into a result column.
 * Rows carry a data link code such as R5, which goes out with their values and is the key by which
 * fillResults finds the row again. The codes must therefore be written before a text is built and
 * stay unchanged until the results are filled in.
 */
#include "workbench/assist/batch/batch_text.h"

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/table/render.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist {

using nlohmann::json;
using table::Cell;
using table::Column;
using table::Table;

namespace {

void writeCodes(Table& table, std::vector<std::string> codes) {
  table.assign(std::string(kLinkColumn), Column::texts(codes));
}

const Column& columnOf(const Table& table, const std::string& name) {
  if (!table.has(name)) throw Error("列 '" + name + "' 不存在");
  return table.column(name);
}

}  // namespace

Table rowModeCopy(const Table& table) {
  Table copy = table;
  const std::string name = table.has("index") ? "level_0" : "index";
  // Labels 3, 7, 9 move into the new first column while the rows count 0, 1, 2, so the former
  // label of a row stays readable.
  copy.insert(0, name, table.rowLabels());
  copy.resetRowLabels();
  return copy;
}

void writePositionCodes(Table& table) {
  std::vector<std::string> codes(table.rowCount());
  for (std::size_t r = 0; r < codes.size(); ++r) codes[r] = "R" + std::to_string(r + 1);
  writeCodes(table, std::move(codes));
}

void writeLabelCodes(Table& table) {
  std::vector<std::string> codes(table.rowCount());
  for (std::size_t r = 0; r < codes.size(); ++r) {
    std::int64_t label = static_cast<std::int64_t>(r);
    if (table.hasRowLabels()) {
      const Cell cell = table.rowLabel(r);
      // Label 4 gives R5, and so does 4.0, because a float passes when it equals its own whole
      // part; 4.5 or a text label throws. Equal labels give equal codes.
      if (cell.kind() == Cell::Kind::Int) {
        label = cell.asInt();
      } else if (cell.kind() == Cell::Kind::Float && cell.asFloat() == static_cast<double>(
                                                         static_cast<std::int64_t>(cell.asFloat()))) {
        label = static_cast<std::int64_t>(cell.asFloat());
      } else {
        // Thrown before writeCodes runs, so the table keeps the codes it had.
        throw Error("行标签 '" + table::messageForm(cell) + "' 不是整数，无法生成数据链接代码");
      }
    }
    codes[r] = "R" + std::to_string(label + 1);
  }
  writeCodes(table, std::move(codes));
}

std::string batchLabel(std::size_t start, std::size_t count) {
  return std::to_string(start + 1) + "-" + std::to_string(start + count);
}

std::string batchText(const Table& table, std::size_t begin, std::size_t end,
                      const std::vector<std::string>& columns) {
  const Column& codes = columnOf(table, std::string(kLinkColumn));
  std::vector<const Column*> chosen;
  // The columns are looked up before any text is made, so a missing one fails at once. The
  // pointers stay good because nothing here changes the table.
  for (const std::string& name : columns) chosen.push_back(&columnOf(table, name));
  std::string out = "请对以下内容进行规整：\n";
  for (std::size_t r = begin; r < end; ++r) {
    out += "数据链接代码: " + codes.text(r) + "\n";
    for (std::size_t c = 0; c < chosen.size(); ++c) {
      // The break goes between columns only; the "\n\n" after the loop ends the last value's line
      // and adds the blank line between rows.
      if (c) out += "\n";
      out += columns[c] + ": " + chosen[c]->text(r);
    }
    out += "\n\n";
  }
  return out;
}

json parseAnswer(std::string_view answerText, const AnswerNote& say) {
  const std::optional<std::string> part = extractJsonPart(answerText);
  if (!part) throw Error("模型的回答里没有 ```json 代码块");
  return parseAnswerJson(stripFenceCharacters(*part), "返回结果中的 JSON 代码块", say);
}

Cell cellOfJson(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return Cell::missing();
    case json::value_t::boolean: return Cell::boolean(value.get<bool>());
    case json::value_t::number_integer: return Cell::integer(value.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // The parser stores non-negative whole numbers as unsigned, so a plain 5 arrives here too.
      // Up to 9223372036854775807 it stays an integer; above that it becomes a floating-point
      // number, which may round.
      if (number <= static_cast<std::uint64_t>(INT64_MAX)) return Cell::integer(static_cast<std::int64_t>(number));
      return Cell::number(static_cast<double>(number));
    }
    case json::value_t::number_float: return Cell::number(value.get<double>());
    case json::value_t::string: return Cell::text(value.get<std::string>());
    case json::value_t::array: {
      table::CellList items;
      for (const json& item : value) items.push_back(cellOfJson(item));
      return Cell::list(std::move(items));
    }
    case json::value_t::object: {
      table::CellMap entries;
      for (auto it = value.begin(); it != value.end(); ++it) {
        entries.emplace_back(Cell::text(it.key()), cellOfJson(it.value()));
      }
      return Cell::map(std::move(entries));
    }
    default: return Cell::missing();
  }
}

void fillResults(Table& table, const BatchResult& results) {
  const Column& codes = table.column(kLinkColumn);
  // A row whose code has no result keeps an empty cell, and since the whole column is assigned, an
  // older result in that row goes too. Results whose code matches no row are dropped.
  std::vector<Cell> cells(table.rowCount());
  for (std::size_t r = 0; r < cells.size(); ++r) {
    auto found = results.find(codes.text(r));
    if (found != results.end()) cells[r] = cellOfJson(found->second);
  }
  table.assign(std::string(kResultColumn), Column::fromCells(cells));
}

std::string wholeTableText(const Table& table, const std::vector<std::string>& columns) {
  std::vector<std::string> names{std::string(kLinkColumn)};
  names.insert(names.end(), columns.begin(), columns.end());
  std::vector<std::size_t> positions;
  for (const std::string& name : names) {
    // Called only for its error, which names the missing column before its position is asked for.
    columnOf(table, name);
    positions.push_back(table.position(name));
  }
  table::PlainTextOptions options;
  options.rowLabels = false;
  options.separator = " ";
  options.escapeControls = true;
  return table::renderPlain(table.selectPositions(positions), options);
}

}  // namespace veltora::assist
