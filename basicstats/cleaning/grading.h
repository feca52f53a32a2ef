// The warning grades of a device report table's product batches (`threat_class`) and the graded
// report digest built on them (`lumoread_sz`, the table of "规整查看"). Both read the caller's table
// and never change it: the marks the grading adds live in the copy it returns. Engine only; safe on
// any thread with its own tables.
#pragma once

#include <optional>
#include <string>

#include "core/table/table.h"

namespace veltora::basicstats {

// Mark and count columns of the grading, named as the reviewers' workbooks name them (the two
// ratio columns mix an ASCII opening with a full-width closing parenthesis).
namespace grade_col {
inline constexpr const char* kGrade = "预警分级";
inline constexpr const char* kBatchKey = "计数项目";
inline constexpr const char* kCount = "计数";
inline constexpr const char* kBatchReports = "该批号报告计数";
inline constexpr const char* kRegistrationReports = "该注册证号报告计数";
inline constexpr const char* kSeriousBatch = "严重伤害-批号";
inline constexpr const char* kSeriousRegistration = "严重伤害-证号";
inline constexpr const char* kDeathBatch = "死亡-批号";
inline constexpr const char* kDeathRegistration = "死亡-证号";
inline constexpr const char* kWaitingRegistration = "证号待评价(药品新的）比例";
inline constexpr const char* kWaitingBatch = "批号待评价(药品新的）比例";
inline constexpr const char* kShenzhenRule = "深圳规则";
}  // namespace grade_col

struct GradedReports {
  table::Table marked;  // the reports with their marks (empty batches read "未填写")
  table::Table grades;  // one row per batch, sorted by grade ("!A" first)
};

// Grades every batch of `reports`; `registration` and `batch` name the registration-number and
// batch columns. A table that already carries the marks of an earlier grading is counted on those
// marks. Throws Error naming a missing column.
GradedReports threat_class(const table::Table& reports, const std::string& registration, const std::string& batch);

// The digest of a device report table: one row per report with its batch's grade, counts and the
// two narratives joined by "●", ordered by grade. Nothing when the table has no 报告编码 (the
// caller shows its message); throws Error for another missing column.
std::optional<table::Table> lumoread_sz(const table::Table& reports);

}  // namespace veltora::basicstats
