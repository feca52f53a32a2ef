/*
 * Formats a grid row or a record pane's content as the text to be copied.
 */
#include "workbench/frame/copying.h"

#include "core/text/pyliteral.h"

namespace veltora::workbench {

std::string rowText(const RowRecord& record) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : record) {
    if (!first) out += ", ";
    first = false;
    out += text::pyStrRepr(name);
    out += ": ";
    out += text::pyStrRepr(value);
  }
  out += "}";
  return out;
}

std::string rowTextOf(const std::vector<std::string>& columns, const std::vector<std::string>& values) {
  // Going through makeRowRecord means a repeated column name appears once, with its last value.
  return rowText(makeRowRecord(columns, values));
}

std::string recordPaneCopyText(const std::optional<std::string>& selection, std::string_view wholeText) {
  // Presence decides, not length: an empty selection that is present still wins over the whole
  // text.
  if (selection) return *selection;
  return std::string(wholeText);
}

}  // namespace veltora::workbench
