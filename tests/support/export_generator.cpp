/*
 * Builds synthetic adverse-event tables for devices, drugs, cosmetics and holders from a row count
 * and a seed, and writes them as workbooks or CSV. A Builder first assigns rows to reports and
 * gives each report a day, then draws one column after another from a single random stream, so the
 * order of column calls is part of the result. Options append further columns from a second
 * Builder set up alike, and can swap short narratives for long ones. The prepared tables start
 * from such an export, keep one column per name and derive the rest row by row, with some columns
 * reading those added just before. Several derivations look drawn words up in fixed maps, so word
 * pools and maps have to change together.
 */
#include "tests/support/export_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>

#include "core/io/table_builder.h"
#include "core/io/write.h"
#include "core/table/dates.h"
#include "core/table/ops.h"

namespace veltora::testing {

namespace {

using table::Column;
using Pool = std::vector<std::string>;

// The word pools below are the only source of categorical values. A pool must not be empty,
// because picking computes size() - 1, and repeating an entry raises its share.
const Pool kUnits = {"南江市第一人民医院", "南江市中医院", "清河县人民医院", "东湖区妇幼保健院", "北岭市中心医院",
                     "西山县第二人民医院", "临川市人民医院", "青石镇卫生院", "安和大药房连锁有限公司", "华康医疗器械经营部"};
const Pool kInstitutions = {"南江市药品不良反应监测中心", "清河县药品不良反应监测站", "东湖区市场监督管理局",
                            "北岭市药品不良反应监测中心", "西山县市场监督管理局", "临川市药品不良反应监测中心"};
const Pool kRegions = {"南江市", "清河县", "东湖区", "北岭市", "西山县", "临川市"};
const Pool kHospitalKinds = {"三级医院", "二级医院", "一级医院", "社区卫生服务中心", "经营企业"};
const Pool kHolders = {"瑞安医疗科技有限公司", "康达生物制品股份有限公司", "恒远医疗器械有限公司", "青禾制药有限公司",
                       "博瑞医疗用品有限公司", "安泰药业集团股份有限公司", "华辰化妆品有限公司", "悦颜日化有限公司"};
const Pool kDevices = {"一次性使用输液器", "一次性使用无菌注射器", "医用外科口罩", "留置针", "心脏起搏器", "血糖试纸",
                       "医用导管", "电子血压计", "骨科植入物", "人工晶状体", "输液泵", "导尿管"};
const Pool kDeviceKinds = {"无源", "有源", "体外诊断试剂"};
const Pool kClasses = {"Ⅰ类", "Ⅱ类", "Ⅲ类"};
const Pool kHarms = {"死亡", "严重伤害", "其他"};
const Pool kHarmSigns = {"皮疹", "瘙痒", "发热", "寒战", "局部红肿", "疼痛", "出血", "过敏反应", "感染", "头晕", "恶心", "无"};
// Several faults can share a cell, joined with ";" and split again on that character in
// preparedDevice, so no entry may contain a semicolon. Each entry also needs a key in
// kGenericFaults.
const Pool kFaults = {"破裂", "堵塞", "渗漏", "断裂", "脱落", "显示异常", "无法开机", "针头弯曲", "包装破损", "读数偏差"};
const Pool kStates = {"待评价", "已评价", "审核通过", "退回"};
const Pool kCausality = {"很可能有关", "可能有关", "可能无关", "无法确定"};
const Pool kSexes = {"男", "女"};
// 岁 fills three of the five places, so about 60% of the ages given a unit are in years, and 月 and
// 天 get about 20% each.
const Pool kAgeUnits = {"岁", "岁", "岁", "月", "天"};
const Pool kNarratives = {"患者使用过程中出现局部红肿，停用后缓解。", "输液过程中发现管路渗漏，及时更换产品。",
                          "使用后约十分钟出现皮疹伴瘙痒，给予抗过敏治疗后好转。", "设备运行中突然报警并停止工作，未对患者造成伤害。",
                          "术后复查发现植入物位置改变，已行二次手术。"};
const Pool kAnalyses = {"产品质量问题", "使用操作不当", "患者个体差异", "原因不明", "说明书提示的已知风险"};
const Pool kYesNo = {"是", "否"};
const Pool kPlaces = {"医疗机构", "家庭", "其他场所"};
// Each drug needs an entry in kDrugClasses. The 注射用 prefix matters too: preparedDrug strips it to
// get the active ingredient.
const Pool kDrugs = {"头孢曲松钠", "左氧氟沙星", "阿莫西林", "布洛芬", "阿司匹林", "青霉素钠", "甲硝唑", "奥美拉唑",
                     "硝苯地平", "二甲双胍", "注射用丹参", "对乙酰氨基酚"};
const Pool kForms = {"注射剂", "片剂", "胶囊", "颗粒剂", "口服溶液"};
const Pool kDoseUnits = {"mg", "g", "ml", "片"};
// Each reaction needs an entry in kSocs and must be free of ";", which separates reactions within
// a cell.
const Pool kReactions = {"皮疹", "瘙痒", "恶心", "呕吐", "头晕", "过敏性休克", "肝功能异常", "腹泻", "胸闷", "心悸", "发热"};
const Pool kOutcomes = {"痊愈", "好转", "未好转", "不详", "有后遗症"};
const Pool kSuspect = {"怀疑", "并用"};
const Pool kReportStates = {"报告单位评价", "市级评价", "省级评价"};
const Pool kDiseases = {"肺炎", "高血压", "糖尿病", "上呼吸道感染", "胃炎", "冠心病", "尿路感染"};
const Pool kRecovery = {"是", "否", "不明", "未停药或未减量"};
const Pool kRechallenge = {"是", "否", "不明", "未再使用"};
const Pool kEffects = {"不明显", "病程延长", "病情加重", "导致后遗症", "导致死亡"};
const Pool kNewOrNot = {"新的", ""};
const Pool kSeverity = {"一般", "严重"};
const Pool kNames = {"张某", "李某", "王某", "赵某", "陈某", "刘某", "杨某", "黄某"};
const Pool kCosmetics = {"保湿面霜", "美白精华液", "防晒乳", "染发剂", "祛斑霜", "洗发水", "口红", "爽肤水"};
const Pool kCosmeticKinds = {"普通化妆品", "特殊化妆品"};
const Pool kCosmeticTypes = {"一般", "严重"};
const Pool kSymptoms = {"瘙痒", "灼热", "刺痛", "干燥", "紧绷"};
const Pool kSites = {"面部", "颈部", "手部", "头皮", "眼周"};
const Pool kShapes = {"红斑", "丘疹", "水疱", "鳞屑", "肿胀"};
const Pool kJudgements = {"化妆品接触性皮炎", "化妆品光感性皮炎", "化妆品皮肤色素异常", "化妆品痤疮", "化妆品毛发损害"};
const Pool kPatch = {"阳性", "阴性", "未做"};
const Pool kEvaluations = {"肯定", "很可能", "可能", "不太可能", "待评价"};
const Pool kReviewers = {"周某", "吴某", "郑某", "孙某"};

// Draws a table column by column over a fixed grouping of rows into reports. All draws come from
// one stream, so adding, removing or reordering a column that draws changes the values of the
// columns after it, while the reports themselves, fixed in the constructor, stay the same.
class Builder {
 public:
  // The grouping and the report days are drawn here, before any column. Two builders with equal
  // rows, seed and groupedReports therefore agree on both whatever columns they go on to make,
  // which is what lets generateExport add columns from a second builder.
  Builder(std::size_t rows, uint64_t seed, bool groupedReports) : rows_(rows), random_(seed) {
    reportOfRow_.resize(rows);
    std::size_t report = 0;
    for (std::size_t row = 0; row < rows; ++row) {
      if (row > 0) {
        // A row stays in the previous row's report with chance 0.45 when grouped, about 1.8 rows
        // per report (1 / 0.55). Otherwise only about one row in thirty repeats the report before
        // it.
        const bool sameReport = groupedReports ? chance(0.45) : chance(1.0 / 30);
        if (!sameReport) ++report;
      }
      reportOfRow_[row] = report;
    }
    // report is the last index used, so there are report + 1 reports. With zero rows the index is
    // still 0 and one unused day is drawn, which keeps an empty table valid.
    reportDays_.resize(report + 1);
    // Days count from 2023-01-01: 0 to 364 fall in 2023 and 365 to 729 in 2024, ending at
    // 2024-12-30.
    for (auto& day : reportDays_) day = integer(0, 729);
  }

