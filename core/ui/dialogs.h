// The dialogs service: message boxes, file and folder choice and one-line text input. Windows ask
// through `dialogs()`, so tests install a ScriptedDialogs that answers and records what was asked.
// GUI thread only.
//
// Owners. Every box and dialog belongs to a window, the toplevel it opens over and stays above (Tk's
// -parent), so that it never opens hidden behind the window it blocks. Without an explicit owner
// that is the window the user is shown then: the window the asking action brought before the user
// last (Interp::shownWindow: a window it opened, raised or showed again, such as the main window
// raised with a result's tab), whatever the user clicked meanwhile; else the window whose action
// asked: the toplevel of the widget whose callback is running, or the window an AskingWindow scope
// names (interp.h); a timer's callback goes on for the window that set it, a message pump's drain
// for its window. The main window owns a box only for its own actions (its menu bar, its tabs), for
// an action that brought it before the user, and when nothing else is asking. A caller names
// another owner where the window that asks is not the one the box belongs to (a box shown after the
// asking dialog closed, a file dialog that belongs to the window behind a small dialog): the
// trailing `owner` argument, or FileDialogOptions::parent; any window path works, its toplevel is
// used.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veltora::ui {

class Interp;
class MessageQueue;
class Obj;

// One entry of a file dialog's type list: {"Excel文件", {"*.xlsx", "*.xls"}}.
struct FileType {
  std::string label;
  std::vector<std::string> patterns;
};

struct FileDialogOptions {
  std::string title;
  std::string initialDir;
  std::string initialFile;
  std::string defaultExtension;  // ".xlsx"
  std::vector<FileType> fileTypes;
  std::string parent;  // window path of the owner, "" for the window that asks
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void info(const std::string& title, const std::string& message, const std::string& owner = {}) = 0;
  virtual void warning(const std::string& title, const std::string& message, const std::string& owner = {}) = 0;
  virtual void error(const std::string& title, const std::string& message, const std::string& owner = {}) = 0;
  virtual bool askYesNo(const std::string& title, const std::string& message, const std::string& owner = {}) = 0;
  virtual bool askOkCancel(const std::string& title, const std::string& message, const std::string& owner = {}) = 0;
  // File and folder choices answer "" (or no paths) when the user cancels.
  virtual std::string openFile(const FileDialogOptions& options) = 0;
  virtual std::vector<std::string> openFiles(const FileDialogOptions& options) = 0;
  virtual std::string saveFile(const FileDialogOptions& options) = 0;
  virtual std::string chooseFolder(const std::string& title, const std::string& initialDir, const std::string& owner = {}) = 0;
  // nullopt when cancelled.
  virtual std::optional<std::string> askString(const std::string& title, const std::string& prompt,
                                               const std::string& initial = {},
                                               const std::string& owner = {}) = 0;
};

// The toplevel that owns a box asked now, as a Tk path: the toplevel of `owner` when given, else the
// window the running action brought before the user when it is shown (drawn first if it was just
// opened), else the toplevel of the asking window, else the main window ".". A window that no
// longer exists (a dialog closed by the action that asks) stands for its nearest existing
// ancestor, a menu for the window it belongs to. "" when no interpreter with Tk is alive on this
// thread.
std::string boxOwner(const std::string& owner = {});

// The service in use. Throws std::logic_error when none is installed.
Dialogs& dialogs();
// Installs the program's service (TkDialogs in programs, ScriptedDialogs in tests); returns the
// previous one.
std::shared_ptr<Dialogs> installDialogs(std::shared_ptr<Dialogs> service);

// Readies Tk's own dialogs for the programs, whose interface is Chinese whatever the locale: their
// buttons, captions and warnings come from Tk's Chinese catalogue (a question's buttons read "是" and
// "否"), and the name field of a dialog that opens several files takes a typed or pasted name that
// names an existing file as a whole as that one file, spaces and all, and a wrong name as one wrong
// name. The interpreter calls it when Tk starts; calling it again changes nothing.
void prepareTkDialogs(Interp& interp);

