// The report card of a viewer row as data: the table it reads (a compact report table's 规整编码
// under the name 报告编码), the card's title and text (one line per column, paragraph and bullet
// rules by column name) and the file name its export proposes. Pure functions; safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

struct ReportCard {
  std::string title;
  std::string text;  // every line ends with a line break
};

// The table the cards of `shown` read: a copy with 规整编码 named 报告编码 when it has that column.
table::Table cardTable(const table::Table& shown);

// The card of a viewer row whose texts are `selection` (one per column of `working`): the values of
// the first row of `working` whose 报告编码 reads as the row's first text, else the row's own texts.
ReportCard reportCard(const table::Table& working, const std::vector<std::string>& selection);

// The name the export proposes: the text of the first cell of `working` ("" for an empty table).
std::string cardFileName(const table::Table& working);

}  // namespace veltora::basicstats
