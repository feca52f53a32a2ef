#include "workbench/warning/warning_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "core/platform/error.h"
#include "core/table/dates.h"
#include "core/text/pyformat.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench::warning {
namespace warning_engine_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Texts texts(const Table& t, const std::string& name) {
  Texts out;
  for (size_t row = 0; row < t.rowCount(); ++row) out.push_back(t.column(name).text(row));
  return out;
}

// ---- aggregation helpers

TEST(WarningHelpers, CountsMeansAndDeviationsPerGroup) {
  struct Case {
    std::vector<Cell> values;
    std::string mapping, mean, std;
  };
  const auto many = [](std::initializer_list<std::pair<const char*, int>> counts) {
    std::vector<Cell> out;
    for (const auto& [value, n] : counts)
      for (int i = 0; i < n; ++i) out.push_back(Cell::text(value));
    return out;
  };
  const Case cases[] = {
      {{Cell::text("2024-01"), Cell::text("2024-03"), Cell::text("2024-01"), Cell()},
       "{'2024-01': 2, '2024-03': 1}", "1.5", "0.71"},
      {many({{"a", 3}, {"b", 1}}), "{'a': 3, 'b': 1}", "2.0", "1.41"},
      {many({{"a", 1}, {"b", 1}, {"c", 2}}), "{'c': 2, 'a': 1, 'b': 1}", "1.33", "0.58"},
      {many({{"a", 2}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}, {"h", 1}}), "", "1.12", "0.35"},
      {many({{"same", 4}}), "{'same': 4}", "4.0", "nan"},
      {{Cell(), Cell()}, "{}", "nan", "nan"},
  };
  for (const Case& c : cases) {
    Table t;
    t.append("k", Column::texts(Texts(c.values.size(), "g")));
    t.append("v", Column::fromCells(c.values));
    if (!c.mapping.empty()) {
      EXPECT_EQ(STAT_countx(t, {"k"}, "v").text(0), c.mapping);
    }
    EXPECT_EQ(STAT_get_mean(t, {"k"}, "v").text(0), c.mean) << c.mapping;
    EXPECT_EQ(STAT_get_std(t, {"k"}, "v").text(0), c.std) << c.mapping;
  }
  Table harms;
  harms.append("k", Column::texts({"g", "g", "g", "g", "g", "h"}));
  harms.append("伤害", Column::fromCells({Cell::text("严重伤害"), Cell::text("死亡"), Cell::text("严重伤害"),
                                         Cell::text("严重伤害 "), Cell(), Cell::text("其他")}));
  EXPECT_EQ(STAT_countpx(harms, {"k"}, "伤害", Cell::text("严重伤害")).text(0), "2");
  EXPECT_EQ(STAT_countpx(harms, {"k"}, "伤害", Cell::text("严重伤害")).text(1), "0");
}

// ---- a device report table

struct Report {
  std::string code = "", date = "", holder = "持有人甲", kind = "无源", name = "输液器", cert = "C1";
  Cell batch = Cell(), model = Cell(), unit = Cell::text("医院甲"), harm = Cell::text("其他");
  std::string status = "已评价";
  Cell fault = Cell(), sign = Cell();
};

Table reportTable(const std::vector<Report>& reports) {
  std::vector<std::vector<Cell>> cols(18);
  for (const Report& r : reports) {
    const Cell date = r.date.empty() ? Cell() : Cell::text(r.date);
    const Cell row[] = {Cell::text(r.code), date, date, Cell::text(r.holder), Cell::text(r.kind), Cell::text(r.name),
                        Cell::text(r.cert), r.batch, r.model, Cell::text("规格1"), r.harm, r.unit, Cell::text(r.status),
                        r.fault, r.sign, Cell(), Cell::text("原因不明"), Cell()};
    for (size_t i = 0; i < 18; ++i) cols[i].push_back(row[i]);
  }
  const Texts names = {"报告编码", "报告日期", "事件发生日期", "上市许可持有人名称", "产品类别", "产品名称",
                       "注册证编号/曾用注册证编号", "产品批号", "型号", "规格", "伤害", "单位名称", "持有人报告状态",
                       "器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"};
  Table t;
  for (size_t i = 0; i < 18; ++i) t.append(names[i], Column::fromCells(cols[i]));
  return t;
}

Table parameters(const Column& weights, const std::string& k4 = "死亡|休克", const std::string& k5 = "过敏") {
  Table kx;
  kx.append("参数", Column::texts({"1", "2", "3", "4", "5", "6", "7", "8"}));
  kx.append("权重", weights);
  kx.append("值", Column::fromCells({Cell(), Cell(), Cell(), Cell::text(k4), Cell::text(k5), Cell::text("起搏器"),
                                     Cell::text("口罩"), Cell::text("包装破损")}));
  return kx;
}
Table wholeWeights() { return parameters(Column::int64s({10, 2, 5, 3, 1, 3, 1, -2})); }

TEST(WarningFlags, KeywordColumnsAndFlags) {
  const WarningParameters p = readParameters(parameters(Column::int64s({1, 1, 1, 1, 1, 1, 1, 1}), "A|B|C|A|", "nan|断裂"));
  Table t = reportTable({
      {.code = "1", .fault = Cell::text("xCy"), .sign = Cell::text("A")},  // C then A in the text
      {.code = "2", .fault = Cell::text("断"), .sign = Cell::text("裂")},   // split across two fields
      {.code = "3", .name = "心脏起搏器", .fault = Cell::text("口罩包装破损")},
      {.code = "4", .name = "", .fault = Cell::text("B")},
  });
  t.set(3, t.position("产品名称"), Cell());
  addKeywordFlags(t, p);
  // Parameter order, repeats, the empty item's empty name; nothing written for missing fields.
  EXPECT_EQ(texts(t, "高度关注关键字"), (Texts{"A;C;A;", "", "", "B;"}));
  EXPECT_EQ(texts(t, "二级敏感词"), (Texts{"", "", "", ""}));
  EXPECT_EQ(texts(t, "关键字查找列")[0], "xCy\nA\n\n原因不明\n");
  EXPECT_EQ(texts(t, "高风险品种"), (Texts{"0", "0", "1", "0"}));
  EXPECT_EQ(texts(t, "低风险品种"), (Texts{"0", "0", "1", "0"}));
  EXPECT_EQ(texts(t, "低风险问题"), (Texts{"0", "0", "1", "0"}));

  Table bad = parameters(Column::int64s({1, 1, 1, 1, 1, 1, 1, 1}), "A|(B");
  try {
    readParameters(bad);
    ADD_FAILURE() << "invalid pattern accepted";
  } catch (const Error& failure) {
    EXPECT_NE(std::string(failure.what()).find("第 4 行"), std::string::npos) << failure.what();
  }
}

