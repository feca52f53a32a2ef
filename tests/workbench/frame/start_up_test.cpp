#include "workbench/frame/start_up.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "tests/support/temp_folder.h"
#include "workbench/frame/about.h"
#include "workbench/frame/library_notice.h"

namespace veltora::workbench {
namespace start_up_test {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

// The literals hold UTF-8 bytes. Building fs::path straight from them would use the platform's
// narrow encoding, which on Windows can garble the Chinese folder and file names.
fs::path u8(const char* text) { return platform::pathFromUtf8(text); }

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // Binary mode keeps "\n" and invalid bytes as given, which the later comparisons with readFile
  // depend on. The temporary stream closes at the end of the statement, so the file is complete
  // before the start-up reads it.
  std::ofstream(file, std::ios::binary) << text;
}

// Two rows that differ in 查找位置: one lists fault and injury text, the other injury text alone. The
// derived fault-only table must end up with the same value in both, whatever stood there before.
Table keywordTable() {
  Table t(2);
  t.append("结果列", Column::texts({"器械故障表现分类", "器械故障表现分类"}));
  t.append("查找位置", Column::texts({"器械故障表现|伤害表现", "伤害表现"}));
  t.append("值", Column::texts({"断裂|折断", "漏液|渗漏"}));
  // Labels 7 and 9 cannot be mistaken for the default 0 and 1, so a loaded table without row
  // labels proves that it was renumbered.
  t.setRowLabels(Column::int64s({7, 9}));
  return t;
}

// Every library table the start-up reads, small.
std::vector<std::pair<std::string, Table>> fullLibrary() {
  std::vector<std::pair<std::string, Table>> tables;
  Table version(1);
  version.append("version", Column::int64s({20251230}));
  tables.emplace_back("version", version);
  for (const auto& [key, source] : standardTableSources()) {
    // A standard entry without a source has no table to pack. Its key still counts in allKeys(),
    // so the start-up has to supply that entry without the library.
    if (source.empty()) continue;
    if (key == "器械关键词") {
      tables.emplace_back(source, keywordTable());
      continue;
    }
    Table t(1);
    // The column name 内容 marks a table as coming from the library; the stub reader answers with 覆盖
    // instead, so the override test can tell the two apart by names() alone.
    t.append("内容", Column::texts({key}));
    tables.emplace_back(source, t);
  }
  return tables;
}

class StartUpTest : public ::testing::Test {
 protected:
  StartUpTest() {
    program = folder / "bin";
    work = folder / u8("工作");
    fs::create_directories(program);
    // The work folder is written with a trailing "/./" on purpose: state->csdir must still equal
    // the plain path, so the start-up has to normalise what it reads.
    writeText(program / "setting.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings><python_command>python</python_command><work_dir>" +
                  platform::pathToUtf8(work) + "/./</work_dir><check_interval>60000</check_interval></settings>");
    environment.programFolder = program;
    environment.dialogs = &dialogs;
    environment.console = &console;
    // The chooser prints its own line to the shared console, so the expected transcript also pins
    // the moment at which the start-up asks for the font.
    environment.chooseFont = [this] {
      console << "选择的中文字体: Noto Sans CJK SC\n";
      return std::string("Noto Sans CJK SC");
    };
    // Answers from the file name without opening the file, so a test can place any bytes there.
    // version.xlsx yields a version column because the start-up prints that value; other names
    // yield the column 覆盖.
    environment.workbookReader = [](const fs::path& folder, const std::string& fileName) {
      const fs::path path = folder / fileName;
      Table t(1);
      t.append(path.filename().string() == "version.xlsx" ? "version" : "覆盖", Column::texts({"来自工作簿"}));
      return t;
    };
  }

  fs::path library() const { return work / u8("资源库"); }

