// The topic tables ("KETI"): the keyword ROR signals condensed to one row per event class and
// grouping value with organ systems and MedDRA terms (`TOOLS_ror_mode2`, `TOOLS_ror_mode3` with the
// fault-term rules), the attribute counts per group (`TOOLS_ror_mode1`) and the PSUR table per group
// (`TOOLS_ror_mode4`). No window starts them; a caller shows the table in a viewer (mode 1, the
// table as its own source). The report table is never changed: each works on its own copy. Throw
// Error with the cause for a missing column, workbook or sheet, or when there is nothing to show.
// Engine only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "basicstats/keywords/keyword_library.h"
#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kMeddraWorkbook = "share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx";

// A topic table and the information boxes to show before it (title, text).
struct TopicTable {
  table::Table table;
  std::vector<std::pair<std::string, std::string>> notices;
};

// Columns of the signal pivot are labelled "<measure>_<grouping value>".
TopicTable TOOLS_ror_mode2(const table::Table& data_all, const std::string& methon, const KeywordContext& context);
TopicTable TOOLS_ror_mode3(const table::Table& data_all, const std::string& methon, const KeywordContext& context);

// Counts of the nine attribute columns per grouping value ("<g>计数", "<g>构成比(%)"; a missing value
// reads "nan").
table::Table TOOLS_ror_mode1(const table::Table& data_all, const std::string& methon);

// The PSUR table of each group stacked, sorted by 关键字标记 descending; a group without rows (a
// missing grouping value) is skipped.
table::Table TOOLS_ror_mode4(const table::Table& data_all, const std::string& methon, const std::string& mode,
                             const KeywordContext& context);

}  // namespace veltora::basicstats
