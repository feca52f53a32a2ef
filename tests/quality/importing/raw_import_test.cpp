#include "quality/importing/raw_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::quality {
namespace raw_import_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

class RawImportTest : public ::testing::Test {
 protected:
  RawImportTest() {
    config = folder / "配置";
    fs::create_directories(config);
    writeCriteria(true);
    writeUnits();
    const io::NamedTable registrants{
        "机构列表", make({{"中文全称", {T("美妆甲公司"), T("美妆乙公司")}},
                          {"归属地区", {T("广州市中心"), T("深圳市中心")}},
                          {"地市", {T("广州"), T("深圳")}}})};
    io::writeXlsx(config / kRegistrantWorkbook, std::span(&registrants, 1));
  }

  void writeCriteria(bool withDrugSheet) {
    const table::Table items = make({{"评分项", {T("报告编码"), T("伤害")}},
                                     {"打分标准", {T("完整"), T("准确")}},
                                     {"满分分值", {I(2), I(3)}}});
    std::vector<io::NamedTable> sheets = {{"器械", items}, {"器械持有人", items}, {"化妆品", items}};
    if (withDrugSheet) sheets.push_back({"药品", make({{"评分项", {T("药品信息")}}, {"打分标准", {T("齐全")}},
                                                       {"满分分值", {I(5)}}})});
    sheets.push_back({"地市清单", make({{"地市列表", {T("北海")}}})});
    io::writeXls(config / "tolvex_质量评估.xls", sheets);
  }

  void writeUnits(std::vector<table::Cell> cities = {T("北海"), T("北海市"), T("佛.")}) {
    const std::vector<io::NamedTable> sheets = {
        {"报告单位", make({{"单位名称", {T("第一医院"), T("第二医院"), T("空机构医院")}},
                           {"曾用名1", {T("一院老名"), M(), M()}},
                           {"曾用名2", {T("一院旧名"), M(), M()}},
                           {"曾用名3", {M(), M(), M()}},
                           {"曾用名4", {M(), M(), M()}},
                           {"曾用名5", {M(), M(), M()}},
                           {"监测机构", {T("甲市中心"), T("乙市中心"), M()}}})},
        {"监测机构", make({{"监测机构", {T("甲市中心")}}, {"曾用名1", {T("甲市站")}}, {"曾用名2", {M()}},
                           {"曾用名3", {M()}}})},
        {"地市清单", make({{"地市列表", cities}})},
    };
    io::writeXls(config / kUnitWorkbook, sheets);
  }

  fs::path write(const std::string& name, const table::Table& table) {
    const fs::path file = folder / name;
    const io::NamedTable sheet{"Sheet1", table};
    io::writeXlsx(file, std::span(&sheet, 1));
    return file;
  }

  RawImport run(const std::vector<fs::path>& files, std::uint64_t seed = 7) {
    logged.clear();
    std::mt19937_64 random = makeRandom(seed);
    return importRawReports(files, config, [this](const std::string& line) { logged += line; }, random);
  }