  table::Table& table() { return table_; }
  std::size_t rows() const { return rows_; }
  std::size_t reportOf(std::size_t row) const { return reportOfRow_[row]; }

  // True for about the given share of calls, since the draw lies in [0, 1). A share of 0 never
  // hits, yet the call still consumes a draw.
  bool chance(double share) { return std::uniform_real_distribution<double>(0, 1)(random_) < share; }
  // Both ends are included, and low must not exceed high.
  int64_t integer(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random_); }
  // The result refers into the pool, so it is valid only as long as the pool is.
  const std::string& pick(const Pool& pool) { return pool[static_cast<std::size_t>(integer(0, pool.size() - 1))]; }
  // Joins one to `most` picks with ";". The first pick is made before the loop, so a count of 3
  // runs the loop twice. Picks are independent and the same word can occur twice in a cell.
  std::string several(const Pool& pool, int most) {
    std::string text = pick(pool);
    for (int count = static_cast<int>(integer(1, most)); count > 1; --count) text += ";" + pick(pool);
    return text;
  }

  // Common path of the text columns. With missing at 0 no chance is drawn at all, so raising it
  // from 0 shifts the values that follow in the stream as well as leaving gaps. A missing cell
  // does not call make and so consumes none of its draws.
  void text(const std::string& name, double missing, const std::function<std::string(std::size_t)>& make) {
    table::TextColumnBuilder column;
    column.reserve(rows_);
    for (std::size_t row = 0; row < rows_; ++row) {
      if (missing > 0 && chance(missing)) {
        column.appendMissing();
      } else {
        column.append(make(row));
      }
    }
    table_.append(name, column.finish());
  }
  void pickText(const std::string& name, const Pool& pool, double missing = 0.02) {
    text(name, missing, [&](std::size_t) { return pick(pool); });
  }
  void multiText(const std::string& name, const Pool& pool, int most, double missing = 0.03) {
    text(name, missing, [&](std::size_t) { return several(pool, most); });
  }
  // A report code of `digits` digits, the same on every row of a report.
  void code(const std::string& name, const std::string& prefix) {
    text(name, 0, [&](std::size_t row) {
      // The year part follows the report's day. Report 7 on day 400 with prefix 320100 gives 2023
      // + 400 / 365 = 2024 and 10000007, so 320100202410000007. Adding 10000000 keeps the last
      // part at eight digits. Nothing random is drawn here.
      std::string digits = std::to_string(10000000 + reportOfRow_[row]);
      return prefix + std::to_string(2023 + reportDays_[reportOfRow_[row]] / 365) + digits;
    });
  }
  // A date `offset` days before the report's date (plus up to `spread` days of noise).
  void date(const std::string& name, int64_t offset, int64_t spread, double missing) {
    std::vector<int64_t> values(rows_);
    const int64_t base = table::makeDateTime(2023, 1, 1).ns;
    constexpr int64_t kDay = table::kNsPerDay;
    for (std::size_t row = 0; row < rows_; ++row) {
      if (missing > 0 && chance(missing)) {
        values[row] = Column::kNaT;
      } else {
        // The noise is subtracted too, so it moves the date further back. Offset 10 with spread 20
        // lands 10 to 30 days before the report. A negative offset moves it later: -3 with spread
        // 5 runs from 3 days after the report to 2 days before it.
        const int64_t day = reportDays_[reportOfRow_[row]] - offset - (spread > 0 ? integer(0, spread) : 0);
        values[row] = base + day * kDay;
      }
    }
    table_.append(name, Column::datetimes(std::move(values)));
  }
  // Whole numbers held as doubles, because a missing value is stored as NaN.
  void number(const std::string& name, int64_t low, int64_t high, double missing) {
    std::vector<double> values(rows_);
    for (auto& value : values) {
      value = missing > 0 && chance(missing) ? std::nan("") : static_cast<double>(integer(low, high));
    }
    table_.append(name, Column::float64s(std::move(values)));
  }

