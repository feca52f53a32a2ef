// The preset cleaning entries of the 预制清洗 menu that work on the standard tables: the reaction
// names split into rows, then SOC terms assigned by the keyword rules or joined from a MedDRA
// workbook or the history table. Each takes the copy the menu hands over and returns a new table;
// failures throw veltora::Error (the menu shows them). Run on the caller's thread.
#pragma once

#include <filesystem>
#include <ostream>

#include "core/table/table.h"

namespace veltora::workbench {

// The column of normalised reaction names, several in a cell separated by "；".
inline constexpr const char* kNormalisedReactions = "不良反应名称（规整）";
// The MedDRA workbook in the resource-library folder.
inline constexpr const char* kMeddraWorkbook = "share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx";

// One row per reaction name: CLEAN_expand_rows on "；" over 不良反应名称（规整）.
table::Table splitReactionNames(const table::Table& df);

// Split, then the keyword rule table in the mode "赋关键词".
table::Table socByKeywords(const table::Table& df, const table::Table& rules, std::ostream& console);

// Split, then joined on PT with the MedDRA workbook in `libraryFolder`. A missing or unreadable
// workbook throws before anything is shown.
table::Table socByMeddra(const table::Table& df, const std::filesystem::path& libraryFolder, std::ostream& console);

// Split, then joined on 不良反应名称AI with the history table.
table::Table socByHistory(const table::Table& df, const table::Table& history, std::ostream& console);

}  // namespace veltora::workbench
