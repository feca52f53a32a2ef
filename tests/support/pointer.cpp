#include "tests/support/pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/interp.h"

namespace veltora::testing {

bool clickThroughDisplay(ui::Interp& interp, const ui::Widget& widget) {
  const auto number = [&](const char* what) { return static_cast<int>(interp.call({"winfo", what, widget.path()}).toInt()); };
  // A connection of its own: the program's connection stays untouched, as it would for a user.
  return clickAt(interp.call({"winfo", "screen", widget.path()}).str(), number("rootx") + number("width") / 2,
                 number("rooty") + number("height") / 2);
}

namespace {

// Runs `make` on a connection of its own to `display` when the display has the XTEST extension, and
// waits until the display server has taken what it sent. False when the display cannot be reached,
// has no XTEST, or `make` sent nothing.
bool throughXTest(const std::string& display, const std::function<bool(Display*)>& make) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  const bool made = XTestQueryExtension(connection, &eventBase, &errorBase, &major, &minor) && make(connection);
  if (made) XSync(connection, False);
  XCloseDisplay(connection);
  return made;
}

}  // namespace

bool clickAt(const std::string& display, int x, int y, unsigned button, int clicks) {
  return throughXTest(display, [x, y, button, clicks](Display* connection) {
    XTestFakeMotionEvent(connection, DefaultScreen(connection), x, y, CurrentTime);
    for (int click = 0; click < clicks; ++click) {
      XTestFakeButtonEvent(connection, button, True, CurrentTime);
      XTestFakeButtonEvent(connection, button, False, CurrentTime);
    }
    return true;
  });
}

bool typeKey(const std::string& display, unsigned long keysym) {
  return throughXTest(display, [keysym](Display* connection) {
    const KeyCode code = XKeysymToKeycode(connection, keysym);
    if (!code) return false;
    XTestFakeKeyEvent(connection, code, True, CurrentTime);
    XTestFakeKeyEvent(connection, code, False, CurrentTime);
    return true;
  });
}

bool askToClose(ui::Interp& interp, const std::string& toplevel) {
  const std::string display = interp.call({"winfo", "screen", toplevel}).str();
  const Window inner = static_cast<Window>(std::stoul(interp.call({"winfo", "id", toplevel}).str(), nullptr, 16));
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  // Tk's toplevel sits in a wrapper, the window the window manager frames and asks.
  Window root = 0, wrapper = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(connection, inner, &root, &wrapper, &children, &count)) wrapper = inner;
  if (children) XFree(children);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = wrapper;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(connection, wrapper, False, NoEventMask, &event);
  XSync(connection, False);
  XCloseDisplay(connection);
  return true;
}

namespace {

// The shown cursor's image: size, hot spot and pixels.
std::vector<unsigned long> cursorImage(Display* connection) {
  std::vector<unsigned long> image;
  if (XFixesCursorImage* shown = XFixesGetCursorImage(connection)) {
    image = {shown->width, shown->height, shown->xhot, shown->yhot};
    image.insert(image.end(), shown->pixels, shown->pixels + shown->width * shown->height);
    XFree(shown);
  }
  return image;
}

}  // namespace

namespace {

// The UTF-8 name of `window`, or "".
std::string utf8Name(Display* connection, Window window) {
  const Atom name = XInternAtom(connection, "_NET_WM_NAME", False), utf8 = XInternAtom(connection, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(connection, window, name, 0, 1024, False, utf8, &type, &format, &items, &left, &data) == Success &&
      data) {
    if (type == utf8 && format == 8) text.assign(reinterpret_cast<const char*>(data), items);
    XFree(data);
  }
  return text;
}

// The first mapped window below `parent` (itself included) named `title`.
bool findTitled(Display* connection, Window parent, const std::string& title, Window& found, int depth = 0) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(connection, parent, &attributes) || attributes.map_state != IsViewable) return false;
  if (depth > 0 && utf8Name(connection, parent) == title) {
    found = parent;
    return true;
  }
  if (depth > 3) return false;
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(connection, parent, &root, &up, &children, &count)) return false;
  bool hit = false;
  for (unsigned i = 0; i < count && !hit; ++i) hit = findTitled(connection, children[i], title, found, depth + 1);
  if (children) XFree(children);
  return hit;
}

}  // namespace

ShownWindow windowTitled(const std::string& display, const std::string& title) {
  ShownWindow shown;
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return shown;
  Window found = 0;
  if (findTitled(connection, DefaultRootWindow(connection), title, found)) {
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(connection, found, &attributes) &&
        XTranslateCoordinates(connection, found, DefaultRootWindow(connection), 0, 0, &shown.x, &shown.y, &child)) {
      shown.shown = true;
      shown.width = attributes.width;
      shown.height = attributes.height;
    }
  }
  XCloseDisplay(connection);
  return shown;
}

bool watchShown(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  bool shown = false;
  if (XFixesQueryExtension(connection, &eventBase, &errorBase) && XFixesQueryVersion(connection, &major, &minor)) {
    const std::vector<unsigned long> now = cursorImage(connection);
    // The watch, over the whole screen for a moment.
    Window root = DefaultRootWindow(connection);
    XSetWindowAttributes attributes{};
    attributes.cursor = XCreateFontCursor(connection, XC_watch);
    attributes.override_redirect = True;
    const Window cover = XCreateWindow(connection, root, 0, 0, static_cast<unsigned>(DisplayWidth(connection, 0)),
                                       static_cast<unsigned>(DisplayHeight(connection, 0)), 0, 0, InputOnly,
                                       CopyFromParent, CWCursor | CWOverrideRedirect, &attributes);
    XMapRaised(connection, cover);
    XSync(connection, False);
    // The server shows a new cursor with its next round of pointer work.
    std::vector<unsigned long> watch;
    for (int attempt = 0; attempt < 50 && watch.size() <= 5; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      watch = cursorImage(connection);
    }
    XDestroyWindow(connection, cover);
    XFreeCursor(connection, attributes.cursor);
    XSync(connection, False);
    // The watch of a cursor theme may be animated: its frames share size and hot spot.
    shown = now.size() > 4 && watch.size() > 4 && std::equal(now.begin(), now.begin() + 4, watch.begin());
  }
  XCloseDisplay(connection);
  return shown;
}

}  // namespace veltora::testing
