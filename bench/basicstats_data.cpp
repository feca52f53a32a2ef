/*
 * Builds the benchmark tables from a seed and writes them out as CSV. The reports are drawn row by
 * row, and the unit, institution, city, rule and filter lists are then derived without further
 * draws. What ties them together is the shared constants and the name patterns made by `numbered`:
 * a former name in a report is found in a list only because both are spelled the same way. The
 * data depends on the order and number of random draws, so adding or moving one changes the values
 * drawn after it.
 */
#include "bench/basicstats_data.h"

#include <filesystem>

#include "bench/random.h"
#include "bench/table_data.h"
#include "core/table/dates.h"

namespace veltora::bench {

using table::Column;
using table::Table;

namespace {

constexpr int kUnits = 500;
constexpr int kInstitutions = 20;
constexpr int kProducts = 200;
constexpr int kRegistrations = 2000;

const std::vector<std::string> kCities = {"临江", "青岚", "白石", "东陵", "南屿", "西岭", "北川", "云台", "金沙", "玉泉",
                                          "松原", "柳州湾", "石门", "清河", "桃源", "凤城", "龙泉", "长岭", "安平", "永宁"};
const std::vector<std::string> kWords = {"输液器", "注射器", "导管", "敷料", "血糖仪", "试纸", "口罩", "手套",
                                         "支架", "缝线", "针", "泵", "监护仪", "呼吸机", "透析器", "镜"};

// Pads to three digits, so 7 with "单位" gives "单位007"; longer numbers are kept whole.
std::string numbered(const char* prefix, size_t n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%03zu", prefix, n);
  return text;
}

Column texts(const std::vector<std::string>& values) { return Column::texts(values); }

}  // namespace

BrenvoBenchData makeBrenvoBenchData(size_t rows, uint64_t seed) {
  SplitMix random(seed);
  BrenvoBenchData data;

  // Built column by column as the rows are drawn, so the data takes no more memory than the table.
  const std::vector<std::string> names = {"报告编码", "事件发生月份", "单位名称", "监测机构", "上报单位所属地区",
                                          "上市许可持有人名称", "产品类别", "产品名称", "型号",
                                          "注册证编号/曾用注册证编号", "伤害"};
  std::vector<table::TextColumnBuilder> columns(names.size());
  for (auto& column : columns) column.reserve(rows);
  std::vector<int64_t> date(rows);
  const int64_t start = table::makeDateTime(2023, 1, 1).ns;
  constexpr int64_t kDay = int64_t{86400} * 1000000000;
  size_t report = 0;
  for (size_t row = 0; row < rows; ++row) {
    // About one row in thirty repeats the report code of the row above, which gives duplicate
    // codes whose other columns are drawn anew. Row 0 takes a new code without a draw.
    if (row == 0 || random.uniform() > 1.0 / 30) ++report;
    columns[0].append(std::to_string(3201002024000000ull + report));
    // Days 0 to 729 run from 2023-01-01 to 2024-12-30. The month column below comes from the same
    // value, so the two agree.
    const int64_t day = static_cast<int64_t>(random.below(730));
    date[row] = start + day * kDay;
    columns[1].append(table::formatDateTime(table::DateTime{date[row]}, "%Y-%m"));
    // The unit number also fixes the institution and region. Unit 47 gives "监测机构007" (47 % 20) and
    // "某省云台市第5区" (city 7, 47 % 7 = 5).
    const size_t u = random.below(kUnits);
    // One report in five names its unit by the unit's former name.
    columns[2].append(random.uniform() < 0.2 ? numbered("旧单位", u) : numbered("单位", u));
    // Units divisible by 3 report their institution's former name: unit 48 gives "旧监测机构008".
    columns[3].append(numbered(u % 3 ? "监测机构" : "旧监测机构", u % kInstitutions));
    columns[4].append("某省" + kCities[u % kCities.size()] + "市第" + std::to_string(u % 7) + "区");
    const size_t p = random.below(kProducts);
    // Each product owns ten consecutive numbers, product 7 those ending in 070 to 079, so no
    // number belongs to two products.
    const std::string registration = "国械注准" + std::to_string(20183000000 + p * 10 + random.below(10));
    // One row in ten takes the next holder number, so one registration number can appear under two
    // holders.
    columns[5].append(numbered("企业", p % 100 + (random.uniform() < 0.1 ? 1 : 0)));
    columns[6].append(p % 3 == 0 ? "有源" : (p % 3 == 1 ? "无源" : "体外诊断试剂"));
    columns[7].append(kWords[p % kWords.size()] + numbered("型", p));
    columns[8].append("XH-" + std::to_string(100 + random.below(900)));
    columns[9].append(registration);
    // One draw decides the harm: 2% deaths, 18% serious injuries and 80% other.
    const double h = random.uniform();
    columns[10].append(h < 0.02 ? "死亡" : (h < 0.2 ? "严重伤害" : "其他"));
  }
  Table& t = data.reports;
  t = Table(rows);
  t.append(names[0], columns[0].finish());
  t.append("报告日期", Column::datetimes(std::move(date)));
  // Starts at 1 because column 0 is already in, followed by the dates, which are kept apart from
  // `names` as they are not text.
  for (size_t c = 1; c < names.size(); ++c) t.append(names[c], columns[c].finish());

  // Parallel lists: entry u of each describes the same unit, with the institution under its
  // current name.
  std::vector<std::string> current, former, category, unitInstitution;
  for (size_t u = 0; u < kUnits; ++u) {
    current.push_back(numbered("单位", u));
    former.push_back(numbered("旧单位", u));
    category.push_back(u % 4 ? "医院" : "基层医疗机构");
    unitInstitution.push_back(numbered("监测机构", u % kInstitutions));
  }
  data.units = Table(kUnits);
  data.units.append("单位名称", texts(current));
  data.units.append("曾用名1", texts(former));
  for (const char* name : {"曾用名2", "曾用名3", "曾用名4", "曾用名5"})
    data.units.append(name, Column::missing(table::ColumnType::Text, kUnits));
  data.units.append("医疗机构类别", texts(category));
  data.units.append("监测机构", texts(unitInstitution));

  std::vector<std::string> institutionNames, institutionFormer;
  for (size_t i = 0; i < kInstitutions; ++i) {
    institutionNames.push_back(numbered("监测机构", i));
    institutionFormer.push_back(numbered("旧监测机构", i));
  }
  data.institutions = Table(kInstitutions);
  data.institutions.append("监测机构", texts(institutionNames));
  data.institutions.append("曾用名1", texts(institutionFormer));
  data.institutions.append("曾用名2", Column::missing(table::ColumnType::Text, kInstitutions));
  data.institutions.append("曾用名3", Column::missing(table::ColumnType::Text, kInstitutions));

  // The region texts are built from this same list, so each contains a listed city.
  data.cities = Table(kCities.size());
  data.cities.append("地市列表", texts(kCities));

  std::vector<std::string> marks, searched, conditions, values, targets, assigned;
  for (size_t r = 0; r < 50; ++r) {
    marks.push_back("是");
    searched.push_back(r % 5 == 0 ? "产品名称|型号" : "产品名称");
    conditions.push_back("包含");
    // Rule 5 gives "试纸|型020". Product 20 is named "血糖仪型020", so it contains the second part but
    // not the first.
    values.push_back(kWords[r % kWords.size()] + "|" + numbered("型", r * 4 % kProducts));
    targets.push_back("规整后品类");
    assigned.push_back(numbered("品类", r));
  }
  data.rules = Table(50);
  data.rules.append("执行标记", texts(marks));
  data.rules.append("查找列", texts(searched));
  data.rules.append("条件", texts(conditions));
  data.rules.append("条件值", texts(values));
  data.rules.append("赋值列名", texts(targets));
  data.rules.append("赋值", texts(assigned));

  std::vector<std::string> wanted;
  // Lists every seventh unit from 000 to 203, under current names only.
  for (size_t u = 0; u < 30; ++u) wanted.push_back(numbered("单位", u * 7));
  data.filter = Table(wanted.size());
  data.filter.append("单位名称", texts(wanted));
  data.maskedColumns = {"单位名称", "报告编码", "型号"};
  return data;
}

void writeBrenvoBenchData(const BrenvoBenchData& data, const std::string& folder) {
  std::filesystem::create_directories(folder);
  // The dates are turned into text in a copy, so the caller's table keeps its date-time column.
  Table reports = data.reports;
  std::vector<std::string> dates(reports.rowCount());
  for (size_t row = 0; row < dates.size(); ++row)
    dates[row] = table::formatDateTime(table::DateTime{reports.column("报告日期").int64s()[row]}, "%Y-%m-%d");
  reports.assign("报告日期", Column::texts(dates));
  writeCsv(reports, folder + "/reports.csv");
  writeCsv(data.units, folder + "/units.csv");
  writeCsv(data.institutions, folder + "/institutions.csv");
  writeCsv(data.cities, folder + "/cities.csv");
  writeCsv(data.rules, folder + "/rules.csv");
  writeCsv(data.filter, folder + "/filter.csv");
}

}  // namespace veltora::bench
