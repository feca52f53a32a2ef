/*
 * Finds a Tk message box by polling from timers on the interpreter's own event loop, so the code
 * that shows the box may block while the search goes on. A poll that finds one fills a record
 * shared with the caller and then presses the button. The placement check later compares that
 * stored record with the screen and with the owner as it stands at the time of the check.
 */
#include "tests/support/shown_box.h"

#include <cstdio>
#include <functional>

namespace veltora::testing {

namespace {

constexpr const char* kBoxName = "__tk__messagebox";

// The viewable message box among the windows below `path`, "" when there is none.
std::string findBox(ui::Interp& interp, const std::string& path) {
  for (const std::string& child : interp.call({"winfo", "children", path}).strings()) {
    // A box that exists but is not yet viewable is passed over, so a later poll picks it up.
    if (child.size() >= 16 && child.ends_with(kBoxName) && interp.call({"winfo", "viewable", child}).toBool()) {
      return child;
    }
    // Only toplevels are searched further: a box of .a is found as .a.__tk__messagebox.
    if (interp.call({"winfo", "class", child}).str() == "Toplevel" || child == ".") {
      if (std::string inner = findBox(interp, child); !inner.empty()) return inner;
    }
  }
  return {};
}

}  // namespace

ScreenRect frameOf(ui::Interp& interp, const std::string& toplevel) {
  // The frame's place: the window manager's frame window holds the toplevel's wrapper.
  const auto number = [&](const char* what) { return static_cast<int>(interp.call({"winfo", what, toplevel}).toInt()); };
  ScreenRect rect{number("rootx"), number("rooty"), number("width"), number("height")};
  const std::string geometry = interp.call({"wm", "geometry", toplevel}).str();
  int w = 0, h = 0, x = 0, y = 0;
  // Content at 105,130 sized 300x120 with geometry 300x120+100+100 becomes 305x150 at 100,100. If
  // the text does not parse or lies right of or below the content, the content's rectangle stands.
  if (std::sscanf(geometry.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) == 4 && x <= rect.x && y <= rect.y) {
    // The sizes grow first because they need the content's old x and y.
    rect.width += rect.x - x;
    rect.height += rect.y - y;
    rect.x = x;
    rect.y = y;
  }
  return rect;
}

// Returns at once; the record keeps its defaults until the event loop runs a poll that finds a
// box. The interpreter is held by reference and must outlive the pending timer.
std::shared_ptr<ShownBox> watchNextBox(ui::Interp& interp, std::chrono::milliseconds limit) {
  auto box = std::make_shared<ShownBox>();
  // The poll is held by the timer that runs it next, and knows itself only weakly: a test that ends
  // before the box shows (or the limit comes) leaves nothing holding itself.
  auto poll = std::make_shared<std::function<void()>>();
  const std::weak_ptr<std::function<void()>> self = poll;
  const auto until = std::chrono::steady_clock::now() + limit;
  const auto again = [&interp](const std::shared_ptr<std::function<void()>>& next) {
    interp.after(30, [next] { (*next)(); });
  };
  *poll = [&interp, box, self, until, again] {
    const std::string path = findBox(interp, ".");
    if (path.empty()) {
      // The limit is tested only after a failed search, so even a zero limit gets one look.
      if (std::chrono::steady_clock::now() < until) {
        if (const auto next = self.lock()) again(next);
      }
      return;
    }
    // Once the window manager has placed it.
    interp.call({"update"});
    box->shown = true;
    box->path = path;
    box->title = interp.call({"wm", "title", path}).str();
    box->message = interp.call({path + ".msg", "cget", "-text"}).str();
    box->transientFor = interp.call({"wm", "transient", path}).str();
    box->frame = frameOf(interp, path);
    if (!box->transientFor.empty()) {
      box->aboveOwner = interp.call({"wm", "stackorder", path, "isabove", box->transientFor}).toBool();
    }
    // The stacking order runs from lowest to highest, so the last entry is the topmost window.
    const std::vector<std::string> order = interp.call({"wm", "stackorder", "."}).strings();
    box->topmost = !order.empty() && order.back() == path;
    // Pressed last, since the box must still exist for the queries above.
    interp.call({path + ".ok", "invoke"});
  };
  again(poll);
  return box;
}

std::vector<std::string> boxPlacementProblems(ui::Interp& interp, const ShownBox& box, const std::string& owner) {
  std::vector<std::string> problems;
  if (!box.shown) return {"no box was shown"};
  const ScreenRect& r = box.frame;
  const std::string at = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                         std::to_string(r.y);
  if (r.width > 1366 || r.height > 768) problems.push_back("the box (" + at + ") is larger than a 1366×768 screen");
  const int screenWidth = static_cast<int>(interp.call({"winfo", "screenwidth", "."}).toInt());
  const int screenHeight = static_cast<int>(interp.call({"winfo", "screenheight", "."}).toInt());
  // Touching an edge is allowed: x 1066 plus width 300 fits a screen 1366 wide.
  if (r.x < 0 || r.y < 0 || r.x + r.width > screenWidth || r.y + r.height > screenHeight) {
    problems.push_back("the box (" + at + ") is not wholly on the screen");
  }
  if (owner.empty()) return problems;
  if (box.transientFor != owner) problems.push_back("the box is kept above " + box.transientFor + ", not " + owner);
  if (!box.aboveOwner) problems.push_back("the box is not stacked above " + owner);
  const ScreenRect o = frameOf(interp, owner);
  const int middleX = r.x + r.width / 2, middleY = r.y + r.height / 2;
  // A middle exactly on the owner's edge counts as over it.
  if (middleX < o.x || middleX > o.x + o.width || middleY < o.y || middleY > o.y + o.height) {
    problems.push_back("the box (" + at + ") does not stand over " + owner);
  }
  return problems;
}

}  // namespace veltora::testing
