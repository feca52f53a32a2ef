#include "workbench/library/resource_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/settings.h"
#include "core/text/unicode.h"

namespace fs = std::filesystem;

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

// ------------------------------------------------------------------------------------- settings

fs::path librarySettingsPath(const fs::path& programFolder) { return programFolder / "tarnix.cfg"; }

LibrarySettings loadLibrarySettings(const fs::path& programFolder) {
  LibrarySettings settings;
  platform::SettingsFile defaults;
  defaults.set("library_password", settings.password);
  defaults.set("library_salt", settings.salt);
  const platform::SettingsFile stored =
      platform::SettingsFile::loadPrivate(librarySettingsPath(programFolder), defaults);
  settings.password = stored.get("library_password", settings.password);
  settings.salt = stored.get("library_salt", settings.salt);
  return settings;
}

// ------------------------------------------------------------------------------------ the cipher

platform::Bytes SQL_generate_key_from_password(std::string_view password, std::string_view salt) {
  const auto* saltBytes = reinterpret_cast<const unsigned char*>(salt.data());
  return platform::pbkdf2HmacSha1(password, std::span(saltBytes, salt.size()), kLibraryKeyIterations,
                                  platform::kAesKeySize);
}

platform::Bytes SQL_decrypt_file_to_memory(const fs::path& input_file, std::span<const unsigned char> key) {
  const std::string packed = platform::readFile(input_file);
  const auto* bytes = reinterpret_cast<const unsigned char*>(packed.data());
  try {
    return platform::decryptWithLeadingIv(key, std::span(bytes, packed.size()));
  } catch (const Error& failure) {
    throw Error("解密文件 '" + platform::pathToUtf8(input_file) + "' 失败：" + platform::describeFailure(failure));
  }
}

namespace {

// Writes `image` encrypted in the layout of packages.db (a fresh random vector, then the cipher
// text), replacing `output` atomically.
void writePacked(std::span<const unsigned char> image, const fs::path& output, std::span<const unsigned char> key) {
  const platform::Bytes packed = platform::encryptWithRandomIv(key, image);
  platform::writeFileAtomically(output,
                                std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()));
}

}  // namespace

void SQL_encrypt_file(const fs::path& input_file, const fs::path& output_file,
                      std::span<const unsigned char> key) {
  const std::string plain = platform::readFile(input_file);
  writePacked(std::span(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()), output_file, key);
}

// ---------------------------------------------------------------------------------- the database

namespace {

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

[[noreturn]] void fail(sqlite3* db, const std::string& action) {
  throw Error(action + "：" + sqliteCause(db, 0, {}));
}

void prepare(sqlite3* db, const std::string& sql, Statement& statement, const std::string& action) {
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement.stmt, nullptr) != SQLITE_OK) {
    fail(db, action);
  }
}

void execute(sqlite3* db, const std::string& sql, const std::string& action) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message ? message : std::string();
    sqlite3_free(message);
    throw Error(action + "：" + sqliteCause(db, 0, {}, sql, text));
  }
}

// The library's tables keep the column types the library has always had: a column of calendar
// dates (table::DateKind::Date) stays TIMESTAMP with "YYYY-MM-DD HH:MM:SS" values and one of times
// of day TEXT, so a table read back from the library (as the texts it holds) gives the same texts
// whether its workbook was packed now or before dates had a kind. Saved report databases
// (workbench/database/table_writer.h) write DATE and TIME instead.
const char* sqlType(ColumnType type) {
  switch (type) {
    case ColumnType::Int64:
    case ColumnType::Bool: return "INTEGER";
    case ColumnType::Float64: return "REAL";
    case ColumnType::DateTime: return "TIMESTAMP";
    default: return "TEXT";
  }
}

