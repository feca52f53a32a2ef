#include "core/ui/allowed_commands_internal.h"

#include <tcl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veltora::ui::detail {

namespace {

using Tcl_Size = int;  // Tcl 8.6 counts with int

// What a command may do. Every rule but Allowed and Refused lets the command through in some of
// its forms only; the rest of its forms are refused.
enum class Rule {
  Allowed,
  Refused,
  OpenForReading,        // open NAME ?ACCESS? ?PERMISSIONS? that only reads a file
  TimeQuery,             // file atime|mtime NAME, without a time to set
  AttributesQuery,       // file attributes NAME ?OPTION?, without a value to set
  LinkQuery,             // file link NAME, which reads a link
  EncodingQuery,         // encoding system|dirs, without a value to set
  InterpQuery,           // interp's questions, and its error handler of this interpreter
  ZlibInMemory,          // zlib on values; never pushed on a channel
  LibrarySource,         // source of a script of Tcl's or Tk's own library
  NoExecutionTrace,      // trace, but no execution trace (tracesNoExecution)
  NotStandardChannel,    // close or seek, but not of stdin, stdout or stderr
  StandardChannelAsked,  // fconfigure, which of stdin, stdout and stderr only asks
  CanvasNoPostscript,    // a canvas widget, but not its postscript (which writes a file or a channel)
  PhotoNoWrite,          // a photo image, but not its write (which writes a file)
};

struct Listed {
  std::string_view name;  // a full name; a trailing "*" stands for any text
  Rule rule;
};

// The list. Commands of Tcl and Tk, by the name they have once the interpreter is set up. A name
// that is not here is refused: `exec`, `socket`, `load`, `unload`, `exit`, `send`, `cd` (Tk's file
// dialogs keep a folder of their own, dialogs.cpp), the `file` subcommands that copy, delete,
// rename, make or link files, `chan create|pipe|push|pop|truncate`, `::tcl::unsupported::*` and
// whatever a later Tcl or Tk adds.
constexpr std::array kListed = {
    // Tcl: values, control, procedures, namespaces, variables, events.
    Listed{"::after", Rule::Allowed}, Listed{"::append", Rule::Allowed}, Listed{"::apply", Rule::Allowed},
    Listed{"::array", Rule::Allowed}, Listed{"::binary", Rule::Allowed}, Listed{"::break", Rule::Allowed},
    Listed{"::case", Rule::Allowed}, Listed{"::catch", Rule::Allowed}, Listed{"::clock", Rule::Allowed},
    Listed{"::concat", Rule::Allowed}, Listed{"::continue", Rule::Allowed},
    Listed{"::coroutine", Rule::Allowed}, Listed{"::dict", Rule::Allowed}, Listed{"::error", Rule::Allowed},
    Listed{"::eval", Rule::Allowed}, Listed{"::expr", Rule::Allowed}, Listed{"::for", Rule::Allowed},
    Listed{"::foreach", Rule::Allowed}, Listed{"::format", Rule::Allowed}, Listed{"::global", Rule::Allowed},
    Listed{"::if", Rule::Allowed}, Listed{"::incr", Rule::Allowed}, Listed{"::info", Rule::Allowed},
    Listed{"::join", Rule::Allowed}, Listed{"::lappend", Rule::Allowed}, Listed{"::lassign", Rule::Allowed},
    Listed{"::lindex", Rule::Allowed}, Listed{"::linsert", Rule::Allowed}, Listed{"::list", Rule::Allowed},
    Listed{"::llength", Rule::Allowed}, Listed{"::lmap", Rule::Allowed}, Listed{"::lrange", Rule::Allowed},
    Listed{"::lrepeat", Rule::Allowed}, Listed{"::lreplace", Rule::Allowed},
    Listed{"::lreverse", Rule::Allowed}, Listed{"::lsearch", Rule::Allowed}, Listed{"::lset", Rule::Allowed},
    Listed{"::lsort", Rule::Allowed}, Listed{"::namespace", Rule::Allowed}, Listed{"::package", Rule::Allowed},
    Listed{"::pid", Rule::Allowed}, Listed{"::proc", Rule::Allowed}, Listed{"::pwd", Rule::Allowed},
    Listed{"::regexp", Rule::Allowed}, Listed{"::regsub", Rule::Allowed}, Listed{"::rename", Rule::Allowed},
    Listed{"::return", Rule::Allowed}, Listed{"::scan", Rule::Allowed}, Listed{"::set", Rule::Allowed},
    Listed{"::split", Rule::Allowed}, Listed{"::string", Rule::Allowed}, Listed{"::subst", Rule::Allowed},
    Listed{"::switch", Rule::Allowed}, Listed{"::tailcall", Rule::Allowed}, Listed{"::throw", Rule::Allowed},
    Listed{"::time", Rule::Allowed}, Listed{"::trace", Rule::NoExecutionTrace}, Listed{"::try", Rule::Allowed},
    Listed{"::unset", Rule::Allowed}, Listed{"::update", Rule::Allowed}, Listed{"::uplevel", Rule::Allowed},
    Listed{"::upvar", Rule::Allowed}, Listed{"::variable", Rule::Allowed}, Listed{"::vwait", Rule::Allowed},
    Listed{"::while", Rule::Allowed}, Listed{"::yield", Rule::Allowed}, Listed{"::yieldto", Rule::Allowed},
    Listed{"::tcl::Bgerror", Rule::Allowed}, Listed{"::tcl::pkgconfig", Rule::Allowed},
    Listed{"::zlib::pkgconfig", Rule::Allowed},
    Listed{"::tcl::prefix", Rule::Allowed}, Listed{"::tcl::prefix::*", Rule::Allowed},
    Listed{"::tcl::info::*", Rule::Allowed}, Listed{"::tcl::clock::*", Rule::Allowed},
    Listed{"::tcl::binary::*", Rule::Allowed}, Listed{"::tcl::namespace::*", Rule::Allowed},
    Listed{"::tcl::array::*", Rule::Allowed}, Listed{"::tcl::dict::*", Rule::Allowed},
    Listed{"::tcl::string::*", Rule::Allowed}, Listed{"::tcl::mathop::*", Rule::Allowed},
    Listed{"::tcl::mathfunc::*", Rule::Allowed}, Listed{"::oo::*", Rule::Allowed},
    // Channels: the standard ones and files opened for reading are all a script can reach. The
    // standard ones are the console and the terminal's descriptors, shared with the rest of the
    // process: they stay open and as they are set.
    Listed{"::chan", Rule::Allowed}, Listed{"::close", Rule::NotStandardChannel}, Listed{"::eof", Rule::Allowed},
    Listed{"::fblocked", Rule::Allowed}, Listed{"::fconfigure", Rule::StandardChannelAsked},
    Listed{"::fcopy", Rule::Allowed}, Listed{"::fileevent", Rule::Allowed}, Listed{"::flush", Rule::Allowed},
    Listed{"::gets", Rule::Allowed}, Listed{"::puts", Rule::Allowed}, Listed{"::read", Rule::Allowed},
    Listed{"::seek", Rule::NotStandardChannel}, Listed{"::tell", Rule::Allowed},
    Listed{"::tcl::chan::blocked", Rule::Allowed}, Listed{"::tcl::chan::close", Rule::NotStandardChannel},
    Listed{"::tcl::chan::copy", Rule::Allowed}, Listed{"::tcl::chan::eof", Rule::Allowed},
    Listed{"::tcl::chan::event", Rule::Allowed}, Listed{"::tcl::chan::flush", Rule::Allowed},
    Listed{"::tcl::chan::gets", Rule::Allowed}, Listed{"::tcl::chan::names", Rule::Allowed},
    Listed{"::tcl::chan::pending", Rule::Allowed}, Listed{"::tcl::chan::postevent", Rule::Allowed},
    Listed{"::tcl::chan::puts", Rule::Allowed}, Listed{"::tcl::chan::read", Rule::Allowed},
    Listed{"::tcl::chan::seek", Rule::NotStandardChannel}, Listed{"::tcl::chan::tell", Rule::Allowed},
    // Files: reading and asking.
    Listed{"::open", Rule::OpenForReading}, Listed{"::source", Rule::LibrarySource},
    Listed{"::glob", Rule::Allowed}, Listed{"::file", Rule::Allowed},
    Listed{"::tcl::file::atime", Rule::TimeQuery}, Listed{"::tcl::file::mtime", Rule::TimeQuery},
    Listed{"::tcl::file::attributes", Rule::AttributesQuery}, Listed{"::tcl::file::link", Rule::LinkQuery},
    Listed{"::tcl::file::channels", Rule::Allowed}, Listed{"::tcl::file::dirname", Rule::Allowed},
    Listed{"::tcl::file::executable", Rule::Allowed}, Listed{"::tcl::file::exists", Rule::Allowed},
    Listed{"::tcl::file::extension", Rule::Allowed}, Listed{"::tcl::file::isdirectory", Rule::Allowed},
    Listed{"::tcl::file::isfile", Rule::Allowed}, Listed{"::tcl::file::join", Rule::Allowed},
    Listed{"::tcl::file::lstat", Rule::Allowed}, Listed{"::tcl::file::nativename", Rule::Allowed},
    Listed{"::tcl::file::normalize", Rule::Allowed}, Listed{"::tcl::file::owned", Rule::Allowed},
    Listed{"::tcl::file::pathtype", Rule::Allowed}, Listed{"::tcl::file::readable", Rule::Allowed},
    Listed{"::tcl::file::readlink", Rule::Allowed}, Listed{"::tcl::file::rootname", Rule::Allowed},
    Listed{"::tcl::file::separator", Rule::Allowed}, Listed{"::tcl::file::size", Rule::Allowed},
    Listed{"::tcl::file::split", Rule::Allowed}, Listed{"::tcl::file::stat", Rule::Allowed},
    Listed{"::tcl::file::system", Rule::Allowed}, Listed{"::tcl::file::tail", Rule::Allowed},
    Listed{"::tcl::file::type", Rule::Allowed}, Listed{"::tcl::file::volumes", Rule::Allowed},
    Listed{"::tcl::file::writable", Rule::Allowed},
    // The process: asked, never changed.
    Listed{"::encoding", Rule::Allowed}, Listed{"::tcl::encoding::convertfrom", Rule::Allowed},
    Listed{"::tcl::encoding::convertto", Rule::Allowed}, Listed{"::tcl::encoding::names", Rule::Allowed},
    Listed{"::tcl::encoding::system", Rule::EncodingQuery},
    Listed{"::tcl::encoding::dirs", Rule::EncodingQuery},
    Listed{"::interp", Rule::InterpQuery}, Listed{"::zlib", Rule::ZlibInMemory},
    // Tk: windows, geometry, events, fonts, images, the selection and the clipboard.
    Listed{"::bell", Rule::Allowed}, Listed{"::bind", Rule::Allowed},
    Listed{"::bindtags", Rule::Allowed}, Listed{"::button", Rule::Allowed}, Listed{"::canvas", Rule::Allowed},
    Listed{"::checkbutton", Rule::Allowed}, Listed{"::clipboard", Rule::Allowed},
    Listed{"::destroy", Rule::Allowed}, Listed{"::entry", Rule::Allowed}, Listed{"::event", Rule::Allowed},
    Listed{"::focus", Rule::Allowed}, Listed{"::font", Rule::Allowed}, Listed{"::frame", Rule::Allowed},
    Listed{"::grab", Rule::Allowed}, Listed{"::grid", Rule::Allowed}, Listed{"::image", Rule::Allowed},
    Listed{"::label", Rule::Allowed}, Listed{"::labelframe", Rule::Allowed}, Listed{"::listbox", Rule::Allowed},
    Listed{"::lower", Rule::Allowed}, Listed{"::menu", Rule::Allowed}, Listed{"::menubutton", Rule::Allowed},
    Listed{"::message", Rule::Allowed}, Listed{"::option", Rule::Allowed}, Listed{"::pack", Rule::Allowed},
    Listed{"::panedwindow", Rule::Allowed}, Listed{"::place", Rule::Allowed},
    Listed{"::radiobutton", Rule::Allowed}, Listed{"::raise", Rule::Allowed}, Listed{"::scale", Rule::Allowed},
    Listed{"::scrollbar", Rule::Allowed}, Listed{"::selection", Rule::Allowed},
    Listed{"::spinbox", Rule::Allowed}, Listed{"::text", Rule::Allowed}, Listed{"::tk", Rule::Allowed},
    Listed{"::tkwait", Rule::Allowed}, Listed{"::toplevel", Rule::Allowed}, Listed{"::winfo", Rule::Allowed},
    Listed{"::wm", Rule::Allowed},
    Listed{"::tk::*", Rule::Allowed},
    Listed{"::ttk::*", Rule::Allowed},
};

bool matches(std::string_view pattern, std::string_view name) {
  if (pattern.ends_with('*')) return name.starts_with(pattern.substr(0, pattern.size() - 1));
  return name == pattern;
}

// The rule of the first row that names the command; a command no row names is refused.
Rule listedRule(const std::string& name) {
  const auto listed = std::find_if(kListed.begin(), kListed.end(), [&](const Listed& row) { return matches(row.name, name); });
  return listed == kListed.end() ? Rule::Refused : listed->rule;
}

std::string text(Tcl_Obj* object) {
  Tcl_Size length = 0;
  const char* bytes = Tcl_GetStringFromObj(object, &length);
  return std::string(bytes, static_cast<std::size_t>(length));
}

// A non-empty prefix of `word`: Tcl and Tk take any unambiguous abbreviation of a subcommand.
bool abbreviates(const std::string& given, std::string_view word) {
  return !given.empty() && word.starts_with(given);
}

// The C function that carries a command: what stays the same when it is renamed or imported.
const void* carrierOf(const Tcl_CmdInfo& info) {
  return info.isNativeObjectProc ? reinterpret_cast<const void*>(info.objProc)
                                 : reinterpret_cast<const void*>(info.proc);
}

// What the list makes of this process's Tcl and Tk. The C functions are the same for every
// interpreter of the process, so this is worked out once for the interpreters with Tk and once for
// those without, by the first of each kind.
struct Listing {
  std::unordered_map<const void*, Rule> byCarrier;
  // Tcl's commands that exist only in its non-recursive engine (coroutine, tailcall, yield, yieldto)
  // have no C function of their own to tell them by: the names of those let through, whose
  // commands each interpreter knows by their command itself, which stays the same when renamed;
  // any other such command is refused.
  std::vector<std::string> withoutCarrierNames;
  std::vector<std::string> refusedNames;
  std::vector<std::string> sourceRoots;  // normalised, each ending in "/"
};

// One interpreter's rules: the listing of its kind and its own commands without a C function.
struct Rules {
  const Listing* listing = nullptr;
  std::unordered_set<Tcl_Command> withoutCarrier;
};

constexpr const char* kRulesKey = "veltora::allowedCommands";

int refuse(Tcl_Interp* interp, const std::string& name) {
  const std::string sentence =
      "界面解释器不改动文件、不运行程序、不载入代码、不改变进程的状态：命令“" + name + "”被拒绝";
  Tcl_SetObjResult(interp, Tcl_NewStringObj(sentence.data(), static_cast<Tcl_Size>(sentence.size())));
  return TCL_ERROR;
}

bool opensForReading(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc < 2 || objc > 4) return true;  // Tcl's own message for a wrong call
  if (text(objv[1]).starts_with("|")) return false;
  if (objc == 2) return true;
  const std::string access = text(objv[2]);
  if (access == "r" || access == "rb") return true;
  Tcl_Size count = 0;
  Tcl_Obj** flags = nullptr;
  if (Tcl_ListObjGetElements(interp, objv[2], &count, &flags) != TCL_OK || count == 0) {
    Tcl_ResetResult(interp);
    return false;
  }
  bool readOnly = false;
  for (Tcl_Size i = 0; i < count; ++i) {
    const std::string flag = text(flags[i]);
    if (flag == "RDONLY") {
      readOnly = true;
    } else if (flag != "BINARY" && flag != "NOCTTY" && flag != "NONBLOCK") {
      return false;
    }
  }
  return readOnly;
}

