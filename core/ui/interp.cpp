/*
 * Runs a Tcl interpreter, with Tk on request, for C++ code. Values cross as reference-counted Obj
 * handles, commands go out through Interp::call, and calls from Tcl come back through
 * InterpAccess::invoke, which finds the C++ function in the command's client data. A command
 * registered for a window goes when that window is destroyed; one without an owner lasts until it
 * is deleted or the interpreter ends. Failures going out are thrown as TclError, while exceptions
 * from callbacks stop in invoke and go to the error handler.
 */
#include "core/ui/interp.h"

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <utility>

#include "core/platform/failure_text.h"
#include "core/platform/window_thread.h"
#include "core/text/excerpt.h"
#include "core/ui/allowed_commands_internal.h"
#include "core/ui/dialogs.h"
#include "core/ui/input_hold_internal.h"

namespace veltora::ui {

namespace {

// Counts records, not Tcl commands: a record whose command was deleted during its own call stays
// counted until that call returns.
std::atomic<int> g_liveCallbacks{0};

// Shared between the Tcl command, whose client data is a heap-allocated handle, and any call in
// progress. Copying is forbidden so that the counter goes up and down once per record.
struct CallbackRecord {
  Interp* interp = nullptr;
  Callback callback;
  std::string asking;  // the window on whose behalf the callback runs, "" for none
  bool oneShot = false;
  std::string name;
  std::string afterId;

  CallbackRecord() { ++g_liveCallbacks; }
  ~CallbackRecord() { --g_liveCallbacks; }
  CallbackRecord(const CallbackRecord&) = delete;
  CallbackRecord& operator=(const CallbackRecord&) = delete;
};

using CallbackHandle = std::shared_ptr<CallbackRecord>;

// Set only by interpreters with Tk. Each remembers the one it displaced, so they nest on a thread.
thread_local Interp* t_currentInterp = nullptr;
using Tcl_Size = int;  // Tcl 8.6 counts with int

// The empty result can never equal "break", so a binding made from such a function lets the later
// bindings of the event run.
Callback withoutResult(std::function<void()> callback) {
  return [callback = std::move(callback)](const CallbackArgs&) {
    callback();
    return std::string();
  };
}

// Copies at once, because the bytes belong to the Tcl object and last only until its string form
// changes.
std::string objText(Tcl_Obj* object) {
  Tcl_Size length = 0;
  const char* bytes = Tcl_GetStringFromObj(object, &length);
  return std::string(bytes, static_cast<std::size_t>(length));
}

}  // namespace

// Reaches the private parts of Interp from the C callbacks below.
struct InterpAccess {
  // A new callback command of `interp` owned by the window `owner` ("" for the interpreter).
  static CallbackHandle create(Interp& interp, const std::string& owner, Callback callback);
  static int invoke(ClientData clientData, Tcl_Interp* raw, int objc, Tcl_Obj* const objv[]);
  static void release(ClientData clientData);
  static void structureEvent(ClientData clientData, XEvent* event);
};

// Tk keeps a raw pointer to this record as event client data, so it must not move; owners_ holds
// it by unique_ptr for that reason.
struct Interp::OwnerRecord {
  Interp* interp = nullptr;
  std::string path;
  Tk_Window window = nullptr;
  std::vector<std::string> commands;
  std::vector<std::function<void()>> onDestroy;
};

// ---------------------------------------------------------------------------------------------- Obj

Obj::Obj() : object_(Tcl_NewObj()) { Tcl_IncrRefCount(object_); }
Obj::Obj(const char* text) : Obj(std::string_view(text ? text : "")) {}
// The size is passed explicitly, so the view need not end in a null byte.
Obj::Obj(std::string_view text)
    : object_(Tcl_NewStringObj(text.data(), static_cast<Tcl_Size>(text.size()))) {
  Tcl_IncrRefCount(object_);
}
Obj::Obj(const std::string& text) : Obj(std::string_view(text)) {}
Obj::Obj(int value) : object_(Tcl_NewWideIntObj(value)) { Tcl_IncrRefCount(object_); }
Obj::Obj(long value) : object_(Tcl_NewWideIntObj(value)) { Tcl_IncrRefCount(object_); }
Obj::Obj(long long value) : object_(Tcl_NewWideIntObj(value)) { Tcl_IncrRefCount(object_); }
Obj::Obj(double value) : object_(Tcl_NewDoubleObj(value)) { Tcl_IncrRefCount(object_); }
// Adds a reference of its own. A fresh object with count zero is thereby taken over, and one held
// elsewhere is shared; null becomes an empty value.
Obj::Obj(Tcl_Obj* object) : object_(object ? object : Tcl_NewObj()) { Tcl_IncrRefCount(object_); }
Obj::Obj(const Obj& other) : object_(other.object_) { Tcl_IncrRefCount(object_); }
// The source is left holding null, so it may only be assigned to or destroyed afterwards.
Obj::Obj(Obj&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
// The parameter is already a copy or a moved value; after the swap it carries the old object away
// and releases it. Self-assignment needs no special case.
Obj& Obj::operator=(Obj other) noexcept {
  std::swap(object_, other.object_);
  return *this;
}
Obj::~Obj() {
  if (object_) Tcl_DecrRefCount(object_);
}

Obj Obj::list(std::initializer_list<Obj> items) { return list(std::vector<Obj>(items)); }

// The list takes its own reference to each element, so the items may go away afterwards. The new
// list has count zero until the returned Obj takes the first reference.
Obj Obj::list(const std::vector<Obj>& items) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  for (const Obj& item : items) Tcl_ListObjAppendElement(nullptr, result, item.get());
  return Obj(result);
}

// Each string becomes exactly one element whatever it contains: "a b" stays one element and is not
// split at the space.
Obj Obj::list(const std::vector<std::string>& items) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  for (const std::string& item : items) {
    Tcl_ListObjAppendElement(nullptr, result,
                             Tcl_NewStringObj(item.data(), static_cast<Tcl_Size>(item.size())));
  }
  return Obj(result);
}

