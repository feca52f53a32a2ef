// The drug side of the PSUR preparation: the drug information merge and the drug report pipeline
// that turns a national drug report list into the prepared table (one reaction per row with its
// MedDRA levels, normalised doses, the special-interest marks and the marker "是否已清洗").
//
// Engine only; runs on the caller's thread. Failures throw veltora::Error (the user-facing cause);
// the guarded steps print their own console line and go on instead.
#pragma once

#include <optional>
#include <string>

#include "core/table/table.h"
#include "workbench/psur/pipeline_context.h"

namespace veltora::workbench::psur {

// Adds the drug information library's columns to a report table and returns the new table; `df1`
// and `df2` are not changed. "完全": joined on -注册证备案证 (the report's values without the text
// "国药准字"; a cell that holds no text becomes missing), adding 通用名称（历史匹配规整）, 药品分类,
// 最主要的一个活性成分, 剂型（历史匹配规整）, -注册人备案人（历史匹配规整）; every library row of a
// number joins. "精简": joined on 通用名称 with the first library row of each generic name, adding
// 药品分类, 最主要的一个活性成分, 剂型（历史匹配规整）. A missing key matches nothing. Throws for
// another mode or a column the mode reads that either table lacks.
table::Table PSUR_DRUG_merge_dfs(const table::Table& df1, const table::Table& df2, const std::string& methon = "完全");

// The causality summary of one report: the assessment of the highest level that gave one
// (国家, 省, 市, 县, then the reporting unit), or missing when none did. `levels` are the five cells
// in the order 报告单位评价, 县评价, 市评价, 省评价, 国家评价.
table::Cell causalitySummary(const std::vector<table::Cell>& levels);

// The dose text of one row: dose, unit, " ", days, "日", doses, "次" (text forms, "nan" when missing).
std::string dosageText(const table::Cell& dose, const table::Cell& unit, const table::Cell& days,
                       const table::Cell& times);

// The drug report pipeline. Returns the prepared table, or the table as given when it already has
// the column "是否已清洗". Prints its progress lines on the context's console. Throws for the
// unguarded steps (a missing trail or normalisation table, a missing column that a step needs).
table::Table PSUR_yaopin(const table::Table& data, PipelineContext& context);

}  // namespace veltora::workbench::psur