// The word of `words` that `given` names as Tcl reads a subcommand or an option: the word itself,
// or the one word it abbreviates; "" for none, and for an abbreviation of several (which is
// refused rather than guessed).
template <std::size_t N>
std::string_view meant(const std::string& given, const std::array<std::string_view, N>& words) {
  std::string_view found;
  for (std::string_view word : words) {
    if (word == given) return word;
    if (abbreviates(given, word)) {
      if (!found.empty()) return {};
      found = word;
    }
  }
  return found;
}

// interp's subcommands; those that only ask, and the background error handler, are let through.
bool interpAsks(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return true;
  static constexpr std::array<std::string_view, 22> kAll = {
      "alias",  "aliases", "bgerror",      "cancel",   "children",    "create",
      "debug",  "delete",  "eval",         "exists",   "expose",      "hide",
      "hidden", "invokehidden", "issafe",  "limit",    "marktrusted", "recursionlimit",
      "share",  "slaves",  "target",       "transfer"};
  static constexpr std::array<std::string_view, 8> kAsking = {
      "aliases", "bgerror", "children", "exists", "hidden", "issafe", "slaves", "target"};
  const std::string_view subcommand = meant(text(objv[1]), kAll);
  if (subcommand == "recursionlimit") return objc <= 3;
  return std::find(kAsking.begin(), kAsking.end(), subcommand) != kAsking.end();
}

