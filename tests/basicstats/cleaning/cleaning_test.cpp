/*
 * Pins down how report exports become the standard table. CLEAN_yp maps a drug export and
 * CLEAN_hzp a cosmetic one to the standard column names; CLEAN_qx is the common stage, which takes
 * a device table directly or the result of a mapping. The tests build small tables, override the
 * columns of interest and compare the result as text, where a missing value reads nan or NaT.
 * Others run the stages through an ImportPipeline, on generated exports and on a workbook read
 * from disk. For drugs and cosmetics the mapping has to come first, since it supplies the names
 * the common stage reads.
 */
#include "basicstats/cleaning/cleaning.h"

#include <gtest/gtest.h>

#include <set>

#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace cleaning_test {

using table::Cell;
using table::Column;
using table::Table;
using testsupport::column;
using testsupport::F;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;

// Without an hour the cell stands at midnight, so two such cells differ by whole days; an hour is
// passed where a gap must show a time of day.
Cell D(int year, unsigned month, unsigned day, unsigned hour = 0) {
  return Cell::datetime(table::makeDateTime(year, month, day, hour));
}

// A device table of `rows` rows with every column the common stage reads; `overrides` replace or add
// columns.
Table deviceTable(std::size_t rows, const testsupport::NamedCells& overrides) {
  // Repeats one value down a column, so rows differ only where a test overrides them, and an
  // override needs exactly `rows` cells. The default known and report dates, 2024-02-01 and
  // 2024-03-05, lie 33 days apart because that February has 29 days.
  const auto same = [rows](const Cell& value) { return std::vector<Cell>(rows, value); };
  Table data = makeTable({{"报告编码", same(T("R"))},
                          {"单位名称", same(T("医院甲"))},
                          {"注册证编号/曾用注册证编号", same(T("国械注准20153"))},
                          {"产品名称", same(T("导管"))},
                          {"产品类别", same(T("无源"))},
                          {"产品批号", same(T("B1"))},
                          {"型号", same(T("X"))},
                          {"规格", same(T("S"))},
                          {"伤害", same(T("其他"))},
                          {"持有人报告状态", same(T("待评价"))},
                          {"经营企业使用单位报告状态", same(T("审核通过"))},
                          {"报告日期", same(D(2024, 3, 5))},
                          {"事件发生日期", same(D(2024, 2, 1))},
                          {"发现或获知日期", same(D(2024, 2, 1))},
                          {"年龄", same(F(40))},
                          {"性别", same(T("男"))}});
  for (const auto& [name, cells] : overrides) data.assign(name, Column::fromCells(cells));
  return data;
}

// Sets the mode alone. A test that needs the log or the normalise callback puts it on the returned
// object; the others show that cleaning also completes with both left at their defaults.
CleaningContext context(const std::string& mode) {
  CleaningContext c;
  c.mode = mode;
  return c;
}

// Each harm class has a pair of rows on both sides of its limit: 其他 at 31 and 30 days, 严重伤害 at 21
// and 20, 死亡 at 8 and 7. Only the first of each pair is overdue, which fixes the limits at 30, 20
// and 7. The gap is the known date minus the event date 2024-02-01, so 2024-02-03 gives 2 days and
// 2024-01-31 gives -1 days.
TEST(CleaningTest, DeviceDeadlinesGapsAndValidity) {
  // Report date 2024-03-05 against the known date gives the deadline; each harm class has its own
  // limit, compared strictly.
  struct Case {
    const char* harm;
    Cell known;
    // Days from the known date to the report date. A missing known date gives nan here, but NaT in
    // the gap, which is a duration.
    const char* deadline;
    // Reads 1.0 when late and nan otherwise; a report in time gets no 0.
    const char* overdue;
    const char* gap;
  };
  const std::vector<Case> cases = {
      {"其他", D(2024, 2, 3), "31.0", "1.0", "2 days"},      {"其他", D(2024, 2, 4), "30.0", "nan", "3 days"},
      {"严重伤害", D(2024, 2, 13), "21.0", "1.0", "12 days"}, {"严重伤害", D(2024, 2, 14), "20.0", "nan", "13 days"},
      {"死亡", D(2024, 2, 26), "8.0", "1.0", "25 days"},     {"死亡", D(2024, 2, 27), "7.0", "nan", "26 days"},
      {"死亡", M(), "nan", "nan", "NaT"},                    {"其他", D(2024, 1, 31), "34.0", "1.0", "-1 days"},
  };
  std::vector<Cell> harms, known, states;
  for (const Case& c : cases) {
    harms.push_back(T(c.harm));
    known.push_back(c.known);
    // harms already holds this row's entry, so size 1 means the first row. It alone is 审核通过, and
    // it alone is expected to be a 有效报告 below.
    states.push_back(T(harms.size() == 1 ? "审核通过" : "未审核"));
  }
  const Table cleaned = CLEAN_qx(
      deviceTable(cases.size(), {{"伤害", harms}, {"发现或获知日期", known}, {"经营企业使用单位报告状态", states}}),
      context("器械"));
  const auto deadline = column(cleaned, "报告时限");
  const auto overdue = column(cleaned, "超时标记");
  const auto gap = column(cleaned, "时隔");
  const auto valid = column(cleaned, "有效报告");
  for (std::size_t row = 0; row < cases.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(deadline[row], cases[row].deadline);
    EXPECT_EQ(overdue[row], cases[row].overdue);
    EXPECT_EQ(gap[row], cases[row].gap);
    EXPECT_EQ(valid[row], row == 0 ? "1.0" : "nan");
  }
}

