// Suspected new reactions (`TOOLS_get_new`): per registration number ("证号") or product name
// ("品种") of a drug report table, the reaction terms of all reports, of the non-new reports, the
// terms of new reports that no non-new report names (the suspected new ones), a high-sensitivity
// pair that leaves out terms seen once, and marks for frequent suspected-new terms; with the report
// counts per 报告单位评价. Term dictionaries are written {'皮疹':3,'瘙痒':1,}.
//
// Runs on a worker: it reads only its snapshot of the table and hands every step meant for the
// window (raise, progress, the result) to `post`, in order, without waiting. Throws Error for a
// missing column. Engine only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

struct RaiseMainWindow {};
struct ProgressStep {
  double done, all;
};
struct ShowTable {
  table::Table shown;   // mode 1
  table::Table source;  // the report table
};
using NewReactionStep = std::variant<RaiseMainWindow, ProgressStep, ShowTable>;

// `data` is a snapshot; `methon` "证号" or "品种" (anything else does nothing).
void TOOLS_get_new(const table::Table& data, const std::string& methon,
                   const std::function<void(NewReactionStep)>& post);

// The terms of a report set (`drug`): the first row of each 报告编码, 器械故障表现 cut at "┋", ";",
// "；", "、", "，" and "," with "（严重）" and "（一般）" removed, "nan" for a missing cell; counted,
// most frequent first, ties in first-seen order.
std::vector<std::pair<std::string, int64_t>> drug(const table::Table& data);

}  // namespace veltora::basicstats
