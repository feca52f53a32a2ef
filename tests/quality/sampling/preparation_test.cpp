#include "quality/sampling/preparation.h"

#include <gtest/gtest.h>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::quality {
namespace preparation_test {

using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

TEST(CriteriaChoiceTest, SourcesMessagesAndCities) {
  const table::Table builtIn = builtInCriteria();
  ASSERT_EQ(builtIn.rowCount(), 24u);
  std::int64_t total = 0;
  for (std::size_t row = 0; row < 24; ++row) total += builtIn.column("满分分值").at(row).asInt();
  EXPECT_EQ(total, 92);
  EXPECT_EQ(builtIn.column("打分标准").text(0), "");
  EXPECT_EQ(builtIn.column("打分标准").text(15), builtIn.column("打分标准").text(16));
  EXPECT_EQ(builtIn.column("满分分值").text(20), "18");

  testing::TempFolder folder;
  const auto run = [] {
    return make({{"上报单位所属地区", {T("广西北海市"), T("广东顺德区"), T("南宁"), M()}},
                 {"使用单位、经营企业所属监测机构", {T("北海市中心"), T("佛山中心"), T("南宁中心"), T("x")}},
                 {"联系地址", {T("a"), T("b"), T("c"), T("北海市海城区")}},
                 {"市级监测机构", {M(), M(), T("南宁市监测中心"), M()}}});
  };
  std::string logged;
  const RunLog log = [&logged](const std::string& line) { logged += line; };

  // Nothing in the folder: the built-in criteria, and the city list is missing too.
  table::Table plain = run();
  CriteriaChoice choice = chooseCriteria(plain, {}, folder.path(), log);
  EXPECT_EQ(choice.criteria.rowCount(), 24u);
  EXPECT_FALSE(choice.dishi.has_value());
  EXPECT_EQ(logged, "\n您使用软件内置的评分标准。\n未找到地市清单或清单有误，不对地市名称进行规整，未维护产品的报表的地市名称将以“未填写”的形式展现。");

  // The workbook: first sheet unless the run is marked; 北海市 comes back to 北海, 顺德 is 佛山.
  const table::Table first = make({{"评分项", {T("识别代码")}}, {"打分标准", {M()}}, {"满分分值", {I(0)}}});
  const table::Table holder = make({{"评分项", {T("伤害")}}, {"打分标准", {M()}}, {"满分分值", {I(0)}}});
  io::writeXls(folder / "tolvex_质量评估.xls",
               std::vector<io::NamedTable>{{"器械", first}, {"器械持有人", holder},
                                           {"地市清单", make({{"地市列表", {T("北海"), T("北海市"), T("南宁")}}})}});
  logged.clear();
  table::Table cities = run();
  choice = chooseCriteria(cities, {}, folder.path(), log);
  EXPECT_EQ(column(choice.criteria, "评分项"), std::vector<std::string>{"识别代码"});
  ASSERT_TRUE(choice.dishi.has_value());
  EXPECT_EQ(column(cities, "市级监测机构"), (std::vector<std::string>{"北海", "佛山", "南宁", "北海"}));
  EXPECT_EQ(logged, "\n您使用配置表文件夹中的“tolvex_质量评估.xls“作为评分标准。\n找到地市清单，将规整地市名称。");
  table::Table marked = run();
  marked.assign("modex", table::Column::int64s({1, 1, 1, 1}));
  EXPECT_EQ(column(chooseCriteria(marked, {}, folder.path(), log).criteria, "评分项"),
            std::vector<std::string>{"伤害"});

  // Custom criteria and their city list: searched in the agency column, no 北海 rules; an empty
  // custom table counts as none.
  logged.clear();
  table::Table custom = run();
  const table::Table customCriteria = make({{"评分项", {T("伤害")}}, {"打分标准", {T("x")}}, {"满分分值", {I(1)}}});
  const table::Table customCities = make({{"地市列表", {T("北海市"), T("南宁")}}});
  choice = chooseCriteria(custom, {&customCriteria, "", &customCities, true}, folder.path(), log);
  EXPECT_EQ(column(choice.criteria, "评分项"), std::vector<std::string>{"伤害"});
  EXPECT_EQ(column(custom, "市级监测机构"), (std::vector<std::string>{"北海市", "佛山", "南宁", "nan"}));
  EXPECT_EQ(logged, "\n找到自定义的地市清单，将规整地市名称。\n您使用了自己导入的配置表作为评分标准。");
  // Held criteria that are no custom table say where they came from: the sheet a drug or cosmetic
  // import took from the configuration folder, and a city list an earlier run read there.
  const struct {
    HeldCriteria held;
    std::string said;
  } sources[] = {
      {{&customCriteria, "药品", nullptr, false}, "\n您使用配置表文件夹中的“tolvex_质量评估.xls“的“药品”表作为评分标准。"},
      {{&customCriteria, "化妆品", &customCities, false},
       "\n找到地市清单，将规整地市名称。\n您使用配置表文件夹中的“tolvex_质量评估.xls“的“化妆品”表作为评分标准。"},
      {{&customCriteria, "", &customCities, false}, "\n找到地市清单，将规整地市名称。\n您使用了自己导入的配置表作为评分标准。"},
  };
  for (const auto& source : sources) {
    logged.clear();
    table::Table held = run();
    chooseCriteria(held, source.held, folder.path(), log);
    EXPECT_EQ(logged, source.said);
    EXPECT_EQ(logged.find("自定义"), std::string::npos);
  }
  const table::Table noRows = customCriteria.filter({0});
  table::Table again = run();
  EXPECT_EQ(column(chooseCriteria(again, {&noRows, "", nullptr, false}, folder.path(), nullptr).criteria, "评分项"),
            std::vector<std::string>{"识别代码"});

  // An empty entry stops the rules at that entry, keeping what was assigned.
  table::Table stopped = run();
  EXPECT_THROW(normaliseCitiesFromConfig(stopped, make({{"地市列表", {T("南宁"), M(), T("北海")}}})), Error);
  EXPECT_EQ(column(stopped, "市级监测机构"), (std::vector<std::string>{"nan", "佛山", "南宁", "北海"}));
  // A list without entries applies no rule: a table without the city column stays without it.
  table::Table noCity = run().drop({"市级监测机构"});
  normaliseCitiesFromConfig(noCity, make({{"地市列表", {}}}));
  EXPECT_FALSE(noCity.has("市级监测机构"));
  EXPECT_THROW(normaliseCitiesFromConfig(noCity, make({{"地市列表", {M()}}})), Error);
  EXPECT_FALSE(noCity.has("市级监测机构"));
}

TEST(WorkingTableTest, TimeLimitsAndDeviceTexts) {
  const table::Table device = make({
      {"单位名称", {T("甲"), T("甲"), T("乙"), T("乙"), T("乙"), T("丙")}},
      {"伤害", {T("死亡"), T("死亡"), T("严重伤害"), T("严重伤害"), T("其他"), T("-未填写-")}},
      {"报告日期", {T("2024-01-08"), T("2024-01-09"), T("2024-01-21"), T("2024-01-22"), T("2023-12-30"), T("2024-02-01")}},
      {"发现或获知日期", {T("2024-01-01"), T("2024-01-01"), T("2024-01-01"), T("2024-01-01"), T("2024-01-01"), T("-未填写-")}},
      {"识别代码", {T("x"), T("x"), T("x"), T("x"), T("x"), T("x")}},
      {"型号", {T("M1"), T("M2"), T("M3"), T("M4"), T("M5"), T("M6")}},
      {"规格", {T("S1"), T("-未填写-"), T("S3"), T("S4"), T("S5"), T("S6")}},
  });
  const table::Table working = prepareWorking(device, "单位名称");
  EXPECT_EQ(column(working, "识别代码"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(column(working, "质量评估模式"), column(device, "单位名称"));
  EXPECT_EQ(column(working, "报告时限情况"),
            (std::vector<std::string>{"死亡未超时，报告时限：7", "！疑似超时报告，报告时限：8",
                                      "严重伤害未超时，报告时限：20", "！疑似超时报告，报告时限：21",
                                      "其他未超时，报告时限：-2", "！疑似超时报告，报告时限："}));
  EXPECT_EQ(column(working, "报告时限"), (std::vector<std::string>{"7", "8", "20", "21", "-2", ""}));
  EXPECT_EQ(working.column("型号和规格").text(1), "型号：M2   \n规格：-未填写-");
  // The unit stops at the first merged column whose fields are missing.
  EXPECT_FALSE(working.has("产品批号和产品编号"));
  // Without the dates nothing is rated.
  const table::Table undated = prepareWorking(device.drop({"发现或获知日期"}), "单位名称");
  EXPECT_EQ(column(undated, "报告时限情况").front(), "超时报告");
  EXPECT_FALSE(undated.has("型号和规格"));
  EXPECT_THROW(prepareWorking(device, "市级监测机构"), Error);
}

TEST(WorkingTableTest, SameTableOnOneAndEightThreads) {
  // Long enough for many pieces of merged texts, time limits and ratings.
  const table::Table run = testing::generateExport(testing::ExportKind::Device, 40'000, 5);
  platform::setThreadCount(1);
  const table::Table one = prepareWorking(run, "单位名称");
  platform::setThreadCount(8);
  const table::Table eight = prepareWorking(run, "单位名称");
  platform::setThreadCount(0);
  ASSERT_TRUE(one.has("控制措施情况") && one.has("报告时限情况"));
  ASSERT_EQ(eight.names(), one.names());
  for (std::size_t c = 0; c < one.columnCount(); ++c) {
    const table::Column& a = one.column(c);
    const table::Column& b = eight.column(c);
    ASSERT_EQ(b.type(), a.type()) << one.name(c);
    for (std::size_t row = 0; row < one.rowCount(); ++row) ASSERT_EQ(b.at(row), a.at(row)) << one.name(c) << " row " << row;
  }
}

// A workbook date beyond what a date-time holds (9999-12-31, kept as its text by the reader) costs
// its own report the day count and nothing else: the other reports keep their ratings and the
// merged texts are all there.
TEST(WorkingTableTest, ADateOutsideTheSpanCostsOnlyItsOwnReport) {
  const table::Table sound = testing::asRead(testing::generateExport(testing::ExportKind::Device, 200, 11));
  const table::Table expected = prepareWorking(sound, "单位名称");
  for (const char* dateColumn : {"报告日期", "发现或获知日期"}) {
    SCOPED_TRACE(dateColumn);
    std::vector<table::Cell> dates;
    for (std::size_t row = 0; row < sound.rowCount(); ++row) dates.push_back(sound.column(dateColumn).at(row));
    dates[0] = T("9999-12-31 00:00:00");
    table::Table damaged = sound;
    damaged.assign(dateColumn, table::Column::fromCells(dates));
    const table::Table working = prepareWorking(damaged, "单位名称");
    ASSERT_TRUE(working.has("是否合并报告及合并报告编码"));
    EXPECT_EQ(working.column("报告时限").text(0), "");
    EXPECT_EQ(working.column("报告时限情况").text(0), "！疑似超时报告，报告时限：");
    for (const char* name : {"报告时限", "报告时限情况", "型号和规格", "是否合并报告及合并报告编码"}) {
      const std::vector<std::string> want = column(expected, name), got = column(working, name);
      EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), std::vector<std::string>(want.begin() + 1, want.end()))
          << name;
    }
  }
}

TEST(WorkingTableTest, DrugTexts) {
  std::vector<std::pair<std::string, std::vector<table::Cell>>> columns = {
      {"报告类型-新的", {T("新的"), T("-未填写-")}},
      {"伤害", {T("严重伤害"), T("其他")}},
      {"严重药品不良反应", {T("-未填写-"), T("-未填写-")}},
      {"报告日期", {T("2024-01-02 12:00:00"), T("2024-01-05")}},
      {"不良反应发生时间", {T("2024-01-01"), T("-未填写-")}},
      {"单位名称", {T("甲"), T("乙")}},
      {"年龄", {I(30), I(5)}},
      {"年龄单位", {T("岁"), T("月")}},
  };
  for (const char* name : {"停药减药后反应是否减轻或消失", "再次使用可疑药是否出现同样反应", "报告人评价", "不良反应过程描述",
                           "不良反应结果", "对原患疾病影响", "后遗症表现", "死亡时间", "直接死因", "性别", "出生日期",
                           "民族", "体重", "原患疾病", "病历号/门诊号", "既往药品不良反应/事件", "家族药品不良反应/事件"}) {
    columns.push_back({name, {T("v"), T("v")}});
  }
  const table::Table working = prepareWorking(make(columns), "单位名称");
  EXPECT_EQ(column(working, "报告类型"), (std::vector<std::string>{"新的严重    ", "一般    "}));
  EXPECT_EQ(column(working, "报告时限"), (std::vector<std::string>{"1.5", ""}));
  const std::string patient = working.column("报告者及患者有关情况").text(0);
  EXPECT_EQ(patient.rfind("患者姓名：保密\n性别：v\n出生日期:v\n年龄:30岁\n民族：v", 0), 0u);
  EXPECT_EQ(working.column("关联性评价和ADR分析").text(0),
            "停药减药后反应是否减轻或消失：v\n再次使用可疑药是否出现同样反应：v\n报告人评价：v");
  // A date a date-time cannot hold gives its report no time limit, and the run goes on.
  table::Table farOff = make(columns);
  farOff.assign("不良反应发生时间", table::Column::fromCells({T("2024-01-01"), T("9999-12-31 00:00:00")}));
  EXPECT_EQ(column(prepareWorking(farOff, "单位名称"), "报告时限"), (std::vector<std::string>{"1.5", ""}));
  // A drug table lacking a field the texts read fails the run.
  EXPECT_THROW(prepareWorking(make(columns).drop({"直接死因"}), "单位名称"), Error);
}

}  // namespace preparation_test
}  // namespace veltora::quality
