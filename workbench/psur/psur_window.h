// The PSUR preparation as the workbench runs it: the pipelines on a table handed over by a menu
// entry, smart import ("智能导入"), and the classification dialog "表现归类".
//
// Every command runs on the GUI thread. A pipeline works on the table it is given (the menu hands
// over a copy) and opens the prepared table only once it has finished; a failure of a command
// reaches the caller as an exception (the menu bar shows "错误" with the console line), except in
// smart import, which reports it itself and then opens the table as imported.
#pragma once

#include <memory>
#include <string>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/psur/pipeline_context.h"

namespace veltora::workbench::psur {

// The pipelines' context from the workbench state.
PipelineContext pipelineContext(WorkbenchState& state);

// Runs the drug or the device pipeline on `data` and opens the result as a "psur" tab that is its
// own drill-down source.
void openPreparedDrugTable(Host& host, const table::Table& data);
void openPreparedDeviceTable(Host& host, const table::Table& data);

// Smart import: asks for files (the compatible import), recognises a drug or device list and runs
// its pipeline. A cancelled choice prints "未执行任何清洗操作。" and opens nothing; a failing
// pipeline prints that line, shows "错误" with its cause and opens the imported table as a plain tab.
void PSUR_read_files_and_clean(Host& host);

// The dialog "表现归类".
struct ClassificationWindow {
  ui::Toplevel window;
  ui::Treeview list;     // one row per column of the table, style "Psur.Treeview"
  ui::Combobox scopes;   // read-only, the rule scopes, the first one chosen
  ui::Widget okButton;   // "确定"
  table::Table df;       // the table the dialog was opened with, never changed
  table::Table guize3;   // the rule table read at opening
  Host* host = nullptr;

  // "确定": classifies with the chosen columns and scope and opens the counts as a tab whose source
  // is the marked table; a failure shows "错误" and leaves the dialog open.
  void run();
};

// Opens "表现归类" on `df`, reading the rule table afresh. Throws (no window) when the rule table
// cannot be read or holds no rule.
std::shared_ptr<ClassificationWindow> PSUR_get_guize2(Host& host, const table::Table& df);

}  // namespace veltora::workbench::psur
