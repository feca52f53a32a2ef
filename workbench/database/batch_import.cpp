#include "workbench/database/batch_import.h"

#include <system_error>

#include "core/io/empty_import.h"
#include "core/io/import.h"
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


io::ReadOptions reportCodesAsText() {
  io::ReadOptions options;
  options.textColumns = {"报告编码", "报告表编码"};
  return options;
}

io::TableImport::Format formatOf(ImportKind kind) {
  switch (kind) {
    case ImportKind::Workbook: return io::TableImport::Format::Workbook;
    case ImportKind::Csv: return io::TableImport::Format::Csv;
    case ImportKind::Json: break;
  }
  return io::TableImport::Format::Json;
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
    std::vector<std::string> columns = io::TableImport::columns(paths[i], formatOf(*kind), reportCodesAsText());
    if (i == 0) reference = std::move(columns);
    else if (columns != reference) throw Error("所选文件的列不一致。");
  }
  // Files without even a header hold nothing to import: refused before a target is asked for.
  if (reference.empty()) {
    std::vector<io::ImportedFile> files;
    for (const std::filesystem::path& path : paths) files.push_back({path});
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
    WritableDatabase db(file);
    // The file only becomes the target once complete: no journal is needed while it is built.
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    std::string definitions;
    for (const std::string& name : columns) definitions += (definitions.empty() ? "" : ", ") + quoteDouble(name) + " TEXT";
    db.exec("CREATE TABLE table1 (" + definitions + ")");
    Appender appender(db, console, progress);
    std::vector<io::TableImport::Format> formats;
    for (const std::filesystem::path& path : paths) formats.push_back(formatOf(*importKind(path)));
    const double part = 1.0 / static_cast<double>(paths.size());
    double first = 0;
    io::TableImport::PieceListener listener;
    listener.fileStarts = [&](std::size_t index) {
      first = static_cast<double>(index) * part;
      appender.report(first);
      console << "处理文件: " << platform::pathToUtf8(paths[index]) << std::endl;
    };
    listener.sheetStarts = [&](const std::string& sheet) { console << "读取工作表: " << sheet << std::endl; };
    listener.piece = [&](const Table& rows, std::size_t done, std::size_t all) {
      // A CSV file's share is not known before its end; a workbook's reading is most of its share.
      const double written = all == 0 ? 0 : static_cast<double>(done) / static_cast<double>(all);
      appender.append(rows, all == 0 ? first : first + part * (kSheetReadShare + (1 - kSheetReadShare) * written));
    };
    // Files that held nothing to import: refused here, and the target stays as it was.
    io::TableImport::pieces(paths, formats, kImportChunkRows, listener, reportCodesAsText());
    total = appender.total();
    db.close();
  }
  file.commit();
  return total;
}

std::string importedMessage(const std::filesystem::path& target, int64_t rows) {
  return "数据库 '" + platform::pathToUtf8(target) + "' 中的表 'table1' 共有 " + std::to_string(rows) + " 行。";
}

}  // namespace veltora::workbench::database
