#include "core/ui/busy.h"

#include <memory>

#include "core/ui/interp.h"

namespace veltora::ui {

namespace {

// Tk's name for the busy window of `window`.
std::string busyWindowOf(const std::string& window) { return (window == "." ? std::string() : window) + "._Busy"; }

// The binding tag put first on a held window's menu bar: it ends every pointer and key event there.
constexpr const char* kHeldMenuBarTag = "VeltoraHeldMenuBar";

// Tk's clones of the menu bar of `window`: a bar is shown through a clone of its menu, a child of
// the window whose name begins with "#".
std::vector<std::string> menuBarClones(Interp& interp, const std::string& window) {
  std::vector<std::string> clones;
  for (const std::string& child : interp.call({"winfo", "children", window}).strings()) {
    const std::string name = child.substr(child.rfind('.') + 1);
    if (name.rfind('#', 0) == 0 && interp.call({"winfo", "class", child}).str() == "Menu") clones.push_back(child);
  }
  return clones;
}

}  // namespace

BusyHold::BusyHold(Interp& interp) : interp_(interp) {
  if (!interp_.hasTk()) return;
  std::vector<std::string> shown;
  try {
    shown = interp_.call({"wm", "stackorder", "."}).strings();
    focus_ = interp_.call({"focus"}).str();
  } catch (const TclError&) {
    return;
  }
  for (const std::string& window : shown) {
    try {
      if (interp_.call({"tk", "busy", "status", window}).toBool()) continue;  // an outer hold has it
    } catch (const TclError&) {
      continue;
    }
    if (interp_.tryCall({"tk", "busy", "hold", window, "-cursor", "watch"})) held_.push_back(window);
  }
  if (held_.empty()) return;
  for (const char* event : {"<ButtonPress>", "<ButtonRelease>", "<Motion>", "<Enter>", "<Leave>", "<KeyPress>"})
    interp_.tryCall({"bind", kHeldMenuBarTag, event, "break"});
  for (const std::string& window : held_) {
    // The busy window takes the focus below: a key pressed there runs neither the window's bindings
    // nor those of every widget (moving the focus on to a widget under it, posting a menu).
    const std::string busy = busyWindowOf(window);
    if (interp_.windowExists(busy)) interp_.tryCall({"bindtags", busy, Obj::list({Obj(busy), Obj("Busy")})});
    try {
      for (const std::string& clone : menuBarClones(interp_, window)) {
        std::vector<std::string> tags = interp_.call({"bindtags", clone}).strings();
        std::vector<std::string> held = tags;
        held.insert(held.begin(), kHeldMenuBarTag);
        if (interp_.tryCall({"bindtags", clone, Obj::list(held)})) menuBars_.emplace_back(clone, std::move(tags));
      }
    } catch (const TclError&) {
      // A window without a readable bar keeps it as it is.
    }
  }
  // Key presses go to the focus window, which a busy window does not cover.
  interp_.tryCall({"focus", busyWindowOf(held_.front())});
  // Maps the busy windows at the display now (Tk syncs with the display after the idle work), so
  // that the clicks of the coming work already land on them.
  interp_.updateIdleTasks();
}

BusyHold::~BusyHold() {
  if (held_.empty()) return;
  try {
    // Brings the input made during the work into Tk's queue, ahead of the release below: the event
    // loop hands it to the busy windows first and runs idle work only once nothing is left.
    interp_.updateIdleTasks();
    Interp* interp = &interp_;
    auto name = std::make_shared<std::string>();
    *name = interp_.command("", [interp, name, held = held_, menuBars = menuBars_, focus = focus_] {
      for (const std::string& window : held) {
        if (interp->windowExists(window)) interp->tryCall({"tk", "busy", "forget", window});
      }
      for (const auto& [clone, tags] : menuBars) {
        if (interp->windowExists(clone)) interp->tryCall({"bindtags", clone, Obj::list(tags)});
      }
      if (!focus.empty() && interp->windowExists(focus)) interp->tryCall({"focus", focus});
      interp->deleteCommand(*name);  // the running callback stays alive until it returns
    });
    interp_.call({"after", "idle", *name});
  } catch (const std::exception&) {
    // The windows went away with the program.
  }
}

}  // namespace veltora::ui
