#include "workbench/database/table_writer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>

#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "workbench/database/duplicate_rows.h"

namespace veltora::workbench::database {

namespace {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;
using table::kNsPerDay;

// `realAsText`: a decimal goes to a column that would turn it into text itself, in 15 significant
// digits; it is bound as its shortest round-trip text instead (Column::text).
void bindCell(Statement& statement, int index, const Cell& cell, bool asText, bool realAsText) {
  switch (cell.kind()) {
    case Cell::Kind::Missing:
    case Cell::Kind::None: return statement.bindNull(index);
    case Cell::Kind::Bool:
      if (!asText) return statement.bindInt(index, cell.asBool() ? 1 : 0);
      break;
    case Cell::Kind::Int:
      if (!asText) return statement.bindInt(index, cell.asInt());
      break;
    case Cell::Kind::Float:
      if (!asText && !realAsText) return statement.bindDouble(index, cell.asFloat());
      break;
    case Cell::Kind::Text: return statement.bindText(index, cell.asText());
    default: break;
  }
  statement.bindText(index, table::textForm(cell));
}

// A column's storage, looked up once per insert rather than once per cell.
struct ColumnSource {
  const Column* column;
  ColumnType type;
  bool asText;
  bool realAsText = false;  // decimals as their text (bindCell)
  bool dayText = false;  // DateTime: a date at midnight is written "YYYY-MM-DD"
  std::span<const int64_t> int64s;
  std::span<const double> float64s;
  std::span<const uint8_t> bools;
  std::span<const uint32_t> codes;
  const table::TextDictionary* dictionary = nullptr;
  std::span<const Cell> cells;
};

ColumnSource sourceOf(const Column& column, bool asText, bool realAsText, bool dayText) {
  ColumnSource source{&column, column.type(), asText, realAsText, !asText && dayText, {}, {}, {}, {}, nullptr, {}};
  switch (source.type) {
    case ColumnType::Int64:
    case ColumnType::DateTime: source.int64s = column.int64s(); break;
    case ColumnType::Float64: source.float64s = column.float64s(); break;
    case ColumnType::Bool: source.bools = column.bools(); break;
    case ColumnType::Text:
      source.codes = column.codes();
      source.dictionary = &column.dictionary();
      break;
    case ColumnType::Object: source.cells = column.cells(); break;
  }
  return source;
}

// Binds row `row` of a column as parameter `index`.
void bindValue(Statement& statement, int index, const ColumnSource& source, size_t row) {
  const bool asText = source.asText;
  switch (source.type) {
    case ColumnType::Int64:
      if (asText) return statement.bindText(index, std::to_string(source.int64s[row]));
      return statement.bindInt(index, source.int64s[row]);
    case ColumnType::Float64: {
      const double v = source.float64s[row];
      if (std::isnan(v)) return statement.bindNull(index);
      if (asText || source.realAsText) return statement.bindText(index, source.column->text(row));
      return statement.bindDouble(index, v);
    }
    case ColumnType::Bool: return statement.bindInt(index, source.bools[row] ? 1 : 0);
    case ColumnType::Text: {
      const uint32_t code = source.codes[row];
      if (code == Column::kMissingCode) return statement.bindNull(index);
      const std::string_view text = source.dictionary->at(code);
      if (sqlite3_bind_text(statement.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
          SQLITE_OK)
        statement.fail();
      return;
    }
    case ColumnType::DateTime: {
      const int64_t ns = source.int64s[row];
      if (ns == Column::kNaT) return statement.bindNull(index);
      const std::string text = source.column->text(row);
      // A calendar date as "YYYY-MM-DD"; a value with a time of day keeps it.
      if (source.dayText && ns % kNsPerDay == 0) return statement.bindText(index, std::string_view(text).substr(0, 10));
      return statement.bindText(index, text);
    }
    case ColumnType::Object: return bindCell(statement, index, source.cells[row], asText, source.realAsText);
  }
}


// The longest file name the folder `folder` takes.
std::size_t longestName(const std::filesystem::path& folder) {
  const long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<std::size_t>(most) : NAME_MAX;
}

// True when SQLite's rollback journal can stand beside the database file `path`.
bool journalFits(const std::filesystem::path& path) { return sqliteNameFitsBeside(path, "-journal"); }

// Copies every page of the database `from` into the empty database `into` as SQLite reads it (the
// rows of a write-ahead log included). Failures of the copy's own (a full disk, a write error) name
// `copyName`, the others `sourceName`.
void copyPages(sqlite3* from, sqlite3* into, const std::string& sourceName, const std::string& copyName) {
  sqlite3_backup* backup = sqlite3_backup_init(into, "main", from, "main");
  if (backup == nullptr) throw SqliteError(into);
  const int stepped = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (stepped == SQLITE_DONE && finished == SQLITE_OK) return;
  const int code = finished != SQLITE_OK ? finished : stepped;
  const int primary = code & 0xFF;
  const bool ofTheCopy = primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                         primary == SQLITE_PERM || primary == SQLITE_READONLY;
  throw SqliteError(into, code, {}, ofTheCopy ? copyName : sourceName);
}

// A connection that changes the database file `path` so that a failure leaves the file as it was
// and nothing beside it:
// - a file that is not there yet is built under a hidden name beside its target (FileReplacement)
//   and takes the target's name in commit();
// - an existing file is changed in place, under SQLite's rollback journal (or in its write-ahead
//   log), which undoes a change that fails;
// - an existing file whose name leaves no room for the journal's beside it (the name and
//   "-journal" longer than the folder takes a name) is copied under a hidden name as SQLite reads
//   it, changed there (the hidden file's journal fits) and put in place by commit(); a read of the
//   file stays open meanwhile, so that no other connection commits a change to it in between;
// - so is a file in write-ahead-log mode whose log cannot stand beside it (walCannotStandBeside):
//   nothing can change it, so its bytes are copied, and the copy keeps its mode.
// The hidden file is reached through its short path, so it and its journal fit SQLite wherever
// the target does.
class DatabaseChange {
 public:
  DatabaseChange(const std::filesystem::path& path, bool create) {
    std::error_code ec;
    if (create && !std::filesystem::exists(path, ec)) {
      // Built beside, the target must still be a file SQLite can open.
      requireSqlitePath(path);
      buildHidden(path, nullptr);
      return;
    }
    if (walCannotStandBeside(path)) {
      requireSqlitePath(path);
      buildHidden(path, nullptr, path);
      return;
    }
    file_.emplace(path, false);
    if (journalFits(path)) return;
    // The copy and everything up to its commit run within one read of the file.
    file_->exec("BEGIN");
    file_->exec("SELECT count(*) FROM sqlite_master");
    if (journalMode(file_->handle()) == "wal") {
      file_->exec("COMMIT");
      return;
    }
    buildHidden(path, file_->handle());
  }
  DatabaseChange(const DatabaseChange&) = delete;
  DatabaseChange& operator=(const DatabaseChange&) = delete;

  WritableDatabase& db() { return copy_ ? *copy_ : *file_; }
  sqlite3* handle() { return db().handle(); }

  // Closes the connection, reporting a failure, and puts a file built beside in place.
  void commit() {
    if (!copy_) return file_->close();
    copy_->close();
    hidden_->commit();
    if (file_) {
      sqlite3_exec(file_->handle(), "COMMIT", nullptr, nullptr, nullptr);
      file_->close();
    }
  }

 private:
  static std::string journalMode(sqlite3* db) {
    Statement mode(db, "PRAGMA journal_mode");
    if (!mode.step()) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
    return text == nullptr ? std::string() : std::string(text);
  }

  // The hidden file beside `path`, holding a copy of `from` as SQLite reads it, or the bytes of
  // the file `bytesOf`, when given.
  void buildHidden(const std::filesystem::path& path, sqlite3* from, const std::filesystem::path& bytesOf = {}) {
    const std::string shown = platform::pathToUtf8(path);
    hidden_.emplace(path, platform::FileAccess::Default, "无法写入数据库文件 " + shown + "：");
    if (!bytesOf.empty()) hidden_->appendFileContent(bytesOf);
    copy_.emplace(*hidden_);
    // The hidden file is flushed to the disk once, before it takes the target's name.
    copy_->exec("PRAGMA synchronous=OFF");
    if (from != nullptr) copyPages(from, copy_->handle(), shown, shown);
  }

  // Destroyed in reverse: the hidden file's connection, the hidden file, the file's own.
  std::optional<WritableDatabase> file_;
  std::optional<platform::FileReplacement> hidden_;
  std::optional<WritableDatabase> copy_;
};

}  // namespace

bool textAffinity(std::string_view declared) {
  std::string upper(declared);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper.find("INT") != std::string::npos) return false;
  return upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
         upper.find("TEXT") != std::string::npos;
}

std::string sqlType(const Column& column, std::string_view name) {
  if (isReportCodeColumn(name)) return "TEXT";
  switch (column.type()) {
    case ColumnType::Int64:
    case ColumnType::Bool: return "INTEGER";
    case ColumnType::Float64: return "REAL";
    case ColumnType::DateTime: return column.dateKind() == table::DateKind::Date ? "DATE" : "TIMESTAMP";
    case ColumnType::Text: return column.dateKind() == table::DateKind::TimeOfDay ? "TIME" : "TEXT";
    default: return "TEXT";
  }
}

void insertRows(sqlite3* db, const std::string& tableName, const Table& df, const std::vector<std::string>& declared,
                const std::function<void(size_t)>& progress) {
  if (df.columnCount() == 0) return;
  std::string names, marks;
  for (size_t c = 0; c < df.columnCount(); ++c) {
    names += (c ? ", " : "") + quoteDouble(df.name(c));
    marks += c ? ", ?" : "?";
  }
  Statement insert(db, "INSERT INTO " + quoteDouble(tableName) + " (" + names + ") VALUES (" + marks + ")");
  std::vector<ColumnSource> sources;
  for (size_t c = 0; c < df.columnCount(); ++c) {
    const Column& column = df.column(c);
    const bool dayText = declared.empty() ? column.dateKind() == table::DateKind::Date
                                          : sqlite3_stricmp(declared[c].c_str(), "DATE") == 0;
    const bool realAsText = textAffinity(declared.empty() ? sqlType(column, df.name(c)) : declared[c]);
    sources.push_back(sourceOf(column, isReportCodeColumn(df.name(c)), realAsText, dayText));
  }
  for (size_t row = 0; row < df.rowCount(); ++row) {
    for (size_t c = 0; c < sources.size(); ++c) bindValue(insert, static_cast<int>(c + 1), sources[c], row);
    insert.step();
    insert.reset();
    if (progress && row % 4096 == 4095) progress(row + 1);
  }
}

void writeTable(WritableDatabase& db, const Table& df, const std::string& tableName,
                const std::function<void(size_t)>& progress) {
  std::string definitions;
  for (size_t c = 0; c < df.columnCount(); ++c)
    definitions += (c ? ", " : "") + quoteDouble(df.name(c)) + " " + sqlType(df.column(c), df.name(c));
  db.exec("BEGIN");
  try {
    db.exec("DROP TABLE IF EXISTS " + quoteDouble(tableName));
    db.exec("CREATE TABLE " + quoteDouble(tableName) + " (" + definitions + ")");
    insertRows(db.handle(), tableName, df, {}, progress);
    db.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void saveTableAsDatabase(const std::filesystem::path& path, const Table& df, const std::string& tableName,
                         std::ostream& console, const std::function<void(size_t)>& progress) {
  DatabaseChange change(path, true);
  console << "Saving DataFrame to " << platform::pathToUtf8(path) << " as table " << tableName << "..." << std::endl;
  writeTable(change.db(), df, tableName, progress);
  change.commit();
}

std::string savedMessage(const std::filesystem::path& path, const std::string& tableName) {
  return "\n数据已保存到数据库文件： " + platform::pathToUtf8(path) + " 内部表单名： " + tableName + ".";
}

namespace {

// "~" and 8 hexadecimal digits of the FNV-1a hash of `name`.
std::string nameMark(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char byte : name) hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
  static const char* kHex = "0123456789abcdef";
  std::string mark = "~";
  for (int shift = 28; shift >= 0; shift -= 4) mark += kHex[(hash >> shift) & 15];
  return mark;
}

// The name of backup number `n`: <file>.backup, then <file>.backup.1, <file>.backup.2, …. Where that
// is longer than the folder takes a name, the part of the file's name before its extension is cut,
// at a character's boundary, and marked with a hash of the whole name, so that files whose names
// differ only beyond the cut keep backups of names of their own: <cut name>~1a2b3c4d.db.backup.
std::filesystem::path backupName(const std::filesystem::path& path, unsigned n) {
  const std::string ending = ".backup" + (n > 0 ? "." + std::to_string(n) : std::string());
  const std::string name = path.filename().native();
  const std::size_t most = longestName(path.parent_path());
  std::filesystem::path backup = path;
  if (name.size() + ending.size() <= most) return backup.replace_filename(name + ending);
  const std::string mark = nameMark(name);
  std::string extension = path.extension().native();
  if (extension.size() + mark.size() + ending.size() >= most) extension.clear();
  const std::size_t room = most - extension.size() - mark.size() - ending.size();
  std::size_t keep = std::min(name.size() - extension.size(), room);
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
  return backup.replace_filename(name.substr(0, keep) + mark + extension + ending);
}

// How many backup names are tried before giving up.
constexpr unsigned kBackupNames = 10000;

// The user's tables of the file, counted row by row (virtual tables left out: their rows are not the
// file's).
std::vector<std::pair<std::string, int64_t>> rowCounts(sqlite3* db) {
  Statement tables(db,
                   "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                   "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
  std::vector<std::pair<std::string, int64_t>> counts;
  while (tables.step()) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
    counts.emplace_back(name == nullptr ? "" : name, 0);
  }
  for (auto& [name, count] : counts) count = countRows(db, name);
  return counts;
}

// Copies the database at `source` into the new file of `copy` (named `shown` in failures) as SQLite
// reads it, and reads the copy back: whole (SQLite's quick check) and with the source's rows. A
// database of no pages (a file of 0 bytes) is copied as nothing: the copy stays empty.
void copyDatabase(const std::filesystem::path& source, platform::FileReplacement& copy, const std::string& shown) {
  // Read-only: the rows of a write-ahead log are read with the file, and a change cut off by a
  // crash is undone first (workbench/sqlite/connection.h).
  SqliteConnection from = openSqliteFile(source);
  sqlite3_busy_timeout(from.handle(), 2000);
  // Both files are read whole, the source for the copy and the copy for its check: through a
  // mapping rather than one read call per page.
  constexpr const char* kMapped = "PRAGMA mmap_size=1073741824";
  sqlite3_exec(from.handle(), kMapped, nullptr, nullptr, nullptr);
  // One read of the source for the copy and its counts: what is counted is what was copied.
  if (sqlite3_exec(from.handle(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) throw SqliteError(from.handle());
  const auto expected = rowCounts(from.handle());
  {
    Statement pages(from.handle(), "PRAGMA page_count");
    pages.step();
    if (sqlite3_column_int64(pages.get(), 0) == 0) {
      sqlite3_exec(from.handle(), "COMMIT", nullptr, nullptr, nullptr);
      return;
    }
  }
  SqliteFileOptions options;
  options.mode = SqliteMode::Create;
  options.shownName = shown;
  SqliteConnection into = openSqliteFile(copy, options);
  // The copy takes its name only once complete: no journal is needed while it is written.
  if (sqlite3_exec(into.handle(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    throw SqliteError(into.handle());
  sqlite3_exec(into.handle(), kMapped, nullptr, nullptr, nullptr);
  copyPages(from.handle(), into.handle(), platform::pathToUtf8(source), shown);
  {
    Statement check(into.handle(), "PRAGMA quick_check");
    if (!check.step() || sqlite3_column_type(check.get(), 0) != SQLITE_TEXT ||
        std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0))) != "ok")
      throw Error("备份未通过 SQLite 的完整性检查");
  }
  for (const auto& [table, count] : expected) {
    const int64_t copied = countRows(into.handle(), table);
    if (copied != count)
      throw Error("备份中表 " + table + " 有 " + std::to_string(copied) + " 行，数据库中有 " + std::to_string(count) + " 行");
  }
  into.close();
  sqlite3_exec(from.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace

std::filesystem::path createBackup(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw Error("备份数据库失败：文件不存在：" + platform::pathToUtf8(path));
  // The copy is made beside and takes a backup name only once it is whole and read back, so a
  // backup name never holds a part of a copy, and an earlier backup is never replaced. Its flush to
  // the disk waits for flushBackup, before the database is changed.
  const std::string shown = platform::pathToUtf8(backupName(path, 0));
  platform::FileReplacement copy(backupName(path, 0), platform::FileAccess::Default, "备份数据库失败：" + shown + "：");
  copy.deferFlush();
  try {
    copyDatabase(path, copy, shown);
  } catch (const Error& failure) {
    copy.fail(platform::describeFailure(failure));
  }
  return copy.commitUnderFreeName([&path](unsigned n) { return backupName(path, n); }, kBackupNames);
}

void flushBackup(const std::filesystem::path& backup) {
  platform::flushToDisk(backup, "备份数据库失败：" + platform::pathToUtf8(backup) + "：无法写入磁盘：");
}

std::string backupMessage(const std::filesystem::path& backupPath) { return "数据库已备份到: " + platform::pathToUtf8(backupPath); }

namespace {

std::string listLiteral(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", '" : "'") + names[i] + "'";
  return out + "]";
}

// The declared type of a column of `table` ("" when it has none).
std::string declaredType(sqlite3* db, const std::string& table, const std::string& column) {
  const char* type = nullptr;
  if (sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), &type, nullptr, nullptr, nullptr,
                                    nullptr) != SQLITE_OK)
    throw SqliteError(db);
  return type == nullptr ? std::string() : std::string(type);
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

AppendResult appendTable(const std::filesystem::path& path, const Table& df, std::ostream& console,
                         const std::function<void(size_t)>& progress) {
  DatabaseChange change(path, false);
  WritableDatabase& db = change.db();
  AppendResult result;
  std::optional<std::string> first = firstTableByName(db.handle());
  if (!first) throw Error("追加失败：数据库 " + platform::pathToUtf8(path) + " 中没有表");
  result.tableName = *first;
  const std::vector<std::string> dbColumns = tableColumns(db.handle(), result.tableName);
  for (const std::string& name : df.names())
    if (!contains(dbColumns, name) && !contains(result.columnsInDfNotInDb, name)) result.columnsInDfNotInDb.push_back(name);
  for (const std::string& name : dbColumns)
    if (!contains(df.names(), name)) result.columnsInDbNotInDf.push_back(name);
  const std::string tail = "，您需要保证具有相同的列才能够追加。";
  if (!result.columnsInDfNotInDb.empty())
    console << "\n表单有的列但数据库没有的列: " << listLiteral(result.columnsInDfNotInDb) << tail << "\n\n";
  if (!result.columnsInDbNotInDf.empty())
    console << "表单没有的列但数据库有的列: " << listLiteral(result.columnsInDbNotInDf) << tail << "\n\n";
  if (!result.columnsInDfNotInDb.empty() || !result.columnsInDbNotInDf.empty()) return result;
  // Dates take the form the file's column is declared for, so that a day is written one way in it
  // whichever table appended it.
  std::vector<std::string> declared;
  for (const std::string& name : df.names()) declared.push_back(declaredType(db.handle(), result.tableName, name));
  db.exec("BEGIN");
  try {
    insertRows(db.handle(), result.tableName, df, declared, progress);
    db.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  change.commit();
  result.appended = true;
  return result;
}

std::string appendNotice() {
  const std::string stars(63, '*');
  return stars +
         "\n功能：将给定的DataFrame数据追加到用户选择的SQLite数据库的表中。\n"
         "注意事项：\n"
         "1. 请确保DataFrame的列名与数据库表的列名一致。\n"
         "2. 数据追加后，数据库表不会自动去重。\n"
         "3. 请确保DataFrame中的数据与数据库表的数据类型兼容。\n"
         "4. 如果列名不一致，函数会提示错误并停止执行。\n"
         "5. 在操作前，函数会自动备份数据库文件。\n\n" +
         stars + "\n";
}

std::string appendedMessage(const std::string& tableName, const std::filesystem::path& path) {
  return "数据已经追加到 " + tableName + " 表单 " + platform::pathToUtf8(path) + "。数据库没有去重，如果您需要去重，请另外执行相关功能。";
}

std::pair<int64_t, int64_t> remove_duplicates(const std::filesystem::path& path, const std::vector<std::string>& columns,
                                              bool keepFirst, const std::function<void(double)>& progress) {
  if (columns.empty()) throw Error("去重失败：请选择至少一列");
  DatabaseChange change(path, false);
  WritableDatabase& db = change.db();
  const std::string table = quoteDouble("table1");
  // Deleted rows are still wiped from the pages that keep rows; the pages the deletion frees keep
  // what they held (their content is in the backup made before anyway), which spares writing them
  // once more.
  db.exec("PRAGMA secure_delete=FAST");
  // The write lock first: nothing changes the file between reading its rows and deleting.
  db.exec("BEGIN IMMEDIATE");
  int64_t before = 0;
  std::optional<int64_t> after;
  try {
    // The rows to delete found by hashing the file's rows (progress up to 80 %), else by SQLite's
    // grouping; either way one transaction deletes them or nothing.
    const auto scanned = [&progress](double done) {
      if (progress) progress(0.8 * done);
    };
    if (const auto doomed = duplicateRowids(db.handle(), "table1", columns, keepFirst, scanned, &before)) {
      Statement remove(db.handle(), "DELETE FROM " + table + " WHERE rowid = ?1");
      for (size_t i = 0; i < doomed->size(); ++i) {
        remove.bindInt(1, (*doomed)[i]);
        remove.step();
        remove.reset();
        if (progress && i % 4096 == 0) progress(0.8 + 0.15 * static_cast<double>(i) / static_cast<double>(doomed->size()));
      }
      after = before - static_cast<int64_t>(doomed->size());
    } else {
      before = countRows(db.handle(), "table1");
      std::string keys;
      for (const std::string& name : columns) keys += (keys.empty() ? "" : ", ") + quoteDouble(name);
      db.exec("DELETE FROM " + table + " WHERE rowid NOT IN (SELECT " + (keepFirst ? "MIN" : "MAX") + "(rowid) FROM " +
              table + " GROUP BY " + keys + ")");
    }
    db.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (!after) after = countRows(db.handle(), "table1");
  change.commit();
  if (progress) progress(1);
  return {before, *after};
}

std::string dedupeBanner() {
  const std::string pad = "    ";
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\n"; };
  line("");
  line(pad + std::string(70, '*') + pad);
  line(pad + "SQLite 数据库去重工具");
  line("");
  line(pad + "功能：");
  line(pad + "1. 选择 SQLite 数据库文件。");
  line(pad + "2. 显示表中的所有列，允许用户多选列。");
  line(pad + "3. 提供去重规则选项：保留第一个或最后一个重复项。");
  line(pad + "4. 在执行去重操作前，自动备份数据库文件。");
  line(pad + "5. 执行去重操作，并显示去重前后的行数。");
  line("");
  line(pad + "使用方法：");
  line(pad + "1. 启动程序后，点击“选择数据库文件”按钮，选择一个 SQLite 数据库文件。");
  line(pad + "2. 在 Treeview 中选择要去重的列（可多选）。");
  line(pad + "3. 选择去重规则（保留第一个或最后一个）。");
  line(pad + "4. 点击“确定”按钮，程序会自动备份数据库并执行去重操作。");
  line(pad + "5. 操作完成后，程序会弹出去重前后的行数。");
  line("");
  line(pad + "注意：");
  line(pad + "- 去重操作会直接修改数据库文件，请确保已备份重要数据。");
  line(pad + std::string(73, '*'));
  line(pad);
  return out;
}

}  // namespace veltora::workbench::database
