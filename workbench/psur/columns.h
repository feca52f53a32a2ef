// Small column helpers the PSUR pipelines share: building text columns row by row, filling missing
// cells, reading a standard table by key. Internal to the folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/table/table.h"
#include "workbench/library/standard_tables.h"

namespace veltora::workbench::psur {

// A Text column of `rows` cells made by `cell(row)`; nullopt gives a missing cell.
table::Column makeTextColumn(std::size_t rows, const std::function<std::optional<std::string>(std::size_t)>& cell);

// The column with every missing (or None) cell replaced by `value`; the type follows the cells.
table::Column fillMissing(const table::Column& column, const table::Cell& value);

// The text of a cell when it holds one.
std::optional<std::string_view> textOf(const table::Column& column, std::size_t row);

// The standard table under `key`; throws veltora::Error naming the key when it is absent.
const table::Table& standardTable(const StandardTables& biaozhun, const std::string& key);

}  // namespace veltora::workbench::psur
