// The keyword statistics behind the category-rule analyses of the report viewer's registration-number
// menu (故障表现分类, 同类比较, 关键字趋势): the PSUR classification, the keyword ROR and the keyword
// risk table, handed to the viewer's selections as its CategoryStatistics. Engine only; each
// statistic reads the keyword library anew when it runs.
#pragma once

#include <functional>
#include <string>

#include "basicstats/keywords/keyword_library.h"
#include "basicstats/viewer/category_analyses.h"

namespace veltora::basicstats {

// `context` gives what the engines report to, asked when a statistic runs (the kind of data comes
// with each call); `noRule` is called (then nothing is opened) when a named rule set selects no rule.
CategoryStatistics keywordCategoryStatistics(std::function<KeywordContext()> context, std::function<void()> noRule);

}  // namespace veltora::basicstats
