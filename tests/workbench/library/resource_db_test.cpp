/*
 * Exercises an encrypted table library end to end: tables are packed into `packages.db`, decrypted
 * into a MemoryDb and looked up by name through SQL_gettable, where a workbook in the `my` folder
 * comes before the library. The fixture gives each test its own folder, captured console and stub
 * workbook reader, so a test can check the returned table, the console lines and the reader calls
 * together. A library has to be packed before it is opened, and the opened handle then goes into a
 * LibraryAccess for lookups. Further tests cover the packing step over a folder of workbooks, the
 * settings file, and the column types MemoryDb derives from stored values.
 */
#include "workbench/library/resource_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "tests/support/failure_texts.h"
#include "tests/support/temp_folder.h"
#include "tests/support/workbook_bomb.h"

namespace veltora::workbench {
namespace resource_db_test {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

// Written with parentheses, `u8("...")` calls this function; without them the same characters
// would be a UTF-8 string literal.
fs::path u8(const char* text) { return platform::pathFromUtf8(text); }

// Columns keep the order given here, and each type follows from its cells. Empty cell lists give a
// table that has column names but no rows.
Table make(std::vector<std::pair<std::string, std::vector<Cell>>> columns) {
  Table out;
  for (auto& [name, cells] : columns) out.append(name, Column::fromCells(cells));
  return out;
}

// Compares columns by their shown text, so a missing cell reads "nan" and a type change can go
// unseen. Tests that care about the type check it separately.
Texts texts(const Table& data, const std::string& name) {
  Texts out;
  for (size_t row = 0; row < data.rowCount(); ++row) out.push_back(data.column(name).text(row));
  return out;
}

// Binary mode keeps line ends and cipher bytes exactly as passed. The temporary stream closes at
// the end of the statement, so the file is complete when this returns.
void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Packing takes password and salt from here, while most opening calls pass only the password.
// Those tests therefore also rely on the default salt of the opening call being equal to this one.
const LibrarySettings kDefaults;

class ResourceDbTest : public ::testing::Test {
 protected:
  ResourceDbTest() : peizhidir(folder / u8("资源库")) { fs::create_directories(peizhidir / "my"); }

  // Derived anew on each call; the same password and salt have to give the same key, or a file
  // packed with one call could not be read with the next.
  platform::Bytes key() const { return SQL_generate_key_from_password(kDefaults.password, kDefaults.salt); }

  void pack(const std::vector<std::pair<std::string, Table>>& tables) {
    packTables(tables, peizhidir / "packages.db", key());
  }

  // The result points at this fixture's console and its reader captures `this`, so it must not
  // outlive the test. A null `db` is accepted and stands for a library that was not opened.
  LibraryAccess access(std::shared_ptr<MemoryDb> db) {
    LibraryAccess a;
    a.memory_db = std::move(db);
    a.peizhidir = peizhidir;
    // Stands in for a workbook parser. The path is recorded before the file is read, so failed
    // reads count too. The content "bad" raises an error; other content gives one fixed column,
    // 来自, which no packed table has, so the column names tell where a result came from.
    a.reader = [this](const fs::path& folder, const std::string& fileName) {
      const fs::path path = folder / fileName;
      readerCalls.push_back(path);
      if (platform::readFile(path) == "bad") throw Error("文件损坏");
      return make({{"来自", {Cell::text("工作簿")}}});
    };
    a.console = &console;
    return a;
  }

