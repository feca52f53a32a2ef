// The device side of the PSUR preparation: the device event pipeline that turns a national device
// event list into the prepared table (combined search text, sensitive words, normalised product
// kinds and fault texts, general fault marks, product classes and the marker "是否已清洗").
//
// Engine only; runs on the caller's thread. Failures throw veltora::Error (the user-facing cause);
// the two guarded steps print their own console line and go on instead.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/text/regex.h"
#include "workbench/psur/pipeline_context.h"

namespace veltora::workbench::psur {

// The rules of the device rule table that the pipeline keeps: the IMDRF term set when any 适用范围
// contains "IMDRF" (console line "使用参照IMDRF制定的术语集"), else the own set ("使用自定的术语集");
// scopes compared as whole values; rows renumbered; 结果列 set to "通用故障表现". Throws when no
// rule is kept or a column is missing.
table::Table deviceTermSet(const table::Table& rules, std::ostream& console);

// The sensitive-word patterns of the first sheet of the warning-parameter workbook: the "值" cells
// of data rows 3 and 4 joined with "|" and cut at every "|". Throws for fewer than five data rows,
// a cell that is not text, or a pattern that does not compile.
std::vector<text::Regex> sensitiveWordPatterns(const table::Table& parameters);

// The ";"-joined source texts of the patterns found in `text`, in pattern order.
std::string matchedKeywords(std::string_view text, const std::vector<text::Regex>& patterns);

// The device event pipeline. Returns the prepared table, or the table as given when it already has
// "是否已清洗" (the rule table is still read and the term-set line printed first).
table::Table PSUR_qixie(const table::Table& data, PipelineContext& context);

}  // namespace veltora::workbench::psur
