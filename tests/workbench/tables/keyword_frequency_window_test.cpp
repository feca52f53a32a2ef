/*
 * Drives the keyword tool through its window, from choosing columns and a stop-word sheet to the
 * result tab and the drill-down from a word. The fixture replaces the workbook reader with an
 * in-memory map of sheets and fills a memory database with the marking rules, so a test can change
 * either one between two submissions. Message boxes, console text and open tabs are then inspected
 * to tell a finished submission, which closes the window, from a failed one, which keeps it.
 */
#include "workbench/tables/keyword_frequency_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/platform/error.h"
#include "core/text/segmenter.h"
#include "tests/workbench/tool_window_fixture.h"
#include "workbench/frame/drill_down.h"
#include "workbench/library/resource_db.h"

namespace veltora::workbench {
namespace keyword_frequency_window_test {

using table::Cell;
using table::Column;
using table::Table;
using ::testing::HasSubstr;
using Texts = std::vector<std::string>;

const text::Segmenter& segmenter() {
  static const text::Segmenter loaded = text::Segmenter::load(VELTORA_SEGMENTER_DATA);
  return loaded;
}

Table reports() {
  Table t(0);
  t.append("报告编码", Column::texts({"R1", "R2", "R3"}));
  t.append("器械故障表现", Column::texts({"导管断裂，导管堵塞", "导管断裂", "屏幕黑屏"}));
  t.append("伤害表现", Column::fromCells({Cell::text("出血"), Cell(), Cell::text("无")}));
  return t;
}

Table oneColumn(const std::string& name, const Texts& values) {
  Table t(0);
  t.append(name, Column::texts(values));
  return t;
}

// Both reader callbacks capture this and look at the members when they are called. A sheet added
// after the window has opened is therefore found by the next submission.
class KeywordToolWindowTest : public ToolWindowTest {
 protected:
  KeywordToolWindowTest() {
    state.peizhidir = "/资源库";
    // The stop-word workbook: a list without "无".
    sheets = {{"常用", oneColumn("stopword", {"，", "无"})}};
    state.sheetReader.sheetNames = [this](const std::filesystem::path& folder, const std::string& fileName) {
      read.push_back((folder / fileName).string());
      Texts names;
      for (const auto& [name, sheet] : sheets) names.push_back(name);
      return names;
    };
    state.sheetReader.readSheet = [this](const std::filesystem::path& folder, const std::string& fileName,
                                         const std::string& name) {
      // The "#" and sheet name set a sheet read apart from a listing of names, which records the
      // path alone.
      read.push_back((folder / fileName).string() + "#" + name);
      auto found = sheets.find(name);
      if (found == sheets.end()) throw Error("没有工作表 " + name);
      return found->second;
    };
    // The library with the device keyword rules.
    state.memory_db = MemoryDb::create();
    state.memory_db->writeTable("lumo_器械规整-SOC-关键词", oneColumn("值", {"断裂|破裂", "堵塞"}));
  }

  // The segmenter is passed as a function rather than an object, which lets a test supply one that
  // throws while the window is being opened.
  std::shared_ptr<KeywordToolWindow> open(const Table& df) {
    return LLM_fenci(workspace, state, df, []() -> const text::Segmenter& { return segmenter(); });
  }

  std::map<std::string, Table> sheets;
  Texts read;
};

TEST_F(KeywordToolWindowTest, SubmittedColumnsOpenARankedWordListThatDrillsDown) {
  const Table df = reports();
  auto tool = open(df);
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->window.title(), "选择分词列");
  EXPECT_EQ(tool->stopwords.get(), "无");
  EXPECT_EQ(tool->stopwords.values(), Texts{"常用"});
  // Opening lists the sheet names once and reads no sheet; an entry with "#" would show up here
  // otherwise.
  EXPECT_EQ(read, Texts{"/资源库/lumo_ai.xlsx"});

  // Nothing selected: the warning, and the window stays.
  tool->submitButton.call({"invoke"});
  EXPECT_EQ(asked(), Texts{"warning 警告: 未选择任何列！"});
  EXPECT_TRUE(tool->window.exists());