std::string Obj::str() const { return objText(object_); }

long long Obj::toInt() const {
  Tcl_WideInt value = 0;
  if (Tcl_GetWideIntFromObj(nullptr, object_, &value) != TCL_OK) {
    // Tk reports some integer options as doubles ("28.0"); accept whole doubles too.
    double real = 0;
    // A double passes only if the cast loses nothing: "28.0" gives 28, while "28.5" is cut to 28,
    // differs from 28.5 and ends in the exception.
    if (Tcl_GetDoubleFromObj(nullptr, object_, &real) == TCL_OK &&
        real == static_cast<double>(static_cast<long long>(real))) {
      return static_cast<long long>(real);
    }
    throw TclError("值“" + text::boundedExcerpt(str()) + "”不是整数");
  }
  return value;
}

double Obj::toDouble() const {
  double value = 0;
  if (Tcl_GetDoubleFromObj(nullptr, object_, &value) != TCL_OK) {
    throw TclError("值“" + text::boundedExcerpt(str()) + "”不是数字");
  }
  return value;
}

// Takes Tcl's boolean words, such as "yes" and "off", as well as numbers, where anything but zero
// is true.
bool Obj::toBool() const {
  int value = 0;
  if (Tcl_GetBooleanFromObj(nullptr, object_, &value) != TCL_OK) {
    throw TclError("值“" + text::boundedExcerpt(str()) + "”不是布尔值");
  }
  return value != 0;
}

std::vector<Obj> Obj::elements() const {
  Tcl_Size count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, object_, &count, &items) != TCL_OK) {
    throw TclError("值“" + text::boundedExcerpt(str()) + "”不是 Tcl 列表");
  }
  // The array belongs to the list object; each Obj built from it takes its own reference, so the
  // result outlives the list.
  return std::vector<Obj>(items, items + count);
}

std::vector<std::string> Obj::strings() const {
  std::vector<std::string> result;
  for (const Obj& item : elements()) result.push_back(item.str());
  return result;
}

// ------------------------------------------------------------------------------------------- Interp

Interp::Interp(bool withTk) {
  // Process-wide set-up that must precede the first interpreter, however many are made later.
  static std::once_flag executableFound;
  std::call_once(executableFound, [] {
    Tcl_FindExecutable(nullptr);
    // File names and texts are UTF-8 whatever the locale: under LANG=C Tcl would take them as
    // ISO 8859-1 and show a Chinese file name in a file dialog as mojibake.
    Tcl_SetSystemEncoding(nullptr, "utf-8");
  });

  interp_ = Tcl_CreateInterp();
  if (Tcl_Init(interp_) != TCL_OK) {
    // The message lives in the interpreter, so it is read before the deletion. The deletion is
    // done by hand because a constructor that throws gets no destructor call.
    platform::noteLibraryWords("Tcl", Tcl_GetStringResult(interp_));
    Tcl_DeleteInterp(interp_);
    throw TclError("界面解释器无法启动");
  }
  if (withTk) {
    if (Tk_Init(interp_) != TCL_OK) {
      platform::noteLibraryWords("Tk", Tcl_GetStringResult(interp_));
      Tcl_DeleteInterp(interp_);
      throw TclError("图形界面无法启动（没有可用的显示？）");
    }
    hasTk_ = true;
    hold_ = std::make_unique<detail::InputHold>(interp_);
    previousCurrent_ = t_currentInterp;
    t_currentInterp = this;
    platform::setWindowThread(true);
    prepareTkDialogs(*this);
  }
  // From here on only the listed commands run, whoever asks.
  detail::allowListedCommandsOnly(interp_, &InterpAccess::invoke);
  errorHandler_ = [](const std::string& message) { std::cerr << message << std::endl; };
}