TEST(WarningWindows, BoundsAroundTheWarningDate) {
  struct Case {
    const char* d;
    const char *month, *quarter, *historyMonth, *historyQuarter;
  };
  const Case cases[] = {
      {"2024-05-17", "2024-04-17", "2024-02-17", "2023-05-01 2024-04-30", "2023-04-01 2024-03-31"},
      {"2023-05-17", "2023-04-17", "2023-02-16", "2022-05-01 2023-04-30", "2022-03-31 2023-03-31"},
      {"2024-03-31", "2024-03-01", "2024-01-01", "2023-03-01 2024-02-29", "2022-12-31 2023-12-31"},
      {"2024-01-10", "2023-12-11", "2023-10-12", "2023-01-01 2023-12-31", "2022-12-31 2023-12-31"},
  };
  const auto day = [](table::DateTime t) { return table::formatDateTime(t, "%Y-%m-%d"); };
  for (const Case& c : cases) {
    const table::DateTime D = *table::parseDateExact(c.d, "%Y-%m-%d");
    const WindowBounds m = windowBounds(D, "月份窗口"), q = windowBounds(D, "季度窗口"), all = windowBounds(D, "所有数据");
    EXPECT_EQ(day(m.currentFirst), c.month) << c.d;
    EXPECT_EQ(day(q.currentFirst), c.quarter) << c.d;
    EXPECT_EQ(day(m.historyFirst) + " " + day(m.historyLast), c.historyMonth) << c.d;
    EXPECT_EQ(day(all.historyFirst) + " " + day(all.historyLast), c.historyMonth) << c.d;
    EXPECT_EQ(day(q.historyFirst) + " " + day(q.historyLast), c.historyQuarter) << c.d;
  }

  const Table reports = reportTable({{.code = "D", .date = "2024-05-17"}, {.code = "D-30", .date = "2024-04-17"},
                                     {.code = "D-31", .date = "2024-04-16"}, {.code = "none", .date = ""},
                                     {.code = "slash", .date = "2024/05/01"}, {.code = "later", .date = "2024-06-01"}});
  const WarningParameters p = readParameters(wholeWeights());
  const WarningWindows month = cutWindows("2024-05-17", "月份窗口", "报告日期", reports, p);
  EXPECT_EQ(texts(month.data30, "报告编码"), (Texts{"D-30", "D"}));
  EXPECT_EQ(month.data30.name(0), "报告日期");
  EXPECT_EQ(texts(month.data365, "报告编码"), (Texts{"D-31", "D-30"}));
  EXPECT_EQ(month.periodColumn, "报告月份");
  const WarningWindows all = cutWindows("2024-05-17", "所有数据", "发生日期", reports, p);
  EXPECT_EQ(texts(all.data30, "报告编码"), (Texts{"D-31", "D-30", "D", "later", "none", "slash"}));
  EXPECT_EQ(texts(all.data30, "事件发生月份"), (Texts{"2024-04", "2024-04", "2024-05", "2024-06", "NaT", "NaT"}));
  EXPECT_EQ(texts(all.data30, "事件发生季度")[0], "2024Q2");
  EXPECT_EQ(texts(all.data30, "规整后品类")[0], "输液器");
  EXPECT_EQ(texts(all.data30, "伤害与评价")[0], "其他已评价");
  {
    Report serious{.code = "s", .date = "2024-05-01", .harm = Cell::text("严重伤害")};
    serious.status = "待评价";
    const WarningWindows one = cutWindows("2024-05-17", "所有数据", "报告日期", reportTable({serious}), p);
    EXPECT_EQ(texts(one.data30, "伤害与评价"), (Texts{"严重伤害待评价"}));
  }
  EXPECT_EQ(all.periodColumn, "事件发生月份");
  EXPECT_THROW(cutWindows("明天", "月份窗口", "报告日期", reports, p), Error);
}

TEST(WarningHistory, StatisticsPerProductAndPeriod) {
  std::vector<Report> reports;
  int code = 0;
  const auto add = [&](int n, const char* date, Report base) {
    for (int i = 0; i < n; ++i) {
      base.code = std::to_string(code++);
      base.date = date;
      reports.push_back(base);
    }
  };
  add(5, "2024-01-05", {.batch = Cell::text("X")});
  add(2, "2024-03-05", {.batch = Cell::text("Y"), .harm = Cell::text("严重伤害")});
  add(1, "2024-03-06", {.kind = "有源", .cert = "C2", .batch = Cell::text("Z")});
  add(1, "2024-03-07", {.cert = "C3"});
  Table t = reportTable(reports);
  t.assign("报告月份", Column::texts({"2024-01", "2024-01", "2024-01", "2024-01", "2024-01", "2024-03", "2024-03",
                                       "2024-03", "2024-03"}));
  const Table months = df_findrisk(t, "报告月份");
  EXPECT_EQ(months.names(), (Texts{"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号", "报告月份", "计数",
                                   "严重伤害数", "死亡数量", "单位个数", "单位列表", "证号总数量", "包含元素个数", "历史数据",
                                   "均值", "标准差"}));
  EXPECT_EQ(texts(months, "注册证编号/曾用注册证编号"), (Texts{"C1", "C1", "C3", "C2"}));  // 无源 sorts before 有源
  EXPECT_EQ(texts(months, "计数"), (Texts{"5", "2", "1", "1"}));
  EXPECT_EQ(texts(months, "严重伤害数"), (Texts{"0", "2", "0", "0"}));
  EXPECT_EQ(texts(months, "历史数据")[0], "{'2024-01': 5, '2024-03': 2}");
  EXPECT_EQ(texts(months, "均值")[0], "3.5");
  EXPECT_EQ(texts(months, "标准差")[0], "2.12");
  EXPECT_EQ(texts(months, "标准差")[2], "nan");
  // The figures the scores read: the product-level columns, one row per key (with the normalised
  // class, as the history table of a run has it).
  t.assign("规整后品类", t.column("产品名称"));
  const Table figures = historyFigures(t, "报告月份");
  EXPECT_EQ(texts(figures, "注册证编号/曾用注册证编号"), (Texts{"C1", "C3", "C2"}));
  EXPECT_EQ(texts(figures, "历史数据"), (Texts{texts(months, "历史数据")[0], "{'2024-03': 1}", "{'2024-03': 1}"}));
  EXPECT_EQ(texts(figures, "均值"), (Texts{"3.5", "1.0", "1.0"}));
  EXPECT_EQ(texts(historyFigures(t, "产品批号"), "注册证编号/曾用注册证编号"), (Texts{"C1"}));
  // Batches: active devices left out; a product without batch numbers has no row.
  const Table batches = df_findrisk(t, "产品批号");
  EXPECT_EQ(texts(batches, "注册证编号/曾用注册证编号"), (Texts{"C1", "C1"}));
  EXPECT_EQ(texts(batches, "证号总数量"), (Texts{"7", "7"}));
  const Table none = df_findrisk(t.filter(std::vector<uint8_t>(t.rowCount(), 0)), "产品批号");
  EXPECT_EQ(none.rowCount(), 0u);
  EXPECT_TRUE(none.has("历史数据") && none.has("均值") && none.has("标准差"));
}