 private:
  std::size_t rows_;
  // The one stream behind grouping, days and columns.
  std::mt19937_64 random_;
  // Report index of each row. It rises by at most one from row to row, so the rows of a report are
  // contiguous.
  std::vector<std::size_t> reportOfRow_;
  // Day of each report, counted from 2023-01-01 and indexed by report, not by row.
  std::vector<int64_t> reportDays_;
  table::Table table_;
};

// Some names are appended twice on purpose of the layout: 伤害, 报告编码 and 事件原因分析. Code reading this
// table must expect repeated names or go by position; preparedDevice drops the repeats first, and
// asRead gives the columns the names a reader would.
void device(Builder& b) {
  b.code("报告编码", "320100");
  // Offset, spread and missing share are all 0, so this is exactly the report's day and is never
  // missing. preparedDevice dereferences it without a check and relies on that.
  b.date("报告日期", 0, 0, 0);
  b.pickText("单位名称", kUnits, 0);
  b.pickText("使用单位、经营企业所属监测机构", kInstitutions);
  b.pickText("医疗机构类别", kHospitalKinds);
  b.pickText("上报单位所属地区", kRegions);
  b.pickText("经营企业使用单位报告状态", kStates);
  b.pickText("上市许可持有人名称", kHolders, 0.03);
  b.pickText("产品名称", kDevices, 0.01);
  b.pickText("产品类别", kDeviceKinds);
  // One number in twenty-five has the old form with brackets, as exports still carry it.
  b.text("注册证编号/曾用注册证编号", 0.03, [&](std::size_t) {
    const int64_t number = b.integer(0, 999999);
    // For example 50 is divisible by 25 and gives 国食药监械(准)字2013第3000050号, while 51 gives
    // 国械注准20183000051.
    if (number % 25 == 0) return "国食药监械(准)字2013第" + std::to_string(3000000 + number) + "号";
    return "国械注准" + std::to_string(20183000000 + number);
  });
  b.pickText("管理类别", kClasses);
  b.text("型号", 0.05, [&](std::size_t) { return "XH-" + std::to_string(b.integer(100, 999)); });
  b.text("规格", 0.05, [&](std::size_t) { return std::to_string(b.integer(1, 50)) + "ml"; });
  b.text("产品批号", 0.05, [&](std::size_t) { return std::to_string(b.integer(20220101, 20241231)); });
  // Ten drawn digits after the four fixed ones make 14 characters. They stay text, so the leading
  // zero survives.
  b.text("UDI", 0.4, [&](std::size_t) { return "0694" + std::to_string(b.integer(1000000000, 9999999999)); });
  b.date("事件发生日期", 10, 20, 0.02);
  // Five to nine days before the report, while 事件发生日期 lies 10 to 30 days before it. Where both are
  // present, an event thus comes before its discovery.
  b.date("发现或获知日期", 5, 4, 0.02);
  b.pickText("伤害", kHarms, 0.01);
  b.multiText("伤害表现", kHarmSigns, 3);
  b.multiText("器械故障表现", kFaults, 3);
  b.number("年龄", 0, 95, 0.05);
  b.pickText("年龄类型", kAgeUnits, 0.05);
  b.pickText("性别", kSexes, 0.03);
  b.pickText("使用过程", kNarratives, 0.02);
  b.pickText("事件原因分析", kAnalyses, 0.1);
  b.pickText("事件原因分析描述", kNarratives, 0.3);
  b.pickText("初步处置情况", kNarratives, 0.3);
  b.pickText("关联性评价", kCausality, 0.05);
  b.pickText("调查情况", kNarratives, 0.5);
  b.pickText("具体控制措施", kNarratives, 0.5);
  b.pickText("未采取控制措施原因", kAnalyses, 0.7);
  b.pickText("持有人报告状态", kStates, 0.02);
  b.pickText("伤害", kHarms, 0.5);
  b.date("审核日期", -3, 5, 0.2);
  b.pickText("场所名称", kPlaces, 0.1);
  // Equal to the first 报告编码 in every row, since code() depends only on the row's report. The
  // second 伤害 and 事件原因分析, in contrast, have draws of their own and can disagree with the first.
  b.code("报告编码", "320100");
  b.pickText("事件原因分析", kAnalyses, 0.2);
  b.pickText("是否开展了调查", kYesNo, 0.1);
  // The columns the one-click masking keeps besides the ones above.
  b.text("产品编号", 0.3, [&](std::size_t) { return "CP" + std::to_string(b.integer(100000, 999999)); });
  b.date("生产日期", 400, 300, 0.1);
  // From 300 days after the report to 100 days before it, so some products have expired by the
  // report date. 生产日期 lies at least 400 days before the report and therefore always precedes this
  // date.
  b.date("有效期至", -300, 400, 0.1);
  b.pickText("预期治疗疾病或作用", kDiseases, 0.2);
  b.date("器械使用日期", 12, 20, 0.05);
  b.pickText("使用场所", kPlaces, 0.05);
  b.pickText("合并用药/械情况说明", kNarratives, 0.6);
  b.pickText("报告类型", kSeverity, 0.01);
  b.pickText("是否需要开展产品风险评价", kYesNo, 0.2);
  b.date("计划提交时间", -30, 30, 0.7);
  b.pickText("是否已采取控制措施", kYesNo, 0.1);
  b.pickText("是否为错报误报报告", kYesNo, 0.1);
  b.pickText("错报误报说明", kAnalyses, 0.9);
  b.pickText("是否合并报告", kYesNo, 0.1);
  b.text("合并报告编码", 0.9, [&](std::size_t) { return "320100" + std::to_string(20230000000 + b.integer(0, 9999999)); });
}

// Drug exports are built with grouped reports, a row standing for one drug of a report. Only the
// report code and 报告日期 are shared by the rows of a report; the other columns are drawn per row,
// patient fields included.
void drug(Builder& b) {
  b.code("报告表编码", "2201");
  b.pickText("报告类型-新的", kNewOrNot, 0);
  b.pickText("报告类型-严重程度", kSeverity, 0);
  b.date("报告日期", 0, 0, 0);
  b.pickText("医院名称", kUnits, 0.02);
  b.pickText("报告单位名称", kUnits, 0.02);
  b.pickText("医疗机构类别", kHospitalKinds, 0.05);
  // Filled with monitoring institutions, not regions. preparedDrug copies this column as -监测机构, so
  // the pool matters there.
  b.pickText("所属地区", kInstitutions, 0.02);
  b.pickText("报告地区名称", kRegions, 0.02);
  b.pickText("患者姓名", kNames, 0.05);
  b.pickText("性别", kSexes, 0.02);
  b.number("年龄", 1, 95, 0.04);
  b.pickText("年龄单位", kAgeUnits, 0.04);
  // Never missing, which preparedDrug needs when it looks up the drug's class.
  b.pickText("通用名称", kDrugs, 0);
  b.text("批准文号", 0.02, [&](std::size_t) { return "国药准字H" + std::to_string(b.integer(10000000, 99999999)); });
  b.pickText("生产厂家", kHolders, 0.02);
  b.text("生产批号", 0.05, [&](std::size_t) { return std::to_string(b.integer(220101, 241231)); });
  b.pickText("剂型", kForms, 0.02);
  b.number("用量", 1, 500, 0.05);
  b.pickText("用量单位", kDoseUnits, 0.05);
  b.number("用法-日", 1, 3, 0.05);
  b.number("用法-次", 1, 4, 0.05);
  b.date("用药开始时间", 3, 10, 0.03);
  b.multiText("不良反应名称", kReactions, 3, 0.01);
  // One to three days before the report, with 用药开始时间 3 to 13 days before it. The drug is thus
  // never started after the reaction; at the closest, both fall on the same day.
  b.date("不良反应发生时间", 1, 2, 0.02);
  b.pickText("不良反应过程描述", kNarratives, 0.02);
  b.pickText("不良反应结果", kOutcomes, 0.03);
  b.pickText("怀疑/并用", kSuspect, 0);
  b.pickText("报告人评价", kCausality, 0.05);
  b.pickText("报告状态", kReportStates, 0.02);
  b.pickText("提交人", kNames, 0.05);
  b.multiText("原患疾病", kDiseases, 2, 0.2);
  b.multiText("用药原因", kDiseases, 2, 0.1);
  b.pickText("停药减药后反应是否减轻或消失", kRecovery, 0.1);
  b.pickText("再次使用可疑药是否出现同样反应", kRechallenge, 0.1);
  b.pickText("对原患疾病影响", kEffects, 0.1);
  b.text("不良反应-code", 0.1, [&](std::size_t) { return std::to_string(b.integer(10000000, 10099999)); });
  b.text("相关疾病信息[疾病名称]-code", 0.3, [&](std::size_t) { return std::to_string(b.integer(10000000, 10099999)); });
  b.text("治疗适应症-code", 0.3, [&](std::size_t) { return std::to_string(b.integer(10000000, 10099999)); });
  b.date("国家中心接收时间", -5, 10, 0.05);
  b.date("市评价时间", -10, 20, 0.3);
  // A marker column: about 3% of rows carry the word and the rest are missing.
  b.text("删除标识", 0.97, [](std::size_t) { return std::string("删除"); });
  b.text("重复报告", 0.98, [](std::size_t) { return std::string("重复报告"); });
}

void holder(Builder& b) {
  b.code("报告表编码", "2201");
  b.date("报告日期", 0, 0, 0);
  b.pickText("通用名称", kDrugs, 0);
  b.text("批准文号", 0.02, [&](std::size_t) { return "国药准字H" + std::to_string(b.integer(10000000, 99999999)); });
  b.text("用法用量", 0.05, [&](std::size_t) {
    return "每日" + std::to_string(b.integer(1, 3)) + "次，每次" + std::to_string(b.integer(1, 4)) + "片";
  });
  b.pickText("报告单位评价", kCausality, 0.05);
  // Text with a time of day, not a datetime column as in the drug export. It is drawn
  // independently of 报告日期 and falls in 2024 whatever the report's year.
  b.text("不良反应发生时间", 0.02, [&](std::size_t) {
    char text[32];
    // Days stop at 28 so that every month gives a valid date. The text takes 19 characters, which
    // the buffer holds with room to spare.
    std::snprintf(text, sizeof text, "2024-%02d-%02d %02d:%02d:00", static_cast<int>(b.integer(1, 12)),
                  static_cast<int>(b.integer(1, 28)), static_cast<int>(b.integer(0, 23)), static_cast<int>(b.integer(0, 59)));
    return std::string(text);
  });
  b.pickText("是否非预期", kYesNo, 0);
  b.pickText("报告类型-严重程度", kSeverity, 0);
  b.multiText("不良反应-术语", kReactions, 3, 0.01);
  b.pickText("持有人/生产厂家", kHolders, 0.02);
}

void cosmetic(Builder& b) {
  b.code("报告表编号", "11010");
  b.pickText("报告类型", kCosmeticTypes, 0);
  b.date("报告日期", 0, 0, 0);
  b.pickText("报告地区", kInstitutions, 0.03);
  b.pickText("报告单位名称", kUnits, 0.02);
  b.pickText("患者/消费者姓名", kNames, 0.05);
  b.pickText("性别", kSexes, 0.02);
  b.number("年龄", 3, 90, 0.04);
  b.pickText("化妆品名称", kCosmetics, 0);
  b.pickText("化妆品分类", kCosmeticKinds, 0);
  b.pickText("生产企业", kHolders, 0.03);
  b.text("生产批号", 0.1, [&](std::size_t) { return "B" + std::to_string(b.integer(220101, 241231)); });
  b.text("特殊化妆品注册证书编号/普通化妆品备案编号", 0.05, [&](std::size_t) {
    return "国妆特字G" + std::to_string(b.integer(20190000, 20249999));
  });
  // Three to 13 days before the report, while use begins 15 to 45 days before it, so use precedes
  // the reaction by at least two days.
  b.date("不良反应发生日期", 3, 10, 0.02);
  b.date("开始使用日期", 15, 30, 0.05);
  b.multiText("自觉症状", kSymptoms, 2, 0.05);
  b.multiText("皮损部位", kSites, 2, 0.05);
  b.multiText("皮损形态", kShapes, 2, 0.05);
  b.pickText("初步判断", kJudgements, 0.02);
  b.pickText("光斑贴试验", kPatch, 0.3);
  b.pickText("过程描述补充说明", kNarratives, 0.2);
  b.pickText("上报单位评价结果", kEvaluations, 0.05);
  b.pickText("省级评价结果", kEvaluations, 0.4);
  b.number("报告分数", 40, 100, 0.1);
  b.pickText("评表人员", kReviewers, 0.2);
}

// ---- prepared tables ----

using table::DateTime;
using Maker = std::function<std::optional<std::string>(std::size_t)>;

// Adds a text column derived row by row; nullopt becomes a missing cell. The column is appended
// only after the last row, so make can read the columns already in the table but not the one being
// built. Rows are visited in order, which keeps makers that draw random values repeatable.
void addText(table::Table& t, const std::string& name, const Maker& make) {
  table::TextColumnBuilder column;
  column.reserve(t.rowCount());
  for (std::size_t row = 0; row < t.rowCount(); ++row) {
    const std::optional<std::string> value = make(row);
    if (value) {
      column.append(*value);
    } else {
      column.appendMissing();
    }
  }
  t.append(name, column.finish());
}

// Stores the flag as integers 0 and 1. There is no missing state, so a flag has to decide what an
// absent input means.
void addFlag(table::Table& t, const std::string& name, const std::function<bool(std::size_t)>& flag) {
  std::vector<int64_t> values(t.rowCount());
  for (std::size_t row = 0; row < t.rowCount(); ++row) values[row] = flag(row) ? 1 : 0;
  t.append(name, Column::int64s(std::move(values)));
}

void copyAs(table::Table& t, const std::string& name, const std::string& source) {
  // Held by value, so that append does not receive a reference into the table it is changing.
  const Column column = t.column(source);
  t.append(name, column);
}

// Gives nullopt for a missing cell. An empty optional compares unequal to any text, so callers can
// test textAt(...) == "严重" without checking for a value first.
std::optional<std::string> textAt(const table::Table& t, std::string_view name, std::size_t row) {
  const Column& column = t.column(name);
  if (column.isNa(row)) return std::nullopt;
  return column.text(row);
}

std::optional<DateTime> dateAt(const table::Table& t, std::string_view name, std::size_t row) {
  const Column& column = t.column(name);
  if (column.isNa(row)) return std::nullopt;
  // Datetime columns keep nanoseconds as int64 values, so this suits only columns made as
  // datetimes, not dates stored as text.
  return DateTime{column.int64s()[row]};
}

// Splits on the separator and keeps empty pieces: "皮疹;" gives 皮疹 and an empty string. The result
// has at least one element even for empty text, which is why callers can take front(). The
// separator must not be empty, or the search would never advance.
std::vector<std::string> parts(const std::string& text, std::string_view separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + separator.size();
  }
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  // The separator is added only once something has been written, so empty items at the front leave
  // no trace: {"", "A", "B"} gives A-B, whereas {"A", "", "B"} gives A--B.
  for (const std::string& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
  return out;
}

// The year is stored as text and is missing where the date is.
void addYear(table::Table& t, const std::string& name, std::string_view dates) {
  addText(t, name, [&](std::size_t row) -> std::optional<std::string> {
    const auto date = dateAt(t, dates, row);
    return date ? std::optional(table::formatDateTime(*date, "%Y")) : std::nullopt;
  });
}

void addQuarter(table::Table& t, std::string_view dates) {
  addText(t, "报告季度", [&](std::size_t row) -> std::optional<std::string> {
    const auto date = dateAt(t, dates, row);
    if (!date) return std::nullopt;
    const int month = std::stoi(table::formatDateTime(*date, "%m"));
    // Integer division maps months 1 to 3 to quarter 1 and so on: August gives (8 - 1) / 3 + 1 =
    // 3, hence 2024Q3 for a date in 2024.
    return table::formatDateTime(*date, "%Y") + "Q" + std::to_string((month - 1) / 3 + 1);
  });
}

// Age bands from the age and its unit (months and days are under a year).
void addAgeBand(table::Table& t, std::string_view unitColumn) {
  addText(t, "年龄段", [&](std::size_t row) -> std::optional<std::string> {
    const Column& ages = t.column("年龄");
    // A missing age becomes the value 未知, not a missing cell.
    if (ages.isNa(row)) return std::string("未知");
    const auto unit = textAt(t, unitColumn, row);
    // An age in another unit counts as 0, so 70 with 月 falls in the youngest band. A missing unit
    // is taken as years.
    const double age = unit && *unit != "岁" ? 0 : ages.float64s()[row];
    // Bands are tested in ascending order and each upper bound is exclusive: 18 belongs to 18-44岁
    // and 65 to the last band.
    if (age < 18) return std::string("0-17岁");
    if (age < 45) return std::string("18-44岁");
    if (age < 65) return std::string("45-64岁");
    return std::string("65岁及以上");
  });
}

// The first column of each name, in table order.
table::Table firstOfEachName(const table::Table& t) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  // The set only records which names have been met; the vector keeps table order, which the set
  // would lose by sorting. Once repeats are gone, the preparation steps can address columns by
  // name without ambiguity.
  for (const std::string& name : t.names())
    if (seen.insert(name).second) names.push_back(name);
  return t.select(names);
}

