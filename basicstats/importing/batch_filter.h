// The batch filter: the rows of a report table in which any value listed in a filter workbook occurs.
#pragma once

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

inline constexpr const char* kBatchFilterWorkbook = "0（范例）批量筛选.xls";

// The pattern "测试字段MMMMM|<value>|<value>…" of a filter list. Some thousand values make a pattern
// larger than PCRE2 compiles, so the alternatives are compiled whole when they can be, else in
// halves, halved again until each part compiles; a text matches when any part finds a match, which
// is what the one pattern finds, every value being an alternative of its own. Throws Error naming
// a value that does not compile by itself.
class BatchPattern {
 public:
  // `partLimit` caps the alternatives of one part (tests split small lists with it).
  explicit BatchPattern(const std::vector<std::string>& alternatives,
                        std::size_t partLimit = std::numeric_limits<std::size_t>::max());
  bool contains(std::string_view text) const;
  std::size_t partCount() const { return parts_.size(); }

 private:
  std::vector<text::Regex> parts_;
};

// The rows of `data` whose row text ("----" and the cell, for every column of the workbook's first
// sheet, in sheet order) contains a match of "测试字段MMMMM" followed by "|" and every distinct listed
// value (values are patterns; empty cells and the number 0 add nothing), numbered afresh from 0. A row
// with a missing cell in a named column is never selected. `data` is not changed. Throws Error for an
// unreadable workbook, a header that is not a column of `data`, a named column holding numbers or
// dates, and a bad pattern.
table::Table TOOLS_xuanze(const table::Table& data, const std::filesystem::path& workbook);
// The same with the filter sheet already read.
table::Table batchFilter(const table::Table& data, const table::Table& filter);

}  // namespace veltora::basicstats