  // Must stay declared before `peizhidir`, whose initializer uses it; members are initialized in
  // declaration order.
  testing::TempFolder folder;
  fs::path peizhidir;
  std::ostringstream console;
  std::vector<fs::path> readerCalls;
};

// Two rows that mix filled and missing cells. Only 序 holds integers without a gap, so it is the
// column that can come back as Int64.
const Table kKeywords = make({{"查找位置", {Cell::text("器械故障表现"), Cell::text("伤害表现")}},
                              {"值", {Cell::text("断裂|折断"), Cell()}},
                              {"序", {Cell::integer(1), Cell::integer(2)}},
                              {"比", {Cell::number(0.5), Cell()}}});

TEST_F(ResourceDbTest, PackedTablesOpenAgainFromMemory) {
  const Table empty = make({{"a", {}}, {"b", {}}});
  // The names hold hyphens, a space and non-ASCII characters, so they work only if they are quoted
  // as identifiers in the SQL.
  pack({{"lumo_器械规整-SOC-关键词", kKeywords}, {"空 表", empty}, {"version", make({{"version", {Cell::integer(20251230)}}})}});

  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  EXPECT_EQ(console.str(), "默认资源库已连接。\n");
  // Expects the packing order: sorted by bytes, "version" would come before "空 表".
  EXPECT_EQ(db->tableNames(), (Texts{"lumo_器械规整-SOC-关键词", "空 表", "version"}));

  const auto keywords = SQL_gettable(access(db), "lumo_器械规整-SOC-关键词");
  ASSERT_TRUE(keywords);
  EXPECT_EQ(keywords->names(), kKeywords.names());
  for (const std::string& name : kKeywords.names()) EXPECT_EQ(texts(*keywords, name), texts(kKeywords, name)) << name;
  // Text comparison shows "1" for an integer and for the text "1" alike, hence the separate check
  // of the type.
  EXPECT_EQ(keywords->column("序").type(), table::ColumnType::Int64);

  const auto none = SQL_gettable(access(db), "空 表");
  ASSERT_TRUE(none);  // a table without rows is a table, not an absence
  EXPECT_EQ(none->names(), (Texts{"a", "b"}));
  EXPECT_EQ(none->rowCount(), 0u);

  // The file is the vector, the database image and one whole block of padding.
  EXPECT_EQ(fs::file_size(peizhidir / "packages.db"), db->serialize().size() + 32);
}

TEST_F(ResourceDbTest, EveryPackingUsesAFreshVector) {
  pack({{"t", kKeywords}});
  const std::string first = platform::readFile(peizhidir / "packages.db");
  pack({{"t", kKeywords}});
  const std::string second = platform::readFile(peizhidir / "packages.db");
  // The first 16 bytes are the vector. Key and tables are the same in both packings, so the files
  // are told apart by it.
  EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
  EXPECT_NE(first, second);
  // Opening takes the vector from the file itself, so the second packing reads back with nothing
  // but the password.
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  EXPECT_EQ(texts(db->readTable("t"), "值"), texts(kKeywords, "值"));
}

// A plain database file encrypted the way the packing encrypts its image opens as the library.
TEST_F(ResourceDbTest, APlainDatabaseFileEncryptsIntoTheLibrary) {
  pack({{"t", kKeywords}});
  const fs::path packed = peizhidir / "packages.db", plain = folder / "plain.db";
  // Kept as the reference: after re-encryption the file must decrypt to exactly these bytes,
  // although its cipher text has changed.
  const platform::Bytes image = SQL_decrypt_file_to_memory(packed, key());
  platform::writeFileAtomically(plain, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
  // Read before the next call overwrites the packed file; afterwards the old vector would be gone.
  const std::string before = platform::readFile(packed);
  SQL_encrypt_file(plain, packed, key());
  EXPECT_NE(platform::readFile(packed).substr(0, 16), before.substr(0, 16));
  EXPECT_EQ(SQL_decrypt_file_to_memory(packed, key()), image);
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  EXPECT_EQ(texts(db->readTable("t"), "值"), texts(kKeywords, "值"));
}

TEST_F(ResourceDbTest, ALibraryWithoutTablesOpensWithItsOwnLine) {
  pack({});
  // A library with no tables is still a valid database, so opening returns a usable handle and
  // only the console line differs.
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  EXPECT_TRUE(db->tableNames().empty());
  EXPECT_EQ(console.str(), "默认资源库中没有表单！\n");
}

TEST_F(ResourceDbTest, UnusableFilesFailToOpen) {
  struct Case {
    const char* what;
    // Runs after the previous file has been removed and receives the path of `packages.db`, which
    // it may leave missing.
    std::function<void(const fs::path&)> prepare;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"missing file", [](const fs::path&) {}, kDefaults.password},
      {"wrong password", [this](const fs::path&) { pack({{"t", kKeywords}}); }, "another password"},
      {"sixteen bytes", [](const fs::path& f) { writeText(f, std::string(16, 'x')); }, kDefaults.password},
      {"cut cipher text", [this](const fs::path& f) {
         // The packed size is a multiple of 16, so cutting 5 bytes leaves a last block of 11
         // bytes, which cannot be decrypted.
         pack({{"t", kKeywords}});
         std::string bytes = platform::readFile(f);
         writeText(f, bytes.substr(0, bytes.size() - 5));
       }, kDefaults.password},
      {"no database inside", [this](const fs::path& f) {
         // Encrypted with the right key, these bytes decrypt with correct padding. The failure can
         // therefore come only from the later step that opens them as a database.
         const std::string plain(4096, 'z');
         packTables({}, f, key());  // overwritten below with encrypted non-database bytes
         const auto packed = platform::encryptWithRandomIv(
             key(), std::span(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()));
         writeText(f, std::string(packed.begin(), packed.end()));
       }, kDefaults.password},
  };
  for (const Case& c : cases) {
    // Without this the file of the previous case would remain. Removing a file that does not exist
    // is no error, which the first case relies on.
    fs::remove(peizhidir / "packages.db");
    c.prepare(peizhidir / "packages.db");
    try {
      SQL_decrypt_db_and_print_tables(c.password, peizhidir, console);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const Error& error) {
      // Told in Chinese, with no word of OpenSSL or SQLite: a wrong password says what it means.
      EXPECT_THAT(veltora::testing::failureTextProblems(error.what()), ::testing::ElementsAre()) << error.what();
      // Bytes that decrypt but are no database say the same: a wrong key gives such bytes now and
      // then, when its last block happens to end in valid padding.
      if (std::string(c.what) == "wrong password" || std::string(c.what) == "no database inside") {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("密钥不对，或文件已损坏"));
      }
    }
  }
  // The line about a connected library may appear only after a successful open, so failed attempts
  // leave the console empty.
  EXPECT_EQ(console.str(), "");
  // Nothing plain is left anywhere: the folder holds only what the test put there.
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().filename(), "temp_decrypted.db");
  }
}

