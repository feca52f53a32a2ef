// The system calls through which the file replacement (files.h) writes, flushes and names its files,
// as one small interface: the real system unless a test has put another in its place, so that a
// test can make a disk fill up or a rename fail where it wants (the way a storage engine's tests
// replace its environment object).
//
// Each method does what the system call of its name does and answers as it does: the count of
// bytes, or 0, or -1 with errno set. The real system's methods are thread-safe; whoever replaces
// the file system does so while no other thread writes files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace veltora::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // write(2) at the file's end.
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  // pwrite(2): over bytes already in the file.
  virtual ssize_t writeAt(int fd, const void* data, std::size_t size, off_t offset);
  // Copies up to `size` bytes in the kernel (the system's copy of a file range) from the current
  // position of `from` to the end of `to`. A file system that answers -1 with EXDEV, ENOSYS, EINVAL
  // or EOPNOTSUPP gets the bytes through read and write() instead.
  virtual ssize_t copy(int from, int to, std::size_t size);
  // fsync(2): the file's bytes on the disk.
  virtual int flush(int fd);
  // Gives the finished file `from` the name `to`: rename(2) over a file of that name when
  // `replace`, else only when no file has it (-1 with EEXIST then).
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);
};

// The file system in use.
FileSystem& fileSystem();

// Puts `replacement` in use (nullptr: the real system again) and returns the one it replaces. For
// the tests' scoped setter (tests/support/file_faults.h); the caller keeps `replacement` alive
// while it is in use.
FileSystem* exchangeFileSystem(FileSystem* replacement);

}  // namespace veltora::platform
