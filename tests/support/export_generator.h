// Synthetic national report exports (device, drug, cosmetic) for tests and benchmarks: the column
// layouts of the three exports with invented, realistic Chinese values, multi-value cells joined by
// ";", missing cells, long digit report codes stored as text, and report codes repeated on several
// rows. Deterministic: the same kind, row count and seed give the same table on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::testing {

enum class ExportKind { Device, Drug, Cosmetic };
enum class ExportFormat { Xlsx, Xls, Csv };

// The header row of an export, in order. The device export repeats 伤害, 报告编码 and 事件原因分析.
std::vector<std::string> exportHeader(ExportKind kind);

// An export of `rows` rows. Report codes (报告编码, 报告表编码, 报告表编号) are Text columns of
// 16 to 18 digits; dates are DateTime columns; ages and doses are Float64 columns with missing
// cells; everything else is Text. Drug reports span one to three rows that share a report code;
// about one device or cosmetic row in thirty repeats the code of the row before it.
table::Table generateExport(ExportKind kind, std::size_t rows, uint64_t seed = 1);

// A prepared report table: the export of `kind` (Device or Drug) as the cleaning trail of its kind
// leaves it. The export's columns (the first of each repeated name), then the columns the trail
// adds: the marker column ("---器械数据规整---" or "---药品数据规整---", empty cells), "是否已清洗"
// ("是"), the normalised "-" columns (-伤害 with the grades 严重, 一般 / 死亡, 严重, 其他), 年龄段,
// 报告年份, 事件发生年份, 报告季度, the 0/1 flags 报告超时 and 新的加严重的, and per kind:
//   Device: -持有人-品名-证号列, -批号, -型号, -规格, 报告月份, 敏感词 (items joined by "；" or ";"),
//           通用故障表现 (joined by ";");
//   Drug:   报告编码 (the report form code), 不良反应名称（规整） (joined by "；"), SOC, 特殊人群,
//           不良反应发生时间减用药开始时间 (days), 用法用量, 最主要的一个活性成分, 药品分类 (some cells
//           missing), 疑似新的ADR, 重点关注ADR.
// Deterministic like generateExport. Throws std::invalid_argument for Cosmetic.
table::Table generatePrepared(ExportKind kind, std::size_t rows, uint64_t seed = 1);

// What an export carries besides its usual layout.
struct ExportOptions {
  // The columns the quality tool's sampling and scoring read that the layouts above leave out,
  // appended at the end (the export's own columns and values stay as they are): for devices
  // 报告人, 联系人, 联系电话, 联系地址 and two 审核人 columns (the second read back as 审核人.1); for
  // drugs 药品序号 (1, 2, … within a report), 商品名称, 给药途径, 用药终止时间, 严重药品不良反应,
  // 后遗症表现, 死亡时间, 直接死因, 出生日期, 民族, 体重, 病历号/门诊号, 既往药品不良反应/事件 and
  // 家族药品不良反应/事件. Cosmetic exports have nothing further.
  bool qualityColumns = false;
  // The device export as wide as a national export downloaded in full (61 columns): the quality
  // columns above, then 电子邮箱. Takes the quality columns' place when both are set; drug and
  // cosmetic exports are left as the other option says.
  bool nationalWidth = false;
  // The free-text columns typed in by reporters (for devices 使用过程, 事件原因分析描述, 初步处置情况,
  // 调查情况, 具体控制措施 and 合并用药/械情况说明; for drugs 不良反应过程描述; for cosmetics
  // 过程描述补充说明) hold case narratives of a few hundred characters instead of short stock phrases:
  // nearly every one distinct, with now and then an ASCII comma, a double quote or a line break as
  // typed-in text carries them. The same cells stay missing and every other column stays as it is.
  bool longTexts = false;
};
table::Table generateExport(ExportKind kind, std::size_t rows, uint64_t seed, const ExportOptions& options);
// The prepared table (generatePrepared) of the export these options give.
table::Table generatePrepared(ExportKind kind, std::size_t rows, uint64_t seed, const ExportOptions& options);

// Variants that leave the exports above as they are:
// The holder-side drug export (the sheet "报告信息"): 报告表编码, 报告日期, 通用名称, 批准文号,
// 用法用量, 报告单位评价, 不良反应发生时间 as "YYYY-MM-DD HH:MM:SS" texts, 是否非预期 ("是"/"否"),
// 报告类型-严重程度, 不良反应-术语 (joined by ";") and 持有人/生产厂家.
table::Table generateHolderExport(std::size_t rows, uint64_t seed = 1);
// The drug export in its feedback-code layout: 反馈码 in place of 报告表编码.
table::Table generateFeedbackCodeDrugExport(std::size_t rows, uint64_t seed = 1);
// The device export with a second 单位名称 column (the holder's unit) at the end; a workbook reader
// names it 单位名称.1.
table::Table generateDeviceWithSecondUnit(std::size_t rows, uint64_t seed = 1);
// A holder-side workbook: a first sheet "汇总" (one row per report code) and the sheet "报告信息".
void writeHolderWorkbook(const std::filesystem::path& file, std::size_t rows, uint64_t seed = 1);

// The export with its column names as a workbook reader gives them (a repeated name's second column
// "X.1", and so on); the columns themselves are shared.
table::Table asRead(const table::Table& exported);

// Writes an export through core/io: one sheet named "Sheet1" for the workbooks.
void writeExport(const std::filesystem::path& file, const table::Table& table, ExportFormat format);

}  // namespace veltora::testing
