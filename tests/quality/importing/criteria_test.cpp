/*
 * Checks three things the tool does with criteria and keyword input: reading a custom criteria
 * workbook, keeping only the rows that match a keyword workbook, and splitting a list cell. The
 * workbook tests write real .xls files into a temporary folder and read them back through the
 * production functions, so the writer is exercised too. Criteria results are checked both as an
 * outcome and as the box text built from it. The cleaning tests share a fixture whose log is
 * cleared before each run, and a keyword workbook must be written before a run can succeed.
 */
#include "quality/importing/criteria.h"

#include <gtest/gtest.h>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::quality {
namespace criteria_test {

namespace fs = std::filesystem;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

TEST(CustomCriteriaTest, OutcomesByWorkbook) {
  testing::TempFolder folder;
  const table::Table criteria = make({{"评分项", {T("伤害")}}, {"打分标准", {T("准确")}}, {"满分分值", {I(2)}}});
  // Carries 评分项 and 打分标准 just as valid criteria do, so 专家序号 is what marks it as an expert score
  // table.
  const table::Table scores = make({{"评分项", {T("伤害")}}, {"打分标准", {T("准确")}}, {"专家序号", {I(1)}}});
  const table::Table noCriterion = make({{"评分项", {T("伤害")}}, {"满分分值", {I(2)}}});
  const table::Table cities = make({{"地市列表", {T("南宁"), T("北海")}}});
  using Outcome = CustomCriteria::Outcome;
  struct Case {
    const char* name;
    std::vector<io::NamedTable> sheets;  // empty: no file
    Outcome outcome;
    bool hasCities;
    const char* box;  // the box text; a cause starting with "*" is only looked for
  };
  const Case cases[] = {
      {"accepted", {{"标准", criteria}, {"地市清单", cities}}, Outcome::Accepted, true, "您将使用自定义的配置表。"},
      {"no city list", {{"标准", criteria}}, Outcome::NoCityList, false,
       "您选择的配置文件没有地市列表或您没有选择。\n原因：*地市清单"},
      {"expert score workbook", {{"评分", scores}, {"地市清单", cities}}, Outcome::Refused, true,
       "配置表文件有误，请正确选择。\n原因：第一个工作表有列“专家序号”，是专家评分表"},
      {"no 打分标准", {{"标准", noCriterion}, {"地市清单", cities}}, Outcome::Refused, true,
       "配置表文件有误，请正确选择。\n原因：第一个工作表缺少列“打分标准”"},
      {"no file", {}, Outcome::Unreadable, false, "配置表文件有误或您没有选择。\n原因：没有选择文件"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file;
    // A case without sheets leaves the path empty, which stands for a cancelled file choice.
    if (!c.sheets.empty()) {
      file = folder / ("c" + std::to_string(n++) + ".xls");
      io::writeXls(file, c.sheets);
    }
    const CustomCriteria read = readCustomCriteria(file);
    EXPECT_EQ(read.outcome, c.outcome);
    // Criteria are handed out on acceptance alone: a valid criteria sheet without a city list
    // yields none, while a refused workbook still yields its cities.
    EXPECT_EQ(read.criteria.has_value(), c.outcome == Outcome::Accepted);
    EXPECT_EQ(read.cities.has_value(), c.hasCities);
    const std::string box = criteriaMessage(read);
    const std::string expected = c.box;
    // The text before the star must match exactly; the text after it may stand anywhere from that
    // offset on. For "no city list" the two fixed lines are compared whole, and 地市清单 is then
    // looked for in the cause.
    if (const std::size_t star = expected.find('*'); star != std::string::npos) {
      EXPECT_EQ(box.substr(0, star), expected.substr(0, star));
      EXPECT_NE(box.find(expected.substr(star + 1), star), std::string::npos) << box;
    } else {
      EXPECT_EQ(box, expected);
    }
    if (read.cities) {
      EXPECT_EQ(column(*read.cities, "地市列表"), (std::vector<std::string>{"南宁", "北海"}));
    }
  }
  // A chosen path that does not exist gives the same outcome as no choice, but its cause names the
  // file.
  const CustomCriteria missing = readCustomCriteria(folder / "缺少.xls");
  EXPECT_EQ(missing.outcome, Outcome::Unreadable);
  EXPECT_EQ(criteriaMessage(missing).rfind("配置表文件有误或您没有选择。\n原因：", 0), 0u);
  EXPECT_NE(criteriaMessage(missing).find("缺少.xls"), std::string::npos) << criteriaMessage(missing);
  EXPECT_EQ(criteriaMessage(Outcome::Refused), "配置表文件有误，请正确选择。");
}

class CleaningTest : public ::testing::Test {
 protected:
  // Writes to one fixed name, so each call replaces the keywords of the case before.
  void keywords(const table::Table& sheet) {
    const io::NamedTable named{"Sheet1", sheet};
    io::writeXls(folder / kKeywordWorkbook, std::span(&named, 1));
  }
  // If the call throws, `logged` still holds the lines written up to that point, which the failure
  // test relies on.
  table::Table clean(const table::Table& ori) {
    logged.clear();
    return Txuanze(&ori, folder.path(), [this](const std::string& line) { logged += line; });
  }
  testing::TempFolder folder;
  std::string logged;
  // 布洛芬 holds 头孢 only in its reaction, so it is kept only when keywords search across columns. The
  // input already has a temppr column, which must be gone from the result.
  const table::Table ori = make({{"通用名称", {T("阿莫西林胶囊"), T("头孢克肟"), T("布洛芬"), T("维生素")}},
                                 {"不良反应名称", {T("皮疹"), T("恶心"), T("头孢过敏"), M()}},
                                 {"temppr", {T("x"), T("x"), T("x"), T("x")}}});
};

TEST_F(CleaningTest, PooledKeywordsKeepMatchingRows) {
  struct Case {
    const char* name;
    table::Table sheet;
    std::vector<std::string> kept;
  };
  // In the pattern case ^布.芬$ does not keep 布洛芬: the matched text does not begin with the cell
  // itself, so ^ cannot anchor there.
  const Case cases[] = {
      {"one column", make({{"通用名称", {T("阿莫西林"), T("头孢")}}}), {"阿莫西林胶囊", "头孢克肟"}},
      // A keyword of one column matches in another named column; a short column adds nothing for
      // its empty cells, and the number 0 is no keyword.
      {"pooled, short column", make({{"通用名称", {T("维生素"), I(0)}}, {"不良反应名称", {T("头孢"), M()}}}),
       {"头孢克肟", "布洛芬", "维生素"}},
      {"keywords are patterns", make({{"通用名称", {T("^布.芬$|阿莫")}}}), {"阿莫西林胶囊"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keywords(c.sheet);
    const table::Table once = clean(ori);
    EXPECT_EQ(column(once, "通用名称"), c.kept);
    EXPECT_FALSE(once.has("temppr"));
    EXPECT_FALSE(once.hasRowLabels());
    EXPECT_EQ(logged.rfind("\n正在执行内部数据规整...\n", 0), 0u);
    EXPECT_EQ(logged.substr(logged.size() - std::string("\n内部数据规整完毕。\n").size()), "\n内部数据规整完毕。\n");
    // Twice is once.
    EXPECT_EQ(testsupport::dump(clean(once)), testsupport::dump(once));
  }
}

// A keyword list larger than one pattern compiles is matched in parts, each behind the options of
// the keywords before it: (?i) in the first keyword holds for the last of 20,000.
TEST_F(CleaningTest, LongKeywordListsKeepTheirOptions) {
  // Without (?i) carried along, 维生素c?$ would miss 维生素C, and the last number, 20000000 + 19999,
  // would miss its lower-case h.
  std::vector<table::Cell> list = {T("(?i)qqqq")};
  for (int index = 0; index < 20000; ++index) list.push_back(T("国药准字H" + std::to_string(20000000 + index)));
  // Matches only because a "-" precedes the cell's text in what is searched.
  list.push_back(T("-布洛芬$"));
  list.push_back(T("维生素c?$"));
  keywords(make({{"通用名称", list}}));
  const table::Table kept = clean(make({{"通用名称", {T("阿莫西林胶囊"), T("布洛芬"), T("维生素C"), T("国药准字h20019999")}}}));
  EXPECT_EQ(column(kept, "通用名称"), (std::vector<std::string>{"布洛芬", "维生素C", "国药准字h20019999"}));
}

TEST_F(CleaningTest, FailuresLeaveTheTable) {
  // No workbook: nothing logged.
  EXPECT_THROW(clean(ori), Error);
  EXPECT_EQ(logged, "");
  struct Case {
    const char* name;
    table::Table sheet;
  };
  const Case cases[] = {
      {"no keyword at all", make({{"通用名称", {M(), M()}}})},
      {"a header naming no column", make({{"批准文号", {T("国药")}}})},
      {"an invalid pattern", make({{"通用名称", {T("头孢(")}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keywords(c.sheet);
    EXPECT_THROW(clean(ori), Error);
    // These failures come after the start line is logged, so the log shows a start without the
    // completion line.
    EXPECT_EQ(logged.rfind("\n正在执行内部数据规整...\n", 0), 0u);
    EXPECT_EQ(logged.find("内部数据规整完毕"), std::string::npos);
  }
  // A valid workbook is in place, so the null table alone accounts for the error.
  keywords(make({{"通用名称", {T("头孢")}}}));
  EXPECT_THROW(Txuanze(nullptr, folder.path(), nullptr), Error);
  // After 评估得分统计 the loaded table is the experts' score table: said as such, not as a column
  // the keyword workbook names and the score table lacks.
  const table::Table scores = make({{"序号", {I(1)}}, {"条目", {T("伤害")}}, {"详细描述", {T("死亡")}}, {"评分", {I(3)}}});
  // Caught by hand because the message matters: this table also lacks 通用名称, so a plain check for
  // Error would pass on the wrong cause.
  try {
    clean(scores);
    ADD_FAILURE() << "cleaned";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "目前工作文件为专家评分文件，请导入原始数据后再进行内置数据清洗。");
  }
}

TEST(ListCellTest, FullWidthCommasOnlyOneOfEachEmptyItemsKept) {
  struct Case {
    table::Cell cell;
    std::vector<std::string> items;
  };
  // "，x，，x" splits into "", "x", "", "x" and keeps the first of each, in order. An ASCII comma
  // stays inside its item, and a number is split as its text.
  const Case cases[] = {
      {T("头孢，阿莫西林，头孢"), {"头孢", "阿莫西林"}},
      {T("a,b，c"), {"a,b", "c"}},
      {T("，x，，x"), {"", "x"}},
      {T(""), {""}},
      {I(12), {"12"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tget_list(c.cell), c.items) << table::textForm(c.cell);
}

}  // namespace criteria_test
}  // namespace veltora::quality
