#include "workbench/database/batch_import.h"

#include <system_error>

#include "core/io/csv_chunks.h"
#include "core/io/empty_import.h"
#include "core/io/json_table.h"
#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "workbench/database/connection.h"
#include "workbench/database/table_writer.h"

namespace veltora::workbench::database {

namespace {

using table::Table;

bool endsWith(const std::string& text, std::string_view ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}


// Every column of a workbook read as text, so cells keep the digits the sheet shows.
io::ReadOptions allText(const std::vector<std::string>& columns) {
  io::ReadOptions options;
  options.textColumns = columns;
  return options;
}

io::ReadOptions reportCodesAsText() {
  io::ReadOptions options;
  options.textColumns = {"报告编码", "报告表编码"};
  return options;
}

std::vector<std::string> columnsOf(const std::filesystem::path& path, ImportKind kind) {
  if (kind == ImportKind::Json) return io::readJsonTable(path, reportCodesAsText()).names();
  return io::readHeader(path);
}

class Appender {
 public:
  Appender(WritableDatabase& db, std::ostream& console, const std::function<void(const ImportProgress&)>& progress)
      : db_(db), console_(console), progress_(progress) {}

  // `share`: how far the import is once the chunk is in.
  void append(const Table& chunk, double share) {
    db_.exec("BEGIN");
    // Every column of table1 is TEXT: a decimal of a JSON file goes in as its shortest text.
    insertRows(db_.handle(), "table1", chunk, std::vector<std::string>(chunk.columnCount(), "TEXT"));
    db_.exec("COMMIT");
    total_ += static_cast<int64_t>(chunk.rowCount());
    console_ << "已写入 " << total_ << " 行" << std::endl;
    report(share);
  }
  void report(double share) const {
    if (progress_) progress_({total_, share});
  }
  int64_t total() const { return total_; }

 private:
  WritableDatabase& db_;
  std::ostream& console_;
  const std::function<void(const ImportProgress&)>& progress_;
  int64_t total_ = 0;
};

// A workbook's reading takes most of its time; its rows are then written.
constexpr double kSheetReadShare = 0.8;

}  // namespace

std::optional<ImportKind> importKind(const std::filesystem::path& path) {
  const std::string text = platform::pathToUtf8(path);
  if (endsWith(text, ".xls") || endsWith(text, ".xlsx")) return ImportKind::Workbook;
  if (endsWith(text, ".csv")) return ImportKind::Csv;
  if (endsWith(text, ".json")) return ImportKind::Json;
  return std::nullopt;
}

std::vector<std::string> checkImportFiles(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> reference;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::optional<ImportKind> kind = importKind(paths[i]);
    if (!kind) throw Error("不支持的文件类型: " + platform::pathToUtf8(paths[i]));
    std::vector<std::string> columns = columnsOf(paths[i], *kind);
    if (i == 0) reference = std::move(columns);
    else if (columns != reference) throw Error("所选文件的列不一致。");
  }
  // Files without even a header hold nothing to import: refused before a target is asked for.
  if (reference.empty()) {
    std::vector<io::ImportedFile> files;
    for (const std::filesystem::path& path : paths) files.push_back({path, 0, 0});
    io::refuseEmptyImport(files);
  }
  return reference;
}

int64_t importFiles(const std::vector<std::filesystem::path>& paths, const std::vector<std::string>& columns,
                    const std::filesystem::path& target, std::ostream& console,
                    const std::function<void(const ImportProgress&)>& progress) {
  // The database is built beside the target, which it replaces only once complete; the target must
  // still be a file SQLite can open.
  requireSqlitePath(target);
  platform::FileReplacement file(target, platform::FileAccess::Default,
                                 "无法写入数据库文件 " + platform::pathToUtf8(target) + "：");
  int64_t total = 0;
  {
    // Failures name the file the user chose, not the hidden one it is built in.
    WritableDatabase db(file.path(), true, target);
    // The file only becomes the target once complete: no journal is needed while it is built.
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    std::string definitions;
    for (const std::string& name : columns) definitions += (definitions.empty() ? "" : ", ") + quoteDouble(name) + " TEXT";
    db.exec("CREATE TABLE table1 (" + definitions + ")");
    Appender appender(db, console, progress);
    std::vector<io::ImportedFile> imported;
    for (size_t index = 0; index < paths.size(); ++index) {
      const std::filesystem::path& path = paths[index];
      const double first = static_cast<double>(index) / static_cast<double>(paths.size());
      const double part = 1.0 / static_cast<double>(paths.size());
      appender.report(first);
      console << "处理文件: " << platform::pathToUtf8(path) << std::endl;
      switch (*importKind(path)) {
        case ImportKind::Workbook: {
          console << "读取工作表: " << io::sheetNames(path).at(0) << std::endl;
          const Table sheet = io::readSheet(path, size_t{0}, allText(io::readHeader(path)));
          for (size_t start = 0; start < sheet.rowCount(); start += kImportChunkRows) {
            const size_t end = std::min(sheet.rowCount(), start + kImportChunkRows);
            std::vector<uint32_t> rows(end - start);
            for (size_t r = start; r < end; ++r) rows[r - start] = static_cast<uint32_t>(r);
            const double written = static_cast<double>(end) / static_cast<double>(sheet.rowCount());
            appender.append(sheet.take(rows), first + part * (kSheetReadShare + (1 - kSheetReadShare) * written));
          }
          break;
        }
        case ImportKind::Csv: {
          io::CsvChunkReader reader(path);
          for (;;) {
            const Table chunk = reader.next(kImportChunkRows);
            if (chunk.rowCount() == 0) break;
            appender.append(chunk, first);
          }
          break;
        }
        case ImportKind::Json: appender.append(io::readJsonTable(path, reportCodesAsText()), first + part); break;
      }
      imported.push_back({path, columns.size(), static_cast<size_t>(appender.total() - total)});
      total = appender.total();
    }
    // Files that held a header alone: nothing is imported, and the target stays as it was.
    io::refuseEmptyImport(imported);
    db.close();
  }
  file.commit();
  return total;
}

std::string importedMessage(const std::filesystem::path& target, int64_t rows) {
  return "数据库 '" + platform::pathToUtf8(target) + "' 中的表 'table1' 共有 " + std::to_string(rows) + " 行。";
}

}  // namespace veltora::workbench::database
