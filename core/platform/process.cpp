#include "core/platform/process.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "core/platform/error.h"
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

// Starts the child; returns its process id. Throws Error when it cannot be started.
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
    throw Error(action + ": " + pathToUtf8(program) + " cannot be started (" +
                std::strerror(result) + ")");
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

#endif

class SystemDesktopOpener : public DesktopOpener {
 public:
  void openFolder(const std::filesystem::path& folder) override {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) absolute = folder;
    open(pathToUtf8(absolute), "opening the folder " + pathToUtf8(folder));
  }
  void openPage(const std::string& url) override {
    // A leading "-" would be read as an option of the opener.
    if (url.empty() || url.front() == '-') throw Error("opening the page " + url + ": not an address");
    open(url, "opening the page " + url);
  }

 private:
  static void open(const std::string& target, const std::string& action) {
#ifdef _WIN32
    std::filesystem::path wide = pathFromUtf8(target);
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) throw Error(action + ": the system refused the request");
#else
    pid_t child = spawn("xdg-open", {target}, action);
    // xdg-open may stay as long as the program it started; reap it without making the caller wait.
    std::thread([child] { waitFor(child); }).detach();
#endif
  }
};

SystemDesktopOpener g_systemOpener;
std::atomic<DesktopOpener*> g_opener{nullptr};

}  // namespace

int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const std::string action = "starting " + pathToUtf8(program);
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
    throw Error(action + ": the program cannot be started (error " +
                std::to_string(GetLastError()) + ")");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
#else
  return waitFor(spawn(program, arguments, action));
#endif
}

DesktopOpener& desktopOpener() {
  DesktopOpener* installed = g_opener.load();
  return installed ? *installed : g_systemOpener;
}

void setDesktopOpener(DesktopOpener* replacement) { g_opener.store(replacement); }

void RecordingDesktopOpener::openFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  requests_.push_back({true, pathToUtf8(folder)});
}

void RecordingDesktopOpener::openPage(const std::string& url) {
  std::lock_guard lock(mutex_);
  requests_.push_back({false, url});
}

std::vector<RecordingDesktopOpener::Request> RecordingDesktopOpener::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace veltora::platform