  // The rows sorted by one column, as text lines of the chosen columns.
  static std::vector<std::string> rowsBy(const table::Table& table, const std::string& key,
                                         const std::vector<std::string>& columns) {
    std::vector<std::string> lines;
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
      std::string line = table.column(key).text(row);
      for (const std::string& name : columns) line += " | " + table.column(name).text(row);
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  testing::TempFolder folder;
  fs::path config;
  std::string logged;
};

TEST_F(RawImportTest, DeviceExportsJoinedFilteredFilledAndNormalised) {
  const table::Table first = make({
      {"报告编码", {T("001"), T("002"), M(), T("004")}},
      {"单位名称", {T("一院旧名"), T("第二医院"), T("第二医院"), T("无名医院")}},
      {"使用单位、经营企业所属监测机构", {T("甲市站"), T("旧中心"), T("旧中心"), T("甲市站")}},
      {"上报单位所属地区", {T("广西北海市"), T("广东顺德区"), T("x"), M()}},
      {"伤害", {T("其他"), T("严重伤害"), T("死亡"), M()}},
      {"Unnamed: 5", {M(), M(), M(), M()}},
  });
  // The second file repeats report 002 exactly and holds a row that differs in one cell.
  const table::Table second = make({
      {"报告编码", {T("002"), T("005")}},
      {"单位名称", {T("第二医院"), T("空机构医院")}},
      {"使用单位、经营企业所属监测机构", {T("旧中心"), T("丙市中心")}},
      {"上报单位所属地区", {T("广东顺德区"), T("佛山")}},
      {"伤害", {T("严重伤害"), T("其他")}},
  });
  const RawImport result = run({write("a.xlsx", first), write("b.xlsx", second)});
  EXPECT_TRUE(result.raw);
  EXPECT_FALSE(result.biaozhun.has_value());
  const table::Table& ori = result.ori;
  EXPECT_EQ(ori.name(0), "index");
  EXPECT_FALSE(ori.has("Unnamed: 5"));
  EXPECT_EQ(ori.column("报告编码").type(), table::ColumnType::Text);
  EXPECT_EQ(rowsBy(ori, "报告编码", {"index", "单位名称", "使用单位、经营企业所属监测机构", "市级监测机构", "伤害"}),
            (std::vector<std::string>{
                // 一院旧名 is 第一医院's second former name: its name, then its agency.
                "001 | 0 | 第一医院 | 甲市中心 | 北海市 | 其他",
                // 顺德 belongs to 佛山 whatever else matched; the unit's agency from the list.
                "002 | 1 | 第二医院 | 乙市中心 | 佛山 | 严重伤害",
                // An empty region cell reads "-未填写-" and finds no city; 甲市站 is a former agency name.
                "004 | 2 | 无名医院 | 甲市中心 | nan | -未填写-",
                // An empty 监测机构 in the unit list writes nothing; "佛." is a pattern.
                "005 | 3 | 空机构医院 | 丙市中心 | 佛. | 其他",
            }));
  EXPECT_EQ(column(ori, "上报单位所属地区").size(), 4u);
  EXPECT_EQ(logged, "\n开展报告单位和监测机构名称规整...");
}

TEST_F(RawImportTest, DrugExportHarmDigestOneRowPerReportAndCriteria) {
  const auto drugColumns = [](std::vector<table::Cell> code, std::vector<table::Cell> serial,
                              std::vector<table::Cell> severity, std::vector<table::Cell> outcome,
                              std::vector<table::Cell> approval) {
    const std::size_t n = code.size();
    auto same = [n](table::Cell cell) { return std::vector<table::Cell>(n, cell); };
    return make({{"报告表编码", code}, {"报告类型-新的", same(T("新的"))}, {"报告类型-严重程度", severity},
                 {"医院名称", same(T("第二医院"))}, {"报告地区名称", same(T("广西北海市"))},
                 {"不良反应结果", outcome}, {"药品序号", serial}, {"怀疑/并用", same(T("怀疑"))},
                 {"批准文号", approval}, {"商品名称", same(T("商品"))}, {"通用名称", same(T("通用"))},
                 {"剂型", same(T("片剂"))}, {"生产厂家", same(T("厂家"))}, {"生产批号", same(T("B1"))},
                 {"用量", same(I(1))}, {"用量单位", same(T("片"))}, {"用法-日", same(I(1))},
                 {"用法-次", same(I(3))}, {"给药途径", same(T("口服"))}, {"用药开始时间", same(T("2024-01-01"))},
                 {"用药终止时间", same(T("2024-01-05"))}, {"用药原因", same(T("感冒"))}});
  };
  const table::Table drugs = drugColumns(
      {T("R1"), T("R1"), T("R1"), T("R2")}, {I(2), I(1), I(3), I(1)},
      {T("一般"), T("一般"), T("一般"), T("严重")}, {T("好转"), T("好转"), T("好转"), T("死亡")},
      {T("国药准字2"), T("国药准字1"), T("国药准字3"), M()});
  const RawImport result = run({write("drug.xlsx", drugs)});
  ASSERT_TRUE(result.biaozhun.has_value());
  EXPECT_EQ(column(*result.biaozhun, "评分项"), std::vector<std::string>{"药品信息"});
  const table::Table& ori = result.ori;
  ASSERT_EQ(ori.rowCount(), 2u);
  // The row kept for R1 is the first in export order (drug 2); R2's death outranks its severity.
  EXPECT_EQ(rowsBy(ori, "报告编码", {"index", "药品序号", "伤害", "单位名称", "使用单位、经营企业所属监测机构",
                                     "上报单位所属地区", "市级监测机构"}),
            (std::vector<std::string>{"R1 | 0 | 2 | 其他 | 第二医院 | 乙市中心 | 广西北海市 | 北海市",
                                      "R2 | 3 | 1 | 死亡 | 第二医院 | 乙市中心 | 广西北海市 | 北海市"}));
  const auto digestOf = [&ori](const std::string& code) {
    for (std::size_t row = 0; row < ori.rowCount(); ++row)
      if (ori.column("报告编码").text(row) == code) return ori.column("药品信息").text(row);
    return std::string();
  };
  const auto entry = [](const std::string& serial, const std::string& approval) {
    return "●药品序号：" + serial + " 性质：怀疑\n批准文号:" + approval +
           "\n商品名称：商品\n通用名称：通用\n剂型：片剂\n生产厂家：厂家\n生产批号：B1\n用量：1片，1日3次\n"
           "给药途径:口服\n用药开始时间：2024-01-01\n用药终止时间：2024-01-05\n用药原因：感冒\n";
  };
  EXPECT_EQ(digestOf("R1"), entry("1", "国药准字1") + entry("2", "国药准字2") + entry("3", "国药准字3"));
  // One drug: twelve lines; an empty cell reads "-未填写-".
  EXPECT_EQ(digestOf("R2"), entry("1", "-未填写-"));
  EXPECT_EQ(logged, "检测到导入的文件为药品报告，正在进行兼容性数据规整，请稍后...0.5...1.0..."
                    "\n开展报告单位和监测机构名称规整...");

  // 唯一标识 takes the place of the form code.
  table::Table withId = drugs;
  withId.append("唯一标识", table::Column::texts({"U1", "U1", "U1", "U2"}));
  EXPECT_EQ(rowsBy(run({write("drug2.xlsx", withId)}).ori, "报告编码", {}),
            (std::vector<std::string>{"U1", "U2"}));

  // Both markers: the drug treatment, then the cosmetic one over it (its criteria, codes, names and
  // harm win; the drug digest and the one row per drug report stay).
  table::Table both = drugs;
  both.append("报告表编号", table::Column::texts({"H1", "H1", "H1", "H2"}));
  both.append("报告单位名称", table::Column::texts({"美妆甲公司", "美妆甲公司", "美妆甲公司", "无名公司"}));
  both.append("报告类型", table::Column::texts({"一般", "一般", "一般", "严重"}));
  both.append("皮损部位", table::Column::texts({"面部", "面部", "面部", "手部"}));
  const RawImport mixed = run({write("both.xlsx", both)});
  ASSERT_TRUE(mixed.biaozhun.has_value());
  EXPECT_EQ(column(*mixed.biaozhun, "评分项"), (std::vector<std::string>{"报告编码", "伤害"}));
  EXPECT_EQ(rowsBy(mixed.ori, "报告编码", {"药品序号", "单位名称", "伤害", "监测机构", "市级监测机构"}),
            (std::vector<std::string>{"H1 | 2 | 美妆甲公司 | 其他 | 广州市中心 | 广州",
                                      "H2 | 1 | 无名公司 | 严重伤害 | 未规整 | 未规整"}));
  EXPECT_EQ(mixed.ori.column("药品信息").text(0).rfind("●药品序号：1", 0), 0u);
  EXPECT_EQ(logged, "检测到导入的文件为药品报告，正在进行兼容性数据规整，请稍后...0.5...1.0..."
                    "检测到导入的文件为化妆品报告，正在进行兼容性数据规整，请稍后..."
                    "\n正在开展化妆品注册单位规整...\n开展报告单位和监测机构名称规整...");
}

TEST_F(RawImportTest, DigestOrderAndProgressMarks) {
  // 药品序号 by value (digit texts too), then other texts, ties in the given order.
  std::vector<std::string> names = {"药品序号", "怀疑/并用", "批准文号", "商品名称", "通用名称", "剂型",
                                    "生产厂家", "生产批号", "用量", "用量单位", "用法-日", "用法-次",
                                    "给药途径", "用药开始时间", "用药终止时间", "用药原因"};
  testsupport::NamedCells cells;
  cells.push_back({"药品序号", {T("10"), I(2), T("-未填写-"), F(2.0), T("9")}});
  for (std::size_t i = 1; i < names.size(); ++i) cells.push_back({names[i], {T("a"), T("b"), T("c"), T("d"), T("e")}});
  const table::Table table = make(cells);
  const std::string digest = concat_drug_info(table, {0, 1, 2, 3, 4});
  std::vector<std::string> order;
  for (std::size_t at = digest.find("性质："); at != std::string::npos; at = digest.find("性质：", at + 1))
    order.push_back(digest.substr(at + std::string("性质：").size(), 1));
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "e", "a", "c"}));
  EXPECT_THROW(concat_drug_info(table.drop({"用药原因"}), {0}), Error);

  struct Case {
    std::size_t reports;
    std::vector<std::string> marks;
  };
  const Case cases[] = {
      {5, {"0.2...", "0.4...", "0.6...", "0.8...", "1.0..."}},
      {1, {"1.0..."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> marks;
    for (std::size_t p = 0; p < c.reports; ++p) marks.push_back(progressMark(p, c.reports));
    EXPECT_EQ(marks, c.marks);
  }
  // Through the loop: the step is total ÷ 10 from 20 reports on.
  for (const auto& [reports, expected] : std::vector<std::pair<std::size_t, std::size_t>>{{5, 5}, {15, 15}, {25, 13}}) {
    std::vector<std::string> codes;
    for (std::size_t r = 0; r < reports; ++r) codes.push_back("C" + std::to_string(100 + r));
    testsupport::NamedCells drugCells = {{"报告编码", {}}};
    for (const std::string& code : codes) drugCells[0].second.push_back(T(code));
    for (const std::string& name : names) drugCells.push_back({name, std::vector<table::Cell>(reports, T("x"))});
    std::vector<std::int64_t> numbers(reports, 0);
    std::string log;
    const table::Table reduced = withDrugDigests(make(drugCells), numbers, [&log](const std::string& line) { log += line; });
    EXPECT_EQ(reduced.rowCount(), reports);
    std::size_t count = 0;
    for (std::size_t at = log.find("..."); at != std::string::npos; at = log.find("...", at + 3)) ++count;
    EXPECT_EQ(count, expected) << reports;
    if (reports == 25) {
      EXPECT_EQ(log.substr(0, 7), "0.04...");
    }
  }
}

TEST_F(RawImportTest, DigestsOfManyReportsMatchOneReportAtATime) {
  // Numbers (with NaN), dates (with NaT) and texts over 2,000 reports in scattered rows: each digest
  // is that of its report's rows, whatever the number of threads, and the marks are the same.
  const std::size_t rows = 6000;
  std::vector<std::string> codes, texts;
  std::vector<double> doses, serials;
  std::vector<std::int64_t> starts;
  for (std::size_t row = 0; row < rows; ++row) {
    codes.push_back("R" + std::to_string(row * 7919 % 2003));
    texts.push_back(row % 13 == 0 ? std::string() : "文本" + std::to_string(row % 37));
    doses.push_back(row % 11 == 0 ? std::nan("") : 0.5 * static_cast<double>(row % 9));
    serials.push_back(row % 17 == 0 ? std::nan("") : static_cast<double>((row * 31) % 5));
    starts.push_back(row % 19 == 0 ? table::Column::kNaT : static_cast<std::int64_t>(row % 400) * 86'400'000'000'000);
  }
  const std::vector<std::string> names = {"怀疑/并用", "批准文号", "商品名称", "通用名称", "剂型", "生产厂家",
                                          "生产批号", "用量单位", "给药途径", "用药终止时间", "用药原因"};
  table::Table drugs(rows);
  drugs.append("报告编码", table::Column::texts(codes));
  drugs.append("药品序号", table::Column::float64s(serials));
  drugs.append("用量", table::Column::float64s(doses));
  drugs.append("用法-日", table::Column::int64s(std::vector<std::int64_t>(rows, 2)));
  drugs.append("用法-次", table::Column::float64s(doses));
  drugs.append("用药开始时间", table::Column::datetimes(starts));
  for (const std::string& name : names) drugs.append(name, table::Column::texts(texts));

  std::vector<std::vector<std::uint32_t>> rowsOf;
  std::vector<std::string> order;
  std::map<std::string, std::size_t> groupOf;
  for (std::size_t row = 0; row < rows; ++row) {
    auto [entry, fresh] = groupOf.try_emplace(codes[row], rowsOf.size());
    if (fresh) {
      rowsOf.emplace_back();
      order.push_back(codes[row]);
    }
    rowsOf[entry->second].push_back(static_cast<std::uint32_t>(row));
  }
  ASSERT_EQ(rowsOf.size(), 2003u);
  std::string firstLog;
  for (std::size_t threads : {1, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    platform::setThreadCount(threads);
    std::vector<std::int64_t> numbers(rows);
    for (std::size_t row = 0; row < rows; ++row) numbers[row] = static_cast<std::int64_t>(row) * 3;
    std::string log;
    const table::Table reduced = withDrugDigests(drugs, numbers, [&log](const std::string& line) { log += line; });
    platform::setThreadCount(0);
    ASSERT_EQ(reduced.rowCount(), rowsOf.size());
    for (std::size_t group = 0; group < rowsOf.size(); ++group) {
      ASSERT_EQ(reduced.column("报告编码").text(group), order[group]);
      ASSERT_EQ(numbers[group], static_cast<std::int64_t>(rowsOf[group].front()) * 3);
      ASSERT_EQ(reduced.column("药品信息").text(group), concat_drug_info(drugs, rowsOf[group])) << order[group];
    }
    EXPECT_EQ(log.substr(0, 12), "0.0...0.1...");
    if (firstLog.empty()) firstLog = log;
    EXPECT_EQ(log, firstLog);
  }
}

TEST_F(RawImportTest, CosmeticRegistrantsAndUnsettledRows) {
  const table::Table cosmetics = make({
      {"报告表编号", {T("H1"), T("H2")}},
      {"报告单位名称", {T("美妆甲公司"), T("无名公司")}},
      {"报告类型", {T("一般"), T("严重")}},
      {"皮损部位", {T("面部"), T("手部")}},
  });
  const RawImport result = run({write("cos.xlsx", cosmetics)});
  ASSERT_TRUE(result.biaozhun.has_value());
  EXPECT_EQ(rowsBy(result.ori, "报告编码", {"单位名称", "报告地区名称", "伤害", "监测机构", "市级监测机构"}),
            (std::vector<std::string>{"H1 | 美妆甲公司 | 美妆甲公司 | 其他 | 广州市中心 | 广州",
                                      "H2 | 无名公司 | 无名公司 | 严重伤害 | 未规整 | 未规整"}));
}

TEST_F(RawImportTest, DrugExportNamesItsUnitByTheHospitalElseByTheReportingUnit) {
  using veltora::testing::ExportKind;
  const table::Table exported = veltora::testing::generateExport(ExportKind::Drug, 120, 5, {.qualityColumns = true});
  // Each report's first export row: the row the import keeps.
  std::map<std::string, std::pair<std::string, std::string>> units;  // code -> (医院名称, 报告单位名称)
  for (std::size_t row = 0; row < exported.rowCount(); ++row) {
    units.emplace(exported.column("报告表编码").text(row),
                  std::pair{exported.column("医院名称").text(row), exported.column("报告单位名称").text(row)});
  }
  const auto unitsAfter = [](const table::Table& ori) {
    std::map<std::string, std::pair<std::string, std::string>> after;
    for (std::size_t row = 0; row < ori.rowCount(); ++row)
      after.emplace(ori.column("报告编码").text(row),
                    std::pair{ori.column("单位名称").text(row), ori.column("报告单位名称").text(row)});
    return after;
  };
  const auto expected = [&units](bool hospital) {
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (const auto& [code, names] : units) {
      // An empty cell reads "-未填写-" after the report-code step.
      const auto shown = [](const std::string& text) { return text == "nan" ? std::string(kUnfilled) : text; };
      rows[code] = {shown(hospital ? names.first : names.second), shown(names.second)};
    }
    return rows;
  };

  // With 医院名称 the hospital is the unit, as before.
  const RawImport withHospital = run({write("drug-hospital.xlsx", exported)});
  EXPECT_FALSE(withHospital.ori.has("医院名称"));
  EXPECT_EQ(unitsAfter(withHospital.ori), expected(true));

  // Without it the reporting unit stands in, and the import goes on to the end.
  const RawImport withoutHospital = run({write("drug-unit.xlsx", exported.drop({"医院名称"}))});
  EXPECT_TRUE(withoutHospital.raw);
  ASSERT_TRUE(withoutHospital.biaozhun.has_value());
  EXPECT_EQ(unitsAfter(withoutHospital.ori), expected(false));
  EXPECT_EQ(withoutHospital.ori.rowCount(), units.size());
  EXPECT_EQ(logged.find("规整失败"), std::string::npos) << logged;

  // With neither, the import goes on without a unit column; the unit normalisation that needs it
  // is what fails.
  const RawImport withNeither = run({write("drug-none.xlsx", exported.drop({"医院名称", "报告单位名称"}))});
  EXPECT_FALSE(withNeither.ori.has("单位名称"));
  EXPECT_EQ(withNeither.ori.rowCount(), units.size());
  EXPECT_THAT(logged, HasSubstr("\n报告单位和监测机构名称规整失败：报告表缺少列"));
  EXPECT_THAT(logged, HasSubstr("单位名称"));
}

TEST_F(RawImportTest, FailureBoxesSayTheirCauseInASecondLine) {
  EXPECT_EQ(failureText("导入文件错误,请重试。", "药品报告缺少列“报告地区名称”"),
            "导入文件错误,请重试。\n原因：药品报告缺少列“报告地区名称”");
  EXPECT_EQ(failureText("导入文件错误,请重试。", "basic_string::_M_create"),
            "导入文件错误,请重试。\n原因：处理文件时出错（basic_string::_M_create）");
  EXPECT_EQ(failureText("导入文件错误,请重试。", ""), "导入文件错误,请重试。\n原因：未知错误");
}

TEST_F(RawImportTest, FailuresAndTablesThatAreNoExport) {
  // No file, an unreadable file, a drug export while the criteria have no sheet "药品".
  EXPECT_THROW(run({}), Error);
  EXPECT_THROW(run({folder / "缺少.xlsx"}), std::exception);
  writeCriteria(false);
  const table::Table drug = make({{"报告表编码", {T("R1")}}, {"报告类型-新的", {T("新的")}}});
  EXPECT_THROW(run({write("d.xlsx", drug)}), Error);

  // Neither code column: empty cells stay, the table loads, but it is no raw export. An existing
  // `index` column gives `level_0`; with no unit or agency column there is nothing to normalise,
  // and the log says that rather than a failure.
  fs::remove(config / kUnitWorkbook);
  const table::Table other = make({{"index", {I(5), I(6), I(7)}}, {"名称", {T("a"), M(), T("c")}}});
  const RawImport result = run({write("o.xlsx", other)});
  EXPECT_FALSE(result.raw);
  EXPECT_EQ(result.ori.names(), (std::vector<std::string>{"level_0", "index", "名称"}));
  EXPECT_EQ(rowsBy(result.ori, "level_0", {"index", "名称"}),
            (std::vector<std::string>{"0 | 5 | a", "1 | 6 | nan", "2 | 7 | c"}));
  EXPECT_EQ(logged, "\n表中没有报告单位和监测机构的信息，无需规整其名称。");
  // A report table with its unit column and no unit list: the failure is logged with its cause,
  // naming the list, and is not fatal.
  logged.clear();
  const RawImport units = run({write("u.xlsx", make({{"报告编码", {T("001")}}, {"单位名称", {T("第二医院")}}}))});
  EXPECT_EQ(units.ori.rowCount(), 1u);
  EXPECT_THAT(logged, StartsWith("\n开展报告单位和监测机构名称规整...\n报告单位和监测机构名称规整失败："));
  EXPECT_THAT(logged, HasSubstr(kUnitWorkbook));
}

// Nothing to import is a failed import naming the file, before anything is logged: the tool keeps
// the table it holds. A file with a header alone beside one with reports adds nothing.
TEST_F(RawImportTest, AnImportThatFindsNothingIsRefused) {
  for (const testing::EmptyInput& input : testing::writeEmptyInputs(folder.path())) {
    SCOPED_TRACE(input.path);
    try {
      run({input.path});
      ADD_FAILURE() << "imported";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), input.cause);
    }
    EXPECT_EQ(logged, "");
  }
  const table::Table reports = make({{"报告编码", {T("001")}}, {"单位名称", {T("第二医院")}}});
  const table::Table none = make({{"报告编码", {}}, {"单位名称", {}}});
  EXPECT_EQ(run({write("空月.xlsx", none), write("一月.xlsx", reports)}).ori.rowCount(), 1u);
}

