#include "workbench/masking/masking_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "core/io/read.h"
#include "core/table/dates.h"
#include "core/platform/files.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "tests/support/export_generator.h"
#include "tests/support/failure_texts.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::workbench {
namespace masking_engine_test {

using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using testing::TempFolder;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

const text::Regex& uuidPattern() {
  static const text::Regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return pattern;
}

TEST(NameLists, FileRules) {
  TempFolder folder;
  const fs::path file = folder / "maskname.xml";
  writeMaskNameFile(file, kDefaultSurnames, kDefaultKeywords);
  EXPECT_EQ(platform::readFile(file), "<?xml version='1.0' encoding='utf-8'?>\n<maskname><surnames>" +
                                          std::string(kDefaultSurnames) + "</surnames><keywords>" +
                                          std::string(kDefaultKeywords) + "</keywords></maskname>");
  const NameLists lists = readNameLists(file);
  EXPECT_EQ(lists.surnames.size(), 43u);
  EXPECT_EQ(lists.keywords.size(), 10u);

  struct Case {
    std::string xml;
    std::optional<Lines> surnames;  // nothing: reading fails
  };
  for (const Case& one : {
           Case{"<maskname><surnames>王||李</surnames><keywords>a</keywords></maskname>", Lines{"王", "", "李"}},
           Case{"<m><surnames> 王 | 李|</surnames><x/><surnames>赵</surnames><keywords>a</keywords></m>", Lines{" 王 ", " 李", ""}},
           Case{"<m><surnames>a&amp;b</surnames></m>", std::nullopt},  // no keywords
           Case{"<m><surnames /><keywords>a</keywords></m>", std::nullopt},
           Case{"<m><surnames>王</m>", std::nullopt},
       }) {
    platform::writeFileAtomically(file, one.xml);
    if (one.surnames) {
      EXPECT_EQ(readNameLists(file).surnames, *one.surnames) << one.xml;
    } else {
      EXPECT_THROW(readNameLists(file), Error) << one.xml;
    }
  }
  // Special characters are escaped when written and read back unchanged.
  writeMaskNameFile(file, "王|<李>", "a&b");
  EXPECT_EQ(readNameLists(file).keywords, Lines{"a&b"});
  EXPECT_EQ(readNameLists(file).surnames, (Lines{"王", "<李>"}));
  // The device masking falls back to the built-in lists, with one console line.
  std::ostringstream console;
  EXPECT_EQ(deviceNameLists(folder.path() / "missing", console).surnames.size(), 43u);
  EXPECT_EQ(console.str().rfind("无法从XML加载配置，使用默认值: ", 0), 0u);
}

TEST(NameRemoval, ReplacesNamesBesideRoleWords) {
  struct Case {
    std::string cell, result;
  };
  const std::vector<Case> cases = {
      {"患者张三，医生李四", "患者XXX，医生XXX"},
      {"张医生和李护士", "XXX医生和XXX护士"},
      {"医生 李四", "医生XXX"},
      {"医生\u3000李四", "医生XXX"},
      {"主治医生刘明查房", "主治医生XXX房"},
      {"医生张三丰", "医生XXX"},
      {"张三丰医生", "XXX医生"},
      {"医生张3", "医生XXX3"},
      {"护士长张华", "护士长XXX"},
      {"医生说", "医生说"},
      {"张三来了", "张三来了"},
      {"患者: 张三", "患者: 张三"},
      {"医生|张", "医生XXX"},
      {"患者张三诉头痛", "患者XXX头痛"},
  };
  std::vector<table::Cell> cells;
  for (const Case& one : cases) cells.push_back(T(one.cell));
  cells.push_back(M());
  const table::Table df = make({{"文本", cells},
                                {"报告编码", std::vector<table::Cell>(cells.size(), T("医生张三"))},
                                {"数", std::vector<table::Cell>(cells.size(), I(5))}});
  std::vector<double> progress;
  const table::Table out = removeNames(df, defaultNameLists(), [&](double p) { progress.push_back(p); });
  for (std::size_t row = 0; row < cases.size(); ++row) EXPECT_EQ(out.text(row, 0), cases[row].result) << cases[row].cell;
  EXPECT_TRUE(out.column(std::size_t{0}).isMissing(cases.size()));
  EXPECT_EQ(out.text(0, 1), "医生张三");  // report codes are never rewritten
  EXPECT_EQ(out.column("数").type(), table::ColumnType::Int64);
  EXPECT_EQ(progress, (std::vector<double>{100.0 / 3, 200.0 / 3, 100.0}));

  // Lists as patterns: a compound surname adds its characters, an empty role word lets a name
  // stand alone; a list that breaks the pattern fails only once a text cell is reached.
  NameLists lists = defaultNameLists();
  lists.surnames.push_back("欧阳");
  EXPECT_EQ(removeNames(make({{"t", {T("医生阳光")}}}), lists).text(0, 0), "医生XXX");
  lists.keywords.push_back("");
  EXPECT_EQ(removeNames(make({{"t", {T("王先生来访")}}}), lists).text(0, 0), "XXX来访");
  lists.keywords.push_back("(");
  EXPECT_THROW(removeNames(make({{"t", {T("x")}}}), lists), Error);
  EXPECT_EQ(removeNames(make({{"n", {I(1)}}}), lists).text(0, 0), "1");
}

TEST(RelatedValues, ReplacesRecurringValuesAndKeepsOtherCells) {
  const table::Table df = make({
      {"姓名", {T("张三"), M(), T(""), T("李")}},
      {"描述", {T("患者张三自述"), T("张三"), T("abc"), T("李四和李五")}},
      {"数", {I(5), I(7), I(9), I(11)}},
      {"日期", {table::Cell::datetime(table::makeDateTime(2024, 1, 2)), M(), M(), M()}},
      {"报告编码", {T("张三1"), T("2"), T("3"), T("李4")}},
  });
  std::vector<double> progress;
  const table::Table out = replaceRelatedValues(df, {"姓名", "描述"}, [&](double p) { progress.push_back(p); });
  EXPECT_EQ(dump(out), (Lines{"姓名 | 描述 | 数 | 日期 | 报告编码", "张三 | 患者XXX自述 | 5 | 2024-01-02 00:00:00 | 张三1",
                              "nan | 张三 | 7 | NaT | 2", " | abc | 9 | NaT | 3", "李 | XXX四和XXX五 | 11 | NaT | 李4"}));
  // Numbers and dates in which nothing was replaced keep their type.
  EXPECT_EQ(out.column("数").type(), table::ColumnType::Int64);
  EXPECT_EQ(out.column("日期").type(), table::ColumnType::DateTime);
  EXPECT_EQ(progress.size(), 8u);
  EXPECT_DOUBLE_EQ(progress.front(), 12.5);
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
  // A chosen number replaces its digits in other cells, which then become text.
  const table::Table digits = replaceRelatedValues(make({{"型号", {T("5")}}, {"数", {I(15)}}, {"合并报告编码", {T("55")}}}), {"型号"});
  EXPECT_EQ(dump(digits), (Lines{"型号 | 数 | 合并报告编码", "5 | 1XXX | 55"}));
  EXPECT_THROW(replaceRelatedValues(df, {"缺"}), Error);
  EXPECT_EQ(dump(replaceRelatedValues(df, {})), dump(df));
}

TEST(Pseudonyms, KeyFileAndRestoreRoundTrip) {
  TempFolder folder;
  const table::Table df = make({{"A", {T("A"), T("B"), T("A"), M()}}, {"N", {F(12), F(12.5), F(12), F(3)}}, {"其他", {I(1), I(2), I(3), I(4)}}});
  const MaskedTable masked = pseudonymise(df, {"A", "N"}, true);
  ASSERT_EQ(masked.keys.size(), 2u);
  const PseudonymMap& a = masked.keys[0].second;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].first, "A");
  EXPECT_EQ(a[1].first, "B");
  EXPECT_EQ(a[2].first, "NaN");
  for (const auto& [value, pseudonym] : a) EXPECT_TRUE(uuidPattern().contains(pseudonym)) << pseudonym;
  EXPECT_EQ(masked.table.text(0, 0), a[0].second);
  EXPECT_EQ(masked.table.text(2, 0), a[0].second);
  EXPECT_EQ(masked.table.text(3, 0), a[2].second);
  EXPECT_EQ(masked.keys[1].second[0].first, "12.0");
  EXPECT_NE(a[0].second, masked.keys[1].second[0].second);
  EXPECT_EQ(keyFileText(masked.keys),
            "{\n    \"A\": {\n        \"A\": \"" + a[0].second + "\",\n        \"B\": \"" + a[1].second +
                "\",\n        \"NaN\": \"" + a[2].second + "\"\n    },\n    \"N\": {\n        \"12.0\": \"" +
                masked.keys[1].second[0].second + "\",\n        \"12.5\": \"" + masked.keys[1].second[1].second +
                "\",\n        \"3.0\": \"" + masked.keys[1].second[2].second + "\"\n    }\n}");
  EXPECT_EQ(keyFileText({{"空", {}}}), "{\n    \"空\": {}\n}");

  // Written, reopened, restored: the missing cell comes back missing, numbers as their text.
  const fs::path workbook = folder / "x.y.xlsx";
  const fs::path keys = windowKeyFile(workbook);
  EXPECT_EQ(keys.filename().string(), "masking_keys_x.y.json");
  EXPECT_EQ(deviceKeyFile(workbook).filename().string(), "x.y_recovery.json");
  EXPECT_TRUE(writeMaskedPair(workbook, keys, masked.table, masked.keys).warnings.empty());
  EXPECT_EQ(fs::status(keys).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const table::Table reopened = veltora::testing::readSheet(workbook);
  const Restoration own = restoreFromKeyText(reopened, platform::readFile(keys), "k.json");
  const table::Table& restored = own.table;
  EXPECT_EQ(dump(restored), (Lines{"A | N | 其他", "A | 12.0 | 1", "B | 12.5 | 2", "A | 12.0 | 3", "nan | 3.0 | 4"}));
  EXPECT_TRUE(restored.column("A").isMissing(3));
  EXPECT_EQ(own.notFound, (std::vector<std::pair<std::string, std::size_t>>{{"A", 0}, {"N", 0}}));
  EXPECT_EQ(restoredLine(own), "完成 数据恢复成功！");
  // A cell that is no pseudonym of its column (another text, a number) becomes missing and is
  // counted, as long as some cell of every listed column is one; an empty cell is no such cell.
  const table::Table partly =
      make({{"A", {T("别的"), T(a[1].second), M(), I(7)}}, {"N", {T(masked.keys[1].second[1].second), M(), I(1), M()}}});
  const Restoration some = restoreFromKeyText(partly, platform::readFile(keys), "k.json");
  EXPECT_EQ(dump(some.table), (Lines{"A | N", "nan | 12.5", "B | nan", "nan | nan", "nan | nan"}));
  EXPECT_EQ(some.notFound, (std::vector<std::pair<std::string, std::size_t>>{{"A", 2}, {"N", 1}}));
  EXPECT_EQ(restoredLine(some), "完成 数据恢复成功！其中不是密钥文件中脱敏值的单元格已置为空：'A' 2 个，'N' 1 个");
  // A key file that does not fit the table: a column whose cells are none of its pseudonyms, or a
  // column the table lacks, fails naming the key file and the column.
  const std::pair<table::Table, std::string> unfit[] = {
      {make({{"A", {T(a[0].second), M()}}, {"N", {I(1), T("别的")}}}),
       "密钥文件 /某处/k.json 与当前表格不符：列 'N' 中没有一个单元格是该密钥文件的脱敏值"},
      {make({{"A", {T(a[0].second)}}}), "密钥文件 /某处/k.json 与当前表格不符：表格中没有列 'N'"},
  };
  for (const auto& [table, told] : unfit) {
    try {
      restoreFromKeyText(table, platform::readFile(keys), "/某处/k.json");
      ADD_FAILURE() << "restored";
    } catch (const KeyMismatchError& failure) {
      EXPECT_EQ(std::string(failure.what()), told);
    }
  }
  // A listed column without any value has nothing to restore and fits.
  EXPECT_EQ(restoreFromKeyText(make({{"A", {M()}}, {"N", {M()}}}), platform::readFile(keys), "k.json").notFound,
            (std::vector<std::pair<std::string, std::size_t>>{{"A", 0}, {"N", 0}}));
  EXPECT_THROW(restoreFromKeyText(partly, "{not json", "k.json"), KeyFileError);
  EXPECT_THROW(restoreFromKeyText(partly, "{\"缺\": {}}", "k.json"), KeyMismatchError);
  EXPECT_THROW(restoreFromKeyText(partly, "[1]", "k.json"), Error);

  // A failing workbook write leaves the earlier pair and no temporary file.
  const std::string keyBefore = platform::readFile(keys);
  const std::string workbookBefore = platform::readFile(workbook);
  const MaskedTable again = pseudonymise(df, {"A"}, true);
  EXPECT_THROW(writeMaskedPair(workbook, keys, again.table, again.keys,
                               [](const fs::path&, const table::Table&) -> io::WriteReport { throw Error("磁盘已满"); }),
               Error);
  EXPECT_EQ(platform::readFile(keys), keyBefore);
  EXPECT_EQ(platform::readFile(workbook), workbookBefore);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);

  // The workbook's rename fails after the key file's (its target is a folder): the earlier key
  // file, which the earlier workbook's pseudonyms need, is back byte for byte.
  const fs::path taken = folder / "x.y";
  fs::create_directories(taken / "inside");
  EXPECT_THROW(writeMaskedPair(taken, keys, again.table, again.keys), Error);
  EXPECT_EQ(platform::readFile(keys), keyBefore);
  EXPECT_EQ(platform::readFile(workbook), workbookBefore);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
  // Without an earlier key file, the new one does not outlive the failed workbook.
  const fs::path newKeys = folder / "新.json";
  EXPECT_THROW(writeMaskedPair(taken, newKeys, again.table, again.keys), Error);
  EXPECT_FALSE(fs::exists(newKeys));
}