const Pool kSensitiveWords = {"过敏", "出血", "感染", "断裂", "脱落", "死亡"};
// Must cover every entry of kFaults, as preparedDevice uses at(), which throws std::out_of_range
// for an unknown fault.
const std::map<std::string, std::string> kGenericFaults = {
    {"破裂", "物理性故障"}, {"断裂", "物理性故障"}, {"脱落", "物理性故障"}, {"针头弯曲", "物理性故障"},
    {"堵塞", "流体故障"},   {"渗漏", "流体故障"},   {"显示异常", "电气故障"}, {"无法开机", "电气故障"},
    {"读数偏差", "电气故障"}, {"包装破损", "包装故障"}};
// Keyed by the entries of kReactions, with the same demand for completeness: preparedDrug looks up
// the first reaction of each row with at().
const std::map<std::string, std::string> kSocs = {
    {"皮疹", "皮肤及皮下组织类疾病"}, {"瘙痒", "皮肤及皮下组织类疾病"}, {"恶心", "胃肠系统疾病"},
    {"呕吐", "胃肠系统疾病"},         {"腹泻", "胃肠系统疾病"},         {"头晕", "各类神经系统疾病"},
    {"过敏性休克", "免疫系统疾病"},   {"肝功能异常", "肝胆系统疾病"},   {"胸闷", "心脏器官疾病"},
    {"心悸", "心脏器官疾病"},         {"发热", "全身性疾病及给药部位各种反应"}};
