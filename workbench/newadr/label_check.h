// The label document check: the text of a product label (DOCX) and the marking of the reactions it
// does not mention in 疑似新的ADR.
//
// Engine only; stateless. Failures throw veltora::Error with the user-facing cause.
#pragma once

#include <string>
#include <string_view>

#include "core/io/docx.h"
#include "core/table/table.h"

namespace veltora::workbench::newadr {

// The label text: every top-level paragraph, then every cell of every top-level table (rows top to
// bottom, cells left to right), each followed by one space.
std::string labelText(const io::DocxDocument& document);

// A copy of `df` whose 疑似新的ADR (added when missing) holds, on every row, the reaction of
// 不良反应名称（规整） when `label` does not contain it (exact substring), else the empty text; a
// missing or empty reaction counts as found. Throws, leaving `df` as it is, when the table has no
// 不良反应名称（规整）.
table::Table markUnlabelledReactions(const table::Table& df, std::string_view label);

}  // namespace veltora::workbench::newadr