void bindCell(sqlite3_stmt* stmt, int index, const Column& column, size_t row) {
  if (column.isMissing(row)) {
    sqlite3_bind_null(stmt, index);
    return;
  }
  const Cell cell = column.at(row);
  switch (cell.kind()) {
    case Cell::Kind::Bool: sqlite3_bind_int64(stmt, index, cell.asBool() ? 1 : 0); return;
    case Cell::Kind::Int: sqlite3_bind_int64(stmt, index, cell.asInt()); return;
    case Cell::Kind::None: sqlite3_bind_null(stmt, index); return;
    case Cell::Kind::Float:
      // A mixed column is TEXT, which would turn a decimal into a text of 15 significant digits:
      // it gets the decimal's shortest round-trip text instead.
      if (column.type() != ColumnType::Object) {
        sqlite3_bind_double(stmt, index, cell.asFloat());
        return;
      }
      [[fallthrough]];
    default: {
      const std::string text = column.text(row);
      sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
}

}  // namespace

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::shared_ptr<MemoryDb> MemoryDb::create() {
  try {
    return std::shared_ptr<MemoryDb>(new MemoryDb(openSqliteMemory()));
  } catch (const SqliteError& failure) {
    throw Error("创建内存数据库失败：" + platform::describeFailure(failure));
  }
}

std::shared_ptr<MemoryDb> MemoryDb::fromImage(std::span<const unsigned char> image, bool readOnly) {
  std::shared_ptr<MemoryDb> db;
  try {
    db.reset(new MemoryDb(openSqliteImage(image, readOnly)));
  } catch (const SqliteError& failure) {
    throw Error("打开资源库失败：" + platform::describeFailure(failure));
  }
  // Reading the schema is what tells a database from other bytes.
  try {
    db->tableNames();
  } catch (const Error& failure) {
    throw Error(std::string("打开资源库失败：内容不是 SQLite 数据库（") + platform::describeFailure(failure) + "）");
  }
  return db;
}

MemoryDb::MemoryDb(SqliteConnection connection) : connection_(std::move(connection)), db_(connection_.handle()) {}

MemoryDb::~MemoryDb() = default;

std::vector<std::string> MemoryDb::tableNames() const {
  Statement statement;
  prepare(db_, "SELECT name FROM sqlite_master WHERE type='table';", statement, "读取表单列表失败");
  std::vector<std::string> names;
  int step;
  while ((step = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement.stmt, 0);
    names.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  if (step != SQLITE_DONE) fail(db_, "读取表单列表失败");
  return names;
}

namespace {

// One result column, gathered in the form its values allow: whole numbers, decimals, texts (each
// with missing cells for NULL), or cells when the kinds mix.
class ColumnGatherer {
 public:
  void add(sqlite3_stmt* stmt, int c) {
    const int type = sqlite3_column_type(stmt, c);
    if (type == SQLITE_NULL) {
      ++nulls_;
      if (kind_ == Kind::Text) text_.appendMissing();
      else if (kind_ == Kind::Mixed) cells_.push_back(Cell::missing());
      else if (kind_ != Kind::None) numbers_.push_back(std::nan(""));
      rows_.push_back(Slot::Null);
      return;
    }
    const Kind wanted = type == SQLITE_INTEGER ? Kind::Int : type == SQLITE_FLOAT ? Kind::Float : Kind::Text;
    if (kind_ == Kind::None) start(wanted);
    else if (kind_ == Kind::Int && wanted == Kind::Float) kind_ = Kind::Float;
    else if (kind_ != wanted && !(kind_ == Kind::Float && wanted == Kind::Int) && kind_ != Kind::Mixed) toMixed();
    switch (kind_) {
      case Kind::Int:
        ints_.push_back(sqlite3_column_int64(stmt, c));
        numbers_.push_back(static_cast<double>(ints_.back()));
        break;
      case Kind::Float:
        ints_.push_back(0);
        numbers_.push_back(sqlite3_column_double(stmt, c));
        break;
      case Kind::Text: text_.append(textAt(stmt, c)); break;
      default: cells_.push_back(cellAt(stmt, c));
    }
    rows_.push_back(Slot::Value);
  }

  Column finish() {
    switch (kind_) {
      case Kind::None: return Column::float64s(std::vector<double>(rows_.size(), std::nan("")));
      case Kind::Int:
        if (nulls_ == 0) return Column::int64s(std::move(ints_));
        return Column::float64s(std::move(numbers_));
      case Kind::Float: return Column::float64s(std::move(numbers_));
      case Kind::Text: return text_.finish();
      default: return Column::fromCells(cells_);
    }
  }

 private:
  enum class Kind { None, Int, Float, Text, Mixed };
  enum class Slot : uint8_t { Null, Value };

  static std::string_view textAt(sqlite3_stmt* stmt, int c) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    return std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
  }
  static Cell cellAt(sqlite3_stmt* stmt, int c) {
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER: return Cell::integer(sqlite3_column_int64(stmt, c));
      case SQLITE_FLOAT: return Cell::number(sqlite3_column_double(stmt, c));
      case SQLITE_NULL: return Cell::missing();
      default: return Cell::text(std::string(textAt(stmt, c)));
    }
  }

  void start(Kind kind) {
    kind_ = kind;
    // Rows before the first value were NULL.
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (kind == Kind::Text) text_.appendMissing();
      else {
        ints_.push_back(0);
        numbers_.push_back(std::nan(""));
      }
    }
  }

  void toMixed() {
    Column sofar = finish();
    for (size_t row = 0; row < sofar.size(); ++row) cells_.push_back(sofar.at(row));
    kind_ = Kind::Mixed;
  }

  Kind kind_ = Kind::None;
  size_t nulls_ = 0;
  std::vector<Slot> rows_;
  std::vector<int64_t> ints_;
  std::vector<double> numbers_;
  table::TextColumnBuilder text_;
  std::vector<Cell> cells_;
};

}  // namespace

