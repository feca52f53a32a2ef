// The commands of Tcl that the UI interpreter's list leaves out whatever their words (sorted full
// names), as the interpreter tests expect them; Tk adds "::send".
#pragma once

#include <string>
#include <vector>

namespace veltora::testing {

inline const std::vector<std::string> kRefusedTclCommands = {
    "::cd", "::exec", "::exit", "::load", "::socket", "::tcl::chan::create", "::tcl::chan::pipe",
    "::tcl::chan::pop", "::tcl::chan::push", "::tcl::chan::truncate", "::tcl::file::copy",
    "::tcl::file::delete", "::tcl::file::mkdir", "::tcl::file::rename", "::tcl::file::tempfile",
    "::tcl::unsupported::assemble", "::tcl::unsupported::corotype", "::tcl::unsupported::disassemble",
    "::tcl::unsupported::getbytecode", "::tcl::unsupported::inject", "::tcl::unsupported::representation",
    "::tcl::unsupported::timerate", "::unload"};

}  // namespace veltora::testing