size_t rowOf(const Table& t, const std::string& cert, const std::string& name);

// Each report once, under its first row's product; keys kept apart; the batch history without
// active devices and without reports that name no batch.
TEST(WarningHistory, ReportsCountOnceAndKeysStayApart) {
  std::vector<Report> reports = {
      {.code = "1", .name = "P1", .cert = "C1", .batch = Cell::text("X")},
      {.code = "1", .name = "P2", .cert = "C2", .batch = Cell::text("Y")},  // the first row counts
      {.code = "2", .name = "P2", .cert = "C2", .batch = Cell::text("Y"), .harm = Cell::text("严重伤害待评价")},
      {.code = "3", .name = "P2", .cert = "C2", .batch = Cell(), .harm = Cell::text("死亡")},
      {.code = "4", .name = "P2", .cert = "C2", .batch = Cell::text("Y"), .harm = Cell::text("严重伤害")},
      {.code = "5", .name = "P2", .cert = "C2", .batch = Cell::text("Z")},
      {.code = "6", .name = "P3", .cert = "", .batch = Cell::text("W")},  // no certificate: in no row
      {.code = "7", .holder = "持有人乙", .name = "P2", .cert = "C2", .batch = Cell::text("V")},
      {.code = "8", .name = "P4", .cert = "C4"},  // no batch at all: no batch row
  };
  Table t = reportTable(reports);
  t.set(6, t.position("注册证编号/曾用注册证编号"), Cell());
  t.assign("报告月份", Column::texts(Texts(t.rowCount(), "2024-01")));
  const Table batches = df_findrisk(t, "产品批号");
  EXPECT_EQ(testsupport::dump(batches.select({"上市许可持有人名称", "注册证编号/曾用注册证编号", "产品批号", "计数", "严重伤害数",
                                              "死亡数量", "证号总数量", "历史数据"})),
            (Texts{"上市许可持有人名称 | 注册证编号/曾用注册证编号 | 产品批号 | 计数 | 严重伤害数 | 死亡数量 | 证号总数量 | 历史数据",
                   "持有人乙 | C2 | V | 1 | 0 | 0 | 1 | {'V': 1}",
                   "持有人甲 | C1 | X | 1 | 0 | 0 | 1 | {'X': 1}",
                   "持有人甲 | C2 | Y | 2 | 1 | 0 | 4 | {'Y': 2, 'Z': 1}",
                   "持有人甲 | C2 | Z | 1 | 0 | 0 | 4 | {'Y': 2, 'Z': 1}"}));
  EXPECT_EQ(texts(batches, "均值")[2], "1.5");
  const Table months = df_findrisk(t, "报告月份");
  EXPECT_EQ(texts(months, "证号总数量"), (Texts{"1", "1", "4", "1"}));
  EXPECT_EQ(texts(months, "死亡数量"), (Texts{"0", "0", "1", "0"}));
}

// The history ladder's edges: no history, one period only, equal counts, and a product of another
// name under one certificate with its own history (none here), not the certificate's first key's.
TEST(WarningRun, HistoryLadderEdges) {
  struct Case {
    std::string cert;
    std::vector<std::pair<const char*, int>> history;  // month day, reports
    int current;
    std::string score;
  };
  const Case cases[] = {
      {"equal", {{"2024-01-02", 2}, {"2024-02-02", 2}}, 3, "8"},  // mean 2.0, deviation 0.0: every step
      {"one-period", {{"2024-01-02", 2}}, 5, "3"},                 // no deviation: step b fails
      {"none", {}, 4, "3"},
      {"none-two", {}, 2, "1"},
  };
  std::vector<Report> reports;
  int code = 0;
  for (const Case& c : cases) {
    const auto add = [&](int n, const char* date) {
      for (int i = 0; i < n; ++i) {
        Report r{.cert = c.cert, .batch = Cell::text(c.cert)};
        r.code = std::to_string(code++);
        r.date = date;
        reports.push_back(r);
      }
    };
    for (const auto& [date, n] : c.history) add(n, date);
    add(c.current, "2024-05-10");
  }
  // Another product of one certificate (another name), without a history of its own.
  for (int i = 0; i < 2; ++i) {
    Report r{.name = "别名", .cert = "equal", .batch = Cell::text("alias")};
    r.code = "alias" + std::to_string(i);
    r.date = "2024-05-11";
    reports.push_back(r);
  }
  std::ostringstream console;
  const Table r = keti("2024-05-17", "月份窗口", "报告日期", reportTable(reports), wholeWeights(), console).result;
  for (const Case& c : cases) EXPECT_EQ(r.text(rowOf(r, c.cert, "输液器"), r.position("风险评分-历史")), c.score) << c.cert;
  const size_t own = rowOf(r, "equal", "输液器"), alias = rowOf(r, "equal", "别名");
  for (const char* column : {"历史时间数据", "历史均值", "历史标准差", "历史批号数据"})
    EXPECT_EQ(r.text(alias, r.position(column)), "nan") << column;
  EXPECT_EQ(r.text(alias, r.position("风险评分-历史")), "1");
  EXPECT_EQ(r.text(own, r.position("历史时间数据")), "{'2024-01': 2, '2024-02': 2}");
  EXPECT_NE(r.text(own, r.position("评分说明")).find("●●证号数量：3;超过历史均值两个标准差；"), std::string::npos);
  EXPECT_EQ(r.text(rowOf(r, "none", "输液器"), r.position("历史均值")), "nan");
}

