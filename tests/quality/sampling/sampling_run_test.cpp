// The sampling run without a window: what it refuses before the folder question, what a cancelled
// folder question leaves, and what a complete run writes and logs.
#include "quality/sampling/sampling_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "quality/importing/raw_import.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::quality {
namespace sampling_run_test {

namespace fs = std::filesystem;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

// The tests run Tdoing0 with no window at all: questions are answered from a script, log lines
// gather in a string, and workbooks land in a temporary folder that can be read back.
class SamplingRunTest : public ::testing::Test {
 protected:
  // The dialogs are installed for the whole process, so the ones found here are kept and the
  // destructor puts them back. The configuration folder is named but not created here; the
  // criteria come from the snapshot below.
  SamplingRunTest() {
    previous = ui::installDialogs(script);
    state.peizhidir = folder / "配置";
    state.console = &console;
    state.connectWindow([this](const std::string& line) { logged += line; }, nullptr);
    fs::create_directories(output);
    // Three items make a block of four rows per report in a score workbook, the separator
    // included. The reviewer test steps through the sheets by that count, so adding an item here
    // means changing its stride.
    criteria.biaozhun = std::make_shared<const table::Table>(
        make({{"评分项", {T("识别代码"), T("伤害"), T("单位名称")}},
              {"打分标准", {T(""), T("判断正确"), T("准确")}},
              {"满分分值", {I(0), I(8), I(2)}}}));
  }
  ~SamplingRunTest() override { ui::installDialogs(previous); }

  // Runs the sampling; true when it ended with an error.
  bool run(const SamplingRequest& request, const std::string& folderAnswer) {
    // A new script per run keeps the questions of an earlier run out of asked() and drops an
    // answer that was not used. The answer is queued before the run starts because the run asks in
    // the middle of its work; an empty answer stands for a cancelled question.
    script = std::make_shared<ui::ScriptedDialogs>();
    ui::installDialogs(script);
    script->answer(folderAnswer);
    logged.clear();
    // The fixed seed gives each run the same draw and the same groups, whatever ran before it.
    std::mt19937_64 random = makeRandom(21);
    try {
      // Only Error counts as a refusal. An exception of another type leaves this method and fails
      // the test.
      Tdoing0(state, report, criteria, request, random);
    } catch (const Error&) {
      return true;
    }
    return false;
  }
  std::vector<std::string> asked() const {
    std::vector<std::string> kinds;
    for (const auto& question : script->asked()) kinds.push_back(question.kind);
    return kinds;
  }
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(output)) names.push_back(platform::pathToUtf8(entry.path().filename()));
    // A directory iterator promises no order, so the names are sorted. They compare by their UTF-8
    // bytes, which puts "●(" before "●专" and both before "抽".
    std::sort(names.begin(), names.end());
    return names;
  }

  // Eight reports: four 其他, three 严重伤害, one 死亡; two of them without a provincial reviewer.
  const table::Table report = make({
      {"伤害", {T("其他"), T("其他"), T("严重伤害"), T("其他"), T("死亡"), T("严重伤害"), T("其他"), T("严重伤害")}},
      {"单位名称", {T("甲"), T("乙"), T("甲"), T("乙"), T("甲"), T("乙"), T("丙"), T("丙")}},
      {"审核人.1", {T("张"), M(), T("李"), T("张"), M(), T("李"), T("张"), T("李")}},
      {"市级监测机构", {T("北海"), T("北海"), T("南宁"), T("南宁"), T("北海"), T("南宁"), T("南宁"), T("北海")}},
  });
  testing::TempFolder folder;
  // Built from folder, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  fs::path output = folder / "输出";
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  HolvaneState state;
  Snapshot criteria;
  std::ostringstream console;
  std::string logged;
};

