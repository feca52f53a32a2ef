// The Tcl/Tk interpreter of a program and the only way code reaches it.
//
// Every call passes its words as separate Tcl objects (Tcl_EvalObjv); no script is ever assembled from
// text, so a cell, a file name or a column name can never run a Tcl command. C++ callbacks become Tcl
// commands with generated names; a callback is owned by a window and deleted when that window is
// destroyed, or owned by the interpreter.
//
// Only the commands that compute, draw and ask run in it, whoever asks (allowed_commands_internal.h).
//
// Thread-safety: an Interp, its Obj values and its callbacks belong to the GUI thread that created
// them. Workers talk to windows through MessageQueue (messages.h), never through this class.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/platform/error.h"

struct Tcl_Obj;
struct Tcl_Interp;

namespace veltora::ui {

class Interp;
namespace detail {
class InputHold;
}  // namespace detail

// A failed Tcl call or conversion. what() is a sentence in Chinese (the command that failed, or the
// value that is not of the kind asked for); Tcl's own message for a failed call is kept apart, in
// tclWords(), and goes to the console when the failure reaches a callback's boundary uncaught.
class TclError : public Error {
 public:
  explicit TclError(const std::string& sentence, std::string tclWords = {})
      : Error(sentence), tclWords_(std::move(tclWords)) {}
  const std::string& tclWords() const { return tclWords_; }

 private:
  std::string tclWords_;
};

// A counted reference to a Tcl object. GUI thread only.
class Obj {
 public:
  Obj();  // the empty string
  Obj(const char* text);
  Obj(std::string_view text);
  Obj(const std::string& text);
  Obj(int value);
  Obj(long value);
  Obj(long long value);
  Obj(double value);
  // Takes a new reference to an existing object.
  explicit Obj(Tcl_Obj* object);
  Obj(const Obj& other);
  Obj(Obj&& other) noexcept;
  Obj& operator=(Obj other) noexcept;
  ~Obj();

  static Obj list(std::initializer_list<Obj> items);
  static Obj list(const std::vector<Obj>& items);
  static Obj list(const std::vector<std::string>& items);

  Tcl_Obj* get() const { return object_; }
  std::string str() const;
  // Conversions throw TclError when the value is not of that kind.
  long long toInt() const;
  double toDouble() const;
  bool toBool() const;
  std::vector<Obj> elements() const;
  std::vector<std::string> strings() const;

 private:
  Tcl_Obj* object_;
};

// Arguments a callback receives: the words Tcl appended after the command name (scroll positions,
// substituted event fields).
using CallbackArgs = std::vector<std::string>;
// A callback's result becomes the Tcl result; a binding whose callback returns "break" stops the
// event's other bindings.
using Callback = std::function<std::string(const CallbackArgs&)>;

class Interp {
 public:
  // Creates the interpreter and, with `withTk`, loads Tk into it, which creates the main window ".".
  // Throws TclError when Tk cannot start (no display).
  explicit Interp(bool withTk = true);
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const { return interp_; }
  bool hasTk() const { return hasTk_; }

  // Runs one command, one object per word. Throws TclError on failure.
  Obj call(std::initializer_list<Obj> words);
  Obj call(const std::vector<Obj>& words);
  // As call(), but a failure returns false and leaves the error text in `error` when given.
  bool tryCall(const std::vector<Obj>& words, std::string* error = nullptr);

  // Registers `callback` as a new Tcl command and returns its name. The command is deleted when the
  // window `owner` is destroyed; an empty owner ties it to the interpreter. Exceptions thrown by the
  // callback never reach Tcl: they go to the error handler and the command returns normally.
  std::string command(const std::string& owner, Callback callback);
  std::string command(const std::string& owner, std::function<void()> callback);
  // Deletes a callback command before its owner goes.
  void deleteCommand(const std::string& name);

  // Runs `onDestroy` once when the window `path` is destroyed (C++ clean-up of objects that live as
  // long as a window). Does nothing when the window does not exist.
  void whenDestroyed(const std::string& path, std::function<void()> onDestroy);

