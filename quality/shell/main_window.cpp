/*
 * Builds the main window and ties it to the program state for its lifetime. Button clicks go out
 * through runButton, while log lines and GUI requests come back through a queue that a timed pump
 * drains on the GUI thread. Closing has two outcomes: with no scoring window open the root is
 * destroyed, otherwise it is only withdrawn and a flag lets the last scoring window finish the
 * job. The help window is a separate toplevel that keeps no link to the main window object.
 */
#include "quality/shell/main_window.h"

#include "core/platform/paths.h"
#include "core/ui/hover.h"
#include "core/ui/interp.h"
#include "core/ui/style.h"
#include "quality/shell/start_up.h"

namespace veltora::quality {

// The font catalog is searched at the first call only; later calls return the same family.
std::string holvaneFontFamily() {
  static const std::string family = ui::chooseCjkFont("微软雅黑", ui::systemFontCatalog());
  return family;
}

namespace {

// Tk window names start with a lower-case letter.
std::string widgetName(std::string name) {
  // Turns "B_open_files1" into "b_open_files1" for Tk. The buttons map keeps the original
  // spelling, so look a button up by its spec name and not by its widget name.
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

}  // namespace

MainWindow::MainWindow(ui::Interp& interp, HolvaneState& state, const HolvaneTools& tools)
    : interp_(interp), state_(state), tools_(tools), queue_(std::make_shared<ui::MessageQueue>()) {
  root = ui::Toplevel(ui::mainWindow(interp));
  root.title(windowTitle(state));
  root.center(700, 620, ui::Rounding::TowardZero);
  root.configure({{"-background", "steelblue"}});

  // The button column is one guarded step: a failure keeps what was built and goes on.
  try {
    frame0 = ui::createWidget("ttk::frame", root, {{"-width", 100}, {"-height", 20}}, "frame0");
    frame0.pack({{"-side", "left"}});
    const ui::Obj font = ui::Obj::list({ui::Obj(holvaneFontFamily()), ui::Obj(12)});
    for (const ButtonSpec& spec : shownButtons(tools)) {
      ui::Widget button = ui::createWidget(
          "button", frame0,
          {{"-text", spec.label}, {"-background", "steelblue"}, {"-foreground", "snow"},
           {"-activebackground", "lightsteelblue"}, {"-relief", "groove"}, {"-font", font},
           {"-width", 12}, {"-height", 2}},
          widgetName(spec.name));
      // The spec is copied because the list returned by shownButtons is gone once the loop ends.
      // The captured this is one reason the window object must stay at its address.
      button.setCommand([this, spec] { runButton(state_, tools_, spec); });
      button.pack();
      ui::bindHover(button, "steelblue", ui::HoverVariant::Launcher);
      buttons.emplace(spec.name, button);
    }
  } catch (const std::exception&) {
  }

  text.frame = ui::createWidget("frame", root, {}, "text_area");
  text.text = ui::createWidget("text", text.frame,
                               {{"-width", 400}, {"-height", 400}, {"-background", "#FFFFFF"},
                                {"-font", ui::Obj::list({ui::Obj(holvaneFontFamily())})}},
                               "text");
  text.scrollbar = ui::createWidget("scrollbar", text.frame, {{"-orient", "vertical"}}, "bar");
  // Text and scrollbar each name the other, so both must exist before either link is set:
  // scrolling the text moves the bar, and dragging the bar scrolls the text.
  text.text.configure({{"-yscrollcommand", ui::Obj::list({text.scrollbar.path(), "set"})}});
  text.scrollbar.configure({{"-command", ui::Obj::list({text.text.path(), "yview"})}});
  text.scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  text.text.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  text.frame.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  log(std::string(kWelcomeText) + "\n\n");

  // Connected only after the log pane is built, since from here on the state may call log, which
  // writes to that widget.
  state.connectWindow([this](const std::string& line) { log(line); }, queue_);
  // Log messages must carry a std::string and DisplayDf messages a std::function<void()>, in
  // exactly these types, or the any_cast throws. The function runs here, on the GUI thread.
  ui::startMessagePump(interp, root.path(), queue_, [this](const ui::Message& message) {
    if (message.kind == ui::MessageKind::Log) log(std::any_cast<std::string>(message.payload));
    if (message.kind == ui::MessageKind::DisplayDf) std::any_cast<const std::function<void()>&>(message.payload)();
  }, 50);
  // Replaces Tk's default of destroying the window, so that the title bar's close button also
  // respects open scoring windows.
  root.protocol("WM_DELETE_WINDOW", [this] { close(); });
}

MainWindow::~MainWindow() {
  // The log pane goes with the window; workers still running write nowhere from now on.
  state_.connectWindow(nullptr, queue_);
  queue_->close();
}

void MainWindow::applyIcon() const {
  const std::filesystem::path icon = state_.inConfig("0（范例）ico.png");
  std::error_code error;
  // The overload with an error code reports a missing folder or file as false instead of throwing,
  // which keeps this case out of the handler below.
  if (!std::filesystem::is_regular_file(icon, error)) return;
  try {
    const std::string image =
        interp_.call({"image", "create", "photo", "-file", platform::pathToUtf8(icon)}).str();
    // With -default, Tk uses the image for toplevels created later as well, which covers the help
    // and tool windows.
    interp_.call({"wm", "iconphoto", root.path(), "-default", image});
  } catch (const std::exception&) {
    // An unreadable image leaves the default icon.
  }
}

void MainWindow::log(const std::string& line) const {
  text.text.call({"insert", "end", line});
  text.text.call({"see", "end"});
}

// Tk's text widget keeps a newline of its own at the end; end-1c leaves it out, so the result is
// exactly what was logged.
std::string MainWindow::logText() const { return text.text.call({"get", "1.0", "end-1c"}).str(); }

void MainWindow::close() {
  if (state_.scoringWindows().empty()) {
    root.destroy();
    return;
  }
  // Set before the children are destroyed, so that a scoring window closing from now on finds the
  // flag and can end the program.
  closing_ = true;
  root.withdraw();
  for (const ui::Widget& child : root.children()) {
    // Scoring windows are children of the root too and are passed over by path. The class test
    // then limits the destruction to toplevels, leaving the button column and log pane intact in
    // the withdrawn window.
    if (state_.scoringWindows().count(child.path())) continue;
    if (interp_.call({"winfo", "class", child.path()}).str() == "Toplevel") child.destroy();
  }
}

void MainWindow::scoringWindowClosed(const std::string& window) {
  // The state is told in every case, even while the main window is still open, so that its set
  // stays correct for a later close. With two scoring windows open at close, the first to go
  // returns false here and the second destroys the root.
  const bool last = state_.scoringWindowClosed(window);
  if (last && closing_) root.destroy();
}

ui::Toplevel helper(ui::Interp& interp) {
  ui::Toplevel window = ui::Toplevel::create(ui::mainWindow(interp));
  window.title("程序使用帮助");
  window.geometry("700x500");
  ui::Widget scrollbar = ui::createWidget("scrollbar", window, {{"-orient", "vertical"}}, "bar");
  // Packed before the text, which asks for 150 columns and would otherwise take the width and push
  // the bar out of the 700-pixel window.
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  ui::Widget area = ui::createWidget(
      "text", window,
      {{"-height", 80}, {"-width", 150}, {"-background", "#FFFFFF"},
       {"-font", ui::Obj::list({ui::Obj(holvaneFontFamily())})}},
      "text");
  area.pack();
  scrollbar.configure({{"-command", ui::Obj::list({area.path(), "yview"})}});
  area.configure({{"-yscrollcommand", ui::Obj::list({scrollbar.path(), "set"})}});
  area.call({"insert", "end", helpText()});
  // Has to follow the insert, because a disabled text widget ignores insertions from code as well
  // as from the keyboard.
  area.configure({{"-state", "disabled"}});
  return window;
}

}  // namespace veltora::quality