Interp::~Interp() {
  // Destroy the windows while this object is whole, so owned callbacks go with their windows.
  if (hasTk_ && windowExists(".")) tryCall({"destroy", "."});
  // The hold keeps a raw pointer to the interpreter, so it goes first, yet only after the windows,
  // whose destruction may still run callbacks under it. Deleting the interpreter then removes the
  // remaining commands and their handles.
  hold_.reset();
  Tcl_DeleteInterp(interp_);
  if (t_currentInterp == this) t_currentInterp = previousCurrent_;
  platform::setWindowThread(t_currentInterp != nullptr);
}

Interp* Interp::current() { return t_currentInterp; }

// Puts `window` in place as the asking window and empties shown_, keeping the outer values for the
// destructor. Scopes must therefore end in the reverse order of their creation.
AskingWindow::AskingWindow(Interp& interp, std::string window)
    : interp_(interp),
      previous_(std::exchange(interp.asking_, std::move(window))),
      previousShown_(std::exchange(interp.shown_, std::string())) {
  ++interp_.actions_;
}

AskingWindow::~AskingWindow() {
  --interp_.actions_;
  interp_.asking_ = std::move(previous_);
  interp_.shown_ = std::move(previousShown_);
}

Obj Interp::call(std::initializer_list<Obj> words) { return call(std::vector<Obj>(words)); }

// The words go to Tcl as they stand, without parsing or substitution: a word "[exit]" remains
// text. objv only borrows the objects, which `words` keeps alive during the call.
Obj Interp::call(const std::vector<Obj>& words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Obj& word : words) objv.push_back(word.get());
  if (Tcl_EvalObjv(interp_, static_cast<Tcl_Size>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) !=
      TCL_OK) {
    const std::string command = words.empty() ? std::string() : words.front().str();
    throw TclError("界面命令“" + command + "”执行失败", Tcl_GetStringResult(interp_));
  }
  // Takes a reference to the result, so a later command that sets a new one leaves the returned
  // value alone.
  return Obj(Tcl_GetObjResult(interp_));
}

// Turns only TclError into false; other exceptions pass through. `error` may be null and is left
// untouched on success.
bool Interp::tryCall(const std::vector<Obj>& words, std::string* error) {
  try {
    call(words);
    return true;
  } catch (const TclError& failure) {
    if (error) *error = platform::describeFailure(failure);
    return false;
  }
}

// Entry point for every command made by create. It returns TCL_OK even after a failure, with an
// empty result, because the error has been reported here and no C++ exception may unwind through
// Tcl's C frames.
int InterpAccess::invoke(ClientData clientData, Tcl_Interp* raw, int objc,
                         Tcl_Obj* const objv[]) {
  // Keep the record alive for the whole call: the callback may destroy its own window.
  CallbackHandle record = *static_cast<CallbackHandle*>(clientData);
  CallbackArgs args;
  args.reserve(objc > 1 ? static_cast<std::size_t>(objc - 1) : 0);
  // objv[0] is the command's own name, so the arguments start at 1.
  for (int index = 1; index < objc; ++index) args.push_back(objText(objv[index]));

  std::string result;
  // Every callback runs under the input hold: input made while it keeps the thread for long is
  // dropped, not handled afterwards against whatever lies under the pointer then.
  struct Stretch {
    // Null without Tk, and also once the interpreter's destructor has dropped the hold.
    detail::InputHold* hold;
    explicit Stretch(detail::InputHold* h) : hold(h) {
      if (hold) hold->enter();
    }
    ~Stretch() {
      if (hold) hold->leave();
    }
  } stretch(record->interp->hold_.get());
  // What an action brings before the user is its own: a callback run inside another's wait (a
  // timer, a message drained during a box) neither sees nor changes the other's.
  struct ShownScope {
    Interp& interp;
    std::string outer;
    explicit ShownScope(Interp& i) : interp(i), outer(std::exchange(i.shown_, std::string())) { ++interp.actions_; }
    ~ShownScope() {
      --interp.actions_;
      interp.shown_ = std::move(outer);
    }
  } shownScope(*record->interp);
  try {
    // Lives inside the try block, so asking_ is back to the outer window before a catch branch
    // reports the error.
    AskingWindow asking(*record->interp, record->asking);
    result = record->callback(args);
  } catch (const std::exception& failure) {
    if (const auto* tcl = dynamic_cast<const TclError*>(&failure); tcl && !tcl->tclWords().empty()) {
      platform::noteLibraryWords("Tcl", tcl->tclWords());
    }
    record->interp->reportError(platform::describeFailure(failure));
  } catch (...) {
    record->interp->reportError("界面操作失败：发生了未知类型的错误");
  }
  // Runs after the callback, also when it failed. Deleting the command frees Tcl's handle, but the
  // local `record` still keeps the data valid here.
  if (record->oneShot) {
    if (!record->afterId.empty()) record->interp->afterCommands_.erase(record->afterId);
    Tcl_DeleteCommand(raw, record->name.c_str());
  }
  // Set last, because commands run by the callback leave their own results in the interpreter.
  Tcl_SetObjResult(raw, Tcl_NewStringObj(result.data(), static_cast<Tcl_Size>(result.size())));
  return TCL_OK;
}

