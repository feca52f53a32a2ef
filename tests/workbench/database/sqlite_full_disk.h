// A disk that fills up under SQLite: while the object lives, the writes of SQLite's own file layer
// (the "unix" VFS, beneath every VFS of ours) take at most `room` more bytes in all; the write that
// goes beyond writes what fits and fails with ENOSPC, as the system does on a full disk. Bytes
// written over a file's old content take no room. No other thread may use SQLite meanwhile.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace veltora::workbench::database {

class SqliteFullDisk {
 public:
  explicit SqliteFullDisk(std::uint64_t room) {
    room_ = room;
    unix_ = sqlite3_vfs_find("unix");
    if (unix_ == nullptr || unix_->iVersion < 3) throw std::runtime_error("no unix VFS to fill up");
    write_ = reinterpret_cast<Write>(unix_->xGetSystemCall(unix_, "write"));
    pwrite_ = reinterpret_cast<PositionedWrite>(unix_->xGetSystemCall(unix_, "pwrite"));
    pwrite64_ = reinterpret_cast<PositionedWrite>(unix_->xGetSystemCall(unix_, "pwrite64"));
    unix_->xSetSystemCall(unix_, "write", reinterpret_cast<sqlite3_syscall_ptr>(&fullWrite));
    if (pwrite_ != nullptr) unix_->xSetSystemCall(unix_, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&fullPwrite));
    if (pwrite64_ != nullptr)
      unix_->xSetSystemCall(unix_, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&fullPwrite64));
  }
  ~SqliteFullDisk() { unix_->xSetSystemCall(unix_, nullptr, nullptr); }  // every call back to the system's
  SqliteFullDisk(const SqliteFullDisk&) = delete;
  SqliteFullDisk& operator=(const SqliteFullDisk&) = delete;

 private:
  using Write = ssize_t (*)(int, const void*, size_t);
  using PositionedWrite = ssize_t (*)(int, const void*, size_t, off_t);

  // How many of `size` bytes written at `offset` of `fd` fit; the room they take is taken.
  static size_t fitting(int fd, off_t offset, size_t size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return size;
    const auto end = static_cast<std::uint64_t>(offset) + size;
    const auto old = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, offset));
    if (end <= old) return size;
    const std::uint64_t grows = end - old, taken = std::min(grows, room_);
    room_ -= taken;
    return size - static_cast<size_t>(grows - taken);
  }
  static ssize_t refuse() {
    errno = ENOSPC;
    return -1;
  }
  static ssize_t fullWrite(int fd, const void* data, size_t size) {
    const size_t fits = fitting(fd, ::lseek(fd, 0, SEEK_CUR), size);
    return fits == 0 && size > 0 ? refuse() : write_(fd, data, fits);
  }
  static ssize_t fullPwrite(int fd, const void* data, size_t size, off_t offset) {
    const size_t fits = fitting(fd, offset, size);
    return fits == 0 && size > 0 ? refuse() : pwrite_(fd, data, fits, offset);
  }
  static ssize_t fullPwrite64(int fd, const void* data, size_t size, off_t offset) {
    const size_t fits = fitting(fd, offset, size);
    return fits == 0 && size > 0 ? refuse() : pwrite64_(fd, data, fits, offset);
  }

  static inline sqlite3_vfs* unix_ = nullptr;
  static inline std::uint64_t room_ = 0;
  static inline Write write_ = nullptr;
  static inline PositionedWrite pwrite_ = nullptr;
  static inline PositionedWrite pwrite64_ = nullptr;
};

}  // namespace veltora::workbench::database