// trace, but not an execution trace: Tcl runs an execution trace's script (enter, leave, enterstep,
// leavestep) with the interpreter's own traces held off, so the commands of that script would never
// reach the check. The programs and Tk's library set none. Variable and command traces run their
// scripts as any other, so each of their commands is checked.
bool tracesNoExecution(int objc, Tcl_Obj* const objv[]) {
  if (objc < 3) return true;  // Tcl's own message for a wrong call
  static constexpr std::array<std::string_view, 6> kSubcommands = {"add", "info", "remove", "variable", "vdelete",
                                                                   "vinfo"};
  static constexpr std::array<std::string_view, 3> kTypes = {"command", "execution", "variable"};
  if (meant(text(objv[1]), kSubcommands) != "add") return true;
  const std::string_view type = meant(text(objv[2]), kTypes);
  return type == "command" || type == "variable";
}

// True when `name` names stdin, stdout or stderr in `interp` (by the channel, whatever its name).
bool standardChannel(Tcl_Interp* interp, Tcl_Obj* name) {
  const std::string given = text(name);
  Tcl_Channel channel = Tcl_GetChannel(interp, given.c_str(), nullptr);
  if (!channel) {
    Tcl_ResetResult(interp);
    return false;  // Tcl's own message for a channel that is not there
  }
  return channel == Tcl_GetStdChannel(TCL_STDIN) || channel == Tcl_GetStdChannel(TCL_STDOUT) ||
         channel == Tcl_GetStdChannel(TCL_STDERR);
}

