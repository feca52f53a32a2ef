// The masking key file read back by the restore: the input is the key file's text. The table
// restored holds, for each column the file names (its first few), the file's pseudonyms and a value
// that is none, so that the restore meets both; the rows are the file's members in order.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "workbench/masking/masking_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  const std::string_view text = bytes(data, size);
  // The masked table the key file belongs to, made from the file where it can be read at all.
  std::vector<std::string> names;
  std::vector<std::vector<table::Cell>> cells;
  try {
    const auto keys = io::parseJsonWithin<nlohmann::ordered_json>(text);
    if (keys.is_object()) {
      for (const auto& [name, members] : keys.items()) {
        if (names.size() == 4) break;
        std::vector<table::Cell> column{table::Cell::text("不是假名"), table::Cell()};
        if (members.is_object())
          for (const auto& [value, pseudonym] : members.items())
            if (pseudonym.is_string() && column.size() < 64) column.push_back(table::Cell::text(pseudonym.get<std::string>()));
        names.push_back(name);
        cells.push_back(std::move(column));
      }
    }
  } catch (const std::exception&) {
  }
  size_t rows = 2;
  for (const auto& column : cells) rows = std::max(rows, column.size());
  table::Table masked(rows);
  for (size_t c = 0; c < names.size(); ++c) {
    if (masked.has(names[c])) continue;
    cells[c].resize(rows);
    masked.append(names[c], table::Column::fromCells(cells[c]));
  }
  if (!masked.has("报告编码")) masked.append("报告编码", table::Column::texts(std::vector<std::string>(rows, "123")));
  try {
    const workbench::Restoration restoration = workbench::restoreFromKeyText(masked, text, "fuzz.json");
    const table::Table& restored = restoration.table;
    touch(restored);
    check(restored.rowCount() == masked.rowCount() && restored.names() == masked.names(),
          "the restore changed the table's shape");
    for (const auto& [name, count] : restoration.notFound) check(count <= rows, "more cells not found than rows");
  } catch (const Error&) {
  }
  return 0;
}