TEST(CleaningTest, GapWithTimeOfDayAndStrictDatesWithPeriods) {
  // 2024-02-13 10:00 minus 2024-02-01 is 12 days 10:00:00. Noon on 2024-01-31 lies 12 hours before
  // the event and reads -1 days +12:00:00, because the day part rounds down and the time part
  // stays positive. The report dates are texts: 2024-3-5 is accepted without leading zeros,
  // 2024/03/05 is not.
  const Table cleaned = CLEAN_qx(deviceTable(4, {{"发现或获知日期", {D(2024, 2, 13, 10), D(2024, 1, 31, 12), M(), M()}},
                                                 {"报告日期", {T("2024-03-05"), T("2024/03/05"), T("2024-3-5"), M()}}}),
                                 context("器械"));
  EXPECT_EQ(column(cleaned, "时隔"), (std::vector<std::string>{"12 days 10:00:00", "-1 days +12:00:00", "NaT", "NaT"}));
  EXPECT_EQ(column(cleaned, "报告月份"), (std::vector<std::string>{"2024-03", "NaT", "2024-03", "NaT"}));
  EXPECT_EQ(column(cleaned, "报告季度"), (std::vector<std::string>{"2024Q1", "NaT", "2024Q1", "NaT"}));
  EXPECT_EQ(column(cleaned, "报告年份"), (std::vector<std::string>{"2024", "NaT", "2024", "NaT"}));
  EXPECT_EQ(column(cleaned, "事件发生季度")[0], "2024Q1");
  // The periods are kept as text, even though two of the four rows read NaT.
  EXPECT_EQ(cleaned.column("报告月份").type(), table::ColumnType::Text);
  // A slashed report date is no date: no deadline and no overdue mark.
  EXPECT_EQ(column(cleaned, "报告时限")[1], "nan");
}

// Ages end up in years: months are divided by 12 and days by 365, so 18 months give 1.5. An age
// that is missing or not a number becomes -1 with the band 未填写, whereas -3 is a number and falls
// into the lowest band. A band ends just below the start of the next: 4.9 is still 0-4, and 5
// opens 5-14.
TEST(CleaningTest, AgesUnitsBandsAndSex) {
  struct Case {
    Cell age;
    Cell unit;
    const char* years;
    // Becomes 岁 once an age was converted, so that nobody divides it a second time. It stays 月 for
    // a missing age. A missing unit stays nan, and the number beside it is taken as years.
    const char* unitAfter;
    const char* band;
  };
  const std::vector<Case> cases = {
      {T("未填写"), T("岁"), "-1.0", "岁", "未填写"},
      {M(), T("岁"), "-1.0", "岁", "未填写"},
      // A missing age is not converted from months: it stays -1 and "未填写".
      {M(), T("月"), "-1.0", "月", "未填写"},
      {T("不详"), T("岁"), "-1.0", "岁", "未填写"},
      {F(18), T("月"), "1.5", "岁", "0-婴幼儿（0-4）"},
      {T("18"), T("月"), "1.5", "岁", "0-婴幼儿（0-4）"},
      {F(365), T("天"), "1.0", "岁", "0-婴幼儿（0-4）"},
      {F(4.9), T("岁"), "4.9", "岁", "0-婴幼儿（0-4）"},
      {F(5), T("岁"), "5.0", "岁", "1-少儿（5-14）"},
      {F(14.9), M(), "14.9", "nan", "1-少儿（5-14）"},
      {F(15), T("岁"), "15.0", "岁", "2-青壮年（15-44）"},
      {F(45), T("岁"), "45.0", "岁", "3-中年期（45-64）"},
      {F(65), T("岁"), "65.0", "岁", "4-老年期（≥65）"},
      {F(-3), T("岁"), "-3.0", "岁", "0-婴幼儿（0-4）"},
  };
  std::vector<Cell> ages, units, sexes;
  for (const Case& c : cases) {
    ages.push_back(c.age);
    units.push_back(c.unit);
    // ages has just received this row's entry, so only the first row lacks a sex; it must come out
    // as 未填写.
    sexes.push_back(ages.size() == 1 ? M() : T("女"));
  }
  const Table cleaned = CLEAN_qx(deviceTable(cases.size(), {{"年龄", ages}, {"年龄类型", units}, {"性别", sexes}}),
                                 context("器械"));
  const auto years = column(cleaned, "年龄");
  const auto unitsAfter = column(cleaned, "年龄类型");
  const auto bands = column(cleaned, "年龄段");
  for (std::size_t row = 0; row < cases.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(years[row], cases[row].years);
    EXPECT_EQ(unitsAfter[row], cases[row].unitAfter);
    EXPECT_EQ(bands[row], cases[row].band);
  }
  EXPECT_EQ(column(cleaned, "性别")[0], "未填写");
  EXPECT_EQ(column(cleaned, "性别")[1], "女");
  // 400 days is about 1.1 years.
  const Table days = CLEAN_qx(deviceTable(1, {{"年龄", {F(400)}}, {"年龄类型", {T("天")}}}), context("器械"));
  // Compared as a number with a tolerance, because 400/365 has no exact binary value.
  EXPECT_NEAR(days.column("年龄").float64s()[0], 400.0 / 365, 1e-12);
}