Table MemoryDb::readTable(const std::string& name) const {
  if (name.find('\0') != std::string::npos) throw Error("表单名不能包含空字符");
  Statement statement;
  prepare(db_, "SELECT * FROM " + quoteIdentifier(name) + ";", statement, "读取表单失败");
  const int columns = sqlite3_column_count(statement.stmt);
  std::vector<ColumnGatherer> gathered(static_cast<size_t>(columns));
  size_t rows = 0;
  int step;
  while ((step = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) gathered[static_cast<size_t>(c)].add(statement.stmt, c);
    ++rows;
  }
  if (step != SQLITE_DONE) fail(db_, "读取表单失败");
  Table out(rows);
  for (int c = 0; c < columns; ++c) {
    const char* columnName = sqlite3_column_name(statement.stmt, c);
    out.append(columnName ? columnName : "", gathered[static_cast<size_t>(c)].finish());
  }
  return out;
}

void MemoryDb::writeTable(const std::string& name, const Table& data) {
  if (name.find('\0') != std::string::npos) throw Error("表单名不能包含空字符");
  const std::string quoted = quoteIdentifier(name);
  const std::string action = "写入表单 '" + name + "' 失败";
  execute(db_, "BEGIN;", action);
  try {
    execute(db_, "DROP TABLE IF EXISTS " + quoted + ";", action);
    std::string create = "CREATE TABLE " + quoted + " (";
    std::string insert = "INSERT INTO " + quoted + " VALUES (";
    for (size_t c = 0; c < data.columnCount(); ++c) {
      if (c > 0) {
        create += ", ";
        insert += ", ";
      }
      create += quoteIdentifier(data.name(c)) + " " + sqlType(data.column(c).type());
      insert += "?";
    }
    create += ");";
    insert += ");";
    execute(db_, create, action);
    Statement statement;
    prepare(db_, insert, statement, action);
    for (size_t row = 0; row < data.rowCount(); ++row) {
      sqlite3_reset(statement.stmt);
      for (size_t c = 0; c < data.columnCount(); ++c) {
        bindCell(statement.stmt, static_cast<int>(c + 1), data.column(c), row);
      }
      if (sqlite3_step(statement.stmt) != SQLITE_DONE) fail(db_, action);
    }
    execute(db_, "COMMIT;", action);
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
}

platform::Bytes MemoryDb::serialize() const {
  sqlite3_int64 size = 0;
  unsigned char* image = sqlite3_serialize(db_, "main", &size, 0);
  if (!image) {
    if (size == 0) return {};
    throw Error("导出数据库失败：内存不足");
  }
  platform::Bytes out(image, image + size);
  sqlite3_free(image);
  return out;
}

// ----------------------------------------------------------------------------- opening, reading

std::shared_ptr<MemoryDb> SQL_decrypt_db_and_print_tables(const std::string& password, const fs::path& peizhidir,
                                                          std::ostream& console, std::string_view salt) {
  const fs::path path = peizhidir / "packages.db";
  const platform::Bytes key = SQL_generate_key_from_password(password, salt);
  const platform::Bytes plain = SQL_decrypt_file_to_memory(path, key);
  // A wrong key passes the padding check now and then (about one try in 256) and gives bytes that
  // are no database: that says the same as a failed decryption.
  std::shared_ptr<MemoryDb> db;
  try {
    db = MemoryDb::fromImage(plain, true);
  } catch (const Error& failure) {
    throw Error("解密文件 '" + platform::pathToUtf8(path) + "' 失败：密钥不对，或文件已损坏（" +
                platform::describeFailure(failure) + "）");
  }
  console << (db->tableNames().empty() ? "默认资源库中没有表单！" : "默认资源库已连接。") << "\n";
  return db;
}

namespace {

// `folder`/`fileName` for a plain name of an XLSX workbook; Error otherwise.
fs::path folderWorkbook(const fs::path& folder, const std::string& fileName) {
  const bool plain = !fileName.empty() && fileName != "." && fileName != ".." &&
                     fileName.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
  const bool workbook = fileName.size() > 5 && text::asciiLower(fileName.substr(fileName.size() - 5)) == ".xlsx";
  if (!plain || !workbook) throw Error("“" + fileName + "”不是资源库文件夹中的工作簿文件名");
  return folder / platform::pathFromUtf8(fileName);
}

}  // namespace

table::Table readFolderWorkbook(const fs::path& folder, const std::string& fileName, const io::SheetChoice& sheet) {
  return io::readChosenSheet(io::ReadPass(), folderWorkbook(folder, fileName), sheet,
                             io::ReadOptions{{"报告编码", "报告表编码"}});
}

std::vector<std::string> folderWorkbookSheets(const fs::path& folder, const std::string& fileName) {
  return io::sheetNames(io::ReadPass(), folderWorkbook(folder, fileName));
}

WorkbookReader missingWorkbookReader() {
  return [](const fs::path&, const std::string&) -> Table { throw Error("no workbook reader"); };
}

WorkbookReader firstSheetReader() {
  return [](const fs::path& folder, const std::string& fileName) { return readFolderWorkbook(folder, fileName); };
}

SheetReader programSheetReader() {
  SheetReader reader;
  reader.sheetNames = folderWorkbookSheets;
  reader.readSheet = [](const fs::path& folder, const std::string& fileName, const std::string& sheet) {
    return readFolderWorkbook(folder, fileName, sheet);
  };
  return reader;
}

std::optional<fs::path> overridePath(const fs::path& peizhidir, const std::string& table_name) {
  if (table_name.empty() || table_name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return std::nullopt;
  }
  return peizhidir / "my" / platform::pathFromUtf8(table_name + ".xlsx");
}

std::optional<Table> SQL_gettable(const LibraryAccess& access, const std::string& table_name) {
  std::ostream& console = *access.console;
  if (const std::optional<fs::path> path = overridePath(access.peizhidir, table_name)) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(*path, error);
    if (fs::exists(status)) {
      const std::string shown = platform::pathToUtf8(*path);
      console << "发现自定义文件 '" << shown << "'，忽略默认资源库，直接从文件中读取数据。\n";
      try {
        if (!fs::is_regular_file(*path, error)) throw Error("不是一个工作簿文件");
        if (!access.reader) throw Error("no workbook reader");
        return access.reader(path->parent_path(), table_name + ".xlsx");
      } catch (const std::exception& failure) {
        console << "从文件 '" << shown << "' 读取数据时出错：" << platform::describeFailure(failure) << "\n";
        return std::nullopt;
      }
    }
  }
  try {
    if (!access.memory_db) throw Error("资源库未打开");
    return access.memory_db->readTable(table_name);
  } catch (const std::exception& failure) {
    console << "从默认资源库读取表单 '" << table_name << "' 时出错：" << platform::describeFailure(failure) << "\n";
    return std::nullopt;
  }
}

