// Trail replay: CLEAN_replay_operations runs the rows of a trail table, one after the other, on a
// table and returns the cleaned table, reporting every row on a console.
//
// Each row runs on a copy of the current table, which it replaces only when the row completes: a
// failed or skipped row leaves the table as it was. The table given is never changed. Runs on the
// caller's thread; no window, no message box.
#pragma once

#include <ostream>

#include "core/table/table.h"
#include "core/text/pyliteral.h"

namespace veltora::workbench {

// Replays `operation_log` (columns 方法, 作用列, 参数; other columns ignored) on `df`. Per row the
// operation's own line, then "操作完成：<label> <name>"; or "操作失败：<label> <name> 原因：<cause>";
// or only the operation's error line when it skips the row; only "不支持的操作：<name>" for a name
// that is no operation (nothing was done). The last line is "所有批量规整工作完成。". Throws veltora::Error, before any
// row runs, when the trail table has no column 方法.
table::Table CLEAN_replay_operations(const table::Table& df, const table::Table& operation_log, std::ostream& console);

// A trail cell read as a literal: a text is parsed (never evaluated), a list or mapping cell taken
// as it is. Throws veltora::Error for an empty cell, a missing value or a text that is no literal.
text::PyValue trailCellLiteral(const table::Cell& cell);

}  // namespace veltora::workbench
