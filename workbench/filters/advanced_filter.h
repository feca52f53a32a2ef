// The advanced filter: keeps the rows of a table that meet a list of conditions on its columns, all
// of them ("AND") or at least one ("OR").
//
// Operators: "包含" / "不含" (a case-sensitive regular expression searched in the cell's text
// form), "大于" / "小于" / "等于" (numbers; "等于" with a value that is no number compares texts)
// and "时间段" (a date span "start 至 end", both days included, eight-digit bounds read as
// YYYYMMDD). A condition that cannot be applied (bad or runaway pattern, missing column, value not a
// number, bad date, unknown operator) is skipped: it takes no part in the combination, the console
// gets the line the tool has always written for it, and the result lists it with its cause so the
// window can say which conditions did not apply.
//
// Pure function of its inputs apart from the console lines; the input table is only read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

inline const std::vector<std::string> kFilterOperators = {"包含", "不含", "大于", "小于", "等于", "时间段"};

struct FilterCondition {
  std::string field;
  std::string condition;
  std::string value;
};

struct SkippedCondition {
  FilterCondition condition;
  std::string cause;
};

struct FilterResult {
  table::Table table;  // the kept rows, in order, with their row labels
  std::vector<SkippedCondition> skipped;
};

// Only "AND" (exactly) asks for every condition; any other mode combines with OR.
FilterResult Clean_advanced_filter(const table::Table& df, const std::vector<FilterCondition>& conditions,
                                   const std::string& combination_mode, std::ostream& console);

// The record as the console line shows it: {'field': 'A', 'condition': '包含', 'value': 'x'}.
std::string conditionRecordText(const FilterCondition& condition);

// The warning "以下筛选条件无效，已跳过：" with one line per skipped condition.
std::string skippedConditionsWarning(const std::vector<SkippedCondition>& skipped);

}  // namespace veltora::workbench
