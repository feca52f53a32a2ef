// What a tool needs of the workbench, as an interface the shell (the workspace window) implements:
// opening a table as a tab, the record text viewer and the paged table viewer, opening another
// registered tool on a table, handing a table to the table store, the main window, the interpreter,
// the console and the workbench state.
//
// A tool's windows take a Host and never the shell itself, so a tool depends only on what lies below
// it. GUI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "core/table/cell.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/state.h"
#include "workbench/host/worker.h"

namespace veltora::workbench {

// The display mode of a plain table tab.
inline const std::string kPlainMode = "0";

class Host {
 public:
  virtual ~Host() = default;

  virtual ui::Interp& interp() const = 0;
  virtual WorkbenchState& state() const = 0;
  // The main window ("."); valid once the first tab is open.
  virtual ui::Toplevel root_main_window() const = 0;
  // The console: the state's, or std::cout when it has none.
  std::ostream& console() const;

  // Opens `table` as a new tab; "psur" prepares it first. Without `ori`, the shown table is its own
  // source table. No table: "传入的数据为空!" and nothing opens.
  void PROGRAM_display_df_in_treeview(const std::optional<table::Table>& table, const std::string& methon = kPlainMode,
                                      const std::optional<table::Table>& ori = std::nullopt,
                                      std::size_t page_size = 30) {
    displayTable(table, methon, ori, page_size);
  }
  // Opens the record text viewer on `content` (a mapping, a text or a number).
  virtual void showRecord(const table::Cell& content) = 0;
  // Opens the paged table viewer on `df`.
  virtual void showPagedTable(const table::Table& df) = 0;
  // Runs the registered tool `id` on `table`, with `ori` as the source its results drill down into,
  // as the menu bar does; a failure is reported as the menu bar reports it. Returns false when no
  // tool of that id is registered.
  virtual bool openTool(const std::string& id, const table::Table& table, const table::Table& ori) = 0;
  // Whether a tool of that id is registered (so openTool would run it); a tool shows no button
  // for a tool the workbench lacks.
  virtual bool hasTool(const std::string& id) const {
    (void)id;
    return false;
  }
  // Opens the visualization panel on `table` (the panel works on it as its own) grouped by
  // `group`, pivoted by `pivot` and charted over `date`; false when the workbench offers no panel.
  // The panel's refusal (a missing column) passes through as veltora::Error.
  virtual bool openPanel(const table::Table& table, const std::string& group, const std::string& pivot,
                         const std::string& date) {
    (void)table, (void)group, (void)pivot, (void)date;
    return false;
  }
  // Whether the workbench offers a panel (so openPanel would open one).
  virtual bool hasPanel() const { return false; }
  // Hands `table` to the table store; false when the workbench has none yet.
  virtual bool storeTable(const table::Table& table) = 0;
  // Runs `work` on a worker thread (worker.h). A failure escaping it is reported on the GUI thread
  // as "<action>: <cause>" on the console and in the error box "错误".
  virtual void runOnWorker(const std::string& action, std::function<void(WorkerContext&)> work) = 0;

 protected:
  virtual void displayTable(const std::optional<table::Table>& table, const std::string& methon,
                            const std::optional<table::Table>& ori, std::size_t page_size) = 0;
};

}  // namespace veltora::workbench