TEST(CleaningTest, CodesProductFieldsAndDefaults) {
  // The input has the short header 注册证编号 and no holder column. The result must carry the long
  // header, and the holder name must be taken from 单位名称.
  const Table input = makeTable({{"报告编码", {F(1234), M()}},
                                 {"单位名称", {T("医院甲"), T("医院乙")}},
                                 {"注册证编号", {T("国械注准(2015)*1"), M()}},
                                 {"产品名称", {T("导管*A"), M()}},
                                 {"产品类别", {M(), T("有源")}},
                                 {"产品批号", {F(20240101), M()}},
                                 {"型号", {T("X(1)"), M()}},
                                 {"规格", {M(), F(2.5)}},
                                 {"伤害", {T("严重伤害"), M()}},
                                 {"持有人报告状态", {T("待评价"), T("已评价")}},
                                 {"经营企业使用单位报告状态", {T("审核通过"), M()}},
                                 {"报告日期", {D(2024, 3, 5), D(2024, 3, 5)}},
                                 {"事件发生日期", {D(2024, 3, 1), D(2024, 3, 1)}},
                                 {"发现或获知日期", {D(2024, 3, 1), D(2024, 3, 1)}},
                                 {"年龄", {F(30), F(40)}},
                                 {"性别", {T("男"), T("女")}}});
  std::vector<std::string> lines;
  CleaningContext c = context("器械");
  // Captures lines by reference, so lines must outlive every call made with c.
  c.log = [&lines](const std::string& line) { lines.push_back(line); };
  const Table cleaned = CLEAN_qx(input, c);
  // The code 1234 arrives as a number and must not turn into 1234.0. A missing code stays nan and
  // does not get the -未填写- that the product fields receive.
  EXPECT_EQ(column(cleaned, "报告编码"), (std::vector<std::string>{"1234", "nan"}));
  // Half-width brackets become full-width and * becomes ※, so (2015)*1 turns into （2015）※1.
  EXPECT_EQ(column(cleaned, "注册证编号/曾用注册证编号"), (std::vector<std::string>{"国械注准（2015）※1", "-未填写-"}));
  // The backup holds the number after this rewriting, not the raw input.
  EXPECT_EQ(column(cleaned, "注册证备份"), (std::vector<std::string>{"国械注准（2015）※1", "-未填写-"}));
  EXPECT_EQ(column(cleaned, "产品名称"), (std::vector<std::string>{"导管※A", "-未填写-"}));
  EXPECT_EQ(column(cleaned, "产品类别"), (std::vector<std::string>{"-未填写-", "有源"}));
  EXPECT_EQ(column(cleaned, "产品批号"), (std::vector<std::string>{"20240101", "-未填写-"}));
  // Only the registration number and the batch get full-width brackets.
  EXPECT_EQ(column(cleaned, "型号"), (std::vector<std::string>{"X(1)", "-未填写-"}));
  // A real fraction survives as 2.5, while the whole batch number above loses its decimal part.
  EXPECT_EQ(column(cleaned, "规格"), (std::vector<std::string>{"-未填写-", "2.5"}));
  // Without a holder column each row repeats its own 单位名称.
  EXPECT_EQ(column(cleaned, "上市许可持有人名称"), (std::vector<std::string>{"医院甲", "医院乙"}));
  // 本地 is the default for a table that has no institution column at all.
  EXPECT_EQ(column(cleaned, "监测机构"), (std::vector<std::string>{"本地", "本地"}));
  EXPECT_EQ(column(cleaned, "事件原因分析描述"), (std::vector<std::string>{"  ", "  "}));
  // Harm and holder state are joined without a separator. A missing harm makes the whole text
  // missing, although the second row does have the state 已评价.
  EXPECT_EQ(column(cleaned, "伤害与评价"), (std::vector<std::string>{"严重伤害待评价", "nan"}));
  EXPECT_EQ(column(cleaned, "报告分数"), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(column(cleaned, "规整后品类"), (std::vector<std::string>{"N", "N"}));
  EXPECT_EQ(column(cleaned, "数据清洗完成标记"), (std::vector<std::string>{"是", "是"}));
  // This column belongs to tables with a second harm column 伤害.1, and the input has none.
  EXPECT_FALSE(cleaned.has("伤害（医院上报）"));
  // Checked before the next call, which logs through the same callback and could add lines.
  EXPECT_EQ(lines, (std::vector<std::string>{"\n正在执行格式规整和增加有关时间、年龄、性别等统计列..."}));
  // A missing required column is an error.
  EXPECT_THROW(CLEAN_qx(input.drop({"性别"}), c), Error);
}

// 伤害.1 wins where it has a value: 其他 with 死亡 gives 死亡, while 严重伤害 with nothing beside it stays.
// The hospital's own value is kept in 伤害（医院上报）.
TEST(CleaningTest, InstitutionSourceRenameAndHarmMerge) {
  Table data = deviceTable(3, {{"使用单位、经营企业所属监测机构", {T("甲中心"), T("乙中心"), M()}},
                               {"伤害", {T("其他"), T("严重伤害"), T("其他")}},
                               {"伤害.1", {T("死亡"), M(), T("严重伤害")}}});
  const Table cleaned = CLEAN_qx(data, context("器械"));
  // The source column is renamed, so a row without an institution stays nan and does not become
  // 本地.
  EXPECT_EQ(column(cleaned, "监测机构"), (std::vector<std::string>{"甲中心", "乙中心", "nan"}));
  EXPECT_FALSE(cleaned.has("使用单位、经营企业所属监测机构"));
  EXPECT_EQ(column(cleaned, "伤害（医院上报）"), (std::vector<std::string>{"其他", "严重伤害", "其他"}));
  EXPECT_EQ(column(cleaned, "伤害"), (std::vector<std::string>{"死亡", "严重伤害", "严重伤害"}));
  // The overdue mark and 伤害与评价 read the harm as reported.
  EXPECT_EQ(column(cleaned, "伤害与评价")[0], "其他待评价");
  // The default dates give 33 days, which is over the limit of each harm used here.
  EXPECT_EQ(column(cleaned, "超时标记"), (std::vector<std::string>{"1.0", "1.0", "1.0"}));
  // Keeping the reported harm and writing the merged one must leave a single column of this name,
  // or a lookup by name would be ambiguous.
  EXPECT_EQ(cleaned.positions("伤害").size(), 1u);

  // With both institution columns the one already named 监测机构 stays.
  data = deviceTable(1, {{"使用单位、经营企业所属监测机构", {T("源")}}, {"监测机构", {T("已有")}}});
  EXPECT_EQ(column(CLEAN_qx(data, context("器械")), "监测机构"), std::vector<std::string>{"已有"});
}

TEST(CleaningTest, RuleNormalisationsPerKindAndFailures) {
  std::vector<NormaliseMode> calls;
  CleaningContext c = context("器械");
  // Notes the mode of each call and hands the table back unchanged, so the order can be checked
  // without any rules.
  c.normalise = [&calls](const Table& data, NormaliseMode mode) {
    calls.push_back(mode);
    return data;
  };
  CLEAN_qx(deviceTable(1, {}), c);
  // The vectors are compared element by element, so the order counts as well as the set of modes.
  // The Products step runs for 器械 and is left out for 化妆品 below.
  EXPECT_EQ(calls, (std::vector<NormaliseMode>{NormaliseMode::Units, NormaliseMode::Products, NormaliseMode::Category}));
  // Emptied so that the second run is judged by its own calls.
  calls.clear();
  c.mode = "化妆品";
  CLEAN_qx(deviceTable(1, {}), c);
  EXPECT_EQ(calls, (std::vector<NormaliseMode>{NormaliseMode::Units, NormaliseMode::Category}));

  // An Error raised by a rule must pass through CLEAN_qx, so the caller gets a failure and not a
  // partly normalised table.
  c.normalise = [](const Table&, NormaliseMode) -> Table { throw Error("数据规整失败：缺少规则表"); };
  EXPECT_THROW(CLEAN_qx(deviceTable(1, {}), c), Error);
}

// A drug export in the standard layout with the columns the mapping reads.
Table drugTable(const testsupport::NamedCells& overrides) {
  // The first override decides the number of rows, with one row if there is none; all further
  // overrides must have the same number of cells.
  const std::size_t rows = overrides.empty() ? 1 : overrides.front().second.size();
  const auto same = [rows](const Cell& value) { return std::vector<Cell>(rows, value); };
  Table data = makeTable({{"报告表编码", same(T("1234"))},
                          {"患者姓名", same(T("张"))},
                          {"报告类型-新的", same(M())},
                          {"报告类型-严重程度", same(T("一般"))},
                          {"年龄", same(F(40))},
                          {"年龄单位", same(T("岁"))},
                          {"用量", same(F(1))},
                          {"用量单位", same(T("片"))},
                          {"不良反应名称", same(T("皮疹"))},
                          {"报告地区名称", same(T("甲市"))},
                          {"所属地区", same(T("甲区"))},
                          {"批准文号", same(T("国药准字H1"))},
                          {"剂型", same(T("片剂"))},
                          {"用法-日", same(F(1))},
                          {"用法-次", same(F(3))},
                          {"报告日期", same(T(" 2024-03-05 "))},
                          {"不良反应发生时间", same(T("2024-03-01"))},
                          {"用药开始时间", same(T("2024-02-20"))},
                          {"报告状态", same(T("市级评价"))},
                          {"通用名称", same(T("阿莫西林"))},
                          {"生产厂家", same(T("药厂"))},
                          {"生产批号", same(T("P1"))},
                          {"国家中心接收时间", same(T("2024-03-10 08:00:00"))},
                          {"市评价时间", same(M())},
                          {"性别", same(T("女"))}});
  for (const auto& [name, cells] : overrides) data.assign(name, Column::fromCells(cells));
  return data;
}

TEST(CleaningTest, DrugMappingFlagsCodesAndRenames) {
  // The third row is marked 删除 and the fourth 重复报告. Both are dropped, so two rows remain, and the
  // expected values below belong to the first two.
  const Table mapped = CLEAN_yp(drugTable({{"报告类型-新的", {T("新的"), M(), M(), M()}},
                                           {"报告类型-严重程度", {T("一般"), T("严重"), T("一般"), T("一般")}},
                                           {"患者姓名", {T("张"), M(), T("李"), T("王")}},
                                           {"删除标识", {M(), M(), T("删除"), M()}},
                                           {"重复报告", {M(), M(), M(), T("重复报告")}}}),
                                context("药品"));
  ASSERT_EQ(mapped.rowCount(), 2u);
  // The code is the form code followed by the patient name. A missing name is joined as the text
  // nan, which gives 1234nan.
  EXPECT_EQ(column(mapped, "报告编码"), (std::vector<std::string>{"1234张", "1234nan"}));
  EXPECT_EQ(column(mapped, "伤害"), (std::vector<std::string>{"所有一般", "严重伤害"}));
  // The first row is Ⅲ类 for being new, the second for being serious; either reason is enough.
  EXPECT_EQ(column(mapped, "管理类别"), (std::vector<std::string>{"Ⅲ类", "Ⅲ类"}));
  // A report that is not new contributes a single space, hence the leading blank in " 严重". Whoever
  // compares these texts has to keep it.
  EXPECT_EQ(column(mapped, "伤害PSUR"), (std::vector<std::string>{"新的一般", " 严重"}));
  EXPECT_EQ(column(mapped, "报告单位评价"), (std::vector<std::string>{"新的一般", " 严重"}));
  // The holder state of new reports stays; the export's 报告状态 gives way.
  EXPECT_EQ(column(mapped, "持有人报告状态"), (std::vector<std::string>{"待评价", "nan"}));
  EXPECT_FALSE(mapped.has("报告状态"));
  // 所属地区 beats 报告地区名称; the latter still gave 上报单位所属地区.
  EXPECT_EQ(column(mapped, "使用单位、经营企业所属监测机构"), (std::vector<std::string>{"甲区", "甲区"}));
  EXPECT_EQ(column(mapped, "上报单位所属地区"), (std::vector<std::string>{"甲市", "甲市"}));
  // Two source columns compete for this name, so the count shows that the losing one was not left
  // behind as a duplicate.
  EXPECT_EQ(mapped.positions("使用单位、经营企业所属监测机构").size(), 1u);
  // 用法-日 is 1 and 用法-次 is 3; both print without a decimal part, giving 1日3次.
  EXPECT_EQ(column(mapped, "用药频率"), (std::vector<std::string>{"1日3次", "1日3次"}));
  EXPECT_EQ(column(mapped, "用量用量单位")[0], "1片");
  EXPECT_EQ(column(mapped, "年龄和单位")[0], "40岁");
  // The default text has a blank on either side, which the mapping trims.
  EXPECT_EQ(column(mapped, "报告日期")[0], "2024-03-05");
  EXPECT_EQ(column(mapped, "产品名称")[0], "阿莫西林");
  EXPECT_EQ(column(mapped, "注册证编号/曾用注册证编号")[0], "国药准字H1");
  EXPECT_EQ(column(mapped, "型号")[0], "片剂");
  EXPECT_EQ(column(mapped, "规格")[0], "不适用");
  EXPECT_EQ(column(mapped, "医疗机构类别")[0], "医疗机构");

  // A serious, non-new report of a separate table: no 管理类别 for an old ordinary one.
  const Table plain = CLEAN_yp(drugTable({{"报告类型-严重程度", {T("一般")}}}), context("药品"));
  EXPECT_EQ(column(plain, "管理类别"), std::vector<std::string>{"nan"});
  // The missing flag is stored as a single space, the same one that opens the joined severity
  // text.
  EXPECT_EQ(column(plain, "报告类型-新的"), std::vector<std::string>{" "});
  // Without a 患者姓名 column the code is the form code alone; with 唯一标识 that is the code.
  EXPECT_EQ(column(CLEAN_yp(drugTable({}).drop({"患者姓名"}), context("药品")), "报告编码"), std::vector<std::string>{"1234"});
  const Table unique = CLEAN_yp(drugTable({{"唯一标识", {F(987)}}}), context("药品"));
  // The identifier replaces the joined code entirely: no name is appended, so it reads 987 and not
  // 987张, and the form code keeps its own column.
  EXPECT_EQ(column(unique, "报告编码"), std::vector<std::string>{"987"});
  EXPECT_EQ(column(unique, "报告表编码"), std::vector<std::string>{"1234"});
  // Already mapped: unchanged.
  const Table done = makeTable({{"报告编码", {T("1")}}});
  // The table has none of the export's columns. Having 报告编码 is enough for it to come back as it
  // was, so a repeated mapping does no harm.
  EXPECT_EQ(testsupport::dump(CLEAN_yp(done, context("药品"))), testsupport::dump(done));
}

// For drugs the deadline runs from the report date to the receipt time. 2024-03-07 08:00 is 2
// whole days and late for 死亡; 2024-03-06 23:00 is 1 day 23 hours, cut to 1, and in time. 严重 is in
// time at 15 days and late at 16. At 20 days a new report is late but an ordinary one is not; the
// ordinary one is late at 31.
TEST(CleaningTest, DrugDeadlinesThroughTheCommonStage) {
  struct Case {
    const char* fresh;
    const char* severity;
    // May be written with slashes or without a time of day, unlike the report date in the common
    // stage, which takes no slashes. A text such as 不详 leads to no overdue mark.
    const char* received;
    const char* overdue;
  };
  // Report date 2024-03-05; the receipt time counts its time of day before rounding down.
  const std::vector<Case> cases = {
      {" ", "死亡", "2024-03-07 08:00:00", "1.0"}, {" ", "死亡", "2024-03-06 23:00:00", "nan"},
      {"新的", "一般", "2024/03/25", "1.0"},        {" ", "一般", "2024-03-25", "nan"},
      {" ", "一般", "2024-04-05 00:00:01", "1.0"},  {" ", "严重", "2024-03-21", "1.0"},
      {" ", "严重", "2024-03-20", "nan"},           {" ", "严重", "不详", "nan"},
  };
  std::vector<Cell> fresh, severity, received, evaluated;
  for (const Case& c : cases) {
    fresh.push_back(T(c.fresh));
    severity.push_back(T(c.severity));
    received.push_back(T(c.received));
    // Only the first row has an evaluation time, and below it counts as a 有效报告 while the second
    // row does not.
    evaluated.push_back(fresh.size() == 1 ? T("2024-04-01") : M());
  }
  const Table mapped = CLEAN_yp(drugTable({{"报告类型-新的", fresh}, {"报告类型-严重程度", severity},
                                           {"国家中心接收时间", received}, {"市评价时间", evaluated}}),
                                context("药品"));
  const Table cleaned = CLEAN_qx(mapped, context("药品"));
  const auto overdue = column(cleaned, "超时标记");
  for (std::size_t row = 0; row < cases.size(); ++row) EXPECT_EQ(overdue[row], cases[row].overdue) << row;
  EXPECT_EQ(column(cleaned, "报告时限")[0], "2.0");
  // For drugs the gap runs from the start of use, 2024-02-20, to the reaction, 2024-03-01: 9 days
  // to the end of February and 1 more.
  EXPECT_EQ(column(cleaned, "时隔")[0], "10 days");
  EXPECT_EQ(column(cleaned, "有效报告")[0], "1.0");
  EXPECT_EQ(column(cleaned, "有效报告")[1], "nan");
  EXPECT_EQ(column(cleaned, "监测机构")[0], "甲区");
  EXPECT_FALSE(cleaned.has("伤害（医院上报）"));
}

TEST(CleaningTest, FeedbackCodeLayout) {
  // Takes away the standard headers that this layout replaces or lacks, so the mapping has to find
  // the code, the new flag, the severity and the frequency under the names assigned next.
  Table data = drugTable({}).drop({"报告表编码", "报告地区名称", "所属地区", "报告状态", "报告类型-新的",
                                   "报告类型-严重程度", "用法-日", "用法-次"});
  data.assign("反馈码", Column::texts({"F1"}));
  data.assign("新的", Column::texts({"新的"}));
  data.assign("报告类型", Column::texts({"严重"}));
  data.assign("用药-日数", Column::fromCells({F(2)}));
  data.assign("用药-次数", Column::fromCells({F(1)}));
  data.assign("序号", Column::fromCells({F(1)}));
  const Table mapped = CLEAN_yp(data, context("药品"));
  EXPECT_EQ(column(mapped, "报告编码"), std::vector<std::string>{"F1张"});
  EXPECT_EQ(column(mapped, "产品类别"), std::vector<std::string>{"无源"});
  // With no region or unit column to read, both fields fall back to 不适用 and the mapping still
  // succeeds.
  EXPECT_EQ(column(mapped, "单位名称"), std::vector<std::string>{"不适用"});
  EXPECT_EQ(column(mapped, "上报单位所属地区"), std::vector<std::string>{"不适用"});
  // The days come first and the times second, so 2 and 1 give 2日1次.
  EXPECT_EQ(column(mapped, "用药频率"), std::vector<std::string>{"2日1次"});
  // Carried over as a number, so it reads 1.0, unlike the codes, which lose their decimal part.
  EXPECT_EQ(column(mapped, "药品序号"), std::vector<std::string>{"1.0"});
  EXPECT_EQ(column(mapped, "持有人报告状态"), std::vector<std::string>{"待评价"});
  EXPECT_EQ(column(mapped, "伤害"), std::vector<std::string>{"严重伤害"});
}

TEST(CleaningTest, CosmeticMapping) {
  const std::size_t rows = 3;
  const auto same = [](const Cell& value) { return std::vector<Cell>(3, value); };
  // The first row is the plain case. The second lacks a registration number and an evaluation and
  // writes its reaction date with slashes; the third lacks a symptom and a reaction date.
  const Table input = makeTable({{"报告表编号", {T("C1"), T("C2"), T("C3")}},
                                 {"特殊化妆品注册证书编号/普通化妆品备案编号", {T("国妆特字(1)"), M(), T("备案2")}},
                                 {"省级评价结果", {T("很可能"), M(), T("可能")}},
                                 {"生产企业", same(T("化妆品厂"))},
                                 {"化妆品分类", same(T("普通"))},
                                 {"化妆品名称", same(T("面霜"))},
                                 {"上报单位评价结果", same(T("可能"))},
                                 {"初步判断", same(T("接触性皮炎"))},
                                 {"自觉症状", {T("瘙痒"), T("灼热"), M()}},
                                 {"皮损部位", same(T("面部"))},
                                 {"皮损形态", same(T("红斑"))},
                                 {"不良反应发生日期", {T("2024-03-10"), T("2024/03/10"), M()}},
                                 {"开始使用日期", {T("2024-03-01"), T("2024-03-01"), T("2024-03-01")}},
                                 {"报告类型", {T("严重"), T("一般"), T("严重过敏")}},
                                 {"报告地区", same(T("乙区"))},
                                 {"报告单位名称", same(T("医院丙"))},
                                 {"报告日期", same(T("2024-03-12"))},
                                 {"生产批号", same(M())},
                                 {"年龄", same(F(30))},
                                 {"性别", same(T("女"))},
                                 {"报告分数", same(F(85))},
                                 {"光斑贴试验", same(T("否"))}});
  CleaningContext c = context("化妆品");
  c.normalise = [](const Table& data, NormaliseMode mode) -> Table {
    // A failure for this one mode must not escape from CLEAN_hzp: the mapping is still expected to
    // deliver the table checked below.
    if (mode == NormaliseMode::Registrants) throw Error("数据规整失败：找不到化妆品注册单位");
    return data;
  };
  const Table mapped = CLEAN_hzp(input, c);
  // "严重" reads "严重伤害" wherever it stands.
  EXPECT_EQ(column(mapped, "伤害"), (std::vector<std::string>{"严重伤害", "一般", "严重伤害过敏"}));
  // A row counts as valid because it has a provincial evaluation: 很可能 and 可能 both give 1.0, and a
  // missing one gives nan.
  EXPECT_EQ(column(mapped, "有效报告"), (std::vector<std::string>{"1.0", "nan", "1.0"}));
  // 2024-03-01 to 2024-03-10 is 9 days. The slashed reaction date counts as well, and the missing
  // one gives NaT.
  EXPECT_EQ(column(mapped, "时隔"), (std::vector<std::string>{"9 days", "9 days", "NaT"}));
  // Symptom, site and form are joined; one missing part empties the whole text, so the third row
  // reads nan although it has the other two.
  EXPECT_EQ(column(mapped, "伤害表现"), (std::vector<std::string>{"瘙痒面部红斑", "灼热面部红斑", "nan"}));
  EXPECT_EQ(column(mapped, "监测机构"), (std::vector<std::string>{"乙区", "乙区", "乙区"}));
  EXPECT_EQ(column(mapped, "型号")[0], "普通");
  EXPECT_EQ(column(mapped, "产品类别")[0], "普通");
  // The second stage must keep what the mapping wrote: 超时标记 stays 不适用, the gap stays 9 days, and
  // no 报告时限 is added, so cosmetics are not measured against the device limits.
  const Table cleaned = CLEAN_qx(mapped, c);
  EXPECT_EQ(column(cleaned, "超时标记"), (std::vector<std::string>{"不适用", "不适用", "不适用"}));
  EXPECT_EQ(column(cleaned, "持有人报告状态")[0], "不适用");
  EXPECT_EQ(column(cleaned, "产品归属")[0], "化妆品");
  // A score in the input is kept; the 0 seen in other tests is the default for a table without
  // one.
  EXPECT_EQ(column(cleaned, "报告分数")[0], "85.0");
  // Cosmetic numbers get the same full-width brackets and the same default for a missing value as
  // device numbers.
  EXPECT_EQ(column(cleaned, "注册证编号/曾用注册证编号"),
            (std::vector<std::string>{"国妆特字（1）", "-未填写-", "备案2"}));
  EXPECT_FALSE(cleaned.has("报告时限"));
  EXPECT_EQ(column(cleaned, "时隔")[0], "9 days");
  (void)rows;
}

// Every generated export, cleaned by the stages of its kind as the import runs them, holds the
// standard columns once each.
TEST(CleaningTest, GeneratedExportsOfEveryKind) {
  ImportPipeline pipeline;
  // The stages are installed with a function that makes a context from the mode, so one
  // installation serves all three kinds.
  installCleaningStages(pipeline, [](const std::string& mode) { return context(mode); });
  const std::pair<testing::ExportKind, const char*> kinds[] = {
      {testing::ExportKind::Device, "器械"}, {testing::ExportKind::Drug, "药品"}, {testing::ExportKind::Cosmetic, "化妆品"}};
  for (const auto& [kind, mode] : kinds) {
    SCOPED_TRACE(mode);
    Table unique = testing::asRead(testing::generateExport(kind, 300, 7));
    // Each stage takes the table left by the one before, so the stored order matters. at() throws
    // if no stages were installed for the mode.
    for (const CleaningStage& stage : pipeline.stages.at(mode)) unique = stage(unique, ImportRun{});
    std::set<std::string> names(unique.names().begin(), unique.names().end());
    // The set drops repeated names, so equal sizes prove that no column name occurs twice.
    EXPECT_EQ(names.size(), unique.columnCount());
    for (const char* name : {"报告编码", "伤害", "伤害表现", "器械故障表现", "产品名称", "产品批号", "型号", "规格",
                             "注册证编号/曾用注册证编号", "监测机构", "年龄段", "报告季度", "规整后品类"})
      EXPECT_TRUE(unique.has(name)) << name;
    EXPECT_EQ(column(unique, "数据清洗完成标记"), std::vector<std::string>(unique.rowCount(), "是"));
    // Only the device exports set the hospital's harm apart, as they are the ones with a second
    // harm column to merge.
    EXPECT_EQ(unique.has("伤害（医院上报）"), std::string(mode) == "器械");
  }
}

// The import with the installed stages: a device export read from a workbook (where the repeated
// harm header becomes 伤害.1) comes out cleaned, with the harm merged.
TEST(CleaningTest, ImportedDeviceWorkbookIsCleaned) {
  testing::TempFolder folder;
  const auto file = folder / "器械.xlsx";
  // Written to disk and read back, because the name 伤害.1 arises from reading a sheet whose header
  // occurs twice.
  testing::writeExport(file, testing::generateExport(testing::ExportKind::Device, 120, 3), testing::ExportFormat::Xlsx);
  ImportPipeline pipeline;
  installCleaningStages(pipeline, [](const std::string& mode) { return context(mode); });
  std::string log;
  // The kind is not passed in: the import has to report 器械 by itself and run the stages of that
  // mode.
  const ImportResult result = importWorkbooks({file}, pipeline, [&log](const std::string& line) { log += line; });
  EXPECT_EQ(result.mode, "器械");
  EXPECT_EQ(result.table.rowCount(), 120u);
  EXPECT_TRUE(result.table.has("伤害（医院上报）"));
  const Table& cleaned = result.table;
  for (std::size_t row = 0; row < cleaned.rowCount(); ++row) {
    // 伤害.1 is still in the cleaned table, so the expected harm can be worked out row by row: its
    // value where there is one, otherwise the hospital's.
    const bool second = !cleaned.column("伤害.1").isMissing(row);
    EXPECT_EQ(cleaned.text(row, cleaned.position("伤害")),
              cleaned.text(row, cleaned.position(second ? "伤害.1" : "伤害（医院上报）")));
  }
  EXPECT_EQ(column(result.table, "数据清洗完成标记"), std::vector<std::string>(120, "是"));
}

}  // namespace cleaning_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace cleaning_test {