// A generated device export in which one registration number carries a large product (in seven
// batches) and two spelling variants of it: the name with a stray "*", reported about once a month
// and a few times in the current one, and the holder with another company form. Each product is
// measured against its own history, as pandas computes it (spelling_variants_pandas.py, with
// bench/warning_pandas.py's stages): the large product's 39 reports this month are no longer
// compared with the variant's history (mean 1.17, deviation 0.41: "超过历史均值两个标准差").
Table spellingVariants() {
  Table t = testing::generateExport(testing::ExportKind::Device, 2400, 7);
  const int64_t december = table::makeDateTime(2024, 12, 1).ns;
  const auto days = t.column("报告日期").int64s();
  const std::vector<int64_t> dates(days.begin(), days.end());
  const size_t holder = t.position("上市许可持有人名称"), kind = t.position("产品类别"), name = t.position("产品名称"),
               cert = t.position("注册证编号/曾用注册证编号"), batch = t.position("产品批号");
  for (size_t row = 0; row < t.rowCount(); ++row) {
    std::string holderName = "康泰医疗器械有限公司", productName = "中心静脉导管";
    if (row % 3 == 0) {
      t.set(row, batch, Cell::text("DG-" + std::to_string(row % 7)));
    } else if (row % 101 == 7 || (row % 17 == 1 && dates[row] >= december)) {
      productName = "中心静脉*导管";
    } else if (row % 211 == 11) {
      holderName = "康泰医疗器械股份有限公司";
    } else {
      continue;
    }
    t.set(row, holder, Cell::text(holderName));
    t.set(row, kind, Cell::text("无源"));
    t.set(row, name, Cell::text(productName));
    t.set(row, cert, Cell::text("国械注准20183770001"));
  }
  return t;
}

TEST(WarningRun, SpellingVariantsKeepTheirOwnHistory) {
  const Texts columns = {"上市许可持有人名称", "产品名称", "证号计数", "历史均值", "历史标准差", "风险评分-历史",
                         "历史批号均值", "历史批号标准差", "风险评分-批号", "总体评分", "评分说明"};
  const std::vector<std::pair<const char*, std::vector<Texts>>> expected = {
      {"月份窗口",
       {
           {"康泰医疗器械有限公司", "中心静脉导管", "39", "33.08", "7.79", "4", "57.71", "3.45", "3", "241.28", "●建议关注(影响范围)；●建议关注(高峰批号数量异常)。●符合预警无源规则+3;存在死亡报告;严重比评分2.56;报告单位评分4.61;批号集中度评分1.15;含有二级敏感词评分1；减分项评分-2；●●证号数量：39;月份计数超过历史均值33.08；●●高峰批号数量：9.0;"},
           {"康泰医疗器械有限公司", "中心静脉*导管", "4", "1.17", "0.41", "8", "1.0", "0.0", "1", "nan", "nan"},
           {"康泰医疗器械股份有限公司", "中心静脉导管", "1", "1.0", "0.0", "1", "1.0", "0.0", "1", "nan", "nan"},
       }},
      {"季度窗口",
       {
           {"康泰医疗器械有限公司", "中心静脉导管", "101", "98.75", "6.95", "4", "57.43", "3.1", "3", "244.68", "●建议关注(影响范围)；●建议关注(高峰批号数量异常)。●符合预警无源规则+3;存在死亡报告;严重比评分3.47;报告单位评分4.61;批号集中度评分1.09;含有二级敏感词评分1；减分项评分-2；●●证号数量：101;月份计数超过历史均值98.75；●●高峰批号数量：22.0;"},
           {"康泰医疗器械有限公司", "中心静脉*导管", "6", "2.5", "0.71", "8", "1.0", "0.0", "1", "nan", "nan"},
           {"康泰医疗器械股份有限公司", "中心静脉导管", "2", "1.67", "0.58", "1", "1.0", "0.0", "1", "nan", "nan"},
       }},
  };
  const Table exported = spellingVariants();
  for (const auto& [window, rows] : expected) {
    std::ostringstream console;
    const Table r = keti("2024-12-30", window, "报告日期", exported, wholeWeights(), console).result;
    std::vector<size_t> ofCertificate;
    for (size_t row = 0; row < r.rowCount(); ++row)
      if (r.text(row, r.position("注册证编号/曾用注册证编号")) == "国械注准20183770001") ofCertificate.push_back(row);
    ASSERT_EQ(ofCertificate.size(), rows.size()) << window;
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t c = 0; c < columns.size(); ++c)
        EXPECT_EQ(r.text(ofCertificate[i], r.position(columns[c])), rows[i][c]) << window << " " << i << " " << columns[c];
    }
  }
}

// ---- whole runs

// Four products around the warning date 2024-05-17 (history 2023-05-01 … 2024-04-30).
std::vector<Report> scenario() {
  std::vector<Report> out;
  int code = 0;
  const auto add = [&](int n, const char* date, Report base) {
    for (int i = 0; i < n; ++i) {
      base.code = "r" + std::to_string(code++);
      base.date = date;
      out.push_back(base);
    }
  };
  // P1, passive: a batch of 4 without and a batch of 3 with a serious injury; two units.
  add(4, "2024-05-01", {.batch = Cell::text("B4"), .model = Cell::text("M1")});
  add(1, "2024-05-02", {.batch = Cell::text("B3"), .model = Cell::text("M1"), .harm = Cell::text("严重伤害")});
  add(2, "2024-05-03", {.batch = Cell::text("B3"), .model = Cell::text("M1"), .unit = Cell::text("医院乙")});
  // P1's history: 5 reports in January, 2 in March, in batches of 5 and 2.
  add(5, "2024-01-10", {.batch = Cell::text("H5")});
  add(2, "2024-03-10", {.batch = Cell::text("H2")});
  // P2, active: two reports, one death, no unit, no batch; a high-attention keyword.
  Report p2{.kind = "有源", .name = "呼吸机", .cert = "C2", .unit = Cell(), .sign = Cell::text("患者死亡")};
  p2.harm = Cell::text("死亡");
  add(1, "2024-05-04", p2);
  p2.harm = Cell::text("其他");
  add(1, "2024-05-05", p2);
  // P3, active: three reports of one batch, no model; a high-risk variety.
  add(3, "2024-05-06", {.kind = "有源", .name = "心脏起搏器", .cert = "C3", .batch = Cell::text("Z")});
  // P5: two plain reports; it ties with P4 on both scores and comes first by its report count.
  add(2, "2024-05-07", {.name = "导尿管", .cert = "C5"});
  // P4: one row whose report code stands first under P1.
  Report p4{.kind = "无源", .name = "口罩", .cert = "C4", .model = Cell::text("M4")};
  p4.code = "r0";
  p4.date = "2024-05-10";
  out.push_back(p4);
  return out;
}

