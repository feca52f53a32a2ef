// Starting other programs, and handing folders and web pages to the desktop (file manager,
// browser). The desktop side sits behind DesktopOpener so that tests record instead of opening.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace veltora::platform {

// Runs `program` with `arguments` as a child process and waits for it to end. No shell is involved:
// each argument reaches the child as one whole, blanks and quotes included, and so does a program
// path with blanks. A program given without a folder is looked for along PATH. The child inherits
// the current working directory and environment. Returns the exit status; a child ended by a
// signal gives 128 plus the signal number. Throws Error when the program cannot be started.
// Thread-safe.
int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments = {});

// A child program started without a shell, with two pipes of its own: it reads commands on its file
// descriptor 3 and writes replies on its descriptor 4, while its standard output and error stay the
// parent's. The parent never has to wait on it: replies are read as they arrive, and the child can
// be ended at any time. Ending the object ends the child. Used by one thread at a time.
// (POSIX only; on other systems the constructor throws Error.)
class ChildProcess {
 public:
  // Starts `program` with `arguments` in `workingDirectory`. Throws Error when it cannot start.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& workingDirectory);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `bytes` to the command pipe; false when the child no longer reads it.
  bool write(std::string_view bytes);
  // The descriptor the replies arrive on (for a poll or an event-loop file handler); -1 once closed.
  int replyDescriptor() const { return replies_; }
  // Appends what has arrived without waiting; false once the child closed its end and everything
  // was read.
  bool readAvailable(std::string& out);
  // Waits up to `timeoutMs` for replies (tests and shutdown); true when something can be read.
  bool waitReadable(int timeoutMs) const;
  // True while the child has not ended.
  bool running();
  // Ends the child at once (SIGKILL) and reaps it; harmless when it has ended already.
  void end();
  // The exit status once ended (128 + signal for a signal), else nullopt.
  std::optional<int> exitStatus();

 private:
  int pid_ = -1;
  int commands_ = -1;
  int replies_ = -1;
  std::optional<int> status_;
};

// Shows a folder in the file manager or a page in the browser. The call returns once the request
// is handed to the desktop (xdg-open on Linux, the shell on Windows); it does not wait for the
// window. Throws Error when the request cannot be handed over. What became of a request handed over
// is told once to `outcome`, on a thread of the opener's own: an empty text when the desktop took it
// (the opener ended well, or still runs after a watch of twenty seconds, as when it stays with
// the browser it started), else the cause in Chinese (xdg-open ended with a failure: no file manager or
// browser, a missing file, …). `outcome` must not touch Tk: the windows go through core/ui/desktop.h,
// which hands it to the window's thread.
using OpenOutcome = std::function<void(const std::string& failure)>;
class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  virtual void openFolder(const std::filesystem::path& folder, OpenOutcome outcome) = 0;
  virtual void openPage(const std::string& url, OpenOutcome outcome) = 0;
};

// The cause, in Chinese, of xdg-open ending with `status` (its documented exit codes; 128 plus a
// signal number for a signal); empty for status 0.
std::string openerFailureCause(int status);

// The opener in use: the system's unless a test installed another. Install only while no other
// thread uses it (test set-up).
DesktopOpener& desktopOpener();
// Installs `replacement` (owned by the caller, alive while installed); nullptr restores the system
// opener.
void setDesktopOpener(DesktopOpener* replacement);

// An opener that only records what it was asked to open (tests); every request is told as taken,
// on the calling thread. Thread-safe.
class RecordingDesktopOpener : public DesktopOpener {
 public:
  struct Request {
    bool folder = false;  // true: openFolder, false: openPage
    std::string target;   // the folder as UTF-8 text, or the URL
  };
  void openFolder(const std::filesystem::path& folder, OpenOutcome outcome) override;
  void openPage(const std::string& url, OpenOutcome outcome) override;
  std::vector<Request> requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace veltora::platform