// There are two ways to refuse. An empty expert count shows a message box and ends without an
// error, while an unusable value throws and shows nothing. Both come before the folder question.
TEST_F(SamplingRunTest, RefusedRunsAskNoFolderAndWriteNothing) {
  struct Case {
    const char* name;
    // The fields are the three sizes, the number of experts, the object to group by and the way of
    // drawing.
    SamplingRequest request;
    bool fails;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"experts empty", {"1", "1", "1", "", "上报单位", "最大覆盖"}, false, {"info"}},
      {"blank size", {" ", "1", "1", "2", "上报单位", "最大覆盖"}, true, {}},
      {"negative size", {"1", "-0.5", "1", "2", "上报单位", "最大覆盖"}, true, {}},
      {"experts 0", {"1", "1", "1", "0", "上报单位", "最大覆盖"}, true, {}},
      {"experts not whole", {"1", "1", "1", "1.5", "上报单位", "总体随机"}, true, {}},
      {"nothing drawn", {"0", "0", "0", "2", "上报单位", "总体随机"}, true, {}},
      {"object column missing", {"1", "1", "1", "2", "上市许可持有人", "总体随机"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid folder is on offer in each case, so an empty folder afterwards means that the run
    // stopped by itself and not for want of an answer. The cases share the folder, so a file left
    // by one would also fail those after it.
    EXPECT_EQ(run(c.request, platform::pathToUtf8(output)), c.fails);
    EXPECT_EQ(asked(), c.asked);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(logged.find("已完成50%"), std::string::npos);
  }
  // The loop's last run replaced the script, so the first case is run again to read the text of
  // its box.
  run({"1", "1", "1", "", "上报单位", "最大覆盖"}, "");
  EXPECT_EQ(script->asked().at(0).message, "参数设置不完整。");

  // A cancelled folder question ends the run unwritten, without the completion box.
  EXPECT_FALSE(run({"1", "1", "1", "2", "上报单位", "最大覆盖"}, ""));
  EXPECT_EQ(asked(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(written().empty());
  // The 50% line belongs to the part after the folder answer, so its absence shows that the run
  // ended at the question.
  EXPECT_EQ(logged.find("已完成50%"), std::string::npos);
}

TEST_F(SamplingRunTest, ReviewerRunMarksItsOwnCopyAndEveryReportGoesToOneExpert) {
  const std::string chosen = platform::pathToUtf8(output);
  // Here a size of 1 takes a whole class: all four 其他 reports are drawn, not one of them, which
  // gives the 8 rows checked below.
  ASSERT_FALSE(run({"1", "1", "1", "3", "省级审核人", "最大覆盖"}, chosen));
  EXPECT_EQ(asked(), (std::vector<std::string>{"folder", "info"}));
  EXPECT_EQ(script->asked()[1].message, "抽样和分组成功，请查看以下文件夹：" + chosen);
  EXPECT_EQ(written(), (std::vector<std::string>{"●(最终评分需导入)被抽出的所有数据.xlsx", "●专家评分表1.xlsx",
                                                 "●专家评分表2.xlsx", "●专家评分表3.xlsx", "抽样情况分布.xlsx"}));
  const std::string head = "\n您使用了自己导入的配置表作为评分标准。\n正在抽样，请稍候...已完成30%\n正在抽样，请稍候...已完成50%"
                           "\n正在抽样，请稍候...已完成70%\n正在抽样，请稍候...已完成100%\n抽样和分组成功，请查看以下文件夹：" +
                           chosen + "\n抽样概况:\n";
  // Comparing the whole beginning of the log fixes the order of the lines and also shows that no
  // other line comes between them.
  ASSERT_EQ(logged.substr(0, head.size()), head);
  // The summary: the object column, 原始数量 and 抽取总数量 only.
  const std::string summary = logged.substr(head.size());
  const std::size_t object = summary.find("审核人.1"), all = summary.find("原始数量"), drawn = summary.find("抽取总数量");
  EXPECT_TRUE(object < all && all < drawn) << summary;
  EXPECT_EQ(summary.find("严重伤害"), std::string::npos) << summary;
  // The two reports without a reviewer appear in the summary as an object of their own under this
  // text.
  EXPECT_NE(summary.find("未填写"), std::string::npos) << summary;

  // The sampled reports carry the marker and no reviewer cell without a value.
  const table::Table data = veltora::testing::readSheet(output / "●(最终评分需导入)被抽出的所有数据.xlsx", "被抽出的所有数据");
  ASSERT_EQ(data.rowCount(), 8u);
  EXPECT_EQ(column(data, "modex"), std::vector<std::string>(8, "1"));
  const std::vector<std::string> reviewers = column(data, "审核人.1");
  EXPECT_EQ(std::count(reviewers.begin(), reviewers.end(), "未填写"), 2);
  // The score workbooks hand out the reports in another order, so both lists are sorted before
  // they are compared. Both are sorted as text, so the order of the numbers does not matter.
  std::vector<std::string> keys = column(data, "识别代码");
  std::sort(keys.begin(), keys.end());

  // Every sampled report in exactly one score workbook.
  std::vector<std::string> scored;
  for (int expert = 1; expert <= 3; ++expert) {
    const table::Table sheet = veltora::testing::readSheet(output / ("●专家评分表" + std::to_string(expert) + ".xlsx"), "字典数据");
    const std::vector<std::string> serials = column(sheet, "序号");
    for (std::size_t row = 0; row < serials.size(); row += 4) scored.push_back(serials[row]);  // 3 items + separator
  }
  std::sort(scored.begin(), scored.end());
  // These are lists and not sets: a report given to two experts would make scored longer than
  // keys, and a forgotten one would make it shorter.
  EXPECT_EQ(scored, keys);

  // The loaded table kept nothing of the run; the next run for 地市 finds no marker.
  EXPECT_FALSE(report.has("modex"));
  // Row 1 has no reviewer. The run wrote 未填写 for it in its own copy, and here the cell must still
  // be missing.
  EXPECT_TRUE(report.column("审核人.1").isNa(1));
  // A marker left in the loaded table would carry over into this run, and chooseCriteria picks
  // another sheet of the configuration workbook for a marked table. The run writes to the same
  // folder, so the workbook read next is the new one.
  ASSERT_FALSE(run({"1", "1", "1", "2", "地市", "总体随机"}, chosen));
  const table::Table next = veltora::testing::readSheet(output / "●(最终评分需导入)被抽出的所有数据.xlsx", "被抽出的所有数据");
  EXPECT_FALSE(next.has("modex"));
  EXPECT_EQ(column(veltora::testing::readSheet(output / "抽样情况分布.xlsx"), "市级监测机构").front(), "All");
}

}  // namespace sampling_run_test
}  // namespace veltora::quality
