// Real mouse input for window tests: events made by the display server itself (the XTEST
// extension), so they reach whatever window lies under the pointer, as a user's clicks do, and wait
// in the display's queue while the program is busy. `invoke` and `event generate` skip all of that.
#pragma once

#include <string>

#include "core/ui/widgets.h"

namespace veltora::testing {

// Moves the pointer to the middle of `widget` (which must be mapped) and presses and releases
// button 1 there; returns once the display server has taken the events. Returns false, doing
// nothing, when the display has no XTEST extension.
bool clickThroughDisplay(ui::Interp& interp, const ui::Widget& widget);

// As a user's click at the screen point (x, y) of the display `display` (a name such as ":106"),
// over a connection of its own: safe from any thread, also while the GUI thread is busy. `clicks`
// presses and releases of `button` in quick succession (2: a double-click; button 3: the right
// button). Returns false when the display cannot be reached or has no XTEST extension.
bool clickAt(const std::string& display, int x, int y, unsigned button = 1, int clicks = 1);

// As a user's press and release of the key `keysym` (an X keysym such as XK_Return) on the display
// `display`, over a connection of its own: safe from any thread. The key goes to the window that has
// the focus. Returns false when the display cannot be reached or has no XTEST extension.
bool typeKey(const std::string& display, unsigned long keysym);

// As a user's click on the window manager's close button of the toplevel `toplevel`: the
// WM_DELETE_WINDOW request the window manager sends to the window it framed, over a connection of
// its own. Returns once the display server has taken it; false when the display cannot be reached.
bool askToClose(ui::Interp& interp, const std::string& toplevel);

// Whether a window titled `title` (its UTF-8 name, as Tk sets it) is mapped on the display's screen
// now, and where: the screen rectangle of the first one found. Over a connection of its own: safe
// from any thread, also while the GUI thread is busy. False when the display cannot be reached.
struct ShownWindow {
  bool shown = false;
  int x = 0, y = 0, width = 0, height = 0;
};
ShownWindow windowTitled(const std::string& display, const std::string& title);

// Whether the display shows the watch cursor now: the image of the shown cursor (XFIXES) compared,
// by size and hot spot (a theme's watch may be animated), with that of the watch, shown for a moment
// for the comparison. False when the display has no
// XFIXES extension. Safe from any thread.
bool watchShown(const std::string& display);

}  // namespace veltora::testing
