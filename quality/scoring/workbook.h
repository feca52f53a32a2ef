// Loading an expert score workbook for model scoring: the first sheet becomes the score table (with
// 扣分原因 added when absent), and the table is grouped into reports (by ascending 序号) and
// criteria (one per row with a non-blank 打分标准). Pure functions; thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/table/table.h"
#include "quality/scoring/scoring.h"

namespace veltora::quality::scoring {

// Draws the item id of one item; production uses randomItemId.
using ItemIdSource = std::function<std::string()>;
// 8 lowercase hexadecimal digits of a fresh random version-4 UUID.
std::string randomItemId();

struct PreparedReport {
  table::Cell reportId;       // the 序号 value
  Report report;
  std::string reportContent;  // "条目: 详细描述" lines of the items with a present description
};
struct PreparedWorkbook {
  std::vector<PreparedReport> reports;  // ascending 序号
  Standards standards;                  // criterion key -> record
};

// The criterion key "std_<序号>_<条目>".
std::string criterionKey(const table::Cell& number, const table::Cell& name);

// Reads the first sheet and adds 扣分原因 (empty text) when it is missing. Throws Error.
table::Table readScoreWorkbook(const std::filesystem::path& file);

// Groups the score table. Throws Error naming a needed column that is absent.
PreparedWorkbook prepareScoreTable(const table::Table& df, const ItemIdSource& ids);

// The debugging listing: report data and criteria as indented JSON (2 spaces, keys sorted).
std::string dataStructureListing(const PreparedWorkbook& prepared);

}  // namespace veltora::quality::scoring