// Keyed by 通用名称 as drawn, so the injection is listed with its 注射用 prefix.
const std::map<std::string, std::string> kDrugClasses = {
    {"头孢曲松钠", "抗感染药"}, {"左氧氟沙星", "抗感染药"}, {"阿莫西林", "抗感染药"}, {"青霉素钠", "抗感染药"},
    {"甲硝唑", "抗感染药"},     {"布洛芬", "解热镇痛药"},   {"阿司匹林", "解热镇痛药"}, {"对乙酰氨基酚", "解热镇痛药"},
    {"奥美拉唑", "消化系统用药"}, {"硝苯地平", "心血管系统用药"}, {"二甲双胍", "内分泌系统用药"},
    {"注射用丹参", "中药注射剂"}};
const Pool kSpecialGroups = {"肝功能不全", "肾功能不全", "孕妇", "哺乳期"};

// Order matters below: the copied and derived columns whose names start with "-" come first
// because later steps read them, such as the combined key and the severity flag.
table::Table preparedDevice(table::Table exported, uint64_t seed) {
  table::Table t = firstOfEachName(std::move(exported));
  // A generator of its own, so the columns drawn here leave the export's values untouched. The
  // added constant differs from the one in preparedDrug, which gives the two kinds different
  // streams for the same seed.
  std::mt19937_64 random(seed * 7919 + 3);
  const auto chance = [&](double share) { return std::uniform_real_distribution<double>(0, 1)(random) < share; };
  const auto pick = [&](const Pool& pool) {
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
  };

  addText(t, "---器械数据规整---", [](std::size_t) { return std::string(); });
  addText(t, "是否已清洗", [](std::size_t) { return std::string("是"); });
  copyAs(t, "-注册人备案人", "上市许可持有人名称");
  copyAs(t, "-注册证备案证", "注册证编号/曾用注册证编号");
  copyAs(t, "-产品名称", "产品名称");
  copyAs(t, "-批号", "产品批号");
  copyAs(t, "-型号", "型号");
  copyAs(t, "-规格", "规格");
  copyAs(t, "-单位名称", "单位名称");
  copyAs(t, "-监测机构", "使用单位、经营企业所属监测机构");
  copyAs(t, "-性别", "性别");
  // Shortens 严重伤害 to 严重 and passes other values on, so that devices and drugs share one word for
  // serious harm.
  addText(t, "-伤害", [&](std::size_t row) -> std::optional<std::string> {
    const auto harm = textAt(t, "伤害", row);
    if (!harm) return std::nullopt;
    return *harm == "严重伤害" ? std::string("严重") : *harm;
  });
  // Key made of holder, product and certificate. A missing part enters as empty text, so the cell
  // itself is never missing.
  addText(t, "-持有人-品名-证号列", [&](std::size_t row) {
    std::vector<std::string> items;
    for (std::string_view name : {"-注册人备案人", "-产品名称", "-注册证备案证"})
      items.push_back(textAt(t, name, row).value_or(""));
    return std::optional(joined(items, "-"));
  });
  addAgeBand(t, "年龄类型");
  addYear(t, "报告年份", "报告日期");
  addYear(t, "事件发生年份", "事件发生日期");
  addText(t, "报告月份", [&](std::size_t row) {
    return std::optional(table::formatDateTime(*dateAt(t, "报告日期", row), "%Y-%m"));
  });
  addQuarter(t, "报告日期");
  addFlag(t, "报告超时", [&](std::size_t row) {
    // Without a known date the report counts as not late.
    const auto known = dateAt(t, "发现或获知日期", row);
    return known && table::dayDifference(*dateAt(t, "报告日期", row), *known) > 3;
  });
  // For devices the flag rests on harm alone, serious or fatal; there is no column for new
  // reactions as drugs have.
  addFlag(t, "新的加严重的", [&](std::size_t row) {
    const auto harm = textAt(t, "-伤害", row);
    return harm && (*harm == "严重" || *harm == "死亡");
  });
  addText(t, "敏感词", [&](std::size_t) -> std::optional<std::string> {
    // About 40% of rows get one to three words. Words may repeat, and the separator is drawn anew
    // for each, so one cell can mix the full-width and the ASCII semicolon; code splitting this
    // column has to accept both.
    if (!chance(0.4)) return std::nullopt;
    std::string words = pick(kSensitiveWords);
    for (int more = static_cast<int>(std::uniform_int_distribution<int>(0, 2)(random)); more > 0; --more)
      words += (chance(0.5) ? "；" : ";") + pick(kSensitiveWords);
    return words;
  });
  addText(t, "通用故障表现", [&](std::size_t row) -> std::optional<std::string> {
    const auto faults = textAt(t, "器械故障表现", row);
    if (!faults) return std::nullopt;
    std::vector<std::string> classes;
    for (const std::string& fault : parts(*faults, ";")) {
      const std::string& generic = kGenericFaults.at(fault);
      // Keeps each class once, in order of first appearance: 破裂;断裂;堵塞 gives 物理性故障;流体故障.
      if (std::find(classes.begin(), classes.end(), generic) == classes.end()) classes.push_back(generic);
    }
    return joined(classes, ";");
  });
  return t;
}