  // Encrypts with the password and salt of a default LibrarySettings. The start-up can open the
  // result as long as no tarnix.cfg sets other values.
  void pack(const std::vector<std::pair<std::string, Table>>& tables) {
    fs::create_directories(library());
    const LibrarySettings defaults;
    packTables(tables, library() / "packages.db", SQL_generate_key_from_password(defaults.password, defaults.salt));
  }

  // Matches the packed table name, not the key of the standard entry. A name that matches nothing
  // would leave the library complete, so a misspelt case shows up as a failed expectation.
  std::vector<std::pair<std::string, Table>> without(const std::string& name) {
    auto tables = fullLibrary();
    std::erase_if(tables, [&](const auto& entry) { return entry.first == name; });
    return tables;
  }

  // Sorted here and in allKeys(), so comparisons depend neither on the order of the state's
  // container nor on that of the source list.
  Texts keys(const WorkbenchState& state) {
    Texts out;
    for (const auto& [key, entry] : state.biaozhun) out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
  }

  Texts allKeys() {
    Texts out;
    for (const auto& [key, source] : standardTableSources()) out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Members are destroyed in reverse order: the environment goes before the dialogs and console it
  // points to, and the temporary folder goes last.
  testing::TempFolder folder;
  fs::path program;
  fs::path work;
  ui::ScriptedDialogs dialogs;
  std::ostringstream console;
  StartUpEnvironment environment;
};

constexpr const char* kWarning =
    "未载入资源库中的标准库,部分功能可能无法使用。可能资源库未正确配置，如需标准库，请联系开发者索取。\n";

TEST_F(StartUpTest, ANormalStartLoadsEveryStandardTable) {
  pack(fullLibrary());
  const auto state = runStartUp(environment);

  const std::string lib = platform::pathToUtf8(library());
  // Compares the complete transcript, so an extra line, a lost line or a changed order fails:
  // folders first, then the font, then the library with its version.
  EXPECT_EQ(console.str(), "工作目录设置为: " + platform::pathToUtf8(work) + "\n资源库目录设置为: " + lib +
                               "\n选择的中文字体: Noto Sans CJK SC\n默认资源库已连接。\n资源库版本： 20251230\n"
                               "已载入标准库。\n\n\n");
  EXPECT_TRUE(dialogs.asked().empty());
  EXPECT_EQ(libraryShortfallText(*state), "");
  EXPECT_EQ(state->mytitle, "Sorvik数据分析工具 KVD_3.2.0");
  EXPECT_EQ(state->csdir, work);
  EXPECT_EQ(state->peizhidir, library());
  EXPECT_EQ(keys(*state), allKeys());
  // The meddra entry holds the number 0 instead of a table. std::get<int> throws if the variant
  // holds anything else.
  EXPECT_EQ(std::get<int>(state->biaozhun.at("meddra")), 0);

  // Entry 12 is an independent copy of entry 11 searching the fault text only; both renumbered.
  const Table& keywords = *state->standardTable("器械关键词");
  const Table& faultOnly = *state->standardTable("器械关键词（仅故障表现）");
  EXPECT_EQ(keywords.column("查找位置").text(0), "器械故障表现|伤害表现");
  EXPECT_EQ(faultOnly.column("查找位置").text(0), "器械故障表现");
  // This row was packed as 伤害表现 alone, so the value is overwritten as a whole; cutting the injury
  // part out of a list would have left it empty.
  EXPECT_EQ(faultOnly.column("查找位置").text(1), "器械故障表现");
  EXPECT_FALSE(keywords.hasRowLabels());

  const Table& welcome = state->default_data;
  EXPECT_EQ(welcome.names(), (Texts{"条目", "信息"}));
  EXPECT_EQ(welcome.column("信息").text(0), "Sorvik数据统计分析工具");
  EXPECT_EQ(welcome.column("信息").text(1), "3.2.0");
}

TEST_F(StartUpTest, LibraryFailuresLeaveTheWorkbenchStarting) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  // Three ways for the library to be unusable: absent, not a database, and intact but encrypted
  // with a key other than the one derived from tarnix.cfg. They must all end in the same state and
  // the same console text.
  const std::vector<Case> cases = {
      {"no packages.db", [] {}},
      {"corrupt file", [this] { writeText(library() / "packages.db", std::string(100, 'x')); }},
      {"wrong salt", [this] {
         // pack() uses the default salt and the settings file then names another, so the derived
         // key differs and the well-formed database cannot be opened.
         pack(fullLibrary());
         writeText(program / "tarnix.cfg", "library_salt=salt of another build\n");
       }},
  };
  for (const Case& c : cases) {
    // The fixture is built once for the test, not once per case, so files and console text of the
    // previous case must go before the next one is prepared.
    fs::remove_all(library());
    fs::remove(program / "tarnix.cfg");
    console.str("");
    c.prepare();
    const auto state = runStartUp(environment);
    EXPECT_FALSE(state->memory_db) << c.what;
    EXPECT_NE(console.str().find(std::string("未发现内置资源库文件。\n") + kWarning), std::string::npos) << c.what;
    // meddra needs no packed table, so it is the one entry left when the library cannot be opened.
    EXPECT_EQ(keys(*state), (Texts{"meddra"})) << c.what;
    // The box over the main window says why, not only the console.
    EXPECT_FALSE(state->libraryFailure.empty()) << c.what;
    EXPECT_EQ(libraryShortfallText(*state),
              "打开资源库失败：" + state->libraryFailure + "\n标准库未载入，用到它的功能无法使用。") << c.what;
  }
}

TEST_F(StartUpTest, OneMissingTableLeavesTheOthersLoaded) {
  struct Case {
    std::string missing;
    Texts absent;
    bool warns;
  };
  // absent lists the keys that disappear with the packed table, and warns says whether its absence
  // counts as a shortfall. The keyword table takes two keys with it, since the fault-only entry is
  // derived from it. The 品种信息库 table is tolerated: its read error is printed, but the load still
  // reports success.
  const std::vector<Case> cases = {
      {"lumo_药品规整-药品分类-关键词", {"药品分类库"}, true},
      {"lumo_器械规整-SOC-关键词", {"器械关键词", "器械关键词（仅故障表现）"}, true},
      {"lumo_器械规整-品种信息库-测试", {"器械品种库"}, false},
      {"lumo_药品规整-基础清洗", {"药品清洗"}, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(library());
    console.str("");
    pack(without(c.missing));
    const auto state = runStartUp(environment);
    Texts expected = allKeys();
    for (const std::string& key : c.absent) std::erase(expected, key);
    EXPECT_EQ(keys(*state), expected) << c.missing;
    EXPECT_EQ(std::get<int>(state->biaozhun.at("meddra")), 0);
    EXPECT_NE(console.str().find("从默认资源库读取表单 '" + c.missing + "' 时出错："), std::string::npos);
    // The warning and the success line exclude each other, so these two checks together catch a
    // run that prints both or neither.
    EXPECT_EQ(console.str().find(kWarning) != std::string::npos, c.warns) << c.missing;
    EXPECT_EQ(console.str().find("已载入标准库。") != std::string::npos, !c.warns) << c.missing;
    // The box over the main window names the tables whose absence warns.
    EXPECT_EQ(state->missingStandardTables, c.warns ? Texts{c.missing} : Texts{}) << c.missing;
    EXPECT_EQ(libraryShortfallText(*state),
              c.warns ? "资源库中缺少以下标准表单，用到它们的功能无法使用：\n" + c.missing + "\n资源库文件：" +
                            platform::pathToUtf8(library() / "packages.db")
                      : "")
        << c.missing;
  }
}

TEST_F(StartUpTest, AMissingVersionTableStillLoadsTheStandardTables) {
  pack(without("version"));
  const auto state = runStartUp(environment);
  EXPECT_TRUE(state->memory_db);
  EXPECT_NE(console.str().find("从默认资源库读取表单 'version' 时出错："), std::string::npos);
  // Without the version table the "not found" line stands where the version would be, yet the
  // library stays connected and the success line follows directly.
  EXPECT_NE(console.str().find("未发现内置资源库文件。\n已载入标准库。"), std::string::npos);
  EXPECT_EQ(keys(*state), allKeys());
}

TEST_F(StartUpTest, OverrideWorkbooksReplaceLibraryTables) {
  pack(fullLibrary());
  // The file name without .xlsx is the name of the packed table it replaces. Its four bytes are no
  // workbook, which does not matter to the stub reader.
  writeText(library() / "my" / u8("lumo_药品规整-基础清洗.xlsx"), "xlsx");
  writeText(library() / "my" / "version.xlsx", "xlsx");
  const auto state = runStartUp(environment);
  EXPECT_EQ(state->standardTable("药品清洗")->names(), (Texts{"覆盖"}));
  // This table's name merely begins like the overridden one. Keeping the library column 内容 shows
  // that names are matched in full, not by prefix.
  EXPECT_EQ(state->standardTable("药品清洗品种评价")->names(), (Texts{"内容"}));
  EXPECT_NE(console.str().find("资源库版本： 来自工作簿\n"), std::string::npos);
  EXPECT_NE(console.str().find("发现自定义文件 '" + platform::pathToUtf8(library() / "my" / u8("lumo_药品规整-基础清洗.xlsx"))),
            std::string::npos);
}

TEST_F(StartUpTest, TheProgramsReaderReadsOverrideWorkbooks) {
  // The reader the program sets: an override workbook written as a real XLSX file wins over the
  // packed table, report codes stay exact text; a damaged one hides the library table with the
  // error line.
  environment.workbookReader = firstSheetReader();
  pack(fullLibrary());
  Table over(2);
  // The first code has 21 digits, beyond a 64-bit integer and the exact range of a double, and the
  // second would lose its leading zeros as a number. 次数 is the counterpart that must come back as
  // Int64.
  over.append("报告编码", Column::texts({"320100202400000012345", "00123"}));
  over.append("通用名称", Column::texts({"阿莫西林", "头孢克肟"}));
  over.append("次数", Column::int64s({3, 4}));
  const fs::path overFile = library() / "my" / u8("lumo_药品规整-基础清洗.xlsx");
  fs::create_directories(overFile.parent_path());
  io::writeXlsx(overFile, std::vector<io::NamedTable>{{"Sheet1", over}});
  const fs::path damaged = library() / "my" / u8("lumo_药品规整-基础清洗（品种评价）.xlsx");
  // An XLSX file is a ZIP archive whose directory stands at the end, so keeping the first 200
  // bytes leaves a file that begins correctly but cannot be opened.
  writeText(damaged, platform::readFile(overFile).substr(0, 200));

  const auto state = runStartUp(environment);
  const Table* drugs = state->standardTable("药品清洗");
  ASSERT_NE(drugs, nullptr);
  EXPECT_EQ(drugs->names(), (Texts{"报告编码", "通用名称", "次数"}));
  EXPECT_EQ(drugs->column("报告编码").type(), table::ColumnType::Text);
  EXPECT_EQ(drugs->text(0, 0), "320100202400000012345");
  EXPECT_EQ(drugs->text(1, 0), "00123");
  EXPECT_EQ(drugs->text(1, 1), "头孢克肟");
  EXPECT_EQ(drugs->column("次数").type(), table::ColumnType::Int64);
  EXPECT_EQ(state->standardTable("药品清洗品种评价"), nullptr);
  EXPECT_NE(console.str().find("从文件 '" + platform::pathToUtf8(damaged) + "' 读取数据时出错："), std::string::npos);
  EXPECT_NE(console.str().find("发现自定义文件 '" + platform::pathToUtf8(overFile)), std::string::npos);
}

TEST_F(StartUpTest, TheProgramsSheetReaderListsAndReadsSheetsByName) {
  // What the keyword tool reads its stop-word lists through.
  environment.sheetReader = programSheetReader();
  // A sheet with a header and no rows must still appear in the list of sheet names.
  Table none(0);
  none.append("stopword", Column::texts({}));
  Table words(2);
  words.append("stopword", Column::texts({"的", "了"}));
  const fs::path workbook = library() / u8("lumo_ai.xlsx");
  fs::create_directories(workbook.parent_path());
  io::writeXlsx(workbook, std::vector<io::NamedTable>{{"无", none}, {"通用停用词", words}});
  const auto state = runStartUp(environment);
  ASSERT_TRUE(state->sheetReader.available());
  EXPECT_EQ(state->sheetReader.sheetNames(library(), "lumo_ai.xlsx"), (Texts{"无", "通用停用词"}));
  const Table read = state->sheetReader.readSheet(library(), "lumo_ai.xlsx", "通用停用词");
  EXPECT_EQ(read.text(1, 0), "了");
  EXPECT_THROW(state->sheetReader.readSheet(library(), "lumo_ai.xlsx", "没有"), Error);
  // It reads the workbooks of the folder it is given, by a plain name, and nothing else.
  for (const char* name : {"../资源库/lumo_ai.xlsx", "lumo_ai.csv", "", "/lumo_ai.xlsx"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(state->sheetReader.sheetNames(library(), name), Error);
  }
}

TEST_F(StartUpTest, WithoutSettingXmlTheWorkFolderIsAskedFor) {
  fs::remove(program / "setting.xml");
  // An empty answer stands for a folder dialog closed without a choice.
  dialogs.answer(std::string(""));
  try {
    runStartUp(environment);
    FAIL();
  } catch (const Error& failure) {
    EXPECT_STREQ(failure.what(), "未选择工作目录，程序退出。");
  }
  ASSERT_EQ(dialogs.asked().size(), 2u);
  EXPECT_EQ(dialogs.asked()[0].message, "未找到配置文件，请选择工作目录。");
  EXPECT_EQ(dialogs.asked()[1].title, "请选择工作目录");
  EXPECT_FALSE(fs::exists(program / "setting.xml"));
  EXPECT_EQ(console.str(), "");

  // Lexically "a//b/../w&k" reduces to "a/w&k", though no folder b exists. The returned paths are
  // the reduced ones.
  const std::string chosen = platform::pathToUtf8(folder / "a") + "//b/../w&k";
  dialogs.answer(chosen);
  const auto [csdir, peizhidir] = ORI_csdir_and_peizhidir(program, dialogs, console);
  EXPECT_EQ(csdir, folder / "a" / "w&k");
  EXPECT_EQ(peizhidir, folder / "a" / "w&k" / u8("资源库"));
  EXPECT_TRUE(fs::is_directory(peizhidir));
  EXPECT_EQ(console.str(), "已创建资源库目录: " + platform::pathToUtf8(peizhidir) + "\n");
  const std::string xml = platform::readFile(program / "setting.xml");
  // The file keeps the path as it was typed, "//b/../" included; only the ampersand is escaped.
  // Normalising therefore happens on reading as well.
  EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><python_command>python</python_command>"
                 "<work_dir>" + platform::pathToUtf8(folder / "a") + "//b/../w&amp;k</work_dir>"
                 "<check_interval>60000</check_interval></settings>");

  // The second time the file is only read, and the existing folder announces nothing.
  console.str("");
  ORI_csdir_and_peizhidir(program, dialogs, console);
  EXPECT_EQ(console.str(), "");
  // asked() accumulates over the test: two dialogs for the cancelled choice and two for the
  // accepted one. Still four means that the third call asked nothing.
  EXPECT_EQ(dialogs.asked().size(), 4u);
}

// A settings file of the program folder that cannot be used ends the start with the cause naming
// the file and what is wrong in it; the file keeps its bytes and nothing is created from it.
TEST_F(StartUpTest, UnusableSettingFilesEndTheStartNamingTheFile) {
  struct Case {
    std::string file, text, cause;
  };
  const std::string xml = platform::pathToUtf8(program / "setting.xml");
  const std::string cfg = platform::pathToUtf8(program / "tarnix.cfg");
  // The reported columns count from 1. In the cut document the two opening tags take 20
  // characters, "/tmp/a" ends at 26 and "</" at 28, so the mismatching name starts at 29. In the
  // next one "/tmp/" ends at 25, and the byte at 26 cannot begin a UTF-8 character.
  const Case cases[] = {
      {"setting.xml", "<settings><work_dir></work_dir></settings>", "读取配置文件 '" + xml + "' 失败：work_dir 为空"},
      {"setting.xml", "<settings/>", "读取配置文件 '" + xml + "' 失败：缺少 work_dir"},
      {"setting.xml", "<settings><work_dir>/tmp/a</wo",
       "读取 XML 文档 " + xml + " 失败：不是有效的 XML（第 1 行第 29 列：结束标签与开始标签不一致）"},
      {"setting.xml", "<settings><work_dir>/tmp/\xB9\xA4\xD7\xF7</work_dir></settings>",
       "读取 XML 文档 " + xml + " 失败：不是有效的 XML（第 1 行第 26 列：文字的编码无效或无法识别）"},
      {"tarnix.cfg", "library_password=\xFF\n", "读取设置文件 " + cfg + " 失败：文件不是 UTF-8 文本"},
      {"tarnix.cfg", "library_password\n", "读取设置文件 " + cfg + " 失败：第 1 行："},
  };
  const std::string good = platform::readFile(program / "setting.xml");
  for (const Case& c : cases) {
    // Restoring the good setting.xml first means that exactly one file is unusable in each case,
    // and the tarnix.cfg cases get past the work folder.
    writeText(program / "setting.xml", good);
    fs::remove(program / "tarnix.cfg");
    writeText(program / c.file, c.text);
    console.str("");
    try {
      runStartUp(environment);
      ADD_FAILURE() << "started with " << c.text;
    } catch (const Error& failure) {
      // Only the beginning is compared, as the cause may go on with details after the file and the
      // position.
      EXPECT_THAT(failure.what(), ::testing::StartsWith(c.cause));
    }
    EXPECT_EQ(platform::readFile(program / c.file), c.text);
    if (c.file == "setting.xml") {
      EXPECT_THAT(console.str(), ::testing::Not(::testing::HasSubstr("资源库目录")));
    }
  }
  EXPECT_TRUE(dialogs.asked().empty());
}

TEST(DescriptorRecord, AboutShowsSevenLines) {
  // Changing one record must not show in another, so LumoInf() has to hand out independent
  // records.
  ProgramRecord first = LumoInf();
  ProgramRecord second = LumoInf();
  first.set("版本号", "9");
  EXPECT_EQ(second.at("版本号"), "3.2.0");
  const std::string message = aboutMessage(LumoInf());
  // Six line breaks separate seven lines; the last one ends without a break.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 6);
  EXPECT_EQ(message.rfind("Sorvik数据分析工具\n版本号：3.2.0\n功能介绍：用于表单数据统计和分析。\nPID：KRVNTWX527\n分组：药物警戒\n依赖：", 0), 0u);
  EXPECT_TRUE(message.ends_with("\n资源库版本：20251230"));
  // Only libraries the program links, separated by commas without blanks.
  EXPECT_EQ(LumoInf().at("依赖"), "veltora-table,veltora-table,boost-math,veltora-stats,veltora-io,sqlite3,veltora-io");
}

}  // namespace start_up_test
}  // namespace veltora::workbench
