// Tk's background errors in the programs' own words. A script that fails outside any C++ callback
// (a binding or a timer of Tk's own library, a widget's command) is a background error, which Tk
// shows in a dialog of its own with Tcl's English under "详细信息". The programs instead say in an
// error box, in Chinese, what failed (the command, or the interpreter's own Chinese sentence, such
// as a refused command's), and write Tcl's message and where it arose to the console as "[Tcl] …"
// lines. While that box is shown, further background errors go to the console only. GUI thread only.
#pragma once

#include <string>

namespace veltora::ui {

class Interp;

// The box's action, before its colon and the cause.
inline constexpr const char* kBackgroundFailureText = "界面操作失败";

// The sentence the box shows for a background error with Tcl's `message` and the `trace` of where
// it arose.
std::string backgroundFailureSentence(const std::string& message, const std::string& trace);

// Makes the programs' handler the interpreter's background error handler.
void handleBackgroundErrors(Interp& interp);

}  // namespace veltora::ui
