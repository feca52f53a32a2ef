// The signal-detection dialog on a database file, "ROR和PRR计算器（from数据库）": the object, event,
// extra event and count columns of `table1`, the criteria, the result display, the object range
// and an SQL condition box. "执行" runs TOOLS_ROR_from_DB on the dialog's read-only connection and
// opens the signal table (mode "1") with its source rows for drill-down; "生成前置" opens the query
// builder on the same connection, which writes its condition into the box.
//
// The connection is shared with the builders opened from the dialog: it stays open until the
// dialog and all of them are closed. A failed run shows "错误" with its cause beside the console
// line; the dialog keeps its settings.
//
// GUI thread only; the counting runs on it (the connection is the dialog's and its builders').
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/signals/signal_database.h"

namespace veltora::workbench::database {

struct QueryBuilderWindow;

struct SignalDatabaseWindow {
  ui::Toplevel window;
  ui::Combobox var_name, var_pt, var_soc, var_pid, Mcode_var, dcode_var;
  std::vector<ui::Checkbutton> signal_vars;
  ui::Entry var_char;
  ui::Widget text_box;
  ui::Widget addButton, runButton;
  std::shared_ptr<SignalDatabase> conn;
  std::optional<table::Table> df;
  Host* host = nullptr;
  WorkbenchState* state = nullptr;
  std::vector<std::weak_ptr<QueryBuilderWindow>> builders;  // opened by "生成前置"

  void on_ok();
  void add_ok();
};

// The usage lines written when the dialog opens.
std::vector<std::string> signalDatabaseUsageLines();

// Writes the usage text, asks for the file and opens the dialog; null when nothing opened.
std::shared_ptr<SignalDatabaseWindow> TOOLS_ROR_from_DB_GUI(Host& host, WorkbenchState& state,
                                                            std::optional<table::Table> df,
                                                            const std::string& table_name = "table1");

}  // namespace veltora::workbench::database
