// The query builder windows: "SQL查询工具 - 表: <table>" and the earlier, plainer "SQL查询工具".
// The user picks a column, types a condition and adds it to the clause; "执行查询" ("执行") opens the
// matching rows as a workspace tab, "返回结果" ("返回", only with a target) writes the clause without
// its WHERE into the caller's text field and closes the builder.
//
// The builder works on the first table of the file in name order (SQLite's own tables left out),
// over a read-only connection: its own, opened on the file the user picks, or the caller's. A
// connection is shared: the builder holds it while it is open and never closes a caller's. A file
// that is no database or holds no table shows "错误" with SQLite's cause and no builder opens.
//
// GUI thread only; the query runs on it (the connection may be the caller's, used by its window).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/database/query_builder.h"
#include "workbench/host/host.h"

namespace veltora::workbench::database {

struct QueryBuilderWindow {
  BuilderVariant variant = BuilderVariant::Current;
  ui::Toplevel root;
  ui::Combobox column_dropdown;
  ui::Entry query_entry;
  ui::ScrolledText sql_text;
  ui::Widget add_button, clear_button, execute_button, return_button;
  ui::Widget methon;  // the caller's text field, or none
  std::shared_ptr<SignalDatabase> conn;
  std::optional<table::Table> df;
  std::string first_table;
  Host* host = nullptr;
  WorkbenchState* state = nullptr;

  void add_query_condition();
  void clear_query();
  void execute_combined_query();
  void return_query();
  void on_closing();
};

// Opens the builder. Without `conn` it asks for a file first ("用户取消选择文件。" on the console and
// nothing opens when cancelled). Returns null when nothing opened.
std::shared_ptr<QueryBuilderWindow> SQL_create_query_gui(Host& host, WorkbenchState& state,
                                                         std::optional<table::Table> df, ui::Widget methon = {},
                                                         std::shared_ptr<SignalDatabase> conn = nullptr);
// The earlier dialog: prints its usage text at every opening; no entry of the menus opens it.
std::shared_ptr<QueryBuilderWindow> SQL_create_query_gui_old(Host& host, WorkbenchState& state,
                                                             std::optional<table::Table> df, ui::Widget methon = {},
                                                             std::shared_ptr<SignalDatabase> conn = nullptr);

// A font of `family` (when installed; else `fallback`) at `size` points.
ui::Obj partFont(ui::Interp& interp, const std::string& family, int size, bool bold, const std::string& fallback);

}  // namespace veltora::workbench::database
