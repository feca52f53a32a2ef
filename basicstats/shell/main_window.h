// brenvo's main window: the progress bar across the top, the button column ("导入数据", "数据查看",
// "查看配置", and the quick-statistics buttons an import adds) and the log pane. It is the state's
// log and progress outputs, and the window that takes an import's table as `ori` and `data`.
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {

// The introduction the log pane starts with (before its two line breaks).
extern const char* const kIntroduction;

class MainWindow {
 public:
  // Builds the window in "." and connects the state's log and progress to it.
  MainWindow(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The icon "0（范例）ico.png" of the configuration folder, for every window of the tool; a missing
  // or unreadable image leaves the default icon, without a message.
  void applyIcon() const;
  // Moves the fill to now ÷ all of the bar and redraws idle work only. Throws std::domain_error
  // (nothing moved) when `all_schedule` is 0.
  void PROGRAM_change_schedule(double now_schedule, double all_schedule) const;
  // Appends to the log pane (no scrolling).
  void log(const std::string& line) const;
  void scrollLogToEnd() const;
  // The window takes `table` as `ori` and `data` and rebuilds its menu bar.
  void takeTable(table::Table table);
  // Replaces the quick-statistics buttons by `buttons` (label, command), keeping "查看配置" last.
  void setQuickButtons(const std::vector<std::pair<std::string, std::function<void()>>>& buttons);
  // The command of "查看配置": the configuration folder in the file manager.
  void open_config_dir() const;

  ui::Toplevel root;
  ui::Widget framecanvas, canvas, frame0;
  std::string out_rec, fill_rec;
  ui::Widget B_open_files1, B_open_files3, B_open_config;
  ui::ScrolledText text;
  std::vector<ui::Widget> quickButtons;  // ini `button`
  // Called after a command of the window's menu bar gave the window a changed table.
  std::function<void()> tableChanged;

 private:
  void rebuildMenuBar();
  ui::Widget makeButton(const std::string& label, std::function<void()> command) const;

  ui::Interp& interp_;
  BrenvoState& state_;
  BrenvoTools& tools_;
};

}  // namespace veltora::basicstats