// Tk's own dialogs (tk_messageBox, tk_getOpenFile, tk_getSaveFile, tk_chooseDirectory) and a small
// modal input box. Each brings its owner to the front first, above a window the user clicked
// meanwhile. Each waits for its answer in a nested event loop, which ends when the main window
// or the dialog's owner is destroyed meanwhile: the dialog then answers as cancelled (no, cancel,
// "", no paths, nullopt), and the program's own event loop ends with it.
class TkDialogs : public Dialogs {
 public:
  explicit TkDialogs(Interp& interp) : interp_(interp) {}
  void info(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void warning(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void error(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  bool askYesNo(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  bool askOkCancel(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  std::string openFile(const FileDialogOptions& options) override;
  std::vector<std::string> openFiles(const FileDialogOptions& options) override;
  std::string saveFile(const FileDialogOptions& options) override;
  std::string chooseFolder(const std::string& title, const std::string& initialDir, const std::string& owner = {}) override;
  std::optional<std::string> askString(const std::string& title, const std::string& prompt,
                                       const std::string& initial = {},
                                       const std::string& owner = {}) override;

 private:
  std::string messageBox(const std::string& icon, const std::string& type,
                         const std::string& title, const std::string& message,
                         const std::string& owner);
  // Runs one of Tk's dialogs owned by `owner`: its answer, or `cancelled` when the main window or
  // the owner went while it waited.
  Obj runDialog(const std::vector<Obj>& words, const std::string& owner, Obj cancelled);
  Interp& interp_;
};

// The dialogs service of a worker: each question is asked on the window's thread, through `queue`,
// of the service installed there (dialogs()), while the worker waits for the answer. The window
// that drains the queue (startMessagePump) is the one that asks, so its boxes open over it. Once
// the queue is closed (the window went away) every question gets the cancel answer (no, cancel,
// "", nullopt) at once. `asking`, when given, is called on the window's thread with true before
// each question and with false once it is answered (a waiting line that stops meanwhile). Any
// thread but the window's.
class WorkerDialogs : public Dialogs {
 public:
  explicit WorkerDialogs(std::shared_ptr<MessageQueue> queue, std::function<void(bool)> asking = {})
      : queue_(std::move(queue)), asking_(std::move(asking)) {}
  void info(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void warning(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void error(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  bool askYesNo(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  bool askOkCancel(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  std::string openFile(const FileDialogOptions& options) override;
  std::vector<std::string> openFiles(const FileDialogOptions& options) override;
  std::string saveFile(const FileDialogOptions& options) override;
  std::string chooseFolder(const std::string& title, const std::string& initialDir, const std::string& owner = {}) override;
  std::optional<std::string> askString(const std::string& title, const std::string& prompt,
                                       const std::string& initial = {},
                                       const std::string& owner = {}) override;

 private:
  template <class T>
  std::optional<T> ask(std::function<T()> question);

  std::shared_ptr<MessageQueue> queue_;
  std::function<void(bool)> asking_;
};

// Answers from a script and records every question. An unanswered question gets the cancel answer
// (no, cancel, "", nullopt).
class ScriptedDialogs : public Dialogs {
 public:
  struct Asked {
    std::string kind;  // "info", "warning", "error", "yesno", "okcancel", "open", "openmany",
                       // "save", "folder", "string"
    std::string title;
    std::string message;  // the message, prompt, or initial folder of a folder choice
    FileDialogOptions file;
    std::string initial;  // the initial text of a text input
    std::string owner;    // the owning toplevel's path (boxOwner), "" without Tk
  };
  using Answer = std::variant<bool, std::string, std::vector<std::string>, std::nullopt_t>;

  void answer(Answer next) { answers_.push_back(std::move(next)); }
  const std::vector<Asked>& asked() const { return asked_; }
  std::size_t pendingAnswers() const { return answers_.size(); }

  void info(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void warning(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void error(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  bool askYesNo(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  bool askOkCancel(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  std::string openFile(const FileDialogOptions& options) override;
  std::vector<std::string> openFiles(const FileDialogOptions& options) override;
  std::string saveFile(const FileDialogOptions& options) override;
  std::string chooseFolder(const std::string& title, const std::string& initialDir, const std::string& owner = {}) override;
  std::optional<std::string> askString(const std::string& title, const std::string& prompt,
                                       const std::string& initial = {},
                                       const std::string& owner = {}) override;

 private:
  std::optional<Answer> next();
  std::vector<Asked> asked_;
  std::deque<Answer> answers_;
};

}  // namespace veltora::ui