bool inLibrary(const Listing& listing, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return true;  // Tcl's own message for a wrong call
  Tcl_Obj* normalised = Tcl_FSGetNormalizedPath(interp, objv[objc - 1]);
  if (!normalised) return false;
  const std::string path = text(normalised);
  return std::any_of(listing.sourceRoots.begin(), listing.sourceRoots.end(),
                     [&](const std::string& root) { return path.starts_with(root); });
}

bool passes(const Listing& listing, Rule rule, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  switch (rule) {
    case Rule::Allowed: return true;
    case Rule::Refused: return false;
    case Rule::OpenForReading: return opensForReading(interp, objc, objv);
    case Rule::TimeQuery: return objc <= 2;
    case Rule::AttributesQuery: return objc <= 3;
    case Rule::LinkQuery: return objc <= 2;
    case Rule::EncodingQuery: return objc <= 1;
    case Rule::InterpQuery: return interpAsks(objc, objv);
    case Rule::ZlibInMemory: return objc < 2 || !abbreviates(text(objv[1]), "push");
    case Rule::LibrarySource: return inLibrary(listing, interp, objc, objv);
    case Rule::NoExecutionTrace: return tracesNoExecution(objc, objv);
    // close NAME ?DIRECTION?, seek NAME OFFSET ?ORIGIN?
    case Rule::NotStandardChannel: return objc < 2 || !standardChannel(interp, objv[1]);
    // fconfigure NAME ?OPTION? asks; with a value, it sets
    case Rule::StandardChannelAsked: return objc <= 3 || !standardChannel(interp, objv[1]);
    case Rule::CanvasNoPostscript: return objc < 2 || !abbreviates(text(objv[1]), "postscript");
    case Rule::PhotoNoWrite: return objc < 2 || !abbreviates(text(objv[1]), "write");
  }
  return false;
}

