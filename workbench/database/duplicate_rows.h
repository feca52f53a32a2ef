// Finding the duplicate rows of a table of a database file without SQLite's sorting: the chosen
// columns of every row are read straight from the file (record_scan.h) and grouped by hashing.
//
// Rows are duplicates exactly when SQLite's GROUP BY over the chosen columns puts them in one group:
// NULL equals NULL, a whole number equals the same number stored as a real, texts and blobs are
// equal byte for byte (the BINARY collation), and values of different storage classes never are.
// The first pass hashes every row (and keeps the keys when they come to a few tens of megabytes);
// only rows whose hash another row shares are compared value by value, read again when their keys
// were not kept, so no row is ever taken for another by a hash alone.
//
// Engine only; the caller holds a write transaction on `db`, so the file cannot change between the
// passes and the deletion.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltora::workbench::database {

// The rowids of `table` that are not the survivor of their group of rows equal on `columns`: the
// group's smallest rowid survives when `keepFirst`, else its largest. In increasing order. nullopt
// when the rows cannot be read this way (record_scan.h says when), a chosen column has a collation
// other than BINARY or a name that is no column: the caller then lets SQLite group them.
// `progress` (optional) is called with the share of the work done, from 0 to 1; `rowCount`
// (optional) receives the number of rows of the table.
std::optional<std::vector<int64_t>> duplicateRowids(sqlite3* db, const std::string& table,
                                                   const std::vector<std::string>& columns, bool keepFirst,
                                                   const std::function<void(double)>& progress = {},
                                                   int64_t* rowCount = nullptr);

}  // namespace veltora::workbench::database