TEST_F(ResourceDbTest, OverrideWorkbooksWinOverTheLibrary) {
  pack({{"lumo_器械规整-SOC-关键词", kKeywords}});
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  // Drops the line printed on opening, so the exact comparison below sees only what the lookups
  // print.
  console.str("");
  const fs::path over = peizhidir / "my" / u8("lumo_器械规整-SOC-关键词.xlsx");
  writeText(over, "xlsx");

  // Looking up twice shows that the override is found and announced on each call, not just on the
  // first.
  for (int call = 0; call < 2; ++call) {
    const auto got = SQL_gettable(access(db), "lumo_器械规整-SOC-关键词");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->names(), (Texts{"来自"}));
  }
  const std::string notice = "发现自定义文件 '" + platform::pathToUtf8(over) + "'，忽略默认资源库，直接从文件中读取数据。\n";
  EXPECT_EQ(console.str(), notice + notice);

  // An override for a name the library lacks is read all the same.
  writeText(peizhidir / "my" / "only_here.xlsx", "xlsx");
  EXPECT_TRUE(SQL_gettable(access(db), "only_here"));
}

// Through the program's own reader: a damaged override workbook and one built to inflate to a
// gigabyte give no table and a console line naming the file and the cause, at once.
TEST_F(ResourceDbTest, DamagedAndInflatingOverridesAreRefusedNamingTheFile) {
  pack({{"t", kKeywords}});
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  const fs::path over = peizhidir / "my" / "t.xlsx";
  fs::create_directories(over.parent_path());
  LibraryAccess real = access(db);
  // Replaces the stub, which would accept nearly any content, so that the files are really parsed.
  real.reader = firstSheetReader();
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { writeText(over, "报告编码\n1\n"); }, "文件名是 Excel 工作簿，内容却不是"},
      {[&] { veltora::testing::writeWorkbookBomb(over, 1024); }, "部件 xl/worksheets/sheet1.xml 已损坏（解压后将有 "},
  };
  // Each preparation overwrites the same `t.xlsx`, so the cases must run one after another with
  // the lookup in between.
  for (const auto& [prepare, cause] : cases) {
    prepare();
    console.str("");
    // The library does hold "t"; an override that fails to read gives no table instead of falling
    // back to it.
    EXPECT_FALSE(SQL_gettable(real, "t"));
    const std::string shown = platform::pathToUtf8(over);
    // The path appears twice, once from the lookup and once from the reader's own message.
    // Searching for a part is enough because text may follow the cause, such as the inflated size
    // in the second case.
    EXPECT_NE(console.str().find("从文件 '" + shown + "' 读取数据时出错：读取文件 " + shown + " 失败：" + cause),
              std::string::npos)
        << console.str();
  }
}

