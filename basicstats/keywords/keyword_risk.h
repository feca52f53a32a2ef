// The keyword risk table: for every product (holder, category, name, registration number) with at
// least 3 reports, the applicable keyword rules counted per keyword label and period value (month,
// quarter, batch), with the label's history statistics and a risk score; tagged "keyword_findrisk"
// followed by the period column's name, highest score first.
//
// Works on a de-duplicated copy (first row of each 报告编码); each rule is matched once over all
// reports. Throws Error with the cause for a missing workbook, sheet or column and for an invalid
// pattern. Engine only.
#pragma once

#include <optional>
#include <string>

#include "basicstats/keywords/keyword_library.h"
#include "core/table/table.h"

namespace veltora::basicstats {

// `methon`: the period column; `scope`: pre-selects the rules whose 适用范围 holds this text (a
// category or scope value, found literally; ignored when empty). `sheet`: the library sheet already read.
table::Table df_find_all_keword_risk(const table::Table& df, const std::string& methon,
                                     const std::optional<std::string>& scope, const KeywordContext& context,
                                     const table::Table* sheet = nullptr);

}  // namespace veltora::basicstats