// The harm texts and the holder's evaluation of the drug reports of every kind of severity.
TEST(CleaningTest, DrugReportKindsAsTheMappingWritesThem) {
  // The four combinations of new flag and severity. The harm text follows the severity alone and
  // the holder state the new flag alone, while only the old, ordinary report has no class.
  const struct {
    Cell fresh;
    const char* severity;
    const char* harm;
    const char* cls;
    const char* holderState;
    const char* psur;
  } cases[] = {
      {T("新的"), "严重", "严重伤害", "Ⅲ类", "待评价", "新的严重"},
      {M(), "严重", "严重伤害", "Ⅲ类", "nan", " 严重"},
      {T("新的"), "一般", "所有一般", "Ⅲ类", "待评价", "新的一般"},
      {M(), "一般", "所有一般", "nan", "nan", " 一般"},
  };
  std::vector<Cell> fresh, severity;
  for (const auto& c : cases) {
    fresh.push_back(c.fresh);
    severity.push_back(T(c.severity));
  }
  const Table mapped = CLEAN_yp(drugTable({{"报告类型-新的", fresh}, {"报告类型-严重程度", severity}}), context("药品"));
  for (std::size_t row = 0; row < std::size(cases); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(column(mapped, "伤害")[row], cases[row].harm);
    EXPECT_EQ(column(mapped, "管理类别")[row], cases[row].cls);
    EXPECT_EQ(column(mapped, "持有人报告状态")[row], cases[row].holderState);
    EXPECT_EQ(column(mapped, "伤害PSUR")[row], cases[row].psur);
    // Holds the same joined text as 伤害PSUR, so one expected value serves both columns.
    EXPECT_EQ(column(mapped, "报告单位评价")[row], cases[row].psur);
  }
  // drugTable has no score column, so the mapping supplies 0 as text.
  EXPECT_EQ(column(mapped, "报告分数"), std::vector<std::string>(std::size(cases), "0"));
}

