// The cleaning window "数据清洗工具 V1.1": the working table's columns on the left, 25 parameter
// fields and 29 operation buttons on the right. Every button hands its operation name to the
// window's dispatch (session.h); completed operations refresh the column list and open the paged
// table viewer, "查看轨迹" opens the trail as a workspace tab, "批量规整" replays trail files.
//
// A refusal shows its information box; an error the operation does not handle shows the error box
// "错误" with its cause (and the console line); the window stays usable either way. Each window
// owns its working table and trail and shares nothing with other windows. GUI thread only; the
// window's state lives until the window is destroyed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/cleaning/session.h"
#include "workbench/host/host.h"

namespace veltora::workbench {

inline constexpr const char* kCleaningTitle = "数据清洗工具 V1.1";
inline constexpr int kCleaningWidth = 1230;
inline constexpr int kCleaningHeight = 630;

// "1230x630+X+Y" centred on a screen of that size, offsets rounded toward minus infinity and not
// clamped (1920×1080 gives +345+225; a 1023-pixel-wide screen gives X −104).
std::string cleaningGeometry(int screenWidth, int screenHeight);

// The usage text printed once for every window opened.
std::string cleaningBanner();

struct CleaningWindow {
  ui::Toplevel window;
  ui::Treeview tree;                          // one row per column, the name as the row's text
  std::map<std::string, ui::Widget> fields;   // the 25 parameter fields by name
  std::map<std::string, ui::Widget> buttons;  // the 29 buttons by operation name
  std::vector<std::string> xformat_options;   // the column names when the window was built

  CleaningSession session;
  Host* host = nullptr;
  WorkbenchState* state = nullptr;
  TrailFileReader readTrail;

  explicit CleaningWindow(table::Table df) : session(std::move(df)) {}

  // The texts of the selected rows, top to bottom.
  std::vector<std::string> selectedColumns() const;
  // The texts the fields show now.
  CleaningFields fieldTexts() const;
  // One button press.
  void on_confirm(const std::string& method);
  // Refills the column list from the working table; nothing is selected afterwards.
  void fillColumnList() const;
};

// Opens a cleaning window on `df` (the caller's copy) and returns once it is built. The trail files
// of "批量规整" are asked for with SMALL_read_and_merge_files.
std::shared_ptr<CleaningWindow> CLEAN_table(Host& host, WorkbenchState& state, const table::Table& df);

}  // namespace veltora::workbench