// Same scheme as preparedDevice, with the drug columns copied to the names used there, so that
// both tables can be read by common names such as 报告编码, -产品名称 and -注册人备案人.
table::Table preparedDrug(table::Table exported, uint64_t seed) {
  table::Table t = firstOfEachName(std::move(exported));
  std::mt19937_64 random(seed * 7919 + 5);
  const auto chance = [&](double share) { return std::uniform_real_distribution<double>(0, 1)(random) < share; };
  const auto pick = [&](const Pool& pool) {
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
  };

  copyAs(t, "报告编码", "报告表编码");
  addText(t, "---药品数据规整---", [](std::size_t) { return std::string(); });
  addText(t, "是否已清洗", [](std::size_t) { return std::string("是"); });
  addText(t, "不良反应名称（规整）", [&](std::size_t row) -> std::optional<std::string> {
    const auto names = textAt(t, "不良反应名称", row);
    // Only the separator changes, from ";" to "；"; order and repeated reactions are kept.
    return names ? std::optional(joined(parts(*names, ";"), "；")) : std::nullopt;
  });
  copyAs(t, "-伤害", "报告类型-严重程度");
  copyAs(t, "-注册证备案证", "批准文号");
  copyAs(t, "-产品名称", "通用名称");
  copyAs(t, "-注册人备案人", "生产厂家");
  addText(t, "产品类别", [&](std::size_t row) {
    return std::optional(std::string(textAt(t, "通用名称", row) == "注射用丹参" ? "中药" : "化学药品"));
  });
  copyAs(t, "-监测机构", "所属地区");
  copyAs(t, "-单位名称", "报告单位名称");
  copyAs(t, "-性别", "性别");
  addAgeBand(t, "年龄单位");
  addText(t, "特殊人群",
          [&](std::size_t) { return std::optional(chance(0.85) ? std::string("无") : pick(kSpecialGroups)); });
  {
    std::vector<double> days(t.rowCount());
    for (std::size_t row = 0; row < t.rowCount(); ++row) {
      const auto onset = dateAt(t, "不良反应发生时间", row);
      const auto start = dateAt(t, "用药开始时间", row);
      // NaN when either date is missing, so an unknown gap is not mistaken for 0 days.
      days[row] = onset && start ? static_cast<double>(table::dayDifference(*onset, *start)) : std::nan("");
    }
    t.append("不良反应发生时间减用药开始时间", Column::float64s(std::move(days)));
  }
  addYear(t, "报告年份", "报告日期");
  addYear(t, "事件发生年份", "不良反应发生时间");
  addQuarter(t, "报告日期");
  addFlag(t, "报告超时", [&](std::size_t row) {
    const auto onset = dateAt(t, "不良反应发生时间", row);
    return onset && table::dayDifference(*dateAt(t, "报告日期", row), *onset) > 15;
  });
  addFlag(t, "新的加严重的", [&](std::size_t row) {
    // Either condition is enough. A missing cell compares unequal and so counts as not met.
    return textAt(t, "报告类型-新的", row) == "新的" || textAt(t, "-伤害", row) == "严重";
  });
  addText(t, "SOC", [&](std::size_t row) -> std::optional<std::string> {
    const auto names = textAt(t, "不良反应名称", row);
    // Only the first reaction decides: 皮疹;恶心 is filed under the skin class, whatever follows the
    // first separator.
    return names ? std::optional(kSocs.at(parts(*names, ";").front())) : std::nullopt;
  });
  addText(t, "用法用量", [&](std::size_t row) -> std::optional<std::string> {
    const Column& dose = t.column("用量");
    const auto unit = textAt(t, "用量单位", row);
    // Dose and unit are both needed. A dose of 250.0 with mg gives 250mg; the cast keeps to_string
    // from printing decimals.
    if (dose.isNa(row) || !unit) return std::nullopt;
    return std::to_string(static_cast<int64_t>(dose.float64s()[row])) + *unit;
  });
  addText(t, "最主要的一个活性成分", [&](std::size_t row) -> std::optional<std::string> {
    auto name = textAt(t, "通用名称", row);
    // The prefix is cut by its size in bytes, which is safe for multi-byte text because the test
    // has just matched those same bytes. 注射用丹参 becomes 丹参, and other names pass unchanged.
    if (name && name->rfind("注射用", 0) == 0) name = name->substr(std::string_view("注射用").size());
    return name;
  });
  addText(t, "药品分类", [&](std::size_t row) -> std::optional<std::string> {
    if (chance(0.1)) return std::nullopt;
    return kDrugClasses.at(*textAt(t, "通用名称", row));
  });
  addText(t, "疑似新的ADR", [&](std::size_t row) -> std::optional<std::string> {
    const auto names = textAt(t, "不良反应名称", row);
    // The chance is drawn only for rows with a reaction, so the number of missing reactions
    // affects the draws of later rows.
    if (!names || !chance(0.2)) return std::nullopt;
    return parts(*names, ";").front();
  });
  addText(t, "重点关注ADR", [&](std::size_t row) -> std::optional<std::string> {
    const auto names = textAt(t, "不良反应名称", row);
    if (!names) return std::nullopt;
    std::vector<std::string> watched;
    // Keeps the two watched reactions in cell order, repeats included. A row without either ends
    // up missing, not empty.
    for (const std::string& name : parts(*names, ";"))
      if (name == "过敏性休克" || name == "肝功能异常") watched.push_back(name);
    return watched.empty() ? std::nullopt : std::optional(joined(watched, "；"));
  });
  return t;
}

}  // namespace

table::Table generatePrepared(ExportKind kind, std::size_t rows, uint64_t seed) {
  return generatePrepared(kind, rows, seed, ExportOptions{});
}

// The seed serves twice: as it is for the export and, scaled, for the drawn preparation columns.
// Options reach the export, so its extra columns and long texts are carried into the prepared
// table.
table::Table generatePrepared(ExportKind kind, std::size_t rows, uint64_t seed, const ExportOptions& options) {
  switch (kind) {
    case ExportKind::Device: return preparedDevice(generateExport(kind, rows, seed, options), seed);
    case ExportKind::Drug: return preparedDrug(generateExport(kind, rows, seed, options), seed);
    // Leaves the switch for the throw below, so asking for cosmetics fails loudly instead of
    // returning an unprepared table.
    case ExportKind::Cosmetic: break;
  }
  throw std::invalid_argument("generatePrepared: no prepared table for cosmetic reports");
}

