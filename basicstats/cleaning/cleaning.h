// The cleaning of a recognised export: `CLEAN_yp` maps a drug export and `CLEAN_hzp` a cosmetic
// export onto the standard report columns, and `CLEAN_qx`, the common stage, gives every kind the
// product, date, period, deadline, age, sex and harm columns, runs the rule normalisations and marks
// the table as cleaned. Every function works on a copy and returns the new table, so a failure leaves
// the caller's table as it was. Engine only; safe on any thread with its own context.
#pragma once

#include <functional>
#include <string>

#include "basicstats/importing/import.h"
#include "basicstats/importing/normalisation.h"
#include "core/table/table.h"

namespace veltora::basicstats {

// The standard report columns the stages write or read.
namespace col {
inline constexpr const char* kReportCode = "报告编码";
inline constexpr const char* kInstitution = "监测机构";
inline constexpr const char* kInstitutionSource = "使用单位、经营企业所属监测机构";
inline constexpr const char* kCityInstitution = "市级监测机构";
inline constexpr const char* kUnit = "单位名称";
inline constexpr const char* kHolder = "上市许可持有人名称";
inline constexpr const char* kProduct = "产品名称";
inline constexpr const char* kCategory = "产品类别";
inline constexpr const char* kRegistration = "注册证编号/曾用注册证编号";
inline constexpr const char* kRegistrationPlain = "注册证编号";
inline constexpr const char* kRegistrationBackup = "注册证备份";
inline constexpr const char* kBatch = "产品批号";
inline constexpr const char* kModel = "型号";
inline constexpr const char* kSpecText = "规格";
inline constexpr const char* kClass = "管理类别";
inline constexpr const char* kReportDate = "报告日期";
inline constexpr const char* kEventDate = "事件发生日期";
inline constexpr const char* kKnownDate = "发现或获知日期";
inline constexpr const char* kDrugStart = "用药开始时间";
inline constexpr const char* kCentreReceived = "国家中心接收时间";
inline constexpr const char* kCityEvaluated = "市评价时间";
inline constexpr const char* kGap = "时隔";
inline constexpr const char* kDeadline = "报告时限";
inline constexpr const char* kOverdue = "超时标记";
inline constexpr const char* kValid = "有效报告";
inline constexpr const char* kHarm = "伤害";
inline constexpr const char* kHarmSecond = "伤害.1";
inline constexpr const char* kHarmReported = "伤害（医院上报）";
inline constexpr const char* kHarmAndState = "伤害与评价";
inline constexpr const char* kHolderState = "持有人报告状态";
inline constexpr const char* kUnitState = "经营企业使用单位报告状态";
inline constexpr const char* kScore = "报告分数";
inline constexpr const char* kAge = "年龄";
inline constexpr const char* kAgeUnit = "年龄类型";
inline constexpr const char* kAgeBand = "年龄段";
inline constexpr const char* kSex = "性别";
inline constexpr const char* kSeverity = "报告类型-严重程度";
inline constexpr const char* kNewReaction = "报告类型-新的";
inline constexpr const char* kNormalisedCategory = "规整后品类";
inline constexpr const char* kCleanedMark = "数据清洗完成标记";
inline constexpr const char* kCauseText = "事件原因分析描述";
inline constexpr const char* kFirstAction = "初步处置情况";
}  // namespace col

// Missing and inapplicable values.
inline constexpr const char* kNotFilledDash = "-未填写-";
inline constexpr const char* kNotFilled = "未填写";
inline constexpr const char* kNotApplicable = "不适用";
inline constexpr const char* kLocal = "本地";
inline constexpr const char* kAllGeneral = "所有一般";

// The column with its empty cells (missing or None) reading "未填写"; the others keep their values.
table::Column withNotFilled(const table::Column& column);

// The age bands, youngest first, then the band of a missing age.
inline constexpr const char* kAgeBands[] = {"0-婴幼儿（0-4）", "1-少儿（5-14）", "2-青壮年（15-44）",
                                            "3-中年期（45-64）", "4-老年期（≥65）"};

struct CleaningContext {
  std::string mode;  // 模式: "器械", "药品" or "化妆品"
  std::function<void(const std::string&)> log;
  // The rule normalisation (TOOL_guizheng with the tool's configuration); when empty, the stages
  // skip it (tables cleaned without a configuration folder).
  std::function<table::Table(const table::Table&, NormaliseMode)> normalise;
};

// The common stage. Throws Error ("数据清洗失败：…") for a missing required column or a failed rule
// normalisation.
table::Table CLEAN_qx(const table::Table& data, const CleaningContext& context);
// The drug mapping; a table that already has 报告编码 comes back unchanged. Throws Error for a
// missing required column.
table::Table CLEAN_yp(const table::Table& data, const CleaningContext& context);
// The cosmetic mapping; a table that already has 报告编码 comes back unchanged. A failing registrant
// normalisation is skipped. Throws Error for a missing required column.
table::Table CLEAN_hzp(const table::Table& data, const CleaningContext& context);

// The stages of the three kinds for the import: 器械 CLEAN_qx; 药品 CLEAN_yp then CLEAN_qx; 化妆品
// CLEAN_hzp then CLEAN_qx. `makeContext` is called at each run of a stage with the kind and the
// import's run (its configuration folder, log and notices), on the import's thread.
void installCleaningStages(ImportPipeline& pipeline,
                           std::function<CleaningContext(const std::string& mode, const ImportRun& run)> makeContext);
// The same with contexts of their own, whatever the run says.
void installCleaningStages(ImportPipeline& pipeline,
                           std::function<CleaningContext(const std::string& mode)> makeContext);

// Cell helpers shared by the tool's statistics: the text of a cell as the stages join it (missing
// "nan", whole numbers stored as numbers as their digits, everything else its text form).
std::string cellDigitsText(const table::Cell& cell);

}  // namespace veltora::basicstats