TEST_F(RawImportTest, CityListStopsAtAnEntryThatIsNoPattern) {
  // The entries before the invalid one stay applied; the 顺德 rule after the list is not reached.
  writeUnits({T("北海"), T("南("), T("南宁")});
  table::Table reports = make({{"单位名称", {T("甲"), T("乙"), T("丙")}},
                               {"上报单位所属地区", {T("广西北海市"), T("广东顺德区"), T("广西南宁市")}}});
  std::string log;
  normaliseUnits(reports, config, [&log](const std::string& line) { log += line; });
  EXPECT_EQ(column(reports, "市级监测机构"), (std::vector<std::string>{"北海", "nan", "nan"}));
  EXPECT_THAT(log, StartsWith("\n开展报告单位和监测机构名称规整...\n报告单位和监测机构名称规整失败："));
}

TEST_F(RawImportTest, ShuffleIsUniformlyDrawnAndKeepsFormerNumbers) {
  std::vector<table::Cell> codes;
  for (int i = 0; i < 50; ++i) codes.push_back(T("C" + std::to_string(i)));
  const fs::path file = write("many.xlsx", make({{"报告编码", codes}}));
  const table::Table a = run({file}, 1).ori;
  const table::Table b = run({file}, 2).ori;
  EXPECT_NE(column(a, "index"), column(b, "index"));
  for (const table::Table* shuffled : {&a, &b}) {
    std::set<std::string> seen;
    for (std::size_t row = 0; row < shuffled->rowCount(); ++row) {
      // Each row keeps its number from before the shuffle.
      EXPECT_EQ(shuffled->column("报告编码").text(row), "C" + shuffled->column("index").text(row));
      seen.insert(shuffled->column("index").text(row));
    }
    EXPECT_EQ(seen.size(), 50u);
  }
}

}  // namespace raw_import_test
}  // namespace veltora::quality