// The command as the refusal names it: "file mtime" for ::tcl::file::mtime, the widget or image
// with its subcommand, a channel command with its channel, else its full name.
std::string shownName(Tcl_Interp* interp, Tcl_Command token, Rule rule, int objc, Tcl_Obj* const objv[]) {
  if ((rule == Rule::CanvasNoPostscript || rule == Rule::PhotoNoWrite || rule == Rule::InterpQuery ||
       rule == Rule::ZlibInMemory || rule == Rule::NoExecutionTrace) &&
      objc >= 2) {
    std::string shown = text(objv[0]) + " " + text(objv[1]);
    if (rule == Rule::NoExecutionTrace && objc >= 3) shown += " " + text(objv[2]);
    return shown;
  }
  if ((rule == Rule::NotStandardChannel || rule == Rule::StandardChannelAsked) && objc >= 2) {
    return shownName(interp, token, Rule::Refused, objc, objv) + " " + text(objv[1]);
  }
  Tcl_Obj* full = Tcl_NewObj();
  Tcl_IncrRefCount(full);
  Tcl_GetCommandFullName(interp, token, full);
  std::string name = text(full);
  Tcl_DecrRefCount(full);
  if (name.starts_with("::tcl::")) {
    const std::string rest = name.substr(7);
    const std::size_t colons = rest.find("::");
    if (colons != std::string::npos) return rest.substr(0, colons) + " " + rest.substr(colons + 2);
  }
  if (name.starts_with("::")) name.erase(0, 2);
  return name.empty() ? text(objv[0]) : name;
}

