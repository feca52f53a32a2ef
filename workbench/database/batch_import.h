// Importing many workbook, CSV and JSON files of one column layout into one new database file whose
// single table `table1` has every column TEXT.
//
// The ending of a path decides which files are taken (".xls"/".xlsx", ".csv", ".json", in this
// letter case); a workbook's format is then read from its content. The column check reads only the
// header of workbooks and CSV files. Cells are stored as the file writes them: CSV cells and
// workbook cells are taken as text ("007" stays "007", a whole number never gains ".0"), an empty
// cell is NULL; JSON values are stored as read (text affinity). Rows are appended in chunks of
// 10,000; a CSV file is never read whole.
//
// The database is built in a temporary file beside the target and renamed over it at the end, so
// a failure leaves an existing target and every input untouched.
//
// Engine only; one thread. Failures throw veltora::Error (SQLite's with its text).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace veltora::workbench::database {

inline constexpr size_t kImportChunkRows = 10000;

enum class ImportKind { Workbook, Csv, Json };

// The kind of a path by its ending (case-sensitive), or nullopt.
std::optional<ImportKind> importKind(const std::filesystem::path& path);

// The column check. Error "不支持的文件类型: " + path for the first path without an accepted ending;
// Error "所选文件的列不一致。" for the first file whose names differ from the first file's; the Error
// of io::refuseEmptyImport when the files have no header at all. Returns the first file's column
// names.
std::vector<std::string> checkImportFiles(const std::vector<std::filesystem::path>& paths);

// How far an import has come: the rows written so far and the share of the work done (0 to 1, by
// files; a workbook's reading is most of its share).
struct ImportProgress {
  int64_t rows = 0;
  double share = 0;
};

// Builds the database at `target` from `paths` (columns from checkImportFiles), printing
// "处理文件: ", "读取工作表: " and "已写入 N 行" lines; `progress` (optional) is called as each file
// starts and after each chunk written. Returns the number of rows written. Files none of which
// holds a value in a data cell are refused (io::TableImport) and the target is left as it was.
int64_t importFiles(const std::vector<std::filesystem::path>& paths, const std::vector<std::string>& columns,
                    const std::filesystem::path& target, std::ostream& console,
                    const std::function<void(const ImportProgress&)>& progress = {});

// "数据库 '<target>' 中的表 'table1' 共有 N 行。"
std::string importedMessage(const std::filesystem::path& target, int64_t rows);

}  // namespace veltora::workbench::database
