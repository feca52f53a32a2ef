// The packed resource library: the encrypted file packages.db, its in-memory SQLite database, the
// reading of its tables (with override workbooks in the folder `my`), and the packing step that
// writes the format.
//
// packages.db is a 16-byte initialisation vector followed by the AES-256-CBC cipher text (PKCS#7
// padding) of a complete SQLite database file; the key is PBKDF2-HMAC-SHA1 of the password (UTF-8)
// and the salt, 100000 iterations, 32 bytes. The file is decrypted in memory and the database is
// opened from those bytes; no plain copy is ever written to disk.
//
// Engine only (no Tk). A MemoryDb is used by one thread at a time. Failures throw veltora::Error
// naming the file and the cause, unless a function says it reports them on the console instead.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/read_options.h"
#include "core/platform/crypto.h"
#include "core/table/table.h"
#include "workbench/sqlite/connection.h"

struct sqlite3;

namespace veltora::workbench {

// The password and salt of the resource library: settings of the workbench whose defaults are
// these values. Reader and packing step use the same pair.
struct LibrarySettings {
  std::string password = "qz_hidden_lockkeys";
  std::string salt = "brine_mixq";
};

// "tarnix.cfg" in the program folder: key=value lines `library_password` and `library_salt`.
std::filesystem::path librarySettingsPath(const std::filesystem::path& programFolder);
// Reads the settings; a missing file is written with the defaults, keys missing from the file keep
// their defaults, and the file is its owner's only (platform::SettingsFile::loadPrivate). An
// unreadable or malformed file is an Error and is left as it is.
LibrarySettings loadLibrarySettings(const std::filesystem::path& programFolder);

inline constexpr unsigned kLibraryKeyIterations = 100000;

// The 32-byte key of the library format.
platform::Bytes SQL_generate_key_from_password(std::string_view password, std::string_view salt);

// The plain bytes of an encrypted file, padding removed. Throws Error naming the file when it
// cannot be read, is 16 bytes or shorter, its cipher text is not a multiple of 16 bytes, or its
// padding is wrong (the usual sign of a wrong password or salt).
platform::Bytes SQL_decrypt_file_to_memory(const std::filesystem::path& input_file,
                                           std::span<const unsigned char> key);

// Encrypts `input_file` into `output_file` in the layout of packages.db, with a fresh random
// vector. The output is replaced atomically.
void SQL_encrypt_file(const std::filesystem::path& input_file,
                      const std::filesystem::path& output_file, std::span<const unsigned char> key);

// An SQLite database held in memory.
class MemoryDb {
 public:
  // A new, empty database.
  static std::shared_ptr<MemoryDb> create();
  // The database whose file image is `image`. Throws Error ("… 不是 SQLite 数据库 …") when the
  // bytes are no SQLite database. `readOnly` refuses every later change.
  static std::shared_ptr<MemoryDb> fromImage(std::span<const unsigned char> image, bool readOnly);

  ~MemoryDb();
  MemoryDb(const MemoryDb&) = delete;
  MemoryDb& operator=(const MemoryDb&) = delete;

  // Names of the tables, in the order of sqlite_master.
  std::vector<std::string> tableNames() const;
  // Every row and column of the table `name` (quoted as an identifier, never pasted into the SQL),
  // with the column names of the query result; rows numbered 0, 1, 2 … Throws Error with SQLite's
  // message when there is no such table.
  table::Table readTable(const std::string& name) const;
  // Writes `data` as the table `name`, replacing a table of that name; no column for row labels.
  // Column types: whole numbers and booleans INTEGER, decimals REAL, date-times TIMESTAMP (as
  // text), everything else TEXT (its text form); missing cells NULL.
  void writeTable(const std::string& name, const table::Table& data);
  // The database's file image.
  platform::Bytes serialize() const;

  sqlite3* raw() const { return db_; }