void InterpAccess::release(ClientData clientData) { delete static_cast<CallbackHandle*>(clientData); }

// Names come from a counter and are not reused: with nextId_ at 4 the next command is
// "::veltora_cb5".
CallbackHandle InterpAccess::create(Interp& interp, const std::string& owner, Callback callback) {
  auto record = std::make_shared<CallbackRecord>();
  record->interp = &interp;
  record->callback = std::move(callback);
  record->asking = owner;
  record->name = "::veltora_cb" + std::to_string(++interp.nextId_);
  Tcl_CreateObjCommand(interp.interp_, record->name.c_str(), &InterpAccess::invoke, new CallbackHandle(record),
                       &InterpAccess::release);
  if (!owner.empty()) {
    Interp::OwnerRecord* ownerEntry = interp.ownerRecord(owner);
    if (!ownerEntry) {
      // Deleting the command runs release, which frees the handle allocated above, so a failed
      // registration leaves nothing behind.
      Tcl_DeleteCommand(interp.interp_, record->name.c_str());
      throw TclError("登记界面命令失败：窗口“" + owner + "”不存在");
    }
    ownerEntry->commands.push_back(record->name);
  }
  return record;
}

std::string Interp::command(const std::string& owner, Callback callback) {
  return InterpAccess::create(*this, owner, std::move(callback))->name;
}

std::string Interp::command(const std::string& owner, std::function<void()> callback) {
  return command(owner, withoutResult(std::move(callback)));
}

// A window's record may still list the name; deleting it again when the window goes finds no
// command and does nothing.
void Interp::deleteCommand(const std::string& name) { Tcl_DeleteCommand(interp_, name.c_str()); }

void InterpAccess::structureEvent(ClientData clientData, XEvent* event) {
  if (event->type != DestroyNotify) return;
  // StructureNotifyMask delivers the window's own destruction only, not a child's.
  auto* record = static_cast<Interp::OwnerRecord*>(clientData);
  record->interp->ownerDestroyed(record->path);
}

// Finds the record of a window or makes it on first use. Returns null without Tk or when no such
// window exists.
Interp::OwnerRecord* Interp::ownerRecord(const std::string& path) {
  auto found = owners_.find(path);
  if (found != owners_.end()) return found->second.get();
  if (!hasTk_) return nullptr;
  Tk_Window window = Tk_NameToWindow(interp_, path.c_str(), Tk_MainWindow(interp_));
  if (!window) {
    // Clears the error text that the failed lookup left as the interpreter's result.
    Tcl_ResetResult(interp_);
    return nullptr;
  }
  auto record = std::make_unique<OwnerRecord>();
  record->interp = this;
  record->path = path;
  record->window = window;
  Tk_CreateEventHandler(window, StructureNotifyMask, &InterpAccess::structureEvent, record.get());
  OwnerRecord* raw = record.get();
  owners_.emplace(path, std::move(record));
  return raw;
}

void Interp::ownerDestroyed(const std::string& path) {
  auto found = owners_.find(path);
  if (found == owners_.end()) return;
  // The record is taken out of the map but kept until the return: `path` may refer to the string
  // inside it, as it does when structureEvent calls.
  std::unique_ptr<OwnerRecord> record = std::move(found->second);
  owners_.erase(found);
  // Tk drops the window's event handlers itself once the window is gone.
  for (const std::string& name : record->commands) Tcl_DeleteCommand(interp_, name.c_str());
  // Runs in the order of registration, after the window's commands are gone. An exception from one
  // function is reported and the others still run.
  for (auto& onDestroy : record->onDestroy) {
    try {
      onDestroy();
    } catch (const std::exception& failure) {
      reportError(platform::describeFailure(failure));
    }
  }
}