int checkCommand(ClientData clientData, Tcl_Interp* interp, int /*level*/, const char* /*command*/,
                 Tcl_Command token, int objc, Tcl_Obj* const objv[]) {
  const auto& rules = *static_cast<const Rules*>(clientData);
  Tcl_CmdInfo info;
  Rule rule = Rule::Refused;
  if (Tcl_GetCommandInfoFromToken(token, &info) != 0) {
    if (const void* carrier = carrierOf(info)) {
      const auto found = rules.listing->byCarrier.find(carrier);
      if (found != rules.listing->byCarrier.end()) rule = found->second;
    } else if (rules.withoutCarrier.contains(token)) {
      rule = Rule::Allowed;
    }
  }
  if (passes(*rules.listing, rule, interp, objc, objv)) return TCL_OK;
  return refuse(interp, shownName(interp, token, rule, objc, objv));
}

void deleteRules(ClientData clientData) { delete static_cast<Rules*>(clientData); }

// Runs a call of the interpreter's own set-up (no outside words); its result, or "" on failure.
std::string setUpCall(Tcl_Interp* interp, std::initializer_list<std::string_view> words) {
  std::vector<Tcl_Obj*> objv;
  for (std::string_view word : words) {
    Tcl_Obj* object = Tcl_NewStringObj(word.data(), static_cast<Tcl_Size>(word.size()));
    Tcl_IncrRefCount(object);
    objv.push_back(object);
  }
  const bool ok = Tcl_EvalObjv(interp, static_cast<Tcl_Size>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) == TCL_OK;
  for (Tcl_Obj* object : objv) Tcl_DecrRefCount(object);
  std::string result = ok ? text(Tcl_GetObjResult(interp)) : std::string();
  Tcl_ResetResult(interp);
  return result;
}

std::vector<std::string> listItems(Tcl_Interp* interp, const std::string& list) {
  std::vector<std::string> items;
  Tcl_Obj* object = Tcl_NewStringObj(list.data(), static_cast<Tcl_Size>(list.size()));
  Tcl_IncrRefCount(object);
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, object, &count, &elements) == TCL_OK) {
    for (Tcl_Size i = 0; i < count; ++i) items.push_back(text(elements[i]));
  }
  Tcl_DecrRefCount(object);
  Tcl_ResetResult(interp);
  return items;
}

void collectCommands(Tcl_Interp* interp, const std::string& space, std::vector<std::string>& names) {
  const std::string prefix = space == "::" ? "::" : space + "::";
  for (std::string& name : listItems(interp, setUpCall(interp, {"info", "commands", prefix + "*"}))) {
    names.push_back(std::move(name));
  }
  for (const std::string& child : listItems(interp, setUpCall(interp, {"namespace", "children", space}))) {
    collectCommands(interp, child, names);
  }
}

// The C function of a named command; nullptr for a command without one (or none of that name).
const void* carrierOfName(Tcl_Interp* interp, const std::string& name) {
  Tcl_CmdInfo info;
  if (Tcl_GetCommandInfo(interp, name.c_str(), &info) == 0) return nullptr;
  return carrierOf(info);
}

