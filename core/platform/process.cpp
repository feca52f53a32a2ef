#include "core/platform/process.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"

namespace veltora::platform {

namespace {

#ifdef _WIN32

// Quotes one argument by the rules the C runtime uses to split a command line.
std::wstring quoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  for (auto at = argument.begin();; ++at) {
    std::size_t backslashes = 0;
    while (at != argument.end() && *at == L'\\') {
      ++at;
      ++backslashes;
    }
    if (at == argument.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*at == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*at);
  }
  quoted.push_back(L'"');
  return quoted;
}

#else

// Starts the child; returns its process id. Throws Error when it cannot be started: "无法启动
// <program>", then what it was started for (`action`, when given) and the system's cause.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::string& action) {
  std::string file = program.string();
  std::vector<char*> argv;
  argv.push_back(file.data());
  std::vector<std::string> copies(arguments);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  // posix_spawnp searches PATH only for a name without a slash, as execvp does.
  int result = ::posix_spawnp(&child, file.c_str(), nullptr, nullptr, argv.data(), environ);
  if (result != 0) {
    const std::string sentence = "无法启动 " + pathToUtf8(program) + (result == ENOENT ? "（未安装？）" : "");
    throw Error(action.empty() ? sentence + "：" + systemCause(result)
                               : sentence + "。" + action + "时出错：" + systemCause(result));
  }
  return child;
}

int waitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The exit status of `child` once it has ended (reaping it), else nullopt; -1 when it cannot be
// waited for.
std::optional<int> ended(pid_t child) {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(child, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return std::nullopt;
  if (result < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

#endif

// How long a request is watched for a failure of the opener; an opener still running then has
// started the program that shows the target and stays with it. xdg-open on a desktop without a
// file manager or browser tries some twenty programs before it gives up, which takes it over five
// seconds on a busy machine.
constexpr auto kOpenerWatch = std::chrono::seconds(20);

// Tells `outcome` what became of the request; a failure escaping it ends nothing but the telling.
void tell(const OpenOutcome& outcome, const std::string& failure) {
  if (!outcome) return;
  try {
    outcome(failure);
  } catch (const std::exception&) {
  }
}

class SystemDesktopOpener : public DesktopOpener {
 public:
  void openFolder(const std::filesystem::path& folder, OpenOutcome outcome) override {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) absolute = folder;
    open(pathToUtf8(absolute), "打开文件夹 " + pathToUtf8(folder) + " ", std::move(outcome));
  }
  void openPage(const std::string& url, OpenOutcome outcome) override {
    // A leading "-" would be read as an option of the opener.
    if (url.empty() || url.front() == '-') throw Error("不是有效的网页地址：“" + url + "”");
    open(url, "打开网页 " + url + " ", std::move(outcome));
  }

 private:
  static void open(const std::string& target, const std::string& action, OpenOutcome outcome) {
#ifdef _WIN32
    std::filesystem::path wide = pathFromUtf8(target);
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) throw Error("系统拒绝了请求。" + action + "时出错（错误 " + std::to_string(result) + "）");
    tell(outcome, {});
#else
    pid_t child = spawn("xdg-open", {target}, action);
    // xdg-open may stay as long as the program it started: it is watched for a few seconds for a
    // failure, then reaped whenever it ends, without making the caller wait.
    std::thread([child, outcome = std::move(outcome)] {
      const auto until = std::chrono::steady_clock::now() + kOpenerWatch;
      std::optional<int> status = ended(child);
      while (!status && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = ended(child);
      }
      tell(outcome, status ? openerFailureCause(*status) : std::string());
      if (!status) waitFor(child);
    }).detach();
#endif
  }
};

SystemDesktopOpener g_systemOpener;
std::atomic<DesktopOpener*> g_opener{nullptr};

}  // namespace

int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
#ifdef _WIN32
  std::wstring commandLine = quoteArgument(program.wstring());
  for (const std::string& argument : arguments) {
    commandLine += L" " + quoteArgument(pathFromUtf8(argument).wstring());
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A program without a folder is found by CreateProcess along the search path when the
  // application name is left out; the command line's first item names it.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    throw Error("无法启动 " + pathToUtf8(program) + "（错误 " + std::to_string(GetLastError()) + "）");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
#else
  return waitFor(spawn(program, arguments, ""));
#endif
}

std::string openerFailureCause(int status) {
  const std::string code = "（xdg-open 以状态 " + std::to_string(status) + " 结束）";
  switch (status) {
    case 0: return {};
    case 1: return "打开命令的参数有误" + code;
    case 2: return "要打开的文件或文件夹不存在" + code;
    case 3: return "系统中没有能打开它的文件管理器或浏览器" + code;
    case 4: return "打开它的程序没有完成" + code;
    default: break;
  }
  if (status > 128) return "xdg-open 被信号 " + std::to_string(status - 128) + " 终止";
  return "打开失败" + code;
}

