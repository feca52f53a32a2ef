// A file system for the tests of the file replacement and of every writer that goes through it: the
// real system's calls, but a disk that fills up and renames that fail where a test asks
// (core/platform/file_system.h), put in place for a scope.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/platform/file_system.h"

namespace veltora::testing {

class FaultyFileSystem : public platform::FileSystem {
 public:
  // A disk that fills up: every file takes at most `bytes` bytes; the write that goes beyond writes
  // what fits and fails with `errorNumber`, as the system does on a full disk. A file a library
  // wrote by its name is held to the same bound when it is flushed.
  std::optional<std::uint64_t> room;
  int roomError = ENOSPC;
  // Called before a finished file takes its name; a result other than 0 fails the rename with that
  // error number.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> beforeRename;

  ssize_t write(int fd, const void* data, std::size_t size) override {
    const std::size_t fits = fitting(fd, size);
    if (fits == 0 && size > 0) return failWith(roomError);
    return FileSystem::write(fd, data, fits);
  }
  ssize_t copy(int from, int to, std::size_t size) override {
    const std::size_t fits = fitting(to, size);
    if (fits == 0 && size > 0) return failWith(roomError);
    return FileSystem::copy(from, to, fits);
  }
  int flush(int fd) override {
    struct stat info {};
    if (room && ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > *room) return failWith(roomError);
    return FileSystem::flush(fd);
  }
  int rename(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) override {
    if (beforeRename) {
      if (const int error = beforeRename(from, to); error != 0) return failWith(error);
    }
    return FileSystem::rename(from, to, replace);
  }

 private:
  static int failWith(int error) {
    errno = error;
    return -1;
  }
  // How much of `size` bytes appended to `fd` the disk still takes.
  std::size_t fitting(int fd, std::size_t size) const {
    if (!room) return size;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return size;
    const auto used = static_cast<std::uint64_t>(info.st_size);
    return used >= *room ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, *room - used));
  }
};

// Puts `fileSystem` in use for the life of the object (no other thread may write files meanwhile).
class UsedFileSystem {
 public:
  explicit UsedFileSystem(platform::FileSystem& fileSystem) : previous_(platform::exchangeFileSystem(&fileSystem)) {}
  ~UsedFileSystem() { platform::exchangeFileSystem(previous_); }
  UsedFileSystem(const UsedFileSystem&) = delete;
  UsedFileSystem& operator=(const UsedFileSystem&) = delete;

 private:
  platform::FileSystem* previous_;
};

// A failing rename for the life of the object: `beforeRename` (as FaultyFileSystem's) decides.
class FailingRenames {
 public:
  explicit FailingRenames(std::function<int(const std::filesystem::path&, const std::filesystem::path&)> beforeRename)
      : fileSystem_(withRenames(std::move(beforeRename))), used_(fileSystem_) {}
  // Every rename fails with `error`.
  explicit FailingRenames(int error)
      : FailingRenames([error](const std::filesystem::path&, const std::filesystem::path&) { return error; }) {}

 private:
  static FaultyFileSystem withRenames(
      std::function<int(const std::filesystem::path&, const std::filesystem::path&)> beforeRename) {
    FaultyFileSystem fileSystem;
    fileSystem.beforeRename = std::move(beforeRename);
    return fileSystem;
  }
  FaultyFileSystem fileSystem_;
  UsedFileSystem used_;
};

}  // namespace veltora::testing