// The masked workbook says what it could not keep (the key file holds what it is given).
TEST(Pseudonyms, TheMaskedWorkbookReportsWhatItCouldNotKeep) {
  testing::TempFolder folder;
  const fs::path workbook = folder / "长.xlsx";
  const io::WriteReport report = writeMaskedPair(workbook, windowKeyFile(workbook), testing::lossyTable(), {});
  testing::expectLossesTold(report.warnings, "工作表“Sheet1”的", false);
  testing::expectWorkbookHolds(workbook, false);
}

TEST(Restore, ReadsTheKeyFileInFileOrder) {
  const table::Table masked = make({{"产品名称", {T("uuid-0"), T("uuid-1"), M()}}, {"其他", {T("x"), T("y"), T("z")}}});
  struct Case {
    std::string keys;
    Lines expected;
  };
  const std::vector<Case> cases = {
      // Two members with one pseudonym: the later one counts, whatever the names' sorted order.
      {R"({"产品名称": {"b": "uuid-0", "a": "uuid-0"}})", {"产品名称 | 其他", "a | x", "nan | y", "nan | z"}},
      {R"({"产品名称": {"a": "uuid-0", "b": "uuid-0", "c": "uuid-1"}})", {"产品名称 | 其他", "b | x", "c | y", "nan | z"}},
      // A name given twice keeps its first place and takes its last pseudonym.
      {R"({"产品名称": {"a": "uuid-9", "b": "uuid-0", "a": "uuid-0"}})", {"产品名称 | 其他", "b | x", "nan | y", "nan | z"}},
      // A column given twice counts once, with its last map.
      {R"({"产品名称": {"a": "uuid-0"}, "其他": {"甲": "x"}, "产品名称": {"c": "uuid-1"}})",
       {"产品名称 | 其他", "nan | 甲", "c | nan", "nan | nan"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(restoreFromKeyText(masked, c.keys, "k.json").table), c.expected) << c.keys;

  // The first failing column in file order ends the restore; a member holding no text is refused.
  try {
    restoreFromKeyText(masked, R"({"缺甲": {}, "产品名称": 1, "缺乙": {}})", "k.json");
    ADD_FAILURE() << "no error";
  } catch (const KeyFileError&) {
    ADD_FAILURE() << "a key file that reads is no read failure";
  } catch (const Error& failure) {
    EXPECT_NE(std::string(failure.what()).find("缺甲"), std::string::npos) << failure.what();
  }
  EXPECT_THROW(restoreFromKeyText(masked, R"({"产品名称": 1})", "k.json"), Error);
  EXPECT_THROW(restoreFromKeyText(masked, R"({"产品名称": {"a": ["uuid-0"]}})", "k.json"), Error);
  EXPECT_THROW(restoreFromKeyText(masked, R"({"产品名称": {"a": 1}})", "k.json"), Error);
  EXPECT_THROW(restoreFromKeyText(masked, R"("text")", "k.json"), Error);

  // A file nested 100,000 levels deep is a key file that cannot be read, like any other bad JSON.
  for (const char* open : {"[", "{\"a\":"}) {
    std::string deep;
    for (int level = 0; level < 100'000; ++level) deep += open;
    try {
      restoreFromKeyText(masked, deep, "k.json");
      ADD_FAILURE() << "no error";
    } catch (const KeyFileError& failure) {
      EXPECT_EQ(std::string(failure.what()).rfind("密钥文件读取失败:\n", 0), 0u) << failure.what();
    }
  }
}

// Damaged key files, as a colleague's broken copy or a wrong file gives them: each refusal names the
// file, says in Chinese what is wrong and where, holds no word of the JSON library, and quotes a name
// from the file bounded.
TEST(Restore, DamagedKeyFilesAreToldInChineseAndBounded) {
  const table::Table masked = make({{"产品名称", {T("uuid-0"), M()}}});
  std::string hugeName;
  while (hugeName.size() < 60'000) hugeName += "很长的列名";
  const std::pair<std::string, std::string> cases[] = {
      {"{\"产品名称\": {\"a\": \"uuid-0\"", "密钥文件读取失败:\n密钥文件 /备份/密钥.json 不是有效的 JSON：文本在第 1 行第 "},
      {"{\"产品名称\": {\"a\": \"uuid-0\",}}", "密钥文件 /备份/密钥.json 不是有效的 JSON：第 1 行第 "},
      {"{\"产品名称\": {\"a\": \"\xB2\xBB\"}}", "密钥文件 /备份/密钥.json 不是 UTF-8 文本（第 1 行第 "},
      {"{\"产品名称\": [\"uuid-0\"]}", "密钥文件 /备份/密钥.json 中列 '产品名称' 的内容不是对象"},
      {"{\"产品名称\": {\"a\": 7}}", "密钥文件 /备份/密钥.json 中列 '产品名称' 的值不是文本"},
      {"{\"" + hugeName + "\": {}}", "密钥文件 /备份/密钥.json 与当前表格不符：表格中没有列 '很长的列名很长的列名"},
      {"{\"产品名称\": " + hugeName.substr(0, 3) + "}", "密钥文件 /备份/密钥.json 不是有效的 JSON：第 1 行第 "},
  };
  for (const auto& [keys, told] : cases) {
    SCOPED_TRACE(keys.substr(0, 40));
    try {
      restoreFromKeyText(masked, keys, "/备份/密钥.json");
      ADD_FAILURE() << "restored";
    } catch (const Error& failure) {
      EXPECT_THAT(failure.what(), ::testing::HasSubstr(told));
      EXPECT_THAT(veltora::testing::failureTextProblems(failure.what()), ::testing::ElementsAre()) << failure.what();
    }
  }
}

TEST(Restore, GivesBackTheDeviceMaskingsValues) {
  TempFolder folder;
  const table::Table exported = testing::asRead(testing::generateExport(testing::ExportKind::Device, 400, 11));
  std::ostringstream console;
  const MaskedTable masked = maskDeviceReports(exported, folder.path(), console);
  const fs::path workbook = folder / "器械.xlsx";
  writeMaskedPair(workbook, deviceKeyFile(workbook), masked.table, masked.keys);
  const table::Table restored =
      restoreFromKeyText(veltora::testing::readSheet(workbook), platform::readFile(deviceKeyFile(workbook)), "k.json").table;
  for (const auto& [name, map] : masked.keys) {
    const table::Column& before = masked.table.column(name);
    const table::Column& after = restored.column(name);
    std::map<std::string, std::string> valueOf;
    for (const auto& [value, pseudonym] : map) valueOf[pseudonym] = value;
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t row = 0; row < before.size(); ++row) {
      // Empty before the masking, empty after the restore.
      ASSERT_EQ(after.isMissing(row), before.isMissing(row)) << name << " row " << row;
      if (!before.isMissing(row)) {
        EXPECT_EQ(after.text(row), valueOf.at(before.text(row))) << name;
      }
    }
  }
}

TEST(DeviceMasking, KeepsTheColumnsAndMasksTheSensitiveOnes) {
  TempFolder folder;
  const table::Table exported = testing::asRead(testing::generateExport(testing::ExportKind::Device, 400, 5));
  std::ostringstream console;
  std::vector<int> progress;
  const MaskedTable masked = maskDeviceReports(exported, folder.path(), console, [&](int p) { progress.push_back(p); });
  EXPECT_EQ(masked.table.names(), deviceKeptColumns());
  EXPECT_EQ(masked.table.columnCount(), 45u);
  EXPECT_EQ(progress, (std::vector<int>{0, 10, 30, 50, 70}));
  EXPECT_EQ(testsupport::column(masked.table, "报告编码"), testsupport::column(exported, "报告编码"));
  ASSERT_EQ(masked.keys.size(), 8u);
  for (std::size_t k = 0; k < masked.keys.size(); ++k) {
    EXPECT_EQ(masked.keys[k].first, deviceSensitiveColumns()[k]);
    const table::Column& column = masked.table.column(masked.keys[k].first);
    std::size_t missing = 0;
    for (std::size_t row = 0; row < column.size(); ++row) {
      if (column.isMissing(row)) {
        ++missing;
      } else {
        EXPECT_TRUE(uuidPattern().contains(column.textAt(row)));
      }
    }
    for (const auto& [value, pseudonym] : masked.keys[k].second) EXPECT_NE(value, "NaN");
    if (masked.keys[k].first == "型号") {
      EXPECT_GT(missing, 0u);
    }
  }
  const std::string lines = console.str();
  EXPECT_EQ(lines.rfind("开始医疗器械数据脱敏处理\n过滤数据列，仅保留所需列...\n开始移除医疗相关姓名...\n开始移除医生/患者姓名...\n无法从XML加载配置", 0), 0u);
  // A missing kept column ends the run before anything is done.
  EXPECT_THROW(maskDeviceReports(exported.drop({"事件原因分析.1"}), folder.path(), console), Error);
  // A table of another kind lacks nearly all of them: the failure names the first 30 and the number.
  table::Table other(1);
  other.append("编号", table::Column::texts({"1"}));
  ASSERT_GT(deviceKeptColumns().size(), text::kBoxListLines);
  std::string first;
  for (std::size_t c = 0; c < text::kBoxListShown && c < deviceKeptColumns().size(); ++c)
    first += (c ? "、" : "") + deviceKeptColumns()[c];
  EXPECT_THAT([&] { maskDeviceReports(other, folder.path(), console); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq(
                  "表格缺少以下列: " + first + "等 " + std::to_string(deviceKeptColumns().size()) + " 个")));
}

}  // namespace masking_engine_test
}  // namespace veltora::workbench