TEST_F(ResourceDbTest, UnreadableOverridesHideTheLibraryTable) {
  pack({{"t", kKeywords}});
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  const fs::path over = peizhidir / "my" / "t.xlsx";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"damaged", [&] { writeText(over, "bad"); }, "文件损坏"},
      {"folder", [&] { fs::create_directories(over); }, "不是一个工作簿文件"},
  };
  for (const Case& c : cases) {
    // The cases put first a file and then a folder at the same path, and a folder cannot be
    // created where a file still stands.
    fs::remove_all(over);
    c.prepare();
    console.str("");
    EXPECT_FALSE(SQL_gettable(access(db), "t")) << c.what;
    // The line break after the cause pins the end of the message: nothing may follow the cause on
    // that line.
    EXPECT_NE(console.str().find("从文件 '" + platform::pathToUtf8(over) + "' 读取数据时出错：" + c.cause + "\n"),
              std::string::npos) << console.str();
  }
  // Without a reader set, the override cannot be read either.
  fs::remove_all(over);
  writeText(over, "xlsx");
  LibraryAccess plain = access(db);
  plain.reader = missingWorkbookReader();
  console.str("");
  EXPECT_FALSE(SQL_gettable(plain, "t"));
  EXPECT_NE(console.str().find("no workbook reader"), std::string::npos);
}

TEST_F(ResourceDbTest, TableNamesNeitherLeaveTheOverrideFolderNorChangeTheQuery) {
  // The first name holds a double quote and a backtick, both of which can delimit identifiers in
  // SQLite, so it has to be escaped when written and when read.
  pack({{"a\"b`c", kKeywords}, {"x", kKeywords}});
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  // A workbook outside `my` that a name with separators would reach.
  writeText(peizhidir / "x.xlsx", "xlsx");
  EXPECT_FALSE(overridePath(peizhidir, "../x"));
  EXPECT_FALSE(overridePath(peizhidir, "a/b"));
  // The explicit length keeps the null character in the name; built from the literal alone, the
  // string would end after "a" and be an ordinary name.
  EXPECT_FALSE(overridePath(peizhidir, std::string("a\0b", 3)));
  EXPECT_TRUE(overridePath(peizhidir, "lumo_药品规整-基础清洗（品种评价）"));

  console.str("");
  // From `my`, this name would lead to the `x.xlsx` written above. With no override path the
  // lookup goes on to the library, which has no table of that name.
  EXPECT_FALSE(SQL_gettable(access(db), "../x"));
  EXPECT_TRUE(readerCalls.empty());
  EXPECT_EQ(console.str(), "从默认资源库读取表单 '../x' 时出错：读取表单失败：数据库中没有表 ../x\n");

  const auto quoted = SQL_gettable(access(db), "a\"b`c");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->rowCount(), 2u);
  console.str("");
  // The whole string is taken as one table name, which does not exist, so the lookup fails and the
  // text after the quote is not run as SQL.
  EXPECT_FALSE(SQL_gettable(access(db), "x\"; DROP TABLE \"x"));
  EXPECT_TRUE(SQL_gettable(access(db), "x"));  // still there, and the library is read-only anyway
}

TEST_F(ResourceDbTest, MissingTablesAndAMissingLibraryGiveTheLibraryErrorLine) {
  pack({{"t", kKeywords}});
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  console.str("");
  EXPECT_FALSE(SQL_gettable(access(db), "lumo_器械规整-品种信息库-测试"));
  EXPECT_EQ(console.str(), "从默认资源库读取表单 'lumo_器械规整-品种信息库-测试' 时出错：读取表单失败：数据库中没有表 "
                           "lumo_器械规整-品种信息库-测试\n");
  console.str("");
  // A missing library is reported like a missing table: an empty result and one console line, with
  // no exception reaching the caller.
  EXPECT_FALSE(SQL_gettable(access(nullptr), "t"));
  EXPECT_EQ(console.str(), "从默认资源库读取表单 't' 时出错：资源库未打开\n");
}

