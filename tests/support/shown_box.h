// Tk's own message boxes as a user sees them, for window tests that show real boxes (TkDialogs): the
// next box is watched for from inside its own event loop, its place on the screen recorded, and it
// is closed with its button, so that the code that asked goes on.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/interp.h"

namespace veltora::testing {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// What a user saw of one box.
struct ShownBox {
  bool shown = false;
  std::string path;          // the box's window (its owner's path with ".__tk__messagebox")
  std::string title, message;
  std::string transientFor;  // the window the window manager keeps it above, "" for none
  ScreenRect frame;          // the box with the window manager's frame, on the screen
  bool aboveOwner = false;   // stacked above its owner (when it has one)
  bool topmost = false;      // stacked above every other window of the program
};

// Watches for the next box to be shown, for at most `limit`: records it in the returned record and
// presses its button. Arm it before the code that shows the box runs.
std::shared_ptr<ShownBox> watchNextBox(ui::Interp& interp, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The place of a toplevel with the window manager's frame.
ScreenRect frameOf(ui::Interp& interp, const std::string& toplevel);

// What is wrong with where `box` stands: not shown, larger than a 1366×768 screen, not wholly on the
// display's screen, or, with an owner, not kept above it by the window manager or with its middle
// outside the owner's frame. Empty when the box stands where it should.
std::vector<std::string> boxPlacementProblems(ui::Interp& interp, const ShownBox& box, const std::string& owner);

}  // namespace veltora::testing
