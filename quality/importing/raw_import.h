// The import of raw report exports into holvane's loaded report table: reading and joining the
// chosen workbooks, the report-code filter and fill, the drug and cosmetic mappings (with the drug
// digest), the unit, agency and city normalisation from the reporting-unit workbook, and the
// shuffle. Engine only: the result is returned, nothing shared is changed, so a failed import
// leaves the tool as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/io/import.h"
#include "core/table/table.h"

namespace veltora::quality {

inline constexpr const char* kUnfilled = "-未填写-";
inline constexpr const char* kUnitWorkbook = "share_brenvo_tolvex_上报单位.xls";
inline constexpr const char* kRegistrantWorkbook = "0（范例）注册单位.xlsx";
// The column that marks a drug export (and stays in the imported table).
inline constexpr const char* kDrugMarker = "报告类型-新的";

// Appends a text to the log pane as is.
using ImportLog = std::function<void(const std::string&)>;

// The random source of the shuffle and of the sampling draws: std::random_device seeded unless a
// test gives its own seed.
std::mt19937_64 makeRandom(std::optional<std::uint64_t> seed = std::nullopt);

struct RawImport {
  table::Table ori;
  std::optional<table::Table> biaozhun;  // the criteria sheet of a drug or cosmetic export
  std::string biaozhunSheet;             // its name in the criteria workbook ("药品", "化妆品")
  bool raw = false;                      // the table has 报告编码
};

// Reads the first sheet of every file (format by content; the report codes 报告编码, 报告表编码,
// 报告表编号 and 唯一标识 as text), joins them with the union of their columns and drops every row
// equal to an earlier one. Throws Error for no file, an unreadable one, or files none of which holds
// a value in a data cell (read through the import door, io::TableImport). `progress` hears how far
// the read has come (io::TableImport::tables).
table::Table readExports(const std::vector<std::filesystem::path>& files, const io::TableImport::Progress& progress = {});

// The whole import of `files` with the workbooks of `configFolder`. Throws Error (nothing returned)
// for a failure the import cannot go on from; a failure of the unit normalisation is logged and
// the import goes on. `progress` hears how far the read of the files has come.
RawImport importRawReports(const std::vector<std::filesystem::path>& files,
                           const std::filesystem::path& configFolder, const ImportLog& log,
                           std::mt19937_64& random, const io::TableImport::Progress& progress = {});

// The text of a failure box of the imports: `first` (the box's own line), then a line "原因：" with
// the cause. A cause that carries no Chinese text (a library's own words) is said as "处理文件时出错"
// with those words in brackets; an empty one as "未知错误".
std::string failureText(const std::string& first, const std::string& cause);

// The drug information digest of one report: the entries of `rows` of `table` ordered by 药品序号
// (numbers and digit texts by value, then other texts by code point, ties in the given order).
// Throws Error when one of the sixteen columns is missing.
std::string concat_drug_info(const table::Table& table, const std::vector<std::uint32_t>& rows);

// The progress mark of report `position` of `total`: (position + 1) ÷ total rounded half-even to
// two decimals in shortest form, and "...".
std::string progressMark(std::size_t position, std::size_t total);

// Step of the drug import: 药品信息 for every row (the digest of its 报告编码, built in ascending
// order of the codes with a progress mark every total÷10-th report), then the first row of each
// code. `numbers` are the rows' numbers, reduced with the rows.
table::Table withDrugDigests(const table::Table& table, std::vector<std::int64_t>& numbers, const ImportLog& log);

// Unit, agency and city names from the reporting-unit workbook of `configFolder`, applied to
// `table` stage by stage; a failure (missing workbook, sheet or column) stops at that stage, keeps
// the stages done and logs "\n报告单位和监测机构名称规整失败：" with the cause. A table with none of
// the columns the stages read or write (单位名称, 使用单位、经营企业所属监测机构, 上报单位所属地区,
// 市级监测机构: the experts' score workbooks) is left as it is with the line
// "\n表中没有报告单位和监测机构的信息，无需规整其名称。".
void normaliseUnits(table::Table& table, const std::filesystem::path& configFolder, const ImportLog& log);

// The rows in random order with their former numbers as a first column `index` (else `level_0`,
// else the first free `level_N`).
table::Table shuffledWithIndex(const table::Table& table, const std::vector<std::int64_t>& numbers,
                               std::mt19937_64& random);

}  // namespace veltora::quality
