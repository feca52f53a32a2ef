// Product composition tables (`STAT_pinzhong`): one column of a report table turned into one row
// per value, outcome class, final causality, term, MedDRA code or system organ class, with its
// count and share, tagged for the drill-down ("dfx_deepview_['列']" or "dfx_deepvie2_['列']").
// The caller's table is never changed: the modes that fill the counted column do so on a copy,
// which is then the drill-down's source. Throws Error for a missing column. Engine only.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

struct Composition {
  std::optional<table::Table> table;  // nothing: an unknown mode, or the MedDRA workbook failed
  table::Table source;                // what the table's rows drill into
  std::vector<std::pair<std::string, std::string>> notices;  // boxes to show (title, text)
};

// `whx`: -1, 1, 4, 5, 0, 2 or 3. `peizhidir` holds the MedDRA workbook (modes 2 and 3), which
// write "正在统计，请稍后..." on `console` before they read it.
Composition STAT_pinzhong(const table::Table& data, const std::string& methon, int whx,
                          const std::filesystem::path& peizhidir, std::ostream* console = nullptr);

// A code as text: a whole decimal without ".0", anything else in its one text form.
std::string codeText(const table::Cell& cell);

}  // namespace veltora::basicstats