// The C functions of the commands that only pass their words on to other commands, which are
// checked in their turn (procedures, ensembles, imported commands, aliases), and of the widgets
// and images made later: learnt from one of each, made here and deleted again.
struct Learnt {
  std::vector<const void*> passingOn;
  std::vector<std::pair<const void*, Rule>> made;
};

Learnt learn(Tcl_Interp* interp, bool withTk) {
  Learnt learnt;
  setUpCall(interp, {"proc", "::veltora_probe_proc", "", ""});
  learnt.passingOn.push_back(carrierOfName(interp, "::veltora_probe_proc"));
  setUpCall(interp, {"namespace", "ensemble", "create", "-command", "::veltora_probe_ensemble", "-map", ""});
  learnt.passingOn.push_back(carrierOfName(interp, "::veltora_probe_ensemble"));
  setUpCall(interp, {"namespace", "eval", "::veltora_probe_from", "namespace export p; proc p {} {}"});
  setUpCall(interp, {"namespace", "eval", "::veltora_probe_to", "namespace import ::veltora_probe_from::p"});
  learnt.passingOn.push_back(carrierOfName(interp, "::veltora_probe_to::p"));
  setUpCall(interp, {"interp", "alias", "", "::veltora_probe_alias", "", "::list"});
  learnt.passingOn.push_back(carrierOfName(interp, "::veltora_probe_alias"));
  setUpCall(interp, {"rename", "::veltora_probe_proc", ""});
  setUpCall(interp, {"rename", "::veltora_probe_ensemble", ""});
  setUpCall(interp, {"rename", "::veltora_probe_alias", ""});
  setUpCall(interp, {"namespace", "delete", "::veltora_probe_to", "::veltora_probe_from"});
  if (!withTk) return learnt;

  static constexpr std::string_view kWidgets[] = {
      "button", "checkbutton", "radiobutton", "label", "labelframe", "frame", "entry", "spinbox",
      "listbox", "menu", "menubutton", "message", "panedwindow", "scale", "scrollbar", "text",
      "canvas", "ttk::button", "ttk::checkbutton", "ttk::radiobutton", "ttk::combobox", "ttk::entry",
      "ttk::frame", "ttk::label", "ttk::labelframe", "ttk::menubutton", "ttk::notebook",
      "ttk::panedwindow", "ttk::progressbar", "ttk::scale", "ttk::scrollbar", "ttk::separator",
      "ttk::sizegrip", "ttk::spinbox", "ttk::treeview"};
  for (std::string_view kind : kWidgets) {
    const std::string path = setUpCall(interp, {kind, ".veltora_probe"});
    if (path.empty()) continue;
    learnt.made.emplace_back(carrierOfName(interp, "::" + path), kind == "canvas" ? Rule::CanvasNoPostscript : Rule::Allowed);
    setUpCall(interp, {"destroy", path});
  }
  for (std::string_view kind : {"photo", "bitmap"}) {
    const std::string image = setUpCall(interp, {"image", "create", kind});
    if (image.empty()) continue;
    learnt.made.emplace_back(carrierOfName(interp, "::" + image), kind == std::string_view("photo") ? Rule::PhotoNoWrite : Rule::Allowed);
    setUpCall(interp, {"image", "delete", image});
  }
  return learnt;
}

// Two names carried by one function must agree on what it may do; where they do not, it is refused.
void settle(Listing& listing, const void* carrier, Rule rule) {
  if (!carrier) return;
  auto [at, added] = listing.byCarrier.emplace(carrier, rule);
  if (!added && at->second != rule) at->second = Rule::Refused;
}

std::string rootOf(Tcl_Interp* interp, const char* variable) {
  const char* value = Tcl_GetVar2(interp, variable, nullptr, TCL_GLOBAL_ONLY);
  if (!value || !*value) return {};
  Tcl_Obj* path = Tcl_NewStringObj(value, -1);
  Tcl_IncrRefCount(path);
  Tcl_Obj* normalised = Tcl_FSGetNormalizedPath(interp, path);
  std::string root = normalised ? text(normalised) : std::string();
  Tcl_DecrRefCount(path);
  if (!root.empty() && !root.ends_with('/')) root += '/';
  return root;
}

