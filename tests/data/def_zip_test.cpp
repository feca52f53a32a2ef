// The default configuration package as the build makes it: its members and the sample keyword
// workbook, read back with FreeXL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/platform/zip.h"
#include "core/text/regex.h"
#include "tests/core/io/readback.h"
#include "tests/support/temp_folder.h"

namespace veltora {
namespace def_zip_test {

using io::testing::SheetGrid;
using ::testing::ElementsAre;

// The build must define VELTORA_PROGRAM_DIR as the folder that holds data/def.zip; the tests open
// the built package there, not its sources.
const std::filesystem::path kPackage = std::filesystem::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip";
// Compared with member names byte for byte, so the full-width brackets count and this source has
// to stay in UTF-8.
const std::string kSample = "0（范例）比例失衡关键字库.xls";

// The sheets of a workbook member of def.zip, read back without the project's readers.
std::vector<SheetGrid> memberSheets(const std::string& name) {
  platform::ZipReader zip(kPackage);
  // Declared outside the loop so that it outlives the return below: the sheets are read into
  // memory before the folder goes out of scope.
  veltora::testing::TempFolder folder;
  for (const platform::ZipMember& member : zip.members()) {
    if (member.name == name) {
      // An .xlsx name does not pass this test: its last four characters are "xlsx", not ".xls".
      const bool xls = name.ends_with(".xls");
      // A fixed plain name, so a member inside a folder such as 资源库/ needs no folder of its own
      // here and its Chinese name never reaches the file system.
      const std::filesystem::path file = folder / (xls ? "member.xls" : "member.xlsx");
      zip.extractTo(member.index, file);
      return xls ? io::testing::readXlsBack(file) : io::testing::readXlsxBack(file);
    }
  }
  // A function that returns a value cannot use ASSERT, so the failure is recorded and the test
  // goes on with no sheets. Callers therefore check the sheet count before they index.
  ADD_FAILURE() << name << " is not in def.zip";
  return {};
}

std::vector<SheetGrid> sampleSheets() { return memberSheets(kSample); }

// The name of the copy at the top of the package; with "资源库/" put before it, it names the second
// copy.
const std::string kMeddra = "share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx";

// Cells read back carry their type as a prefix, "t:" for text and "n:" for numbers. "t:药品" gives
// "药品", while "n:3" and an empty cell both give "", so an empty result also means "not text".
std::string text(const std::string& cell) { return cell.rfind("t:", 0) == 0 ? cell.substr(2) : ""; }

TEST(DefaultPackage, HoldsItsMembersWithUtf8Names) {
  platform::ZipReader zip(kPackage);
  std::vector<std::string> names;
  for (const platform::ZipMember& member : zip.members()) {
    names.push_back(member.name);
    EXPECT_EQ(member.name.find(".xls.d"), std::string::npos) << "workbook sources are not packed";
    if (member.name == kSample) {
      // Not reached when the member is missing; the list of expected names below has the same name
      // and reports that case.
      EXPECT_TRUE(member.utf8Mark);
    }
  }
  // Further members are allowed, only a missing one fails. The trailing slash of "资源库/my/" is part
  // of the name: it is the entry of a folder.
  for (const char* expected : {"！！！配置表版本（请勿删除本文件）.txt", "version.txt", "0（范例）ico.png",
                               "0（范例）比例失衡关键字库.xls", "资源库/my/", "资源库/lumo_WarningParameters.xlsx",
                               "资源库/lumo_ai.xlsx", "资源库/share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx",
                               "share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

TEST(DefaultPackage, SampleKeywordWorkbookHasTheThreeRuleSheets) {
  const std::vector<SheetGrid> sheets = sampleSheets();
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "药品");
  EXPECT_EQ(sheets[1].name, "器械");
  EXPECT_EQ(sheets[2].name, "化妆品");
  // ElementsAre fixes both number and order of the columns. The checks below rely on it, reading
  // the scope at index 2, the keywords at 4 and the exclusion at 5.
  EXPECT_THAT(sheets[0].rows[0], ElementsAre("t:序号", "t:适用范围列", "t:适用范围", "t:查找位置", "t:值", "t:排除值",
                                             "t:SOC", "t:HLGT", "t:HLT", "t:PT"));
  EXPECT_THAT(sheets[1].rows[0],
              ElementsAre("t:序号", "t:适用范围列", "t:适用范围", "t:查找位置", "t:值", "t:排除值",
                          "t:国家故障术语集（大类）", "t:国家故障术语集（小类）", "t:IMDRF有关术语（故障）",
                          "t:国家伤害术语集（大类）", "t:国家伤害术语集（小类）", "t:IMDRF有关术语（伤害）"));
  EXPECT_THAT(sheets[2].rows[0], ElementsAre("t:序号", "t:适用范围列", "t:适用范围", "t:查找位置", "t:值", "t:排除值"));

  // Every rule: a number, a scope, search columns and a keyword pattern of plain words joined by
  // "|" (no empty item, no catch-all marker); an exclusion pattern only where one is meant.
  const text::Regex plainWords("[^|()]+(\\|[^|()]+)*");
  for (const SheetGrid& sheet : sheets) {
    ASSERT_GT(sheet.rows.size(), 3u) << sheet.name;
    for (std::size_t row = 1; row < sheet.rows.size(); ++row) {
      const auto& cells = sheet.rows[row];
      // Row 0 is the header, so the rule in row 1 must read "n:1", the next "n:2": a rule inserted
      // or removed means renumbering those after it.
      EXPECT_EQ(cells[0], "n:" + std::to_string(row)) << sheet.name << " row " << row;
      for (std::size_t column : {1, 2, 3, 4}) EXPECT_FALSE(text(cells[column]).empty()) << sheet.name << " " << row;
      // "a|b" matches; "a||b", "|a", "a|", "a(b)" and an empty cell do not.
      EXPECT_TRUE(plainWords.fullMatch(text(cells[4]))) << text(cells[4]);
      // The marker needs a check of its own, since it has neither "|" nor brackets and would pass
      // as a plain word.
      EXPECT_EQ(text(cells[4]).find("-其他关键字-"), std::string::npos);
      // Emptiness is tested on the raw cell: a number here is not empty, becomes "" through text()
      // and fails the pattern.
      EXPECT_TRUE(cells[5].empty() || plainWords.fullMatch(text(cells[5]))) << cells[5];
    }
  }

  // The device rule sets the statistics choose by scope are all present.
  auto rulesMatching = [&](const std::string& pattern) {
    const text::Regex scope(pattern);
    int count = 0;
    for (std::size_t row = 1; row < sheets[1].rows.size(); ++row) {
      // A row counts once however many alternatives its scope contains, so a wider pattern gives a
      // higher count only if it reaches a row the narrower one misses.
      if (scope.contains(text(sheets[1].rows[row][2]))) ++count;
    }
    return count;
  };
  // Holds only if some scope has 有源 but neither 无源 nor 通用监测关键字.
  EXPECT_GT(rulesMatching("通用监测关键字|无源|有源"), rulesMatching("通用监测关键字|无源"));
  EXPECT_GT(rulesMatching("通用监测关键字|无源"), rulesMatching("通用监测关键字"));
  EXPECT_GT(rulesMatching("通用监测关键字|有源"), rulesMatching("通用监测关键字"));
  EXPECT_GT(rulesMatching("体外诊断试剂"), 0);
}

TEST(DefaultPackage, WarningParametersHaveTheDeviceSetFirst) {
  const std::vector<SheetGrid> sheets = memberSheets("资源库/lumo_WarningParameters.xlsx");
  ASSERT_FALSE(sheets.empty());
  EXPECT_EQ(sheets[0].name, "器械");
  const auto& rows = sheets[0].rows;
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_THAT(rows[0], ElementsAre("t:参数", "t:权重", "t:值"));
  const text::Regex plainWords("[^|()]+(\\|[^|()]+)*");
  for (std::size_t row = 1; row <= 8; ++row) {
    // Has to stop the test: without the prefix, substr or stod below could throw, or read a number
    // from text.
    ASSERT_EQ(rows[row][1].rfind("n:", 0), 0u) << row;
    const double weight = std::stod(rows[row][1].substr(2));
    // The cast cuts off the fraction: 2.5 becomes 2 and differs, -3.0 stays equal.
    EXPECT_EQ(weight, static_cast<long>(weight)) << "whole-number weight in row " << row;
    if (row >= 4) {
      EXPECT_TRUE(plainWords.fullMatch(text(rows[row][2]))) << row;
    }
  }
  EXPECT_LT(std::stod(rows[8][1].substr(2)), 0);
}

TEST(DefaultPackage, BrenvoWarningParametersHaveOneSheetPerKind) {
  const std::vector<SheetGrid> sheets = memberSheets("0（范例）预警参数.xlsx");
  ASSERT_EQ(sheets.size(), 3u);
  const text::Regex plainWords("[^|()]+(\\|[^|()]+)*");
  const char* names[] = {"药品", "器械", "化妆品"};
  for (std::size_t sheet = 0; sheet < 3; ++sheet) {
    EXPECT_EQ(sheets[sheet].name, names[sheet]);
    const auto& rows = sheets[sheet].rows;
    ASSERT_EQ(rows.size(), 8u) << names[sheet];
    EXPECT_THAT(rows[0], ElementsAre("t:参数", "t:权重", "t:值"));
    for (std::size_t row = 1; row <= 7; ++row) {
      ASSERT_EQ(rows[row][1].rfind("n:", 0), 0u) << names[sheet] << " " << row;
      // Parameter rows 3 to 5 carry the level-1, level-2 and deduction keyword patterns.
      if (row >= 4 && row <= 6) {
        // The parameters are counted from 0 after the header, so parameter 3 is sheet row 4 and
        // parameter 5, the deduction, is row 6.
        EXPECT_TRUE(plainWords.fullMatch(text(rows[row][2]))) << names[sheet] << " " << row;
      }
    }
    EXPECT_LT(std::stod(rows[6][1].substr(2)), 0) << "the deduction weighs negative";
  }
}

TEST(DefaultPackage, StopWordListsBeginWithTheEmptyList) {
  const std::vector<SheetGrid> sheets = memberSheets("资源库/lumo_ai.xlsx");
  ASSERT_GE(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].name, "无");
  // The header alone: choosing this list means no stop words.
  ASSERT_EQ(sheets[0].rows.size(), 1u);
  EXPECT_THAT(sheets[0].rows[0], ElementsAre("t:stopword"));
  EXPECT_GT(sheets[1].rows.size(), 10u);
}

TEST(DefaultPackage, TermWorkbookIsShippedTwiceAlike) {
  const std::vector<SheetGrid> sheets = memberSheets(kMeddra);
  const std::vector<SheetGrid> copy = memberSheets("资源库/" + kMeddra);
  // Stops before the loop, which indexes both workbooks with one counter.
  ASSERT_EQ(copy.size(), sheets.size());
  for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet) EXPECT_EQ(copy[sheet].rows, sheets[sheet].rows);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "simple");
  EXPECT_EQ(sheets[1].name, "onept");
  EXPECT_EQ(sheets[2].name, "my");
  for (const SheetGrid& sheet : sheets) {
    EXPECT_THAT(sheet.rows[0], ElementsAre("t:code", "t:Chinese", "t:级别", "t:PT", "t:HLT", "t:HLGT", "t:SOC", "t:主SOC"));
  }
  EXPECT_EQ(sheets[2].rows.size(), 1u);
  // One row per PT.
  std::set<std::string> terms;
  for (std::size_t row = 1; row < sheets[0].rows.size(); ++row) {
    // insert reports false in second for a term already in the set, so the message names the
    // repeated PT.
    EXPECT_TRUE(terms.insert(sheets[0].rows[row][3]).second) << sheets[0].rows[row][3];
  }
  EXPECT_GT(terms.size(), 5u);
}

TEST(DefaultPackage, BrenvoWorkbooksHaveTheirSheetsAndColumns) {
  const struct {
    std::string member;
    std::vector<std::string> sheets;
    std::vector<std::vector<std::string>> headers;
  } workbooks[] = {
      {"0（范例）品类规整.xlsx", {"Sheet1"}, {{"t:执行标记", "t:查找列", "t:条件", "t:条件值", "t:赋值列名", "t:赋值"}}},
      {"0（范例）数据规整.xlsx", {"Sheet1"}, {{"t:执行标记", "t:查找列", "t:条件", "t:条件值", "t:赋值列名", "t:赋值"}}},
      {"share_brenvo_tolvex_上报单位.xls",
       {"报告单位", "监测机构", "地市清单"},
       {{"t:监测机构", "t:单位名称", "t:曾用名1", "t:曾用名2", "t:曾用名3", "t:曾用名4", "t:曾用名5", "t:医疗机构类别",
         "t:是否属于二级以上医疗机构", "t:药品数量指标", "t:器械数量指标", "t:化妆品数量指标"},
        {"t:监测机构序号", "t:监测机构", "t:曾用名1", "t:曾用名2", "t:曾用名3", "t:药品数量指标", "t:器械数量指标",
         "t:化妆品数量指标"},
        {"t:地市列表"}}},
      {"0（范例）化妆品注册单位.xlsx", {"机构列表", "专家列表"}, {{"t:中文全称", "t:归属地区", "t:地市"}, {"t:市级监测机构", "t:评表人员"}}},
      {"0（范例）批量筛选.xls", {"Sheet1"}, {{"t:伤害"}}},
      {"share_lumo_brenvo_数据脱敏.xls", {"器械", "药品"}, {{"t:要脱敏的列"}, {"t:要脱敏的列"}}},
  };
  for (const auto& workbook : workbooks) {
    const std::vector<SheetGrid> sheets = memberSheets(workbook.member);
    // Also guards the indexing below: headers must have one entry for each name in sheets, in the
    // same order.
    ASSERT_EQ(sheets.size(), workbook.sheets.size()) << workbook.member;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      EXPECT_EQ(sheets[i].name, workbook.sheets[i]) << workbook.member;
      EXPECT_EQ(sheets[i].rows[0], workbook.headers[i]) << workbook.member;
      EXPECT_GT(sheets[i].rows.size(), 1u) << workbook.member << " " << sheets[i].name;
    }
  }
}

