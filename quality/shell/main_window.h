// holvane's main window: the button column `frame0` and the log pane `text`. It is the state's log
// output and drains the queue through which workers post log lines and GUI requests. Closing it
// ends the program, except while a scoring window is open: then it is withdrawn, the other windows
// that belong to it close, and the program ends when the last scoring window closes.
// GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/ui/messages.h"
#include "core/ui/widgets.h"
#include "quality/shell/commands.h"
#include "quality/shell/state.h"

namespace veltora::quality {

// The font family holvane's windows ask for ("微软雅黑"), or an installed CJK family in its place.
std::string holvaneFontFamily();

class MainWindow {
 public:
  // Builds the window in "." (title, 700x620 centred, buttons, log pane with the welcome text and
  // two line breaks) and connects the state's log to it.
  MainWindow(ui::Interp& interp, HolvaneState& state, const HolvaneTools& tools);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The icon "0（范例）ico.png" of the configuration folder, for every window of the tool; a missing
  // or unreadable image leaves the default icon, without a message.
  void applyIcon() const;
  // Appends to the log pane and scrolls to its end.
  void log(const std::string& line) const;
  std::string logText() const;
  // What closing the window does (also its WM_DELETE_WINDOW handler).
  void close();
  // A scoring window closed (call from its destroy handler): ends the program through closing "."
  // when the main window was already closed and this was the last one.
  void scoringWindowClosed(const std::string& window);

  ui::Toplevel root;
  ui::Widget frame0;
  std::map<std::string, ui::Widget, std::less<>> buttons;  // by the names of buttonSpecs()
  ui::ScrolledText text;

 private:
  ui::Interp& interp_;
  HolvaneState& state_;
  const HolvaneTools& tools_;
  std::shared_ptr<ui::MessageQueue> queue_;
  bool closing_ = false;
};

// The help window "程序使用帮助" (700x500, belonging to the main window) with the help text, read-only.
ui::Toplevel helper(ui::Interp& interp);

}  // namespace veltora::quality
