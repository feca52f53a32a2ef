// The briefing workbook of one kind of report (`TOOLS_autocount`): the institution and unit
// statistics joined with the configured numbers and quantity targets, and the hospitals of level
// two or above without an approved report; and the evaluator counts (`TOOL_person`). Engine only:
// the tables in, the sheets or tables out; nothing is changed in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/io/write.h"
#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kBriefingSheets[] = {"监测机构", "上报单位", "未上报的二级以上医疗机构"};

struct BriefingKind {
  const char* kind;          // "药品", "器械", "化妆品"
  const char* marker;        // the column a table of that kind has
  const char* wrongKind;     // the text shown when it has not
  const char* target;        // the quantity-target column
  std::vector<std::string> values;       // value columns of the first two sheets
  std::vector<std::string> listValues;   // value columns of the third sheet
};
// The kind of that word; nullptr for another word.
const BriefingKind* briefingKind(const std::string& kind);

// The three sheets, each with the row labels in its first column under an empty header. `dataMode`
// is 模式 for the statistics; `institutions` and `units` are the sheets "监测机构" and "报告单位" of
// the unit workbook. Throws Error when the table lacks the kind's marker (the kind's text), or a
// column is missing.
std::vector<io::NamedTable> TOOLS_autocount(const table::Table& mydata, const BriefingKind& kind,
                                            const std::string& dataMode, const table::Table& institutions,
                                            const table::Table& units);

struct EvaluatorCounts {
  table::Table data;                   // the table with 评表人员 set
  std::optional<table::Table> result;  // per evaluator; nothing when the list has no rows
};
// The evaluator of each report by its 市级监测机构 (the later list row deciding), "未规整" where
// none, and the counts per evaluator. `experts` is the sheet "专家列表". Throws Error for a missing
// column.
EvaluatorCounts TOOL_person(const table::Table& data, const table::Table& experts);

}  // namespace veltora::basicstats
