// Every database tool on files of the longest legal names and paths, and on a path longer than
// SQLite's file layer holds. A name of 248 to 255 bytes leaves no room beside it for SQLite's
// rollback journal (the name and "-journal") nor for a backup named "<name>.backup", one of 252
// bytes or more none for a write-ahead log ("-wal"); a short name in a path of up to 504 bytes
// leaves no room in SQLite's 512 bytes for a longer hidden name beside it: the tools still save,
// import, append, de-duplicate and read such files in either journal mode, and the backup takes a
// name that fits. A path over 504 bytes no tool can open (SQLite's 512 bytes, the journal's name
// included): each says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "tests/support/long_paths.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"
#include "tests/workbench/database/sqlite_exec.h"
#include "workbench/assist/code/sql_assist.h"
#include "workbench/database/batch_import.h"
#include "workbench/database/pivot_tool.h"
#include "workbench/database/query_builder.h"
#include "workbench/database/table_writer.h"
#include "workbench/frame/drill_down.h"
#include "workbench/signals/signal_database.h"

namespace veltora::workbench::database {
namespace database_names_test {

namespace fs = std::filesystem;
using testsupport::T;
using ::testing::HasSubstr;

// Six reports of three drugs, two of them repeated.
const char* const kReports =
    "CREATE TABLE table1 (\"报告编码\" TEXT, \"药品\" TEXT, soc TEXT, pt TEXT);"
    "INSERT INTO table1 VALUES ('R1','甲','S','P1'), ('R2','乙','S','P1'), ('R2','乙','S','P1'),"
    " ('R3','丙','S','P2'), ('R4','甲','S','P2'), ('R4','甲','S','P2');"
    "CREATE TABLE zother (k TEXT); INSERT INTO zother VALUES ('kept');";

// A database of kReports at `file` in the journal mode `mode` ("delete", "wal"): made under a short
// name (SQLite makes no journal beside a name too long for one) and renamed.
void writeReports(const fs::path& file, const std::string& mode = "delete") {
  const fs::path seed = file.parent_path() / "s.db";
  exec(seed, "PRAGMA journal_mode=" + mode + ";" + kReports);
  fs::rename(seed, file);
}

table::Table twoReports() {
  return testsupport::make({{"报告编码", {T("R5"), T("R6")}}, {"药品", {T("丁"), T("甲")}}, {"soc", {T("S"), T("S")}},
                            {"pt", {T("P1"), T("P1")}}});
}

// "甲:3 乙:2 丙:1": rows per drug.
std::string drugs(const table::Table& rows) {
  std::map<std::string, size_t> counts;
  for (const std::string& drug : testsupport::column(rows, "药品")) ++counts[drug];
  std::string text;
  for (const auto& [drug, count] : counts) text += (text.empty() ? "" : " ") + drug + ":" + std::to_string(count);
  return text;
}

std::string drugsIn(const fs::path& file) {
  const SignalDatabase db(file.string());
  Statement all(db.handle(), "SELECT * FROM table1");
  return drugs(readResult(all));
}

// The drugs of a backup, a whole database by itself that is restored by renaming it: read from a
// copy of its bytes under a short name (next to a path of 504 bytes, its own path is longer than
// SQLite takes).
std::string drugsInBackup(const fs::path& backup) {
  const fs::path copy = fs::temp_directory_path() / ("veltora-backup-" + std::to_string(::getpid()) + ".db");
  fs::copy_file(backup, copy, fs::copy_options::overwrite_existing);
  const std::string found = drugsIn(copy);
  fs::remove(copy);
  return found;
}

// A new file beside `file` whose path is as long: "new" in place of its name's first three bytes.
fs::path newBeside(const fs::path& file) { return file.parent_path() / ("new" + file.filename().string().substr(3)); }

// What a tool did on `file`, a database of kReports (or, for a path SQLite cannot hold, any file).
using Tool = std::function<std::string(const fs::path& file)>;

struct NamedTool {
  std::string name;
  Tool run;
  std::string expected;  // on a file of a long name
};

// Every tool that makes, changes or reads a database file, through its engine; console lines go to
// `console`.
std::vector<NamedTool> everyTool(const fs::path& scratch, std::ostream& console) {
  return {
      {"save as database, a new file",
       [&console](const fs::path& file) {
         saveTableAsDatabase(newBeside(file), twoReports(), "table1", console);
         return drugsIn(newBeside(file));
       },
       "丁:1 甲:1"},
      {"save as database, over the file",
       [&console](const fs::path& file) {
         saveTableAsDatabase(file, twoReports(), "table1", console);
         const SignalDatabase db(file.string());
         Statement other(db.handle(), "SELECT k AS \"药品\" FROM zother");
         return drugsIn(file) + ", other table: " + drugs(readResult(other));
       },
       "丁:1 甲:1, other table: kept:1"},
      {"batch import",
       [&console, scratch](const fs::path& file) {
         platform::writeFileAtomically(scratch / "in.csv", "报告编码,药品\nR7,戊\nR8,戊\n");
         importFiles({scratch / "in.csv"}, {"报告编码", "药品"}, file, console);
         return drugsIn(file);
       },
       "戊:2"},
      {"append, after its backup",
       [&console](const fs::path& file) {
         const fs::path backup = createBackup(file);
         appendTable(file, twoReports(), console);
         return drugsIn(file) + ", backup: " + drugsInBackup(backup);
       },
       "丁:1 丙:1 乙:2 甲:4, backup: 丙:1 乙:2 甲:3"},
      {"de-duplication, after its column list and backup",
       [](const fs::path& file) {
         std::string columns;
         {
           const SqliteConnection db = openSqliteFile(file);
           for (const std::string& name : tableColumns(db.handle(), "table1")) columns += name + " ";
         }
         const fs::path backup = createBackup(file);
         const auto [before, after] = remove_duplicates(file, {"报告编码"});
         return columns + std::to_string(before) + "->" + std::to_string(after) + " " + drugsIn(file) +
                ", backup: " + drugsInBackup(backup);
       },
       "报告编码 药品 soc pt 6->4 丙:1 乙:1 甲:2, backup: 丙:1 乙:2 甲:3"},
      {"grouping",
       [](const fs::path& file) {
         const SQL_PivotTool tool(file.string());
         PivotRequest request;
         request.groupColumns = {"药品"};
         request.values = {{"报告编码", "count"}};
         const table::Table groups = tool.create_pivot_tool(tool.table_name(), request);
         std::string text;
         const auto names = testsupport::column(groups, "药品");
         const auto counts = testsupport::column(groups, "报告编码_count");
         for (size_t row = 0; row < names.size(); ++row) text += names[row] + "=" + counts[row] + " ";
         return text;
       },
       "丙=1 乙=2 甲=3 "},
      {"query builder",
       [](const fs::path& file) {
         const auto db = openReadOnly(file.string());
         return drugs(*runClause(BuilderVariant::Current, *db, builderTable(*db), "WHERE pt = 'P2'"));
       },
       "丙:1 甲:2"},
      {"signal detection on a database",
       [&console](const fs::path& file) {
         const SignalDatabase db(file.string());
         return drugs(TOOLS_ROR_from_DB(db, "药品", "pt", "soc", "报告编码", "甲", SignalSelection::all(), "详细表",
                                        "count", "", "", &console)
                          .source);
       },
       "甲:3"},
      {"drill-down to a group's rows",
       [](const fs::path& file) {
         return drugs(SETTING_ReportType({{"药品", "乙"}, {"数据库文件", file.string()}, {"报表类型", "{'SQL':['药品']}"}},
                                         "0", table::Table())
                          .rows);
       },
       "乙:2"},
      {"SQL assistant",
       [](const fs::path& file) {
         std::string columns;
         for (const std::string& name : assist::code::firstTableColumns(file.string())) columns += name + " ";
         const assist::code::SqlResult result = assist::code::executeSqlQuery(file.string(), "SELECT * FROM table1");
         if (result.error) throw Error(*result.error);
         return columns + drugs(*result.table);
       },
       "报告编码 药品 soc pt 丙:1 乙:2 甲:3"},
  };
}

// Names whose journal does not fit beside them (248 bytes and more), whose write-ahead log does not
// (252 and more), up to the longest a name may be; short names in paths up to the longest SQLite
// holds. Each in both journal modes.
TEST(DatabaseNames, EveryToolWorksOnTheLongestNamesAndPaths) {
  testing::TempFolder folder;
  fs::create_directory(folder / "scratch");
  std::ostringstream console;
  struct Place {
    std::string what;
    std::function<fs::path()> make;
  };
  std::vector<Place> places;
  for (const std::size_t bytes : {247, 248, 251, 252, 255}) {
    places.push_back({"a name of " + std::to_string(bytes) + " bytes", [&folder, bytes] {
                        fs::create_directories(folder / "files");
                        return folder / "files" / testing::nameOfBytes(bytes);
                      }});
  }
  for (const std::size_t bytes : {480, 490, 500, 504}) {
    places.push_back({"a path of " + std::to_string(bytes) + " bytes",
                      [&folder, bytes] { return testing::pathOfBytes(folder / "deep", bytes, "rep.db"); }});
  }
  for (const NamedTool& tool : everyTool(folder / "scratch", console)) {
    for (const Place& place : places) {
      for (const std::string mode : {"delete", "wal"}) {
        SCOPED_TRACE(tool.name + ", " + place.what + ", journal mode " + mode);
        const fs::path db = place.make();
        writeReports(db, mode);
        std::string done;
        try {
          done = tool.run(db);
        } catch (const std::exception& failure) {
          done = std::string("failed: ") + failure.what();
        }
        EXPECT_EQ(done, tool.expected);
        // Nothing beside the file but what its tool made: a new file, backups under names that fit
        // (and SQLite's write-ahead log with its index, which a reader that closes last leaves).
        for (const auto& entry : fs::directory_iterator(db.parent_path())) {
          std::string name = entry.path().filename().string();
          if (mode == "wal" && (name.ends_with("-wal") || name.ends_with("-shm"))) name.resize(name.size() - 4);
          if (name == db.filename() || name == newBeside(db).filename()) continue;
          EXPECT_THAT(name, ::testing::EndsWith(".backup"));
          EXPECT_LE(name.size(), 255u);
        }
        fs::remove_all(db.parent_path());
      }
    }
  }
}

// The backup of a file takes the file's name with ".backup"; where that would pass the 255 bytes a
// name may have, the part before ".db" is cut at a character's boundary and marked with a hash of
// the whole name, so that files whose names differ only beyond the cut keep backups apart. Later
// backups count on.
TEST(DatabaseNames, BackupsTakeANameThatFits) {
  testing::TempFolder folder;
  // 248 bytes of name fit ".backup", not ".backup.1".
  const fs::path fits = folder / testing::nameOfBytes(248);
  writeReports(fits);
  EXPECT_EQ(createBackup(fits), folder / (fits.filename().string() + ".backup"));
  const std::string second = createBackup(fits).filename().string();
  // 78 characters (234 bytes), the mark (9) and ".db.backup.1" (12) make 255.
  const std::string cut = fits.filename().string().substr(0, 234);
  EXPECT_THAT(second, ::testing::MatchesRegex(cut + "~[0-9a-f]{8}\\.db\\.backup\\.1"));
  EXPECT_EQ(drugsIn(folder / second), "丙:1 乙:2 甲:3");

  // Two files of 255 bytes whose names differ in their last character only.
  std::set<std::string> backups;
  for (const std::string last : {"甲", "乙"}) {
    std::string name = testing::nameOfBytes(255);
    name.replace(name.size() - 6, 3, last);
    writeReports(folder / name);
    for (int k = 0; k < 2; ++k) {
      const std::string backup = createBackup(folder / name).filename().string();
      SCOPED_TRACE(backup);
      EXPECT_LE(backup.size(), 255u);
      // 78 characters again: 79 (237 bytes) with the mark and ".db.backup" would make 256.
      EXPECT_THAT(backup, ::testing::MatchesRegex(name.substr(0, 234) + "~[0-9a-f]{8}\\.db\\.backup" +
                                                  (k == 0 ? "" : "\\.1")));
      backups.insert(backup);
    }
  }
  EXPECT_EQ(backups.size(), 4u);
}

// A database path longer than SQLite's file layer holds: every tool refuses it with that bound,
// before it makes or changes anything.
TEST(DatabaseNames, EveryToolSaysAPathIsTooLongForSqlite) {
  testing::TempFolder folder;
  fs::create_directory(folder / "scratch");
  std::ostringstream console;
  for (const std::size_t bytes : {505, 600}) {
    const fs::path db = testing::pathOfBytes(folder / "deep", bytes, "reports.db");
    // Of the file or, for the save into a new file, of the new file beside it.
    const std::string sentence = "SQLite 无法使用数据库文件 " + db.parent_path().string() + "/[a-z]+\\.db：其路径有 " +
                                 std::to_string(bytes) +
                                 " 字节，而 SQLite 的文件层最多容纳 512 字节的路径（连同日志文件名多出的 8 "
                                 "字节），数据库文件的路径最多 504 字节";
    for (const NamedTool& tool : everyTool(folder / "scratch", console)) {
      SCOPED_TRACE(tool.name + ", a path of " + std::to_string(bytes) + " bytes");
      platform::writeFileAtomically(db, "bytes SQLite never reads");
      std::string done = "no error";
      try {
        tool.run(db);
      } catch (const std::exception& failure) {
        done = failure.what();
      }
      EXPECT_THAT(done, ::testing::ContainsRegex(sentence));
      EXPECT_EQ(testing::folderContent(db.parent_path()),
                (std::map<std::string, std::string>{{"reports.db", "bytes SQLite never reads"}}));
    }
    fs::remove_all(folder / "deep");
  }
}

}  // namespace database_names_test
}  // namespace veltora::workbench::database
