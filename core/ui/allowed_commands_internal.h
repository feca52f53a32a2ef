// The commands a program's Tcl interpreter may run (internal to core/ui).
//
// The programs write files through platform::FileReplacement, run programs through
// core/platform/process and load no code: the interpreter lets through only the commands that
// compute, draw and ask, each by a row of one list (allowed_commands.cpp), and refuses everything
// else, including any command a newer Tcl or Tk brings and any command made later that is not a
// widget, an image, a procedure or one of the program's own callbacks. A few commands are let
// through only in their reading form (`open` for reading, `file mtime NAME` without a time,
// `encoding system` without a name, `fconfigure` of a standard channel without a value, …). The
// process's state stays as it is: its working folder (`cd` is refused; Tk's file dialogs keep a
// folder of their own, dialogs.cpp) and its standard channels (never closed, moved or set).
//
// The check sits on every command the interpreter runs (an interpreter trace), whatever reaches it:
// a call from C++, eval, a procedure's compiled body, an ensemble, an imported or renamed command,
// a binding, a timer, a widget's -command, a variable or command trace's script, Tk's own scripts.
// Tcl holds interpreter traces off while an execution trace's script runs, so execution traces are
// refused. A command is known by the C function that carries it, not by its name, so renaming or
// importing one changes nothing.
#pragma once

#include <string>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace veltora::ui::detail {

using CallbackProc = int(void* clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// Puts `interp` under the list. Called once the interpreter (and Tk, where it has Tk) is set up
// and before any of the program's own scripts run; `callbacks` is the C function of the program's
// callback commands, which are let through. What the list makes of Tcl's and Tk's commands is
// worked out by the process's first interpreter with Tk and its first without.
void allowListedCommandsOnly(Tcl_Interp* interp, CallbackProc* callbacks);

// The commands refused whatever their words (sorted full names), as the first interpreter of
// `interp`'s kind held them when it was put under the list: what the list leaves out of what this
// Tcl and Tk hold.
std::vector<std::string> refusedCommands(Tcl_Interp* interp);

}  // namespace veltora::ui::detail