Listing makeListing(Tcl_Interp* interp, bool withTk, CallbackProc* callbacks) {
  Listing listing;
  const Learnt learnt = learn(interp, withTk);

  for (const void* carrier : learnt.passingOn) {
    if (carrier) listing.byCarrier[carrier] = Rule::Allowed;
  }
  listing.byCarrier[reinterpret_cast<const void*>(callbacks)] = Rule::Allowed;
  // Widgets and images take the rule of their kind, whatever their names (Tk's dialogs keep their
  // images in ::tk, the main window is "."), so their names are not looked up.
  for (const auto& [carrier, rule] : learnt.made) settle(listing, carrier, rule);
  const auto passesOn = [&](const void* carrier) {
    return std::find(learnt.passingOn.begin(), learnt.passingOn.end(), carrier) != learnt.passingOn.end() ||
           carrier == reinterpret_cast<const void*>(callbacks) ||
           std::any_of(learnt.made.begin(), learnt.made.end(), [&](const auto& made) { return made.first == carrier; });
  };

  std::vector<std::string> names;
  collectCommands(interp, "::", names);
  std::vector<std::pair<std::string, const void*>> carried;
  // Tk stands in for some of Tcl's own commands (update) and hands them back to Tcl once its main
  // window is gone: their rules come from a bare interpreter of Tcl's.
  std::vector<std::string> tclNames;
  Tcl_Interp* bare = Tcl_CreateInterp();
  collectCommands(bare, "::", tclNames);
  for (const std::string& name : tclNames) {
    const void* carrier = carrierOfName(bare, name);
    if (!carrier || passesOn(carrier) || carrierOfName(interp, name) == carrier) continue;
    settle(listing, carrier, listedRule(name));
  }
  Tcl_DeleteInterp(bare);
  for (const std::string& name : names) {
    const void* carrier = carrierOfName(interp, name);
    if (carrier && passesOn(carrier)) continue;
    const Rule rule = listedRule(name);
    if (!carrier) {
      if (rule == Rule::Allowed) {
        listing.withoutCarrierNames.push_back(name);
      } else {
        listing.refusedNames.push_back(name);
      }
      continue;
    }
    settle(listing, carrier, rule);
    carried.emplace_back(name, carrier);
  }
  for (const auto& [name, carrier] : carried) {
    if (listing.byCarrier[carrier] == Rule::Refused) listing.refusedNames.push_back(name);
  }
  std::sort(listing.refusedNames.begin(), listing.refusedNames.end());

  for (const char* variable : {"tcl_library", "tk_library"}) {
    std::string root = rootOf(interp, variable);
    if (!root.empty()) listing.sourceRoots.push_back(std::move(root));
  }

  return listing;
}

const Listing& listingFor(Tcl_Interp* interp, bool withTk, CallbackProc* callbacks) {
  static std::mutex made;
  static std::unique_ptr<const Listing> listings[2];
  const std::lock_guard<std::mutex> lock(made);
  std::unique_ptr<const Listing>& listing = listings[withTk ? 1 : 0];
  if (!listing) listing = std::make_unique<const Listing>(makeListing(interp, withTk, callbacks));
  return *listing;
}

}  // namespace

void allowListedCommandsOnly(Tcl_Interp* interp, CallbackProc* callbacks) {
  Tcl_CmdInfo winfo;
  const bool withTk = Tcl_GetCommandInfo(interp, "::winfo", &winfo) != 0;
  auto rules = std::make_unique<Rules>();
  rules->listing = &listingFor(interp, withTk, callbacks);
  for (const std::string& name : rules->listing->withoutCarrierNames) {
    if (Tcl_Command command = Tcl_FindCommand(interp, name.c_str(), nullptr, TCL_GLOBAL_ONLY)) {
      rules->withoutCarrier.insert(command);
    }
  }
  Rules* raw = rules.release();
  Tcl_SetAssocData(interp, kRulesKey, nullptr, raw);
  // Commands that Tcl compiles into the byte code of a script (set, incr, string, dict, …) do not
  // reach the trace; none of them writes a file or reaches outside the interpreter.
  Tcl_CreateObjTrace(interp, 0, TCL_ALLOW_INLINE_COMPILATION, &checkCommand, raw, &deleteRules);
}

std::vector<std::string> refusedCommands(Tcl_Interp* interp) {
  const auto* rules = static_cast<const Rules*>(Tcl_GetAssocData(interp, kRulesKey, nullptr));
  return rules ? rules->listing->refusedNames : std::vector<std::string>{};
}

}  // namespace veltora::ui::detail
