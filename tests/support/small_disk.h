// A real disk that fills up: a file system of a few megabytes (tmpfs) mounted over a folder in a
// mount namespace of a child process's own, for the tests that must meet a full disk the way the
// system and the libraries meet it (every write, flush and allocation of space, through any
// layer). The child runs the work and reports in a text; the file system goes with the child.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace veltora::testing {

namespace small_disk_detail {

inline bool writeText(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Gives the calling process a mount namespace of its own, as root or, for another user, inside a
// user namespace of its own where it is root.
inline bool ownMounts() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return writeText("/proc/self/setgroups", "deny") &&
         writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace small_disk_detail

// Runs `work` in a child process with a file system of `bytes` bytes mounted over `folder` (which
// must exist; what it holds is hidden meanwhile) and gives the text `work` returns (an exception's
// message prefixed "exception: "). nullopt when this machine lets no process mount one (the caller
// skips its test then).
inline std::optional<std::string> onSmallDisk(const std::filesystem::path& folder, std::size_t bytes,
                                              const std::function<std::string()>& work) {
  int report[2];
  if (::pipe(report) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(report[0]);
    if (!small_disk_detail::ownMounts() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) != 0) {
      ::_exit(77);
    }
    std::string text;
    try {
      text = work();
    } catch (const std::exception& failure) {
      text = std::string("exception: ") + failure.what();
    }
    const bool sent = ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(report[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return std::nullopt;
  if (WEXITSTATUS(status) != 0) return "the child failed with status " + std::to_string(WEXITSTATUS(status));
  return text;
}

}  // namespace veltora::testing
