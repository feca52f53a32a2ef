#include "core/ui/progress_box.h"

#include <algorithm>

#include "core/ui/interp.h"

namespace veltora::ui {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

ProgressBox::ProgressBox(Interp& interp, const std::string& owner, const std::string& title, const std::string& text,
                         int showAfterMs)
    : interp_(interp), owner_(owner) {
  window_ = Toplevel::create(mainWindow(interp));
  window_.withdraw();  // placed over its owner before it is first drawn
  window_.title(title);
  window_.resizable(false, false);
  window_.protocol("WM_DELETE_WINDOW", [] {});
  const Widget frame = createWidget("ttk::frame", window_, {{"-padding", 12}});
  frame.pack({{"-fill", "both"}, {"-expand", 1}});
  label_ = createWidget("ttk::label", frame, {{"-text", text}, {"-width", 36}});
  label_.pack({{"-anchor", "w"}, {"-pady", Obj::list({Obj(0), Obj(8)})}});
  bar_ = Progressbar::create(frame, {{"-orient", "horizontal"}, {"-mode", "determinate"}, {"-length", 300},
                                     {"-maximum", 100}});
  bar_.pack({{"-fill", "x"}});
  if (showAfterMs <= 0) {
    show();
    return;
  }
  const std::string path = window_.path();
  timer_ = interp_.after(showAfterMs, [this, path, &interp] {
    // The box may be gone by then (a short run): its window tells.
    if (interp.windowExists(path)) show();
  });
}

ProgressBox::~ProgressBox() {
  try {
    if (!timer_.empty()) interp_.cancelAfter(timer_);
    if (window_.exists()) window_.destroy();
  } catch (...) {
    // The interpreter is going away with its windows.
  }
}

void ProgressBox::show() {
  if (shown_) return;
  shown_ = true;
  std::string owner = owner_;
  if (owner.empty() || !interp_.windowExists(owner)) owner = ".";
  owner = interp_.call({"winfo", "toplevel", owner}).str();
  if (interp_.call({"winfo", "ismapped", owner}).toInt() == 0) owner = ".";
  interp_.updateIdleTasks();  // the box's own size
  const auto number = [this](const std::string& what, const std::string& path) {
    return static_cast<int>(interp_.call({"winfo", what, path}).toInt());
  };
  const int width = number("reqwidth", window_.path()), height = number("reqheight", window_.path());
  int x = 0, y = 0;
  if (interp_.call({"winfo", "ismapped", owner}).toInt() != 0) {
    x = number("rootx", owner) + (number("width", owner) - width) / 2;
    y = number("rooty", owner) + (number("height", owner) - height) / 2;
  } else {
    x = (number("screenwidth", window_.path()) - width) / 2;
    y = (number("screenheight", window_.path()) - height) / 2;
  }
  window_.geometry("+" + std::to_string(std::max(0, x)) + "+" + std::to_string(std::max(0, y)));
  window_.transient(Widget(interp_, owner));
  window_.deiconify();
  interp_.updateIdleTasks();
  lastDrawn_ = std::chrono::steady_clock::now();
}

void ProgressBox::update(double share, const std::string& text) {
  if (!window_.exists()) return;
  const double percent = std::clamp(share, 0.0, 1.0) * 100;
  bar_.setValue(percent);
  const bool newText = !text.empty() && text != this->text();
  if (newText) label_.configure({{"-text", text}});
  const auto now = std::chrono::steady_clock::now();
  if (!shown_ || (!newText && percent < 100 && now - lastDrawn_ < kRedrawEvery)) return;
  lastDrawn_ = now;
  interp_.updateIdleTasks();
}

std::string ProgressBox::text() const { return label_.text("-text"); }

double ProgressBox::share() const { return bar_.value() / 100; }

}  // namespace veltora::ui
