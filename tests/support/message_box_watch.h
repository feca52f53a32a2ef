// Tk's message boxes as a user meets them, for window tests that let the program show real boxes
// (TkDialogs): while the event loop runs (also inside a box's own wait) the watch looks for the box
// over `owner`, checks that it belongs to that window and stands above it, and that it fits a
// laptop's 1366×768 screen with the window manager's frame, its button included; then it records the
// box's text and presses its first button, as a user who read it would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ui/interp.h"

namespace veltora::testing {

class MessageBoxWatch {
 public:
  MessageBoxWatch(ui::Interp& interp, std::string owner) : state_(std::make_shared<State>()) {
    state_->interp = &interp;
    state_->owner = std::move(owner);
    state_->box = (state_->owner == "." ? std::string() : state_->owner) + ".__tk__messagebox";
    poll(state_);
  }
  ~MessageBoxWatch() {
    state_->stopped = true;
    if (!state_->timer.empty()) state_->interp->tryCall({"after", "cancel", state_->timer});
  }
  MessageBoxWatch(const MessageBoxWatch&) = delete;
  MessageBoxWatch& operator=(const MessageBoxWatch&) = delete;

  // The texts of the boxes shown so far, in order.
  const std::vector<std::string>& texts() const { return state_->texts; }

 private:
  static constexpr int kPollMs = 50;
  static constexpr int kScreenWidth = 1366;
  static constexpr int kScreenHeight = 768;
  // How many polls a shown box may take to come above its owner (the window manager stacks it).
  static constexpr int kStackingPolls = 40;

  struct State {
    ui::Interp* interp = nullptr;
    std::string owner;
    std::string box;
    std::string timer;
    std::vector<std::string> texts;
    int waitedForStacking = 0;
    bool stopped = false;
  };

  static int integer(ui::Interp& interp, std::vector<ui::Obj> words) {
    return static_cast<int>(interp.call(std::move(words)).toInt());
  }

  // The box's outer top edge as the window manager placed its frame (`wm geometry`'s offset).
  static int frameTop(ui::Interp& interp, const std::string& window) {
    const std::string geometry = interp.call({"wm", "geometry", window}).str();
    const std::size_t plus = geometry.find_first_of("+-");
    const std::size_t second = plus == std::string::npos ? plus : geometry.find_first_of("+-", plus + 1);
    return second == std::string::npos ? integer(interp, {"winfo", "rooty", window}) : std::stoi(geometry.substr(second));
  }

  static void poll(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    state->timer = state->interp->after(kPollMs, [weak] {
      auto self = weak.lock();
      if (!self || self->stopped) return;
      self->timer.clear();
      check(*self);
      poll(self);
    });
  }

  static void check(State& s) {
    ui::Interp& interp = *s.interp;
    if (!interp.windowExists(s.box) || !interp.call({"winfo", "viewable", s.box}).toBool()) return;
    interp.call({"update", "idletasks"});
    const bool above = !interp.call({"winfo", "viewable", s.owner}).toBool() ||
                       interp.call({"wm", "stackorder", s.box, "isabove", s.owner}).toBool();
    if (!above && ++s.waitedForStacking < kStackingPolls) return;  // the window manager has yet to stack it
    s.waitedForStacking = 0;
    const std::string text = interp.call({s.box + ".msg", "cget", "-text"}).str();
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_EQ(interp.call({"wm", "transient", s.box}).str(), s.owner);
    EXPECT_TRUE(above) << "the box opened below its window";

    // With its frame (the title bar above the box's own window), on a 1366×768 screen.
    const int titleBar = std::max(0, integer(interp, {"winfo", "rooty", s.box}) - frameTop(interp, s.box));
    const int width = integer(interp, {"winfo", "reqwidth", s.box});
    const int height = integer(interp, {"winfo", "reqheight", s.box});
    EXPECT_LE(width, kScreenWidth);
    EXPECT_LE(height + titleBar, kScreenHeight);
    // Shown whole (not cut by the screen it is on), its button inside it.
    EXPECT_LE(height, integer(interp, {"winfo", "height", s.box}));
    std::vector<std::string> buttons;
    for (const char* name : {"ok", "yes", "no", "cancel"}) {
      if (interp.windowExists(s.box + "." + name)) buttons.push_back(s.box + "." + name);
    }
    ASSERT_FALSE(buttons.empty());
    const std::string& button = buttons.front();
    const int buttonBottom = integer(interp, {"winfo", "rooty", button}) + integer(interp, {"winfo", "height", button});
    EXPECT_LE(buttonBottom, integer(interp, {"winfo", "rooty", s.box}) + integer(interp, {"winfo", "height", s.box}));
    EXPECT_LE(buttonBottom - integer(interp, {"winfo", "rooty", s.box}) + titleBar, kScreenHeight);

    s.texts.push_back(text);
    interp.call({button, "invoke"});
  }

  std::shared_ptr<State> state_;
};

}  // namespace veltora::testing