std::string explanationOf(const Table& result, const std::string& cert) {
  for (size_t row = 0; row < result.rowCount(); ++row)
    if (result.text(row, result.position("注册证编号/曾用注册证编号")) == cert) return result.text(row, result.position("评分说明"));
  return "(absent)";
}

TEST(WarningRun, ScoresAdviceAndRanking) {
  std::ostringstream console;
  const Table data0 = reportTable(scenario());
  const WarningResult run = keti("2024-05-17", "月份窗口", "报告日期", data0, wholeWeights(), console);
  EXPECT_EQ(console.str(), "月份窗口 报告日期\n");
  const Table& r = run.result;
  ASSERT_EQ(r.columnCount(), 36u);
  EXPECT_EQ(r.name(5), "总体评分");
  EXPECT_EQ(r.name(35), "报表类型");
  EXPECT_EQ(texts(r, "报表类型")[0],
            "{'grouped':['上市许可持有人名称','产品类别','产品名称','注册证编号/曾用注册证编号']}");
  // Only P1 has a score; the products without a peak batch (P2, P4, P5) and the active product
  // without a top model (P3) have none and follow in product-table order.
  EXPECT_EQ(texts(r, "注册证编号/曾用注册证编号"), (Texts{"C1", "C3", "C5", "C2", "C4"}));
  EXPECT_EQ(texts(r, "总体评分"), (Texts{"47.76", "nan", "nan", "nan", "nan"}));
  EXPECT_EQ(texts(r, "风险评分-影响"), (Texts{"7.96", "nan", "nan", "nan", "nan"}));
  EXPECT_EQ(texts(r, "风险评分-历史"), (Texts{"6", "3", "1", "1", "1"}));
  EXPECT_EQ(texts(r, "风险评分-批号"), (Texts{"3", "3", "1", "1", "1"}));
  EXPECT_EQ(texts(r, "产品批号"), (Texts{"B3", "Z", "nan", "nan", "nan"}));
  EXPECT_EQ(texts(r, "批号计数"), (Texts{"3.0", "3.0", "nan", "nan", "nan"}));
  EXPECT_EQ(texts(r, "历史时间数据")[0], "{'2024-01': 5, '2024-03': 2}");

  EXPECT_EQ(explanationOf(r, "C1"),
            "●建议关注(影响范围)；●建议关注(当期数量异常)；●建议关注(高峰批号数量异常)。●符合预警无源规则+3;严重比评分1.43;"
            "报告单位评分1.39;批号集中度评分2.14;●●证号数量：7;超过历史均值一个标准差；●●高峰批号数量：3.0;");
  // The missing top model makes P3's score missing from its model term on; its text goes on.
  EXPECT_EQ(explanationOf(r, "C3"),
            "●建议关注(高峰批号数量异常)。严重比评分0.0;报告单位评分0.0;型号集中度评分nan;高风险品种3；●●证号数量：3;数量超过3例；");
  for (const char* cert : {"C2", "C4", "C5"}) EXPECT_EQ(explanationOf(r, cert), "nan") << cert;
  // The product without report aggregates has them missing.
  EXPECT_EQ(texts(r, "严重伤害数")[4], "nan");
  EXPECT_EQ(texts(r, "单位列表")[4], "nan");
  EXPECT_EQ(texts(r, "严重伤害数")[0], "1.0");

  // The drill-down source: every report row of the window, P4's row included.
  EXPECT_EQ(run.data30.rowCount(), 15u);
  EXPECT_EQ(data0.columnCount(), 18u);  // the caller's table is not touched

  // Decimal weights are written with their point.
  Table decimals = parameters(Column::float64s({10, 2, 5, 3, 1, 3, 1, -2.5}));
  EXPECT_EQ(explanationOf(keti("2024-05-17", "月份窗口", "报告日期", data0, decimals, console).result, "C3"),
            "●建议关注(高峰批号数量异常)。严重比评分0.0;报告单位评分0.0;型号集中度评分nan;高风险品种3.0；●●证号数量：3;数量超过3例；");

  // All data: history and batch scores stay 1; the later report and the history count as current.
  const WarningResult all = keti("2024-05-17", "所有数据", "报告日期", data0, wholeWeights(), console);
  EXPECT_EQ(texts(all.result, "风险评分-历史"), (Texts{"1", "1", "1", "1", "1"}));
  EXPECT_EQ(texts(all.result, "风险评分-批号"), (Texts{"1", "1", "1", "1", "1"}));
  EXPECT_EQ(texts(all.result, "证号计数"), (Texts{"14", "3", "2", "2", "1"}));
}

// Reports of one product: `n` rows of codes prefix0, prefix1, … dated D − 1 day.
std::vector<Report> many(int n, const std::string& prefix, Report base) {
  std::vector<Report> out;
  for (int i = 0; i < n; ++i) {
    base.code = prefix + std::to_string(i);
    base.date = "2024-05-16";
    out.push_back(base);
  }
  return out;
}

