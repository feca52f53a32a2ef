// The texts that a table tab's context menus copy, without Tk: a grid row as a mapping literal
// ("复制" of the grid menu) and the record pane's copy ("复制" of the pane menu). "查看" of the grid
// menu hands recordCells(rowRecord) (drill_down.h) to the record text viewer.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "workbench/frame/drill_down.h"

namespace veltora::workbench {

// The row text: "{" + entries "'name': 'text'" joined by ", " + "}" ("{}" for an empty record);
// names and texts are written as literal texts (text::pyStrRepr: single quotes unless the text
// holds a single quote and no double quote, escapes for backslashes, quotes, line breaks and
// non-printable characters; Chinese stays as it is). The literal parser reads it back.
std::string rowText(const RowRecord& record);

// The grid menu's "复制" for the grid texts `values` of a row of a table with the columns `columns`.
std::string rowTextOf(const std::vector<std::string>& columns, const std::vector<std::string>& values);

// The record pane's "复制": the selected characters when there is a selection, otherwise the pane's
// whole text as the pane returns it from its first character to its end (which ends with the line
// break the pane keeps after its last line).
std::string recordPaneCopyText(const std::optional<std::string>& selection, std::string_view wholeText);

}  // namespace veltora::workbench