// The cosmetic mapping's texts: "严重" becomes "严重伤害" wherever it stands (never doubled), an
// empty evaluation reads "-未填写-" and makes no valid report, and a mapped table comes back as it was.
TEST(CleaningTest, CosmeticHarmEvaluationAndMappedTables) {
  // A 伤害 that already follows 严重 is not added again, so 严重伤害 stays as it is. Each occurrence is
  // handled, so 严重严重 becomes 严重伤害严重伤害.
  const std::vector<std::pair<std::string, std::string>> harms = {
      {"严重", "严重伤害"}, {"一般", "一般"}, {"严重伤害", "严重伤害"}, {"非严重", "非严重伤害"}, {"严重严重", "严重伤害严重伤害"}};
  const auto same = [&harms](const Cell& value) { return std::vector<Cell>(harms.size(), value); };
  std::vector<Cell> types, evaluations;
  for (std::size_t row = 0; row < harms.size(); ++row) {
    types.push_back(T(harms[row].first));
    // Only the first row lacks an evaluation, so one table shows both outcomes: -未填写- without a
    // valid mark, and 1.0 in the next row.
    evaluations.push_back(row == 0 ? M() : T("很可能"));
  }
  // Leaner than the cosmetic table further up: product name, region, report date, age and sex are
  // absent, and the mapping has to manage without them.
  const Table input = makeTable({{"报告表编号", same(T("C"))},
                                 {"特殊化妆品注册证书编号/普通化妆品备案编号", same(T("备案1"))},
                                 {"省级评价结果", evaluations},
                                 {"生产企业", same(T("化妆品厂"))},
                                 {"化妆品分类", same(T("普通"))},
                                 {"上报单位评价结果", same(T("可能"))},
                                 {"初步判断", same(T("皮炎"))},
                                 {"自觉症状", same(T("瘙痒"))},
                                 {"皮损部位", same(T("面部"))},
                                 {"皮损形态", same(T("红斑"))},
                                 {"不良反应发生日期", same(T("2024-03-10"))},
                                 {"开始使用日期", same(T("2024-03-01"))},
                                 {"报告类型", types}});
  const Table mapped = CLEAN_hzp(input, context("化妆品"));
  std::vector<std::string> expected;
  for (const auto& harm : harms) expected.push_back(harm.second);
  EXPECT_EQ(column(mapped, "伤害"), expected);
  EXPECT_EQ(column(mapped, "省级评价结果")[0], "-未填写-");
  EXPECT_EQ(column(mapped, "有效报告")[0], "nan");
  EXPECT_EQ(column(mapped, "有效报告")[1], "1.0");
  EXPECT_EQ(column(mapped, "超时标记"), std::vector<std::string>(harms.size(), "不适用"));
  // The column holds a word for every row, so its type must be text and not the number of the
  // device mark.
  EXPECT_EQ(mapped.column("超时标记").type(), table::ColumnType::Text);

  // Its 报告类型 reads 严重, which a second mapping would turn into a harm column. The unchanged dump
  // shows that 报告编码 prevents this.
  const Table done = makeTable({{"报告编码", {T("C1")}}, {"报告类型", {T("严重")}}});
  EXPECT_EQ(testsupport::dump(CLEAN_hzp(done, context("化妆品"))), testsupport::dump(done));
}

// The band must be taken after the conversion: 400 days are about 1.1 years and belong to 0-4,
// while 400 read as years would land in the band from 65 up. The unit changes to 岁 along with the
// number, so the two still agree.
TEST(CleaningTest, AgeInDaysKeepsItsBand) {
  const Table days = CLEAN_qx(deviceTable(1, {{"年龄", {F(400)}}, {"年龄类型", {T("天")}}}), context("器械"));
  EXPECT_EQ(column(days, "年龄段")[0], "0-婴幼儿（0-4）");
  EXPECT_EQ(column(days, "年龄类型")[0], "岁");
}

}  // namespace cleaning_test
}  // namespace veltora::basicstats
