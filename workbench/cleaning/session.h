// The state of one cleaning window without its widgets, and its live dispatch on_confirm: the
// working table, the trail, and what each button press does to them.
//
// on_confirm runs the named operation on a copy of the working table and keeps the copy only when
// the operation completes, so a refused or failed operation leaves the table, the trail and the
// column list as they were. It writes its console lines itself and tells the window what to show.
// GUI thread only (one session per window; sessions share nothing).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "workbench/cleaning/operations.h"
#include "workbench/cleaning/trail.h"

namespace veltora::workbench {

// The six operations that run without a selected column.
bool runsWithoutSelection(const std::string& method);

// Reads trail files for "批量规整"; nullopt when the choice was cancelled or declined.
using TrailFileReader = std::function<std::optional<table::Table>()>;

// What the window does after a press.
struct ConfirmResult {
  enum class Kind {
    Nothing,    // no effect (an unknown name, an empty trail to show, a cancelled file choice)
    Refused,    // a message box (when boxText is set) or a console line already written
    Failed,     // an error the operation does not handle: `failure` holds its cause
    Completed,  // the column list is rebuilt and a viewer opens on the working table
    ShowTrail,  // open `trail` as a tab with the working table as its source
  };
  Kind kind = Kind::Nothing;
  std::string boxTitle;
  std::string boxText;
  std::string failure;
  table::Table trail;
};

class CleaningSession {
 public:
  explicit CleaningSession(table::Table df) : df_(std::move(df)) {}

  const table::Table& df() const { return df_; }
  const std::vector<TrailRecord>& operation_log() const { return operation_log_; }

  // One button press: `method` with the selected columns (list order) and the fields' texts.
  // Completed operations append their record and write the whole trail to `console`.
  ConfirmResult on_confirm(const std::string& method, const std::vector<std::string>& selected,
                           const CleaningFields& fields, const TrailFileReader& readTrail, std::ostream& console);

 private:
  table::Table df_;
  std::vector<TrailRecord> operation_log_;
};

}  // namespace veltora::workbench