// If the window does not exist, nothing is stored and the function never runs.
void Interp::whenDestroyed(const std::string& path, std::function<void()> onDestroy) {
  if (OwnerRecord* record = ownerRecord(path)) record->onDestroy.push_back(std::move(onDestroy));
}

void Interp::bind(const std::string& tag, const std::string& sequence, Callback callback,
                  const std::vector<std::string>& fields, bool add, const std::string& owner) {
  // Without an explicit owner, a binding on a window such as ".f.ok" goes with that window, while
  // one on a class tag such as "Button" belongs to the interpreter.
  const bool tagIsWindow = !tag.empty() && tag.front() == '.';
  std::string name = command(owner.empty() && tagIsWindow ? tag : owner, std::move(callback));
  // The script holds only our generated command name and Tk's own %-fields, which Tk quotes when it
  // substitutes them; no outside text is pasted into it.
  std::string invocation = name;
  for (const std::string& field : fields) invocation += " " + field;
  // With the fields %x and %y the script reads: if {[::veltora_cb7 %x %y] eq "break"} break. A
  // callback returning "break" thus stops the event's remaining binding tags.
  std::string script = "if {[" + invocation + "] eq \"break\"} break";
  // The leading "+" makes Tk append to the existing script; without it the script is replaced.
  if (add) script = "+" + script;
  call({"bind", tag, sequence, script});
}

std::string Interp::after(int ms, std::function<void()> callback) {
  const CallbackHandle record = InterpAccess::create(*this, "", withoutResult(std::move(callback)));
  // Only schedules the command. It cannot run before the event loop does, even with 0 ms, so the
  // record can be completed below.
  std::string id = call({"after", ms, record->name}).str();
  // One-shot: the command deletes itself after running.
  record->oneShot = true;
  record->afterId = id;
  // A timer goes on with the action of the window that set it.
  record->asking = asking_;
  afterCommands_[id] = record->name;
  return id;
}

// An unknown id, or one whose timer has already run and been erased by invoke, is ignored. The
// timer is cancelled before its command is deleted, so it cannot fire on a missing command.
void Interp::cancelAfter(const std::string& id) {
  auto found = afterCommands_.find(id);
  if (found == afterCommands_.end()) return;
  tryCall({"after", "cancel", id});
  deleteCommand(found->second);
  afterCommands_.erase(found);
}

// Tcl calls the handler with the message and a dictionary of return options. The trace is taken
// from -errorinfo there and falls back to the message if that entry cannot be read.
void Interp::onBackgroundError(std::function<void(const std::string&, const std::string&)> handler) {
  const std::string name = command("", Callback([this, handler = std::move(handler)](const CallbackArgs& args) {
    const std::string message = args.empty() ? std::string() : args.front();
    std::string trace = message;
    if (args.size() > 1) {
      try {
        trace = call({"dict", "get", args[1], "-errorinfo"}).str();
      } catch (const TclError&) {
      }
    }
    handler(message, trace);
    return std::string();
  }));
  call({"interp", "bgerror", "", name});
}

void Interp::setErrorHandler(std::function<void(const std::string&)> handler) {
  errorHandler_ = std::move(handler);
}

// Called from catch branches, so nothing thrown by the handler may escape; the message then goes
// to the error stream. With an empty handler it is dropped.
void Interp::reportError(const std::string& message) {
  try {
    if (errorHandler_) errorHandler_(message);
  } catch (...) {
    std::cerr << message << std::endl;
  }
}

void Interp::updateIdleTasks() { call({"update", "idletasks"}); }

void Interp::mainLoop() { Tk_MainLoop(); }

void Interp::processPendingEvents() {
  // Also handles events that arrive while it drains the queue, and stops at the first poll that
  // finds nothing ready. Callbacks run nested inside the caller.
  while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
  }
  // Nothing is left: the thread is the caller's again, not a stretch of the event loop's work.
  if (hold_) hold_->idle();
}

// False without Tk, and also when the query itself fails, so it can be asked during teardown.
bool Interp::windowExists(const std::string& path) {
  if (!hasTk_) return false;
  try {
    return call({"winfo", "exists", path}).toBool();
  } catch (const TclError&) {
    return false;
  }
}

detail::InputHold* InterpHold::of(Interp& interp) { return interp.hold_.get(); }

int Interp::liveCallbacks() { return g_liveCallbacks.load(); }

}  // namespace veltora::ui