// ------------------------------------------------------------------------------------- packing

namespace {

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return parts;
}

bool plainWholeNumber(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  if (text.empty() || text.size() > 18) return false;
  if (text[0] == '0' && text.size() > 1) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Table readTabSeparated(const fs::path& file) {
  const std::string content = platform::readFile(file);
  const std::string shown = platform::pathToUtf8(file);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) throw Error("读取文件 '" + shown + "' 失败：没有列名行");
  const std::vector<std::string_view> header = splitTabs(lines[0]);
  std::vector<std::vector<std::string_view>> columns(header.size());
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> cells = splitTabs(lines[i]);
    if (cells.size() != header.size()) {
      throw Error("读取文件 '" + shown + "' 失败：第 " + std::to_string(i + 1) + " 行有 " +
                  std::to_string(cells.size()) + " 个单元格，应为 " + std::to_string(header.size()) + " 个");
    }
    for (size_t c = 0; c < cells.size(); ++c) columns[c].push_back(cells[c]);
  }
  Table out(lines.size() - 1);
  for (size_t c = 0; c < header.size(); ++c) {
    const auto& values = columns[c];
    const bool numbers = std::all_of(values.begin(), values.end(),
                                     [](std::string_view v) { return v.empty() || plainWholeNumber(v); }) &&
                         std::any_of(values.begin(), values.end(), [](std::string_view v) { return !v.empty(); });
    std::vector<Cell> cells;
    cells.reserve(values.size());
    for (std::string_view v : values) {
      if (v.empty()) cells.push_back(Cell::missing());
      else if (numbers) cells.push_back(Cell::integer(std::stoll(std::string(v))));
      else cells.push_back(Cell::text(std::string(v)));
    }
    out.append(std::string(header[c]), Column::fromCells(cells));
  }
  return out;
}