DesktopOpener& desktopOpener() {
  DesktopOpener* installed = g_opener.load();
  return installed ? *installed : g_systemOpener;
}

void setDesktopOpener(DesktopOpener* replacement) { g_opener.store(replacement); }

void RecordingDesktopOpener::openFolder(const std::filesystem::path& folder, OpenOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({true, pathToUtf8(folder)});
  }
  tell(outcome, {});
}

void RecordingDesktopOpener::openPage(const std::string& url, OpenOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({false, url});
  }
  tell(outcome, {});
}

std::vector<RecordingDesktopOpener::Request> RecordingDesktopOpener::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

#ifndef _WIN32

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& workingDirectory) {
  // A write to a child that has ended must fail with EPIPE, not end this process.
  static const bool ignoredPipeSignal = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoredPipeSignal;
  int commandPipe[2], replyPipe[2];
  if (::pipe2(commandPipe, O_CLOEXEC) != 0) throw Error("无法创建管道: " + systemCause(errno));
  if (::pipe2(replyPipe, O_CLOEXEC) != 0) {
    const int failure = errno;
    ::close(commandPipe[0]);
    ::close(commandPipe[1]);
    throw Error("无法创建管道: " + systemCause(failure));
  }
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  const std::string file = program.string();
  const std::string folder = workingDirectory.string();
  std::vector<std::string> args;
  args.push_back(file);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int failPipe[2];
  if (::pipe2(failPipe, O_CLOEXEC) != 0) throw Error("无法创建管道: " + systemCause(errno));
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Move the two ends above 9 first, so that the dup2 to 3 and 4 cannot overwrite each other.
    const int in = ::fcntl(commandPipe[0], F_DUPFD, 10);
    const int out = ::fcntl(replyPipe[1], F_DUPFD, 10);
    int err = 0;
    if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0 ||
        (!folder.empty() && ::chdir(folder.c_str()) != 0)) {
      err = errno;
    } else {
      ::execv(file.c_str(), argv.data());
      err = errno;
    }
    (void)!::write(failPipe[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(commandPipe[0]);
  ::close(replyPipe[1]);
  ::close(failPipe[1]);
  commands_ = commandPipe[1];
  replies_ = replyPipe[0];
  if (pid < 0) {
    const int err = errno;
    ::close(failPipe[0]);
    ::close(commands_);
    ::close(replies_);
    throw Error("无法启动 " + file + ": " + systemCause(err));
  }
  pid_ = pid;
  int childError = 0;
  const ssize_t got = ::read(failPipe[0], &childError, sizeof childError);  // EOF once exec succeeded
  ::close(failPipe[0]);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    end();
    ::close(commands_);
    ::close(replies_);
    commands_ = replies_ = -1;
    throw Error("无法启动 " + file + ": " + systemCause(childError));
  }
  ::fcntl(replies_, F_SETFL, ::fcntl(replies_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  end();
  if (commands_ >= 0) ::close(commands_);
  if (replies_ >= 0) ::close(replies_);
}

bool ChildProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (commands_ < 0) return false;
    const ssize_t n = ::write(commands_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ChildProcess::readAvailable(std::string& out) {
  if (replies_ < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(replies_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    ::close(replies_);
    replies_ = -1;
    return false;
  }
}

bool ChildProcess::waitReadable(int timeoutMs) const {
  if (replies_ < 0) return true;
  pollfd fd{replies_, POLLIN, 0};
  return ::poll(&fd, 1, timeoutMs) > 0;
}

bool ChildProcess::running() { return !exitStatus().has_value(); }

std::optional<int> ChildProcess::exitStatus() {
  if (!status_ && pid_ > 0) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_)
      status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
  }
  return status_;
}

void ChildProcess::end() {
  if (pid_ <= 0 || status_) return;
  if (exitStatus()) return;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

#else

ChildProcess::ChildProcess(const std::filesystem::path&, const std::vector<std::string>&,
                           const std::filesystem::path&) {
  throw Error("此系统不支持代码运行器");
}
ChildProcess::~ChildProcess() = default;
bool ChildProcess::write(std::string_view) { return false; }
bool ChildProcess::readAvailable(std::string&) { return false; }
bool ChildProcess::waitReadable(int) const { return true; }
bool ChildProcess::running() { return false; }
void ChildProcess::end() {}
std::optional<int> ChildProcess::exitStatus() { return status_; }

#endif

}  // namespace veltora::platform
