// What a program does when its start-up fails before its main window takes input: the cause goes to
// the console and into an error box the user sees, so that a program started from the launcher (whose
// console nobody reads) never ends without a word.
#pragma once

#include <exception>
#include <ostream>

namespace veltora::ui {

class Interp;

// The box's action, before its colon and the cause.
inline constexpr const char* kStartFailedText = "程序无法启动";

// Writes the cause (platform::describeFailure) to `console`, then shows the error box "错误" /
// "程序无法启动：<cause>" through the dialogs service and returns once it is closed. The box stands
// over the program's main window when that window is shown (its drawing is waited for, at most a
// few seconds), and alone in the middle of the screen while it is withdrawn. With `interp` null (Tk
// was never started, or is gone), Tk is started for the box alone; without a display the console
// line is all. Never throws.
void reportStartFailure(std::ostream& console, const std::exception& failure, Interp* interp);

}  // namespace veltora::ui