std::vector<Report> joined(std::initializer_list<std::vector<Report>> parts) {
  std::vector<Report> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

size_t rowOf(const Table& t, const std::string& cert, const std::string& name) {
  for (size_t row = 0; row < t.rowCount(); ++row)
    if (t.text(row, t.position("注册证编号/曾用注册证编号")) == cert && t.text(row, t.position("产品名称")) == name) return row;
  ADD_FAILURE() << cert << " " << name << " not in the table";
  return 0;
}

// Scores that the table library's arithmetic leaves missing or −∞, and where they stand.
TEST(WarningRun, MissingAndInfiniteScoresStandAtTheEnd) {
  const std::vector<Report> reports = joined({
      // F: a peak batch of 3 with one serious injury: finite.
      many(1, "f-s", {.name = "F", .cert = "F1", .batch = Cell::text("FB"), .harm = Cell::text("严重伤害")}),
      many(2, "f", {.name = "F", .cert = "F1", .batch = Cell::text("FB")}),
      // N: no batch number on any report: no peak batch.
      many(2, "n", {.name = "N", .cert = "N1"}),
      // S1 under two names: the kept batch row is 甲型's, so 乙型 has no peak batch.
      many(4, "s", {.name = "甲型", .cert = "S1", .batch = Cell::text("SB")}),
      many(1, "t", {.name = "乙型", .cert = "S1", .batch = Cell::text("SX")}),
      // U: no reporting unit: ln 0.
      many(5, "u", {.name = "U", .cert = "U1", .batch = Cell::text("UB"), .unit = Cell()}),
      // A: active, three reports, no model.
      many(3, "a", {.kind = "有源", .name = "A", .cert = "A1", .batch = Cell::text("AB")}),
  });
  std::ostringstream console;
  const Table r = keti("2024-05-17", "月份窗口", "报告日期", reportTable(reports), wholeWeights(), console).result;
  EXPECT_EQ(texts(r, "产品名称"), (Texts{"F", "甲型", "U", "A", "N", "乙型"}));
  EXPECT_EQ(texts(r, "总体评分"), (Texts{"33.99", "15.0", "-inf", "nan", "nan", "nan"}));
  EXPECT_EQ(texts(r, "风险评分-影响"), (Texts{"11.33", "5.0", "-inf", "nan", "nan", "nan"}));
  EXPECT_EQ(texts(r, "产品批号"), (Texts{"FB", "SB", "UB", "AB", "nan", "nan"}));
  const Texts notes = texts(r, "评分说明");
  EXPECT_EQ(notes[2],
            "●建议关注(高峰批号数量异常)。●符合预警无源规则+3;严重比评分0.0;报告单位评分-inf;批号集中度评分5.0;"
            "●●证号数量：5;数量超过3例；●●高峰批号数量：5.0;");
  EXPECT_EQ(notes[3], "●建议关注(高峰批号数量异常)。严重比评分0.0;报告单位评分0.0;型号集中度评分nan;●●证号数量：3;数量超过3例；");
  EXPECT_EQ(notes[4], "nan");
  EXPECT_EQ(notes[5], "nan");
  EXPECT_TRUE(r.at(5, "评分说明").isNa());
  // Their history and batch scores are still there.
  EXPECT_EQ(texts(r, "风险评分-历史"), (Texts{"3", "3", "3", "3", "1", "1"}));
  EXPECT_EQ(texts(r, "风险评分-批号"), (Texts{"3", "3", "3", "3", "1", "1"}));

  // An empty weight: every row its step selects (the serious-injury share: every row) gets a
  // missing score, and the fragment reads nan; the other weights are decimals then.
  const Table blank = parameters(Column::fromCells({Cell(), Cell::integer(2), Cell::integer(5), Cell::integer(3),
                                                    Cell::integer(1), Cell::integer(3), Cell::integer(1),
                                                    Cell::integer(-2)}));
  const Table b = keti("2024-05-17", "月份窗口", "报告日期", reportTable(reports), blank, console).result;
  for (size_t row = 0; row < b.rowCount(); ++row) EXPECT_TRUE(b.at(row, "风险评分-影响").isNa()) << row;
  EXPECT_EQ(b.text(rowOf(b, "F1", "F"), b.position("评分说明")),
            "●建议关注(高峰批号数量异常)。●符合预警无源规则+3;严重比评分nan;报告单位评分0.0;批号集中度评分5.0;"
            "●●证号数量：3;数量超过3例；●●高峰批号数量：3.0;");
}

// What the product aggregates count, per product and per report.
TEST(WarningStages, ProductAggregatesCountRowsAndReports) {
  const WarningParameters p =
      readParameters(parameters(Column::int64s({1, 1, 1, 1, 1, 1, 1, 1}), "A|B|C", "过敏"));
  std::vector<Report> reports = {
      // P1: keyword texts A;B, empty, C in window order.
      {.code = "1", .date = "2024-05-01", .name = "P1", .cert = "C1", .batch = Cell::text("B1"), .model = Cell::text("M1"),
       .fault = Cell::text("AB")},
      {.code = "2", .date = "2024-05-02", .name = "P1", .cert = "C1", .batch = Cell::text("B1"), .model = Cell::text("M1")},
      {.code = "3", .date = "2024-05-03", .name = "P1", .cert = "C1", .batch = Cell::text("B2"), .fault = Cell::text("C")},
      // Report 3 again on a second row of P1, same batch: one batch, counted twice in the list.
      {.code = "3", .date = "2024-05-03", .name = "P1", .cert = "C1", .batch = Cell::text("B2")},
      // Report 4 stands first under P2, then under P1.
      {.code = "4", .date = "2024-04-20", .name = "P2", .cert = "C2", .batch = Cell::text("X"),
       .harm = Cell::text("严重伤害")},
      {.code = "4", .date = "2024-05-04", .name = "P1", .cert = "C1", .batch = Cell::text("B1"), .harm = Cell::text("严重伤害")},
      // P3's only report stands first under P2.
      {.code = "5", .date = "2024-04-21", .name = "P2", .cert = "C2", .harm = Cell::text("严重伤害 ")},
      {.code = "5", .date = "2024-05-05", .name = "P3", .cert = "C3", .batch = Cell::text("Y")},
      // No holder: in no table.
      {.code = "6", .date = "2024-05-06", .holder = "", .name = "P1", .cert = "C1", .batch = Cell::text("B1")},
  };
  reports[0].status = "待评价";
  reports[0].harm = Cell::text("严重伤害");
  Table data = reportTable(reports);
  data.set(8, data.position("上市许可持有人名称"), Cell());
  const WarningWindows windows = cutWindows("2024-05-17", "所有数据", "报告日期", data, p);
  const ProductTables products = productAggregates(windows.data30);
  EXPECT_EQ(testsupport::dump(products.df30.select({"产品名称", "证号计数", "批号个数", "批号列表", "型号个数", "严重伤害数",
                                                    "待评价数", "严重伤害待评价数", "单位个数", "高度关注关键字"})),
            (Texts{"产品名称 | 证号计数 | 批号个数 | 批号列表 | 型号个数 | 严重伤害数 | 待评价数 | 严重伤害待评价数 | 单位个数 | "
                   "高度关注关键字",
                   "P1 | 4 | 2 | {'B1': 3, 'B2': 2} | 1 | 1.0 | 1.0 | 1.0 | 1.0 | A;BC",
                   "P2 | 2 | 1 | {'X': 1} | 0 | 1.0 | 0.0 | 0.0 | 1.0 | ",
                   "P3 | 1 | 1 | {'Y': 1} | 0 | nan | nan | nan | nan | nan"}));
  // The batch table counts each report under the product of its first row.
  EXPECT_EQ(testsupport::dump(products.batches.select({"产品名称", "产品批号", "批号计数", "严重伤害数"})),
            (Texts{"产品名称 | 产品批号 | 批号计数 | 严重伤害数", "P1 | B1 | 2 | 1", "P1 | B2 | 1 | 0", "P2 | X | 1 | 1"}));
  EXPECT_EQ(testsupport::dump(products.models.select({"产品名称", "型号", "型号计数"})),
            (Texts{"产品名称 | 型号 | 型号计数", "P1 | M1 | 2"}));

  // A registration number with two models of 5 and 3 reports keeps the first; one under two
  // product names keeps the model with the most reports under either name.
  const std::vector<Report> models = joined({
      many(5, "a", {.name = "丙", .cert = "R2", .model = Cell::text("MA")}),
      many(3, "b", {.name = "丙", .cert = "R2", .model = Cell::text("MB")}),
      many(3, "x", {.name = "乙", .cert = "R", .model = Cell::text("MX")}),
      many(1, "y", {.name = "乙", .cert = "R", .model = Cell::text("MY")}),
      many(4, "z", {.name = "甲", .cert = "R", .model = Cell::text("MY")}),
  });
  const ProductTables two = productAggregates(cutWindows("2024-05-17", "所有数据", "报告日期", reportTable(models), p).data30);
  EXPECT_EQ(testsupport::dump(two.models.select({"产品名称", "型号", "型号计数"})),
            (Texts{"产品名称 | 型号 | 型号计数", "丙 | MA | 5", "甲 | MY | 4"}));
}

// The impact terms and their fragments, one product each.
TEST(WarningStages, ImpactTermsAndTheirFragments) {
  struct Case {
    const char* what;
    std::vector<Report> reports;
    std::string score, note, batch;
  };
  const Report passive{.batch = Cell::text("B")};
  Report serious = passive;
  serious.harm = Cell::text("严重伤害");
  Report active{.kind = "有源", .batch = Cell::text("B"), .model = Cell::text("M")};
  Report death = passive;
  death.harm = Cell::text("死亡");
  const std::vector<Case> cases = {
      {"5 reports match the passive rule without a serious injury", many(5, "a", passive), "8.0",
       "●符合预警无源规则+3;严重比评分0.0;报告单位评分0.0;批号集中度评分5.0;", "B"},
      {"4 need one serious injury", many(4, "a", passive), "5.0", "严重比评分0.0;报告单位评分0.0;批号集中度评分5.0;", "B"},
      {"3 with one", joined({many(1, "s", serious), many(2, "a", passive)}), "11.33",
       "●符合预警无源规则+3;严重比评分3.33;报告单位评分0.0;批号集中度评分5.0;", "B"},
      {"a batch of 3 with a serious injury is kept over one of 4 without",
       joined({many(4, "a", {.batch = Cell::text("A4")}), many(1, "s", {.batch = Cell::text("B3"), .harm = Cell::text("严重伤害")}),
               many(2, "b", {.batch = Cell::text("B3")})}),
       "6.57", "●符合预警无源规则+3;严重比评分1.43;报告单位评分0.0;批号集中度评分2.14;", "B3"},
      {"any class but 有源 is passive", many(5, "a", {.kind = "体外诊断试剂", .batch = Cell::text("B")}), "8.0",
       "●符合预警无源规则+3;严重比评分0.0;报告单位评分0.0;批号集中度评分5.0;", "B"},
      {"2 reports get no concentration term", many(2, "a", passive), "0.0", "严重比评分0.0;报告单位评分0.0;", "B"},
      {"an active product of 5 reports: its rule, its model term", many(5, "a", active), "8.0",
       "●符合预警有源规则+3;严重比评分0.0;报告单位评分0.0;型号集中度评分5.0;", "B"},
      {"a death adds 50, its text after the device rule",
       joined({many(1, "d", death), many(4, "a", passive)}), "58.0",
       "●符合预警无源规则+3;存在死亡报告;严重比评分0.0;报告单位评分0.0;批号集中度评分5.0;", "B"},
      {"two units: ln 2", joined({many(1, "u", {.batch = Cell::text("B"), .unit = Cell::text("医院乙")}), many(1, "a", passive)}),
       "1.39", "严重比评分0.0;报告单位评分1.39;", "B"},
      {"no unit: −∞", many(2, "a", {.batch = Cell::text("B"), .unit = Cell()}), "-inf", "严重比评分0.0;报告单位评分-inf;", "B"},
      {"no peak batch", many(3, "a", Report{}), "nan", "nan", "nan"},
      {"active without a top model", many(3, "a", {.kind = "有源", .batch = Cell::text("B")}), "nan",
       "严重比评分0.0;报告单位评分0.0;型号集中度评分nan;", "B"},
  };
  const WarningParameters p = readParameters(wholeWeights());
  for (const Case& c : cases) {
    const WarningWindows windows = cutWindows("2024-05-17", "月份窗口", "报告日期", reportTable(c.reports), p);
    const Table t = impactScores(productAggregates(windows.data30), p);
    ASSERT_EQ(t.rowCount(), 1u) << c.what;
    // The score is rounded only in the last stage; compared here at its two decimals.
    const Cell score = t.at(0, "风险评分-影响");
    EXPECT_EQ(score.isNa() ? "nan" : text::floatRepr(table::roundHalfEven(score.asFloat(), 2)), c.score) << c.what;
    EXPECT_EQ(t.text(0, t.position("评分说明")), c.note) << c.what;
    EXPECT_EQ(t.text(0, t.position("产品批号")), c.batch) << c.what;
  }

  // One registration number under two holders: only the product whose key matches the kept batch
  // and model rows gets them, and the passive score.
  const std::vector<Report> shared = joined({many(5, "a", {.holder = "持有人甲", .batch = Cell::text("B"), .model = Cell::text("M")}),
                                             many(1, "b", {.holder = "持有人乙", .batch = Cell::text("C"), .model = Cell::text("N")})});
  const WarningWindows windows = cutWindows("2024-05-17", "月份窗口", "报告日期", reportTable(shared), p);
  const Table t = impactScores(productAggregates(windows.data30), p);
  EXPECT_EQ(testsupport::dump(t.select({"上市许可持有人名称", "型号", "产品批号", "风险评分-影响"})),
            (Texts{"上市许可持有人名称 | 型号 | 产品批号 | 风险评分-影响", "持有人甲 | M | B | 8.0", "持有人乙 | nan | nan | nan"}));
}

// The last stage on scored products: overall score, advice, order, columns.
TEST(WarningStages, ResultCombinesRanksAndAdvises) {
  struct Product {
    std::string name;
    double impact;
    int64_t history, batch, reports;
  };
  const std::vector<Product> products = {
      {"a", 4.5, 6, 3, 9},  {"b", 2.0, 3, 8, 8},    {"c", 1.5, 4, 4, 7},  {"d", 0, 6, 3, 6},
      {"e", -1.25, 3, 4, 5}, {"f", 2.996, 1, 1, 4}, {"g", kNaN, 8, 3, 3}, {"h", 1.5, 4, 1, 2},
      {"i", -kInf, 3, 1, 1},
  };
  Table df30;
  std::vector<Cell> names, impacts, histories, batches, counts, notes;
  for (const Product& p : products) {
    names.push_back(Cell::text(p.name));
    impacts.push_back(Cell::number(p.impact));
    histories.push_back(Cell::integer(p.history));
    batches.push_back(Cell::integer(p.batch));
    counts.push_back(Cell::integer(p.reports));
    notes.push_back(std::isnan(p.impact) ? Cell() : Cell::text("说明;"));
  }
  for (const std::string& key : productTableKey()) df30.append(key, Column::fromCells(names));
  df30.append("风险评分-影响", Column::fromCells(impacts));
  df30.append("风险评分-历史", Column::fromCells(histories));
  df30.append("风险评分-批号", Column::fromCells(batches));
  df30.append("评分说明", Column::fromCells(notes));
  df30.append("证号计数", Column::fromCells(counts));
  for (const char* name : {"严重伤害数", "死亡数量", "单位个数", "单位列表", "批号个数", "批号列表", "型号个数", "型号列表",
                           "规格个数", "规格列表", "待评价数", "严重伤害待评价数", "高度关注关键字", "二级敏感词", "历史时间数据",
                           "历史均值", "历史标准差", "历史批号数据", "历史批号均值", "历史批号标准差", "型号", "型号计数", "产品批号",
                           "批号计数", "高风险品种", "低风险品种", "低风险问题"})
    df30.append(name, Column::fromCells(std::vector<Cell>(products.size(), Cell::integer(0))));
  const Table r = resultTable(df30);
  ASSERT_EQ(r.columnCount(), 36u);
  EXPECT_FALSE(r.has("关注建议"));
  EXPECT_FALSE(r.has("高风险品种"));
  EXPECT_EQ(testsupport::dump(r.select({"产品名称", "总体评分", "风险评分-影响", "评分说明"})),
            (Texts{"产品名称 | 总体评分 | 风险评分-影响 | 评分说明",
                   "a | 27.0 | 4.5 | ●建议关注(影响范围)；●建议关注(当期数量异常)；●建议关注(高峰批号数量异常)。说明;",
                   "b | 16.0 | 2.0 | ●建议关注(高峰批号数量异常)。说明;",
                   // c and h tie on both scores: the one with more reports first, as the product table had them.
                   "c | 6.0 | 1.5 | ●建议关注(高峰批号数量异常)。说明;",
                   "h | 6.0 | 1.5 | 说明;",
                   "f | 3.0 | 3.0 | ●建议关注(影响范围)；说明;",
                   "d | 0.0 | 0.0 | ●建议关注(当期数量异常)；●建议关注(高峰批号数量异常)。说明;",
                   "e | -5.0 | -1.25 | ●建议关注(高峰批号数量异常)。说明;",
                   "i | -inf | -inf | 说明;",
                   "g | nan | nan | nan"}));
  EXPECT_EQ(r.rowLabel(0), Cell::integer(0));
  EXPECT_EQ(r.name(35), "报表类型");
}

TEST(WarningRun, HistoryLadder) {
  // Each certificate has the history {January: 5, March: 2} (mean 3.5, deviation 2.12) and n current reports.
  struct Case {
    int current;
    std::string score, step;
  };
  const Case cases[] = {
      {8, "8", "超过历史均值两个标准差；"},
      {6, "6", "超过历史均值一个标准差；"},
      {5, "4", "月份计数超过历史均值3.5；"},
      {3, "3", "数量超过3例；"},
      {2, "1", ""},
  };
  std::vector<Report> reports;
  int code = 0;
  for (const Case& c : cases) {
    const std::string cert = "K" + std::to_string(c.current);
    const auto add = [&](int n, const char* date) {
      for (int i = 0; i < n; ++i) {
        Report r{.cert = cert, .batch = Cell::text(cert + "-" + std::to_string(i % 2))};
        r.code = std::to_string(code++);
        r.date = date;
        reports.push_back(r);
      }
    };
    add(5, "2024-01-02");
    add(2, "2024-03-02");
    add(c.current, "2024-05-10");
  }
  std::ostringstream console;
  const Table r = keti("2024-05-17", "月份窗口", "报告日期", reportTable(reports), wholeWeights(), console).result;
  for (const Case& c : cases) {
    const std::string cert = "K" + std::to_string(c.current);
    size_t row = 0;
    while (r.text(row, r.position("注册证编号/曾用注册证编号")) != cert) ++row;
    EXPECT_EQ(r.text(row, r.position("风险评分-历史")), c.score) << cert;
    const std::string note = r.text(row, r.position("评分说明"));
    const std::string fragment = "●●证号数量：" + std::to_string(c.current) + ";" + c.step;
    EXPECT_NE(note.find(fragment), std::string::npos) << note;
    EXPECT_EQ(note.find("●建议关注(当期数量异常)；") != std::string::npos, c.current >= 6) << note;
  }
}

}  // namespace warning_engine_test
}  // namespace veltora::workbench::warning