table::Table generateExport(ExportKind kind, std::size_t rows, uint64_t seed) {
  // Only drug exports use grouped reports. The overload with options repeats this same condition
  // for its second builder, and the two must stay equal.
  Builder builder(rows, seed, kind == ExportKind::Drug);
  switch (kind) {
    case ExportKind::Device: device(builder); break;
    case ExportKind::Drug: drug(builder); break;
    case ExportKind::Cosmetic: cosmetic(builder); break;
  }
  // table() returns a reference, so without std::move the whole table would be copied on return.
  return std::move(builder.table());
}

namespace {

const Pool kRoutes = {"静脉滴注", "口服", "肌肉注射", "皮下注射"};
const Pool kSeriousKinds = {"导致住院或住院时间延长", "危及生命", "导致显著的或永久的人体伤残或器官功能的损伤"};
const Pool kNations = {"汉族", "回族", "壮族", "满族"};
const Pool kHistory = {"有", "无", "不详"};

// Reporter, contacts and the two reviewers of a device report; the second 审核人 (the province's)
// is read back as 审核人.1.
void deviceQuality(Builder& b) {
  b.pickText("报告人", kNames, 0.05);
  b.pickText("联系人", kNames, 0.05);
  b.text("联系电话", 0.05, [&](std::size_t) { return "139" + std::to_string(b.integer(10000000, 99999999)); });
  b.text("联系地址", 0.1, [&](std::size_t) { return b.pick(kRegions) + "人民路" + std::to_string(b.integer(1, 300)) + "号"; });
  b.pickText("审核人", kReviewers, 0.1);
  // Same name as the column before it but with draws of its own, so the two reviewers usually
  // differ.
  b.pickText("审核人", kReviewers, 0.05);
}

// The reporter's mail address of a device report, in a national export downloaded in full.
void deviceMail(Builder& b) {
  b.text("电子邮箱", 0.3, [&](std::size_t) { return "jc" + std::to_string(b.integer(1000, 99999)) + "@nj-adr.cn"; });
}

// The drug rows' serial numbers within their report, the rest of the drug entries and the patient
// fields a drug report form carries.
void drugQuality(Builder& b) {
  std::vector<int64_t> serials(b.rows());
  // Counts up while the report stays the same and restarts at 1 when it changes: reports 0, 0, 1,
  // 1, 1 give 1, 2, 1, 2, 3. This works because the rows of a report are contiguous.
  for (std::size_t row = 0; row < b.rows(); ++row)
    serials[row] = row > 0 && b.reportOf(row) == b.reportOf(row - 1) ? serials[row - 1] + 1 : 1;
  b.table().append("药品序号", Column::int64s(std::move(serials)));
  // Six bytes are two Chinese characters in UTF-8, so the brackets hold the first two characters
  // of the holder's name. Holders added to the pool should start with two such characters, or the
  // cut may split one.
  b.text("商品名称", 0.3, [&](std::size_t) { return b.pick(kDrugs) + "（" + b.pick(kHolders).substr(0, 6) + "）"; });
  b.pickText("给药途径", kRoutes, 0.05);
  b.date("用药终止时间", -3, 6, 0.2);
  b.pickText("严重药品不良反应", kSeriousKinds, 0.7);
  b.pickText("后遗症表现", kReactions, 0.9);
  // Two to five days after the report's day, and present in only about 5% of rows. 直接死因 is drawn
  // separately, so either can appear without the other.
  b.date("死亡时间", -5, 3, 0.95);
  b.pickText("直接死因", kDiseases, 0.95);
  // Between 40 and 70 years of 365 days before the report. It is independent of 年龄, so the two
  // need not agree.
  b.date("出生日期", 365 * 40, 365 * 30, 0.05);
  b.pickText("民族", kNations, 0.05);
  b.number("体重", 3, 100, 0.1);
  b.text("病历号/门诊号", 0.1, [&](std::size_t) { return "MZ" + std::to_string(b.integer(100000, 999999)); });
  b.pickText("既往药品不良反应/事件", kHistory, 0.05);
  b.pickText("家族药品不良反应/事件", kHistory, 0.05);
}

// Case narratives as reporters type them: clauses of a report joined until the text is as long as
// asked (in characters), with numbers, dates and names that make nearly every text distinct.
class NarrativeWriter {
 public:
  explicit NarrativeWriter(uint64_t seed) : random_(seed) {}

  std::string next(std::size_t fewest, std::size_t most) {
    // The target length is drawn once. Clauses are added whole, so the text reaches at least this
    // length and may overshoot by part of a clause.
    const std::size_t length = static_cast<std::size_t>(integer(static_cast<int64_t>(fewest), static_cast<int64_t>(most)));
    std::string text;
    std::size_t characters = 0;
    while (characters < length) {
      const std::string clause = this->clause();
      text += clause;
      // Counts characters, not bytes: UTF-8 continuation bytes have the bit pattern 10xxxxxx and
      // are skipped, so 患者 counts 2 for its 6 bytes.
      for (unsigned char c : clause) characters += (c & 0xC0) != 0x80;
      // Typed-in texts break lines now and then.
      if (characters < length && chance(0.04)) {
        // The break counts towards the length, so it can fill the last place and end the text.
        text += "\n";
        ++characters;
      }
    }
    return text;
  }

 private:
  bool chance(double share) { return std::uniform_real_distribution<double>(0, 1)(random_) < share; }
  int64_t integer(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random_); }
  std::string number(int64_t low, int64_t high) { return std::to_string(integer(low, high)); }
  // Clauses also pass braced lists, which are temporaries. The returned reference then lasts only
  // to the end of the full expression, so its text must be used or copied there and not kept in a
  // reference.
  const std::string& pick(const Pool& pool) { return pool[static_cast<std::size_t>(integer(0, pool.size() - 1))]; }
  std::string date() {
    return number(2022, 2024) + "年" + number(1, 12) + "月" + number(1, 28) + "日";
  }
  // Three bytes are the surname's single character in UTF-8. Eight surnames and ten given names
  // allow 80 names.
  std::string name() { return pick(kNames).substr(0, 3) + pick({"伟", "芳", "敏", "静", "强", "磊", "洋", "艳", "杰", "涛"}); }