void packTables(const std::vector<std::pair<std::string, Table>>& tables, const fs::path& output,
                std::span<const unsigned char> key) {
  std::shared_ptr<MemoryDb> db = MemoryDb::create();
  for (const auto& [name, data] : tables) db->writeTable(name, data);
  writePacked(db->serialize(), output, key);
}

std::vector<fs::path> filesOfFolder(const fs::path& folder, const std::string& role) {
  const std::string shown = platform::pathToUtf8(folder);
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw Error(role + " " + shown + (fs::exists(folder, error) ? " 不是文件夹" : " 不存在"));
  }
  std::vector<fs::path> files;
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::error_code kind;
    if (entries->is_regular_file(kind)) files.push_back(entries->path());
  }
  if (error) throw Error("读取" + role + " " + shown + " 失败：" + platform::errorCodeCause(error));
  std::sort(files.begin(), files.end());
  return files;
}

void SQL_save_xlsx_to_db_and_encrypt(const std::string& password, const fs::path& workingFolder,
                                     const fs::path& peizhidir, const WorkbookReader& reader,
                                     std::ostream& console, std::string_view salt) {
  std::vector<std::string> names;
  for (const fs::path& file : filesOfFolder(workingFolder, "工作文件夹")) {
    const std::string name = platform::pathToUtf8(file.filename());
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".xlsx") == 0) names.push_back(name);
  }
  if (names.empty()) {
    console << "未找到任何xlsx文件！\n";
    return;
  }
  const fs::path dbPath = peizhidir / "packages.db";
  const std::string shownPath = platform::pathToUtf8(dbPath);
  const platform::Bytes key = SQL_generate_key_from_password(password, salt);
  std::error_code error;
  const bool present = fs::exists(dbPath, error);
  bool plainPresent = false;
  std::shared_ptr<MemoryDb> db;
  if (present) {
    const std::string image = platform::readFile(dbPath);
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
    if (std::string_view(image).starts_with(std::string_view("SQLite format 3\0", 16))) {
      // A plain database left by an interrupted earlier run.
      plainPresent = true;
      try {
        db = MemoryDb::fromImage(std::span(bytes, image.size()), false);
      } catch (const Error& failure) {
        throw Error("打开数据库 '" + shownPath + "' 失败：" + platform::describeFailure(failure));
      }
    } else {
      // The installed library, encrypted: its tables are read from the image decrypted in memory,
      // and the file stays as it is.
      try {
        db = MemoryDb::fromImage(platform::decryptWithLeadingIv(key, std::span(bytes, image.size())), false);
      } catch (const Error& failure) {
        throw Error("读取资源库 '" + shownPath + "' 失败：它不是未加密的 SQLite 数据库，用 tarnix.cfg 中的密码和盐" +
                    "（library_password、library_salt）也无法解密（" + platform::describeFailure(failure) + "）");
      }
      console << "已读取加密的资源库 '" << shownPath << "'，其中 " << db->tableNames().size() << " 个表单保留\n";
    }
  } else {
    db = MemoryDb::create();
  }
  if (!reader) throw Error("打包资源库失败：没有读取工作簿的函数（程序错误）");
  for (const std::string& name : names) {
    const std::string tableName = name.substr(0, name.rfind('.'));
    db->writeTable(tableName, reader(workingFolder, name));
    console << "已保存文件 '" << name << "' 的第一个单元表到表 '" << tableName << "'\n";
  }
  writePacked(db->serialize(), workingFolder / "packages_encrypted.db", key);
  console << "数据库已加密并保存为 'packages_encrypted.db'\n";
  if (plainPresent) {
    fs::remove(dbPath);
    console << "已删除未加密的数据库文件 '" << shownPath << "'\n";
  }
}

}  // namespace veltora::workbench