TEST_F(ResourceDbTest, TabSeparatedSourcesKeepCodesAsText) {
  // Covers a header ending in `\r\n`, rows ending in `\n`, a trailing empty cell and a blank last
  // line, which must not become a row.
  writeText(folder / "s.tsv", "版本\t编码\t名称\r\n20251230\t00123\t头痛\n7\t45\t\n\n");
  const Table got = readTabSeparated(folder / "s.tsv");
  EXPECT_EQ(got.names(), (Texts{"版本", "编码", "名称"}));
  EXPECT_EQ(got.column("版本").type(), table::ColumnType::Int64);
  // As an integer "00123" would become 123, so one code with leading zeros makes the whole column
  // text, "45" included.
  EXPECT_EQ(got.column("编码").type(), table::ColumnType::Text);
  EXPECT_EQ(texts(got, "编码"), (Texts{"00123", "45"}));
  EXPECT_EQ(texts(got, "名称"), (Texts{"头痛", "nan"}));

  writeText(folder / "bad.tsv", "a\tb\n1\n");
  try {
    readTabSeparated(folder / "bad.tsv");
    FAIL();
  } catch (const Error& failure) {
    EXPECT_NE(std::string(failure.what()).find("第 2 行有 1 个单元格，应为 2 个"), std::string::npos);
  }
}

TEST_F(ResourceDbTest, ThePackingStepTurnsWorkbooksIntoAnEncryptedLibrary) {
  const fs::path work = folder / "work";
  // Only names ending in lower-case `.xlsx` become tables; `notes.txt` and `d.XLSX` are there to
  // be passed over.
  for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx", "notes.txt", "d.XLSX"}) writeText(work / name, "xlsx");
  // Puts the file name into the table, so reading table "b" later shows that it came from
  // `b.xlsx`.
  auto reader = [](const fs::path&, const std::string& fileName) { return make({{"file", {Cell::text(fileName)}}}); };

  SQL_save_xlsx_to_db_and_encrypt(kDefaults.password, work, peizhidir, reader, console);
  for (const char* table : {"a", "b", "c"}) {
    EXPECT_NE(console.str().find(std::string("已保存文件 '") + table + ".xlsx' 的第一个单元表到表 '" + table + "'\n"),
              std::string::npos);
  }
  EXPECT_NE(console.str().find("数据库已加密并保存为 'packages_encrypted.db'\n"), std::string::npos);
  // The step leaves its result in the working folder; putting it in place as `packages.db` is up
  // to the caller, as the rename below does.
  EXPECT_FALSE(fs::exists(peizhidir / "packages.db"));

  fs::rename(work / "packages_encrypted.db", peizhidir / "packages.db");
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  Texts names = db->tableNames();
  // Directory iteration has no defined order, so the order in which tables were saved is not
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Texts{"a", "b", "c"}));
  EXPECT_EQ(texts(db->readTable("b"), "file"), (Texts{"b.xlsx"}));

  // With the packed library in place (the installed one), its tables are read from it decrypted in
  // memory under the same password and salt, and it stays as it is; no plain copy lands anywhere.
  const std::string packed = platform::readFile(peizhidir / "packages.db");
  const auto filesIn = [](const fs::path& where) {
    Texts found;
    for (const auto& entry : fs::recursive_directory_iterator(where)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  const Texts libraryFiles = filesIn(peizhidir);
  // With its workbook gone, table "a" can come only from the installed library, while "e" comes
  // only from the new workbook. The repacked file must hold the union: a, b, c and e.
  fs::remove(work / "a.xlsx");
  writeText(work / "e.xlsx", "xlsx");
  console.str("");
  SQL_save_xlsx_to_db_and_encrypt(kDefaults.password, work, peizhidir, reader, console);
  EXPECT_NE(console.str().find("已读取加密的资源库 '" + platform::pathToUtf8(peizhidir / "packages.db") + "'，其中 3 个表单保留\n"),
            std::string::npos) << console.str();
  EXPECT_EQ(console.str().find("已删除"), std::string::npos);
  EXPECT_EQ(platform::readFile(peizhidir / "packages.db"), packed);
  EXPECT_EQ(filesIn(peizhidir), libraryFiles);
  EXPECT_EQ(filesIn(work), (Texts{"b.xlsx", "c.xlsx", "d.XLSX", "e.xlsx", "notes.txt", "packages_encrypted.db"}));
  // A separate folder lets the repacked library be opened without replacing the installed one,
  // which is compared again below.
  testing::TempFolder repacked;
  fs::copy_file(work / "packages_encrypted.db", repacked / "packages.db");
  names = SQL_decrypt_db_and_print_tables(kDefaults.password, repacked.path(), console)->tableNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Texts{"a", "b", "c", "e"}));

  // Under another password or salt it cannot be read: the step says what it needs, before writing
  // anything, and leaves the library as it is.
  fs::remove(work / "packages_encrypted.db");
  try {
    // The password is right here; the salt alone changes the derived key and makes the library
    // unreadable.
    SQL_save_xlsx_to_db_and_encrypt(kDefaults.password, work, peizhidir, reader, console, "another salt");
    ADD_FAILURE() << "no error";
  } catch (const Error& failure) {
    EXPECT_THAT(failure.what(), ::testing::StartsWith("读取资源库 '" + platform::pathToUtf8(peizhidir / "packages.db") +
                                                      "' 失败：它不是未加密的 SQLite 数据库，用 tarnix.cfg 中的密码和盐"
                                                      "（library_password、library_salt）也无法解密（"));
  }
  EXPECT_EQ(platform::readFile(peizhidir / "packages.db"), packed);
  EXPECT_FALSE(fs::exists(work / "packages_encrypted.db"));

  // A working folder that is not there, or is a file, is named in a sentence of ours.
  writeText(folder / "a-file", "x");
  for (const auto& [where, what] : std::vector<std::pair<fs::path, std::string>>{
           {folder / "missing", " 不存在"}, {folder / "a-file", " 不是文件夹"}}) {
    try {
      SQL_save_xlsx_to_db_and_encrypt(kDefaults.password, where, peizhidir, reader, console);
      ADD_FAILURE() << "no error";
    } catch (const Error& failure) {
      EXPECT_EQ(std::string(failure.what()), "工作文件夹 " + platform::pathToUtf8(where) + what);
    }
  }
}