  selectRows(tool->list, {"伤害表现", "器械故障表现"});
  tool->stopwords.set("常用");
  tool->submitButton.call({"invoke"});
  // The count is still the one from the empty submission, so the second submission raised no
  // message of its own.
  EXPECT_EQ(asked().size(), 1u);
  EXPECT_FALSE(tool->window.exists());
  ASSERT_EQ(tabCount(), 1u);
  auto tab = selectedTab();
  const Table& result = tab->ori_owercount_lumoread;
  EXPECT_EQ(result.names(), (Texts{"关键词", "频次", "匹配情况", "报表类型"}));
  const Texts words = column(result, "关键词");
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words[0], "导管");
  // 导管 occurs twice in the report R1 and once in R2.
  EXPECT_EQ(column(result, "频次")[0], "3");
  EXPECT_THAT(words, ::testing::Contains("nan"));
  EXPECT_THAT(words, ::testing::Not(::testing::Contains("，")));
  // The cell 无 of R3 would be counted as a word, but the sheet 常用 lists it as a stop word. The nan
  // above comes from the missing cell of R2.
  EXPECT_THAT(words, ::testing::Not(::testing::Contains("无")));
  // Gives the row of a word, or words.size() when it is absent. The assertion on 断裂 below has to
  // come before the result is used as an index.
  const auto at = [&](const std::string& word) {
    return static_cast<std::size_t>(std::find(words.begin(), words.end(), word) - words.begin());
  };
  ASSERT_LT(at("断裂"), words.size());
  EXPECT_EQ(column(result, "匹配情况")[at("断裂")], " ●断裂");
  EXPECT_EQ(column(result, "报表类型")[0], "{'fenci':['器械故障表现', '伤害表现']}");

  // The tab's source is the tool's table, which the fenci rule filters column after column.
  EXPECT_EQ(column(tab->ori, "器械故障表现"), column(df, "器械故障表现"));
  EXPECT_EQ(column(tab->ori, "伤害表现"), column(df, "伤害表现"));
  // The tree shows the rows in the order of the result table, so the same position picks 断裂 in
  // both.
  const DrillOutcome drill =
      drillDownRow(result, tab->tree.values(tab->tree.items().at(at("断裂"))), tab->methon, tab->ori);
  EXPECT_EQ(drill.action, DrillOutcome::Action::kOpenTab);
  EXPECT_EQ(drill.rule, "fenci");
}

TEST_F(KeywordToolWindowTest, FailuresAreShownAndTheWindowStays) {
  // The starting "无" names no sheet of the workbook.
  auto tool = open(reports());
  ASSERT_TRUE(tool);
  selectRows(tool->list, {"器械故障表现"});
  tool->submitButton.call({"invoke"});
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_THAT(asked()[0],
              ::testing::StartsWith("error 错误: 提交失败: 无法读取停用词库 '/资源库/lumo_ai.xlsx' 的工作表 '无'"));
  EXPECT_THAT(console.str(), HasSubstr("提交失败: 无法读取停用词库"));
  EXPECT_TRUE(tool->window.exists());
  EXPECT_EQ(tabCount(), 0u);

  // Without the library the words are not marked.
  sheets["无"] = oneColumn("stopword", {});
  state.memory_db.reset();
  tool->submitButton.call({"invoke"});
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_EQ(selectedTab()->ori_owercount_lumoread.names(), (Texts{"关键词", "频次", "报表类型"}));

  // A segmenter that cannot be loaded: the line, the box, and no window.
  console.str("");
  auto none = LLM_fenci(workspace, state, reports(),
                        []() -> const text::Segmenter& { throw Error("segmenter.dat: 无法打开"); });
  EXPECT_FALSE(none);
  EXPECT_THAT(console.str(), HasSubstr("中文分词组件或工作簿读取模块未安装，无法使用中文分词工具。\n"));
  // One box from the failed submission and one from the failed opening; the successful submission
  // in between added none.
  ASSERT_EQ(asked().size(), 2u);
  EXPECT_THAT(asked()[1], HasSubstr("segmenter.dat: 无法打开"));
}

}  // namespace keyword_frequency_window_test
}  // namespace veltora::workbench