 private:
  explicit MemoryDb(SqliteConnection connection);
  SqliteConnection connection_;
  sqlite3* db_;  // connection_'s
};

// `name` as an SQL identifier: between double quotes, inner double quotes doubled.
std::string quoteIdentifier(std::string_view name);

// Opens packages.db of `peizhidir` into memory and prints "默认资源库已连接。" (or
// "默认资源库中没有表单！" when it has no table). Every failure reaches the caller as Error.
std::shared_ptr<MemoryDb> SQL_decrypt_db_and_print_tables(const std::string& password,
                                                          const std::filesystem::path& peizhidir,
                                                          std::ostream& console,
                                                          std::string_view salt = LibrarySettings{}.salt);

// The workbooks the library keeps in its folders, named at run time: a table's override in the "my"
// folder, the workbooks of the maintainers' packing folder, the configuration workbooks the tools
// read by name. `fileName` is a plain file name ending in ".xlsx" (no folder part): a path a user
// chose is not read here, but through the import door (core/io/import.h). The first sheet, or the
// sheet chosen, as read.h reads it with the report codes 报告编码 and 报告表编码 as text, and the
// sheet names in workbook order. Failures throw Error naming the file.
table::Table readFolderWorkbook(const std::filesystem::path& folder, const std::string& fileName,
                                const io::SheetChoice& sheet = std::size_t{0});
std::vector<std::string> folderWorkbookSheets(const std::filesystem::path& folder, const std::string& fileName);

// Reads the first sheet of the workbook `fileName` of `folder` into a table (first row = column
// names), as readFolderWorkbook. The workbench's start sets the spreadsheet reader; a reader that
// is not set throws "no workbook reader".
using WorkbookReader = std::function<table::Table(const std::filesystem::path& folder, const std::string& fileName)>;
WorkbookReader missingWorkbookReader();
// The program's reader: readFolderWorkbook.
WorkbookReader firstSheetReader();

// Reads a workbook's sheets by name: the names in workbook order, and one sheet (first row = column
// names), of the workbook `fileName` in `folder`. A workbook of several lists, such as the
// stop-word workbook, is read through it. Empty until the workbench's start sets it (available()
// is then false).
struct SheetReader {
  std::function<std::vector<std::string>(const std::filesystem::path& folder, const std::string& fileName)> sheetNames;
  std::function<table::Table(const std::filesystem::path& folder, const std::string& fileName, const std::string& sheet)>
      readSheet;
  bool available() const { return sheetNames && readSheet; }
};
// The program's sheet reader: folderWorkbookSheets and readFolderWorkbook.
SheetReader programSheetReader();

// What SQL_gettable needs: the library (absent when it could not be opened), the resource-library
// folder whose `my` folder holds override workbooks, the workbook reader and the console.
struct LibraryAccess {
  std::shared_ptr<MemoryDb> memory_db;
  std::filesystem::path peizhidir;
  WorkbookReader reader;
  std::ostream* console = nullptr;
};

// The override workbook of a table: <peizhidir>/my/<table_name>.xlsx, or nullopt for a name that
// could leave that folder (a path separator or NUL in it) or is empty.
std::optional<std::filesystem::path> overridePath(const std::filesystem::path& peizhidir,
                                                  const std::string& table_name);

// A library table by name. An existing override workbook wins (notice "发现自定义文件 …" on every
// call; an unreadable one gives "从文件 '…' 读取数据时出错：…" and no table). Otherwise the table of
// the library; a missing table or library gives "从默认资源库读取表单 '…' 时出错：…" and no table.
// Never throws for a missing or unreadable table.
std::optional<table::Table> SQL_gettable(const LibraryAccess& access, const std::string& table_name);

// A table from a tab-separated text file: the first line gives the column names, every further
// line a row; an empty cell is missing; a column whose cells are all whole numbers written without
// leading zeros holds numbers, any other column texts. Throws Error naming the file and line for a
// row with another number of cells than the heading.
table::Table readTabSeparated(const std::filesystem::path& file);

// Packs tables into the library format: writes each (name, table) into a new in-memory database,
// encrypts its image and writes `output` (atomically). Used by the build tool.
void packTables(const std::vector<std::pair<std::string, table::Table>>& tables,
                const std::filesystem::path& output, std::span<const unsigned char> key);

// The regular files of `folder`, sorted by name. Throws Error naming the folder as its `role` in
// the sentence ("工作文件夹 <path> 不存在") when it is missing, no folder or cannot be listed.
std::vector<std::filesystem::path> filesOfFolder(const std::filesystem::path& folder, const std::string& role);

// The maintainer's packing step over the workbooks (names ending ".xlsx") of `workingFolder`:
// each first sheet becomes the table named after its file (everything before the last "."), added
// to the tables of <peizhidir>/packages.db when one is there (its other tables are kept): the
// installed library, encrypted, is decrypted in memory with `password` and `salt` and left as it
// is; a plain database (left by an interrupted run) is read and removed once the result is written.
// The result is encrypted into <workingFolder>/packages_encrypted.db.
// The database is built in memory, so a failure leaves no plain copy behind and changes no file.
// Prints the step's console lines. Failures throw Error.
void SQL_save_xlsx_to_db_and_encrypt(const std::string& password,
                                     const std::filesystem::path& workingFolder,
                                     const std::filesystem::path& peizhidir,
                                     const WorkbookReader& reader, std::ostream& console,
                                     std::string_view salt = LibrarySettings{}.salt);

}  // namespace veltora::workbench