TEST_F(ResourceDbTest, ThePackingStepKeepsTheTablesOfALeftOverPlainDatabase) {
  const fs::path work = folder / "work";
  writeText(work / "a.xlsx", "xlsx");
  auto plain = MemoryDb::create();
  plain->writeTable("a", kKeywords);
  plain->writeTable("old", kKeywords);
  const auto image = plain->serialize();
  // Stored unencrypted under the library's usual name, so the step has to recognize a plain
  // database as well as an encrypted one.
  writeText(peizhidir / "packages.db", std::string(image.begin(), image.end()));

  SQL_save_xlsx_to_db_and_encrypt(kDefaults.password, work, peizhidir,
                                  [](const fs::path&, const std::string&) { return make({{"new", {Cell::integer(1)}}}); },
                                  console);
  // The plain file is deleted once its tables are taken over, in contrast to an encrypted library,
  // which the step leaves in place.
  EXPECT_NE(console.str().find("已删除未加密的数据库文件 '" + platform::pathToUtf8(peizhidir / "packages.db") + "'"),
            std::string::npos);
  fs::rename(work / "packages_encrypted.db", peizhidir / "packages.db");
  auto db = SQL_decrypt_db_and_print_tables(kDefaults.password, peizhidir, console);
  // On a name clash the workbook wins: "a" now has the reader's column, while "old", which has no
  // workbook, keeps its two rows.
  EXPECT_EQ(db->readTable("a").names(), (Texts{"new"}));
  EXPECT_EQ(db->readTable("old").rowCount(), 2u);

  console.str("");
  fs::create_directories(folder / "empty");
  // With no workbook to pack, the step ends before it needs a reader, so a null one will do. The
  // exact console text shows that the library is not reported as read either.
  SQL_save_xlsx_to_db_and_encrypt(kDefaults.password, folder / "empty", peizhidir, nullptr, console);
  EXPECT_EQ(console.str(), "未找到任何xlsx文件！\n");
}

