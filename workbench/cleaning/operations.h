// The cleaning operations, each with one core and two forms.
//
// Live form: the columns selected in the cleaning window and the texts of its parameter fields.
// It completes (the table is changed and the parameters to record are returned) or refuses its
// input with a message box or a console line of its own; any other failure is thrown.
//
// Replay form: the column list and parameter mapping of one trail row. It completes (its console
// line is written), or skips the row after an error line of its own; any other failure (a missing
// parameter, an unknown column, a failing table helper) is thrown and fails the row.
//
// Both forms work on the table they are given and leave it exactly as it was unless they complete:
// the caller hands a copy and keeps it only on completion. Failures throw veltora::Error (or
// InvalidValue, the rejections of the table helpers that some operations report themselves).
// Stateless; run on the caller's thread.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "core/table/table.h"
#include "core/text/pyliteral.h"

namespace veltora::workbench {

// A value a table helper cannot use (empty column list, unknown merge or key column, …).
class InvalidValue : public Error {
 public:
  using Error::Error;
};

// The texts of the window's parameter fields, by field name; an absent field reads as empty.
using CleaningFields = std::map<std::string, std::string>;

// The outcome of one operation.
struct OperationOutcome {
  enum class Status { Completed, Refused };
  Status status = Status::Completed;
  text::PyValue params = text::PyValue::dict();  // live completion: what the record keeps
  // A refusal shown in an information box (live), or written to the console (live and replay).
  std::string boxTitle;
  std::string boxText;
  std::string consoleLine;
  bool completed() const { return status == Status::Completed; }
};

// True for the 26 operation names of the cleaning operations (not 查看数据, 查看轨迹, 批量规整).
bool isCleaningOperation(const std::string& method);

// The live form of `method` on `df` with the selected `columns` and the window's `fields`.
OperationOutcome runLiveOperation(table::Table& df, const std::string& method, const std::vector<std::string>& columns,
                                  const CleaningFields& fields);

// The replay form of `method` on `df` with a trail row's columns and parameter mapping; writes its
// own console line to `console` when it completes (a refusal's line is in the outcome).
OperationOutcome runReplayOperation(table::Table& df, const std::string& method, const std::vector<std::string>& columns,
                                    const text::PyValue& params, std::ostream& console);

// ---- cores shared with other callers -------------------------------------------------------------

// A conversion of 转换格式 that a cell's value cannot take (reported per column).
class ConversionError : public Error {
 public:
  using Error::Error;
};

// 转换格式 of one column: "日期", "年份", "月份", "季度", "round2", "str", "float"/"float64",
// "int"/"int64". Throws ConversionError for a value the format cannot take, Error for another
// format name or a kind of column the format does not apply to.
table::Column convertColumn(const table::Column& column, const std::string& format);

// The text form of every cell of a column (a missing number "nan", a missing date "NaT").
table::Column textColumn(const table::Column& column);

}  // namespace veltora::workbench