TEST(DefaultPackage, EveryCategoryRuleFallsWithinADeviceScope) {
  // The categories the category rules assign are scopes of the device keyword rules.
  std::string scopes;
  const std::vector<SheetGrid> keywords = sampleSheets();
  ASSERT_EQ(keywords.size(), 3u);
  // The newline keeps neighbouring scopes apart; otherwise a category could be found across the
  // end of one and the start of the next.
  for (std::size_t row = 1; row < keywords[1].rows.size(); ++row) scopes += text(keywords[1].rows[row][2]) + "\n";
  const std::vector<SheetGrid> rules = memberSheets("0（范例）品类规整.xlsx");
  ASSERT_FALSE(rules.empty());
  int active = 0;
  for (std::size_t row = 1; row < rules[0].rows.size(); ++row) {
    const auto& cells = rules[0].rows[row];
    // Rules not marked 是 are left unchecked.
    if (text(cells[0]) != "是") continue;
    ++active;
    EXPECT_EQ(text(cells[4]), "规整后品类");
    // A category only has to occur within a scope: 有源 would be found in a scope cell reading
    // 无源|有源.
    EXPECT_NE(scopes.find(text(cells[5])), std::string::npos) << text(cells[5]);
    EXPECT_EQ(text(cells[3]).find("||"), std::string::npos);
  }
  // Keeps the test from passing with few or no rules marked active, when the loop would have
  // checked next to nothing.
  EXPECT_GE(active, 5);
}

}  // namespace def_zip_test
}  // namespace veltora