TEST_F(ResourceDbTest, PasswordAndSaltAreSettingsWithDefaults) {
  const fs::path program = folder / "bin";
  fs::create_directories(program);
  // The folder has no settings file yet; loading returns the defaults and also creates the file.
  const LibrarySettings first = loadLibrarySettings(program);
  EXPECT_EQ(first.password, "qz_hidden_lockkeys");
  EXPECT_EQ(first.salt, "brine_mixq");
  EXPECT_TRUE(fs::exists(librarySettingsPath(program)));
  EXPECT_EQ((fs::status(librarySettingsPath(program)).permissions() & fs::perms::others_read), fs::perms::none);

  // A file others may read (made by hand, or by an earlier build) is the owner's only once read.
  writeText(librarySettingsPath(program), "library_salt=other salt\n");
  // Adds the read bits explicitly, so the check below does not depend on the permissions a new
  // file gets by default.
  fs::permissions(librarySettingsPath(program), fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  const LibrarySettings changed = loadLibrarySettings(program);
  EXPECT_EQ(changed.password, "qz_hidden_lockkeys");
  EXPECT_EQ(changed.salt, "other salt");
  EXPECT_EQ(fs::status(librarySettingsPath(program)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A library packed under another salt does not open under the default one.
  packTables({{"t", kKeywords}}, peizhidir / "packages.db",
             SQL_generate_key_from_password(changed.password, changed.salt));
  // Leaving out the salt means the default one, which gives another key even though the password
  // matches.
  EXPECT_THROW(SQL_decrypt_db_and_print_tables(changed.password, peizhidir, console), Error);
  EXPECT_NO_THROW(SQL_decrypt_db_and_print_tables(changed.password, peizhidir, console, changed.salt));
}

}  // namespace resource_db_test
}  // namespace veltora::workbench

#include <sqlite3.h>

namespace veltora::workbench {
namespace resource_db_test {

TEST(MemoryDbRead, ColumnsTakeTheTypesTheirValuesAllow) {
  auto db = MemoryDb::create();
  // Columns declared without a type have no affinity, so SQLite keeps each value as inserted and
  // the column type has to be derived from the values alone.
  ASSERT_EQ(sqlite3_exec(db->raw(),
                         "CREATE TABLE t (i, f, n, s, m, z);"
                         "INSERT INTO t VALUES (NULL, 1, 2, NULL, 'x', NULL);"
                         "INSERT INTO t VALUES (5, 2.5, NULL, 'b', 3, NULL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const table::Table got = db->readTable("t");
  struct Case {
    const char* column;
    table::ColumnType type;
    Texts shown;
  };
  // An integer column with a gap becomes Float64, so 5 is shown as "5.0". Text with gaps stays
  // Text, text mixed with a number becomes Object, and a column of nothing but NULL is Float64.
  const std::vector<Case> cases = {
      {"i", table::ColumnType::Float64, {"nan", "5.0"}},
      {"f", table::ColumnType::Float64, {"1.0", "2.5"}},
      {"n", table::ColumnType::Float64, {"2.0", "nan"}},
      {"s", table::ColumnType::Text, {"nan", "b"}},
      {"m", table::ColumnType::Object, {"x", "3"}},
      {"z", table::ColumnType::Float64, {"nan", "nan"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(got.column(c.column).type(), c.type) << c.column;
    EXPECT_EQ(texts(got, c.column), c.shown) << c.column;
  }
}

// A mixed column is TEXT: a decimal in it is kept as its shortest round-trip text (SQLite's own
// would have 15 significant digits).
TEST(MemoryDbWrite, DecimalsAmongTextsKeepTheirDigits) {
  auto db = MemoryDb::create();
  // The row count is fixed at three, and each column appended below has three values.
  table::Table data(3);
  data.append("混合", table::Column::objects({table::Cell::number(0.1 + 0.2), table::Cell::text("x"),
                                              table::Cell::number(1e-300)}));
  // A column of numbers alone, for comparison with the mixed one. With 15 digits 0.1 + 0.2 would
  // read 0.3; 5e-324 is the smallest positive double.
  data.append("小数", table::Column::float64s({0.1 + 0.2, 1e-300, 5e-324}));
  db->writeTable("t", data);
  const table::Table got = db->readTable("t");
  EXPECT_EQ(texts(got, "混合"), (Texts{"0.30000000000000004", "x", "1e-300"}));
  EXPECT_EQ(texts(got, "小数"), (Texts{"0.30000000000000004", "1e-300", "5e-324"}));
}

}  // namespace resource_db_test
}  // namespace veltora::workbench