  std::string clause() {
    // Twelve equally likely clauses, with 11 reaching the default. Some end in a comma and run on
    // into whatever clause is drawn next, so sentences need not fit together.
    switch (integer(0, 11)) {
      case 0: return "患者" + name() + "，" + pick(kSexes) + "，" + number(1, 95) + "岁，因" + pick(kDiseases) + "入院治疗。";
      case 1: return date() + number(7, 22) + "时许，护士为患者使用" + pick(kDevices) + "（型号XH-" + number(100, 999) + "）。";
      case 2: return "使用约" + number(2, 90) + "分钟后患者出现" + pick(kHarmSigns) + "、" + pick(kHarmSigns) + "，";
      case 3: return "立即停止使用并报告医师，给予" + pick({"地塞米松", "苯海拉明", "吸氧", "补液", "局部冷敷"}) + "等对症处理，";
      case 4: return "约" + number(1, 48) + "小时后症状" + pick({"缓解", "消失", "明显减轻", "未见好转"}) + "。";
      case 5: return "现场检查发现产品" + pick(kFaults) + "，同批次产品共" + number(10, 5000) + "件，已封存" + number(1, 60) + "件。";
      case 6:
        return "体温" + number(36, 40) + "." + number(0, 9) + "℃，血压" + number(85, 170) + "/" + number(50, 110) +
               "mmHg，心率" + number(55, 130) + "次/分。";
      case 7: return "使用单位已通知" + pick(kHolders) + "，厂家于" + date() + "派员到场调查。";
      case 8: return "报告人" + name() + "，联系电话139" + number(10000000, 99999999) + "。";
      // Now and then the text carries an ASCII comma or double quotes, as typed in.
      case 9: return "规格" + number(1, 50) + "ml, 批号" + number(20220101, 20241231) + ", 有效期至" + date() + "。";
      // Commas, double quotes and the line breaks from next() are the characters a CSV field has
      // to be quoted for, so these texts put a writer's quoting to use.
      case 10: return chance(0.5) ? "说明书提示\"" + pick(kHarmSigns) + "\"为已知风险。" : "经" + pick(kAnalyses) + "分析，" + pick(kCausality) + "。";
      default: return "既往" + pick(kDiseases) + "病史" + number(1, 30) + "年，" + pick({"否认", "有"}) + "药物过敏史。";
    }
  }

  std::mt19937_64 random_;
};

// The free-text columns of each kind: name, fewest and most characters.
struct LongText {
  // Must name a column that the kind's export has, as lengthenTexts looks its position up by name.
  // It points at a string literal and owns nothing.
  const char* name;
  std::size_t fewest, most;
};
std::vector<LongText> longTextColumns(ExportKind kind) {
  switch (kind) {
    case ExportKind::Device:
      return {{"使用过程", 80, 320},       {"事件原因分析描述", 16, 64}, {"初步处置情况", 16, 64},
              {"调查情况", 16, 64},         {"具体控制措施", 16, 64},     {"合并用药/械情况说明", 16, 64}};
    case ExportKind::Drug: return {{"不良反应过程描述", 80, 320}};
    case ExportKind::Cosmetic: return {{"过程描述补充说明", 80, 320}};
  }
  return {};
}

// The free-text columns of an export given narratives, cell by cell where the export has a value.
void lengthenTexts(table::Table& exported, ExportKind kind, uint64_t seed) {
  // One writer serves all columns in list order, so changing the list or its bounds alters the
  // texts of later columns too. Its seed is derived separately, so the other columns of the export
  // keep their values.
  NarrativeWriter writer(seed * 104729 + 17);
  for (const LongText& column : longTextColumns(kind)) {
    // The position is looked up once and used for both reading and replacing, which keeps the
    // column in its place in the table.
    const std::size_t position = exported.position(column.name);
    const Column& source = exported.column(position);
    table::TextColumnBuilder texts;
    texts.reserve(source.size());
    for (std::size_t row = 0; row < source.size(); ++row) {
      // Missing cells stay missing and use up no narrative, so the pattern of gaps is the same
      // with and without long texts.
      if (source.isMissing(row)) {
        texts.appendMissing();
      } else {
        texts.append(writer.next(column.fewest, column.most));
      }
    }
    // Done only after the last read: source may refer to the column being replaced and must not be
    // used afterwards.
    exported.replace(position, texts.finish());
  }
}

}  // namespace

table::Table generateExport(ExportKind kind, std::size_t rows, uint64_t seed, const ExportOptions& options) {
  table::Table exported = generateExport(kind, rows, seed);
  // The wider national layout exists only for devices; for other kinds the option has no effect.
  const bool national = options.nationalWidth && kind == ExportKind::Device;
  if ((options.qualityColumns || national) && kind != ExportKind::Cosmetic) {
    // A builder of its own, on the same reports, so the export's own columns stay as they are.
    Builder extra(rows, seed, kind == ExportKind::Drug);
    // The national width implies the quality columns as well, even if qualityColumns is off, and
    // the mail address comes after them.
    if (kind == ExportKind::Device) deviceQuality(extra);
    if (kind == ExportKind::Drug) drugQuality(extra);
    if (national) deviceMail(extra);
    // Copied by position because 审核人 occurs twice and a lookup by name could not tell the two
    // apart.
    for (std::size_t c = 0; c < extra.table().columnCount(); ++c)
      exported.append(extra.table().name(c), extra.table().column(c));
  }
  // Runs last and touches only the columns listed for the kind, so the appended columns keep their
  // short values.
  if (options.longTexts) lengthenTexts(exported, kind, seed);
  return exported;
}

// Zero rows still run every column call, so the names and their order, repeats included, come from
// the same code as a full export.
std::vector<std::string> exportHeader(ExportKind kind) { return generateExport(kind, 0).names(); }

table::Table generateHolderExport(std::size_t rows, uint64_t seed) {
  Builder builder(rows, seed, true);
  holder(builder);
  return std::move(builder.table());
}

table::Table generateFeedbackCodeDrugExport(std::size_t rows, uint64_t seed) {
  return generateExport(ExportKind::Drug, rows, seed).rename({{"报告表编码", "反馈码"}});
}

table::Table generateDeviceWithSecondUnit(std::size_t rows, uint64_t seed) {
  table::Table device = generateExport(ExportKind::Device, rows, seed);
  // The next seed gives the second column a stream apart from the export's. The row count must
  // match, since the column is appended to that table.
  Builder units(rows, seed + 1, false);
  units.pickText("单位名称", kHolders, 0.02);
  // Column 0 is the only one in this builder. It goes to the end under the existing name 单位名称,
  // leaving the first column of that name as it was.
  device.append("单位名称", units.table().column(0));
  return device;
}

void writeHolderWorkbook(const std::filesystem::path& file, std::size_t rows, uint64_t seed) {
  const table::Table reports = generateHolderExport(rows, seed);
  // A report can span several rows with different drugs, so the summary is reduced to one row per
  // report code while the second sheet keeps every row.
  table::Table summary = table::dropDuplicates(reports.select({"报告表编码", "通用名称"}), {"报告表编码"});
  summary.resetRowLabels();
  const std::vector<io::NamedTable> sheets{{"汇总", summary}, {"报告信息", reports}};
  io::writeXlsx(file, sheets);
}

void writeExport(const std::filesystem::path& file, const table::Table& table, ExportFormat format) {
  // The sheet name serves the two workbook formats; CSV has no sheets and takes the table
  // directly.
  const std::vector<io::NamedTable> sheets{{"Sheet1", table}};
  switch (format) {
    case ExportFormat::Xlsx: io::writeXlsx(file, sheets); break;
    case ExportFormat::Xls: io::writeXls(file, sheets); break;
    case ExportFormat::Csv: io::writeCsv(file, table); break;
  }
}

table::Table asRead(const table::Table& exported) {
  const std::vector<std::string> names = io::headerNames(exported.names());
  table::Table out(exported.rowCount());
  // Pairs names and columns by position, as exported names can repeat. Only the names change:
  // values and column types stay as generated.
  for (std::size_t c = 0; c < exported.columnCount(); ++c) out.append(names[c], exported.column(c));
  return out;
}

}  // namespace veltora::testing
