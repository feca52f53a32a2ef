// Risk scores of brenvo's statistics: the basic score of a count table, the counts and score of the
// last 30 days, the history risk of a product's classes (months, quarters, batches) and the keyword
// history. Report tables carry the standard columns "报告编码", "伤害" and "单位名称"; only the first
// row of each report code counts. Unknown columns throw Error naming the column.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

// Writes "风险评分" into `df` (replacing a column of that name): 5 where (a ≥ 3 and b ≥ 1) or a ≥ 5,
// 1 more where b ≥ 3, 10 more where c ≥ 1, plus d ÷ 100; a missing count meets no test and a
// missing d gives a missing score. Returns `df`.
table::Table& STAT_basic_risk(table::Table& df, const std::string& a, const std::string& b, const std::string& c,
                              const std::string& d);

// Per key of `j_target` over the reports whose "报告日期" lies after today − 30 days (by the
// program clock): "最近30天报告数", "最近30天报告严重伤害数", "最近30天报告死亡数量",
// "最近30天报告单位个数" and "最近30天风险评分". `data` is not changed. Throws Error when
// "报告日期" holds no date-times.
table::Table STAT_recent30(const table::Table& data, const std::vector<std::string>& j_target);

// The history-risk table of every key of `cols_list` and class of `target`, highest score first,
// tagged "dfx_findrisk" + `target` in "报表类型".
table::Table STAT_find_risk(const table::Table& df, const std::vector<std::string>& cols_list,
                            const std::string& main_col, const std::string& target);

// The keyword history table of the reports of one product and keyword spread over `target`, with
// `allx` in "证号总数" on every row.
table::Table STAT_find_keyword_risk(const table::Table& df, const std::vector<std::string>& cols_list,
                                    const std::string& main_col, const std::string& target,
                                    const table::Cell& allx);

}  // namespace veltora::basicstats
