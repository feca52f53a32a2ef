#include "tests/support/pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "core/ui/interp.h"

namespace veltora::testing {

bool clickThroughDisplay(ui::Interp& interp, const ui::Widget& widget) {
  const auto number = [&](const char* what) { return static_cast<int>(interp.call({"winfo", what, widget.path()}).toInt()); };
  const int x = number("rootx") + number("width") / 2;
  const int y = number("rooty") + number("height") / 2;
  // A connection of its own: the program's connection stays untouched, as it would for a user.
  Display* display = XOpenDisplay(interp.call({"winfo", "screen", widget.path()}).str().c_str());
  if (!display) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  const bool available = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
  if (available) {
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return available;
}

}  // namespace veltora::testing
