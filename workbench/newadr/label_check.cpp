/*
 * Flattens a label document into one string and searches it for each row's reaction.
 */
#include "workbench/newadr/label_check.h"

#include "core/platform/error.h"
#include "core/text/unicode.h"

namespace veltora::workbench::newadr {

using table::Column;
using table::Table;

std::string labelText(const io::DocxDocument& document) {
  std::string out;
  // The trailing space keeps a paragraph ending in "皮" and a next one starting with "疹" from
  // matching "皮疹".
  for (const std::string& paragraph : document.paragraphs) out += paragraph + " ";
  for (const io::DocxTable& grid : document.tables) {
    for (const auto& row : grid.rows) {
      for (const std::string& cell : row) out += cell + " ";
    }
  }
  return out;
}

Table markUnlabelledReactions(const Table& df, std::string_view label) {
  const Column& reactions = df.column("不良反应名称（规整）");
  table::TextColumnBuilder marks;
  marks.reserve(df.rowCount());
  for (std::size_t row = 0; row < df.rowCount(); ++row) {
    if (reactions.isNa(row)) {
      marks.append("");
      continue;
    }
    const std::string reaction = reactions.text(row);
    // With a label containing only "皮疹", the reaction "皮疹" gives the empty text and "瘙痒" gives
    // "瘙痒".
    marks.append(text::contains(label, reaction) ? std::string() : reaction);
  }
  Table out = df;
  out.assign("疑似新的ADR", marks.finish());
  return out;
}

}  // namespace veltora::workbench::newadr