  // Binds `sequence` on `tag` (a window path, class or "all") to a callback owned by `owner`
  // (the tag itself when empty). `fields` are event fields such as "%x" that Tk substitutes and the
  // callback receives in order. With `add`, the binding is added to existing ones.
  void bind(const std::string& tag, const std::string& sequence, Callback callback,
            const std::vector<std::string>& fields = {}, bool add = false,
            const std::string& owner = {});

  // `after ms`: runs `callback` once after `ms` milliseconds; returns the timer id for cancelAfter.
  std::string after(int ms, std::function<void()> callback);
  void cancelAfter(const std::string& id);

  // Makes `handler` the interpreter's background error handler (Tcl's `interp bgerror`): it hears each
  // script that failed outside any callback with Tcl's message and the trace of where it arose.
  void onBackgroundError(std::function<void(const std::string& message, const std::string& trace)> handler);

  // Who hears about exceptions escaping callbacks (the programs show their error box).
  void setErrorHandler(std::function<void(const std::string&)> handler);
  void reportError(const std::string& message);

  // Redraws pending geometry and drawing without handling user input.
  void updateIdleTasks();
  // Runs the event loop until the main window is destroyed.
  void mainLoop();
  // Processes every pending event once without waiting (tests drive windows with it).
  void processPendingEvents();
  bool windowExists(const std::string& path);

  // Number of callbacks currently alive in all interpreters.
  static int liveCallbacks();

  // The window whose action is running, as a window path, "" when none: while a callback runs, the
  // window that owns it (a timer's callback: the window that was asking when the timer was set);
  // an AskingWindow scope names one explicitly. The dialogs service opens its boxes over this
  // window's toplevel (dialogs.h).
  const std::string& askingWindow() const { return asking_; }
  // The toplevel the running action brought before the user last (a window it opened, raised or
  // showed again: a result's tab raises the main window), "" when it brought none: the window the
  // user is shown now, which the boxes the action asks afterwards belong to (dialogs.h). An action
  // is a callback or an AskingWindow scope: each starts with none and leaves the one of the action
  // it runs in as it was; outside any action nothing is noted.
  const std::string& shownWindow() const { return shown_; }
  void noteShown(const std::string& toplevel) {
    if (actions_ > 0) shown_ = toplevel;
  }
  // The interpreter with Tk created last on this thread and still alive; nullptr when there is none.
  static Interp* current();

 private:
  friend class AskingWindow;
  struct OwnerRecord;
  OwnerRecord* ownerRecord(const std::string& path);
  void ownerDestroyed(const std::string& path);
  friend struct InterpAccess;
  friend struct InterpHold;

  Tcl_Interp* interp_ = nullptr;
  bool hasTk_ = false;
  std::uint64_t nextId_ = 0;
  std::function<void(const std::string&)> errorHandler_;
  std::unordered_map<std::string, std::unique_ptr<OwnerRecord>> owners_;
  std::unordered_map<std::string, std::string> afterCommands_;  // timer id -> command name
  std::string asking_;
  std::string shown_;
  int actions_ = 0;  // actions running, nested
  Interp* previousCurrent_ = nullptr;
  // Holds the input made while a callback keeps the thread for long (input_hold.h).
  std::unique_ptr<detail::InputHold> hold_;
};

// Names the window whose action is running for the life of the scope: boxes asked meanwhile open
// over its toplevel. Used where a window acts outside its own callbacks (a worker's messages drained
// for it) or asks on behalf of another window. Restores the previous asking window. GUI thread only.
class AskingWindow {
 public:
  AskingWindow(Interp& interp, std::string window);
  ~AskingWindow();
  AskingWindow(const AskingWindow&) = delete;
  AskingWindow& operator=(const AskingWindow&) = delete;

 private:
  Interp& interp_;
  std::string previous_;
  std::string previousShown_;
};

}  // namespace veltora::ui
