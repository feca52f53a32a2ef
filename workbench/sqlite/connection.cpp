#include "workbench/sqlite/connection.h"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/text/excerpt.h"

namespace veltora::workbench {

// ---- failures ----

std::string sqliteFailureSentence(int code, const std::string& file) {
  // The database followed by more of the sentence ("数据库文件 a.db " before a word) and at its end.
  const std::string object = file.empty() ? "数据库" : "数据库文件 " + file;
  const std::string subject = file.empty() ? object : object + " ";
  if (code == SQLITE_READONLY_ROLLBACK || code == SQLITE_READONLY_RECOVERY)
    return subject + "中有一次中断的修改须先撤销，但无法写入该文件（文件或所在文件夹只读？）";
  if (code == SQLITE_READONLY_DIRECTORY) return subject + "所在的文件夹不可写，SQLite 无法在其中建立日志文件";
  switch (code & 0xFF) {
    case SQLITE_CANTOPEN:
      return file.empty() ? "无法打开数据库" : "无法打开数据库文件 " + file + "（文件或文件夹不存在、文件夹不可写或没有权限？）";
    case SQLITE_NOTADB: return file.empty() ? "数据不是 SQLite 数据库" : "文件 " + file + " 不是 SQLite 数据库";
    case SQLITE_CORRUPT: return subject + "已损坏";
    case SQLITE_AUTH: return subject + "在这里只能读取，这条语句不被允许";
    case SQLITE_READONLY: return subject + "是只读的，无法写入";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return subject + "正被其他程序或连接使用";
    case SQLITE_FULL: return "磁盘已满，无法写入" + object;
    case SQLITE_IOERR: return "读写" + subject + "时出错";
    case SQLITE_PERM: return "没有访问" + subject + "的权限";
    case SQLITE_NOMEM: return "内存不足，无法处理" + object;
    case SQLITE_CONSTRAINT: return "写入" + subject + "的数据违反了表的约束";
    case SQLITE_TOOBIG: return subject + "中的数据超过了 SQLite 的长度上限";
    case SQLITE_INTERRUPT: return subject + "上的语句已被中断";
    case SQLITE_RANGE:
    case SQLITE_MISMATCH: return subject + "的语句参数不对";
    case SQLITE_ERROR: return subject + "无法执行该语句：语句有误，或其中的表或列不存在";
    default: return subject + "无法执行该语句（SQLite 错误码 " + std::to_string(code & 0xFF) + "）";
  }
}

namespace {

// The names failures give the open file connections, by connection.
std::mutex g_namesLock;
std::unordered_map<sqlite3*, std::string> g_names;

// The authorizers callers add (setSqliteAuthorizer), by connection; under g_namesLock too.
struct CallerAuthorizer {
  SqliteAuthorizer callback = nullptr;
  void* data = nullptr;
};
std::unordered_map<sqlite3*, CallerAuthorizer> g_authorizers;

void nameConnection(sqlite3* db, std::string name) {
  const std::lock_guard hold(g_namesLock);
  g_names[db] = std::move(name);
}

void forgetConnection(sqlite3* db) {
  const std::lock_guard hold(g_namesLock);
  g_names.erase(db);
  g_authorizers.erase(db);
}

std::string nameOf(sqlite3* db) {
  {
    const std::lock_guard hold(g_namesLock);
    if (const auto found = g_names.find(db); found != g_names.end()) return found->second;
  }
  // A connection opened elsewhere: its file when it has one on disk (a database in memory has
  // none, or a name that is no path).
  const char* name = sqlite3_db_filename(db, "main");
  return name != nullptr && name[0] == '/' ? std::string(name) : std::string();
}

// The sentence of a failure that SQLite reports as a plain error but whose message names what is
// missing: a table.
std::optional<std::string> missingTableSentence(std::string_view words, const std::string& file) {
  constexpr std::string_view kNoTable = "no such table: ";
  if (!words.starts_with(kNoTable)) return std::nullopt;
  const std::string table = text::boundedExcerpt(words.substr(kNoTable.size()));
  return (file.empty() ? "数据库" : "数据库文件 " + file + " ") + "中没有表 " + table;
}

// A file SQLite could not open beside an open database (its journal, its write-ahead log, a
// temporary file), with the system's error number it met.
std::string besideFileSentence(const std::string& file, int systemError) {
  return "无法打开 SQLite 为" + (file.empty() ? std::string("数据库") : "数据库文件 " + file + " ") +
         "建立的日志文件或临时文件：" + platform::systemCause(systemError);
}

}  // namespace

std::string sqliteCause(sqlite3* db, int code, const std::string& file, std::string_view sql,
                        std::string_view message) {
  if (code == 0 && db != nullptr) code = sqlite3_extended_errcode(db);
  const std::string words(!message.empty() ? message : db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  platform::noteLibraryWords("SQLite", words);
  // The authorizer's refusal of a function, or of a statement SQLite runs for a virtual table, comes
  // as a plain error: its message is the only sign of it.
  if (words.starts_with("not authorized")) code = SQLITE_AUTH;
  const std::string named = !file.empty() || db == nullptr ? file : nameOf(db);
  const int primary = code & 0xFF;
  std::string sentence;
  if (const auto missing = primary == SQLITE_ERROR ? missingTableSentence(words, named) : std::nullopt) {
    sentence = *missing;
  } else if (primary == SQLITE_CANTOPEN && db != nullptr && sqlite3_system_errno(db) != 0) {
    // The database itself is open (a failed open is told by openSqliteFile): a file beside it failed.
    sentence = besideFileSentence(named, sqlite3_system_errno(db));
  } else {
    sentence = sqliteFailureSentence(code, named);
  }
  const int offset = db != nullptr && primary == SQLITE_ERROR ? sqlite3_error_offset(db) : -1;
  if (offset >= 0 && static_cast<std::size_t>(offset) <= sql.size()) {
    std::size_t position = 1;
    for (std::size_t at = 0; at < static_cast<std::size_t>(offset); ++at) {
      position += (static_cast<unsigned char>(sql[at]) & 0xC0) != 0x80;
    }
    sentence += "（语句的第 " + std::to_string(position) + " 个字符附近）";
  }
  return sentence;
}

SqliteError::SqliteError(sqlite3* db, const std::string& file)
    : Error(sqliteCause(db, db == nullptr ? SQLITE_NOMEM : 0, file)) {}

SqliteError::SqliteError(sqlite3* db, int code, std::string_view message, const std::string& file)
    : Error(sqliteCause(db, code, file, {}, message)) {}

SqliteError SqliteError::inStatement(sqlite3* db, std::string_view sql) { return SqliteError(sqliteCause(db, 0, {}, sql)); }

SqliteError SqliteError::ofOpen(sqlite3* db, int code, const std::string& file) {
  const int systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
  if ((code & 0xFF) != SQLITE_CANTOPEN || systemError == 0) return SqliteError(db, code, {}, file);
  platform::noteLibraryWords("SQLite", db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  return SqliteError("无法打开数据库文件 " + file + "：" + platform::systemCause(systemError));
}

// ---- connections ----

struct SqliteConnection::Access {
  static SqliteConnection adopt(sqlite3* db) { return SqliteConnection(db); }
};

SqliteConnection::~SqliteConnection() {
  if (db_ == nullptr) return;
  forgetConnection(db_);
  sqlite3_close_v2(db_);
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    SqliteConnection old(std::move(*this));
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void SqliteConnection::close() {
  sqlite3* db = std::exchange(db_, nullptr);
  if (db == nullptr) return;
  if (sqlite3_close(db) != SQLITE_OK) {
    const SqliteError failure(db);
    forgetConnection(db);
    sqlite3_close_v2(db);
    throw failure;
  }
  forgetConnection(db);
}

namespace {

// The pragmas a statement may run: those whose settings are the connection's own and whose work
// stays within its databases (SQLite 3.40's, less the five below). A pragma that sets what every
// connection of the process shares (the temporary files' folder, the heap limits) or that lets the
// schema be written as raw text or renumbered (writable_schema, schema_version) may only be read;
// a pragma not named here (a later SQLite's) is refused.
constexpr std::string_view kConnectionPragmas[] = {
    "analysis_limit", "application_id", "auto_vacuum", "automatic_index", "busy_timeout", "cache_size",
    "cache_spill", "case_sensitive_like", "cell_size_check", "checkpoint_fullfsync", "collation_list",
    "compile_options", "count_changes", "data_version", "database_list", "default_cache_size",
    "defer_foreign_keys", "empty_result_callbacks", "encoding", "foreign_key_check", "foreign_key_list",
    "foreign_keys", "freelist_count", "full_column_names", "fullfsync", "function_list",
    "ignore_check_constraints", "incremental_vacuum", "index_info", "index_list", "index_xinfo",
    "integrity_check", "journal_mode", "journal_size_limit", "legacy_alter_table", "locking_mode",
    "max_page_count", "mmap_size", "module_list", "optimize", "page_count", "page_size", "pragma_list",
    "query_only", "quick_check", "read_uncommitted", "recursive_triggers", "reverse_unordered_selects",
    "secure_delete", "short_column_names", "shrink_memory", "synchronous", "table_info", "table_list",
    "table_xinfo", "temp_store", "threads", "trusted_schema", "user_version", "wal_autocheckpoint",
    "wal_checkpoint"};
constexpr std::string_view kReadOnlyPragmas[] = {"hard_heap_limit", "schema_version", "soft_heap_limit",
                                                 "temp_store_directory", "writable_schema"};

// True when `name` is one of `names` (literals), in any case, as SQLite reads a pragma's name.
bool namedIn(const char* name, std::span<const std::string_view> names) {
  return name != nullptr && std::any_of(names.begin(), names.end(), [&](std::string_view listed) {
           return sqlite3_stricmp(name, listed.data()) == 0;
         });
}

// True for `PRAGMA name` (value: nullptr) or `PRAGMA name = value` that a connection may run.
bool pragmaAllowed(const char* name, const char* value) {
  return namedIn(name, kConnectionPragmas) || (value == nullptr && namedIn(name, kReadOnlyPragmas));
}

// Every connection's authorizer: no other file is attached (ATTACH, which VACUUM INTO makes to
// write its copy) or detached, and no pragma but those above runs, whatever the caller's
// authorizer answers; the rest it decides.
int guardAuthorizer(void* db, int action, const char* a, const char* b, const char* c, const char* d) {
  CallerAuthorizer caller;
  {
    const std::lock_guard hold(g_namesLock);
    if (const auto found = g_authorizers.find(static_cast<sqlite3*>(db)); found != g_authorizers.end())
      caller = found->second;
  }
  const int answer = caller.callback != nullptr ? caller.callback(caller.data, action, a, b, c, d) : SQLITE_OK;
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_PRAGMA && !pragmaAllowed(a, b)) return SQLITE_DENY;
  return answer;
}

// What every connection refuses: other files (ATTACH, VACUUM INTO) and libraries (extensions, and
// the FTS3 tokenizers that a statement would register by the address of their functions). The
// authorizer comes last: sqlite3_deserialize attaches the bytes it is handed.
void guard(sqlite3* db) {
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
}
void refuseOtherFiles(sqlite3* db) { sqlite3_set_authorizer(db, guardAuthorizer, db); }

// "/proc/self/fd/<digits>/<name>": a file in a folder this process holds open, as
// platform::FileReplacement::shortPath gives it.
bool throughHeldFolder(std::string_view name) {
  constexpr std::string_view kFolders = "/proc/self/fd/";
  if (!name.starts_with(kFolders)) return false;
  name.remove_prefix(kFolders.size());
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0 || digits >= name.size() || name[digits] != '/') return false;
  const std::string_view file = name.substr(digits + 1);
  return !file.empty() && file != "." && file != ".." && file.find('/') == std::string_view::npos;
}

sqlite3_vfs* sqliteOwnLayer() {
  static sqlite3_vfs* const own = sqlite3_vfs_find(nullptr);
  return own;
}

// SQLite's own layer resolves the links of a path, and would turn the short path of a file in a
// held folder back into the folder's own path, as long as ever: such a name is kept as it is (the
// file has no other name that another connection could open it by).
int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (throughHeldFolder(name)) {
    const std::size_t length = std::strlen(name);
    if (length + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
  }
  return sqliteOwnLayer()->xFullPathname(sqliteOwnLayer(), name, size, out);
}

// "file:" URI of a path: an absolute path gets an empty authority ("file:///…"), so a path starting
// with "//" is not read as a host name; reserved characters are escaped. `immutable`: a file that
// nothing changes, read without locks or a write-ahead log.
std::string uriOf(const std::string& path, SqliteMode mode, bool immutable) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = !path.empty() && path.front() == '/' ? "file://" : "file:";
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~' || ch >= 0x80) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  switch (mode) {
    case SqliteMode::ReadOnly: return out + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
    case SqliteMode::ReadWrite: return out + "?mode=rw";
    case SqliteMode::Create: return out + "?mode=rwc";
  }
  return out;
}

// The length in bytes of the path `utf8` as the file layer `vfs` holds it: absolute, its links
// resolved.
std::size_t fullPathBytes(sqlite3_vfs* vfs, const std::string& utf8) {
  std::string full(std::size_t{8192}, '\0');
  const int rc = vfs->xFullPathname(vfs, utf8.c_str(), static_cast<int>(full.size()), full.data());
  if (rc != SQLITE_OK && rc != SQLITE_OK_SYMLINK) return std::max(full.size(), utf8.size());
  return std::strlen(full.c_str());
}

// Refuses a path that the file layer `vfs` cannot hold with the name of the database's journal.
void requirePathFits(sqlite3_vfs* vfs, const std::string& utf8, const std::string& shown) {
  if (vfs == nullptr) return;
  constexpr std::size_t kJournalBytes = 8;  // "-journal"
  const auto most = static_cast<std::size_t>(vfs->mxPathname);
  const std::size_t bytes = fullPathBytes(vfs, utf8);
  if (bytes + kJournalBytes <= most) return;
  throw SqliteError::refusal("SQLite 无法使用数据库文件 " + shown + "：其路径有 " + std::to_string(bytes) +
                             " 字节，而 SQLite 的文件层最多容纳 " + std::to_string(most) +
                             " 字节的路径（连同日志文件名多出的 " + std::to_string(kJournalBytes) +
                             " 字节），数据库文件的路径最多 " + std::to_string(most - kJournalBytes) + " 字节");
}

// How openOnce takes a path: a user's file, whose path must fit SQLite's layer, read as it comes or
// as unchanging; or the short path of a file built beside its target, which fits.
enum class PathKind { UsersFile, Unchanging, HeldFolder };

SqliteConnection openOnce(const std::filesystem::path& path, SqliteMode mode, const char* vfs, const std::string& shown,
                          PathKind kind = PathKind::UsersFile) {
  const int access = mode == SqliteMode::ReadOnly ? SQLITE_OPEN_READONLY
                     : mode == SqliteMode::ReadWrite ? SQLITE_OPEN_READWRITE
                                                     : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const std::string utf8 = platform::pathToUtf8(path);
  if (vfs == nullptr) vfs = sqliteFileLayer()->zName;
  if (kind != PathKind::HeldFolder) requirePathFits(sqlite3_vfs_find(vfs), utf8, shown);
  sqlite3* opened = nullptr;
  const int rc = sqlite3_open_v2(uriOf(utf8, mode, kind == PathKind::Unchanging).c_str(), &opened,
                                 access | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, vfs);
  SqliteConnection connection = SqliteConnection::Access::adopt(opened);  // a failed open may still hand one back
  if (rc != SQLITE_OK) throw SqliteError::ofOpen(opened, rc, shown);
  nameConnection(opened, shown);
  guard(opened);
  refuseOtherFiles(opened);
  sqlite3_db_config(opened, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(opened, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  return connection;
}

// True when reading `db` needs a change cut off before to be undone, which a read-only connection
// cannot do. Any other failure is left to the statements that meet it.
bool needsUndoing(sqlite3* db) {
  if (sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK) return false;
  const int code = sqlite3_extended_errcode(db);
  return code == SQLITE_READONLY_ROLLBACK || code == SQLITE_READONLY_RECOVERY;
}

// True when the failure `code` on `db` came from a file SQLite may not write: the database file
// it could only open read-only, a journal it could not open for writing, or one that it could not
// remove from a folder the user may not write (the file itself may be writable).
bool cannotWrite(sqlite3* db, int code) {
  switch (code & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return true;
    case SQLITE_IOERR: {
      const int systemError = sqlite3_system_errno(db);
      return systemError == EACCES || systemError == EPERM || systemError == EROFS;
    }
    default: return false;
  }
}

// Undoes the cut-off change of the file: a read-write connection that reads it does so.
void undoCutOffChange(const std::filesystem::path& path, const std::string& shown) {
  SqliteConnection writer;
  try {
    writer = openOnce(path, SqliteMode::ReadWrite, nullptr, shown);
  } catch (const SqliteError&) {
    throw SqliteError(nullptr, SQLITE_READONLY_ROLLBACK, {}, shown);
  }
  sqlite3_busy_timeout(writer.handle(), 2000);
  char* message = nullptr;
  if (sqlite3_exec(writer.handle(), "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string words = message != nullptr ? message : "";
    sqlite3_free(message);
    const int code = sqlite3_extended_errcode(writer.handle());
    throw SqliteError(writer.handle(), cannotWrite(writer.handle(), code) ? SQLITE_READONLY_ROLLBACK : code, words, shown);
  }
  writer.close();
}

}  // namespace

sqlite3_vfs* sqliteFileLayer() {
  static sqlite3_vfs* const layer = [] {
    // SQLite's own layer under a name of its own: its functions read the layer's own data
    // (pAppData) and bounds, so they are handed a copy of it whole.
    static sqlite3_vfs copy = *sqliteOwnLayer();
    copy.pNext = nullptr;
    copy.zName = "veltora-file";
    copy.xFullPathname = fullPathname;
    sqlite3_vfs_register(&copy, 0);
    return &copy;
  }();
  return layer;
}

bool sqliteNameFitsBeside(const std::filesystem::path& path, std::string_view ending) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) real = path;
  const std::filesystem::path folder = real.parent_path();
  const long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return real.filename().native().size() + ending.size() <= static_cast<std::size_t>(most > 0 ? most : NAME_MAX);
}

bool walCannotStandBeside(const std::filesystem::path& path) {
  if (sqliteNameFitsBeside(path, "-wal")) return false;
  std::ifstream in(path, std::ios::binary);
  char header[20] = {};
  if (!in.read(header, sizeof header)) return false;
  // The file format's read and write versions, 2 and 2 in write-ahead-log mode.
  return std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 && header[19] == 2;
}

void requireSqlitePath(const std::filesystem::path& path, const std::string& shown) {
  const std::string utf8 = platform::pathToUtf8(path);
  requirePathFits(sqliteFileLayer(), utf8, shown.empty() ? utf8 : shown);
}

SqliteConnection openSqliteFile(platform::FileReplacement& file, const SqliteFileOptions& options) {
  const std::string shown = options.shownName.empty() ? platform::pathToUtf8(file.target()) : options.shownName;
  return openOnce(file.shortPath(), options.mode, options.vfs, shown, PathKind::HeldFolder);
}

SqliteConnection openSqliteFile(const std::filesystem::path& path, const SqliteFileOptions& options) {
  const std::string shown = options.shownName.empty() ? platform::pathToUtf8(path) : options.shownName;
  const PathKind kind =
      options.mode == SqliteMode::ReadOnly && walCannotStandBeside(path) ? PathKind::Unchanging : PathKind::UsersFile;
  SqliteConnection connection = openOnce(path, options.mode, options.vfs, shown, kind);
  if (options.mode != SqliteMode::ReadOnly || !needsUndoing(connection.handle())) return connection;
  connection = SqliteConnection();
  undoCutOffChange(path, shown);
  std::ostream& console = options.console != nullptr ? *options.console : std::cout;
  console << "数据库文件 " << shown << " 中有一次中断的修改，已以读写方式打开该文件将其撤销，现按只读方式读取" << std::endl;
  connection = openOnce(path, options.mode, options.vfs, shown, kind);
  if (needsUndoing(connection.handle())) throw SqliteError(nullptr, SQLITE_READONLY_ROLLBACK, {}, shown);
  return connection;
}

namespace {

SqliteConnection openMemory() {
  sqlite3* opened = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY |
                                                          SQLITE_OPEN_NOMUTEX, nullptr);
  SqliteConnection connection = SqliteConnection::Access::adopt(opened);
  if (rc != SQLITE_OK) throw SqliteError(opened, opened == nullptr ? SQLITE_NOMEM : rc, {});
  guard(opened);
  // No statement can damage what the database holds (writable schema, raw page writes).
  sqlite3_db_config(opened, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return connection;
}

}  // namespace

SqliteConnection openSqliteMemory() {
  SqliteConnection connection = openMemory();
  refuseOtherFiles(connection.handle());
  return connection;
}

void setSqliteAuthorizer(sqlite3* db, SqliteAuthorizer callback, void* data) {
  const std::lock_guard hold(g_namesLock);
  if (callback == nullptr) {
    g_authorizers.erase(db);
  } else {
    g_authorizers[db] = CallerAuthorizer{callback, data};
  }
}

int sqliteParameterLimit(sqlite3* db) { return sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1); }

SqliteConnection openSqliteImage(std::span<const unsigned char> image, bool readOnly) {
  SqliteConnection connection = openMemory();
  const auto size = static_cast<sqlite3_int64>(image.size());
  auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(std::max<sqlite3_uint64>(image.size(), 1)));
  if (buffer == nullptr) throw SqliteError(nullptr, SQLITE_NOMEM, {});
  if (!image.empty()) std::memcpy(buffer, image.data(), image.size());
  // SQLite frees the buffer with the connection, and at once when it refuses it.
  const unsigned flags =
      SQLITE_DESERIALIZE_FREEONCLOSE | (readOnly ? SQLITE_DESERIALIZE_READONLY : SQLITE_DESERIALIZE_RESIZEABLE);
  if (sqlite3_deserialize(connection.handle(), "main", buffer, size, size, flags) != SQLITE_OK)
    throw SqliteError(connection.handle());
  refuseOtherFiles(connection.handle());
  return connection;
}

}  // namespace veltora::workbench
