#include "core/platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <unordered_set>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // renameat2
#endif

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/file_system.h"
#include "core/platform/numbers.h"
#include "core/platform/paths.h"

namespace veltora::platform {

// The system's calls that make, open, rename and link a file. Everywhere else in the programs they
// fail to compile (core/platform/forbidden_calls.h); the file replacement reaches them through these
// declarations of its own, bound to the C library's symbols. This file is compiled as an object of
// its own, so the check of the built objects tells its references to them from any other source's.
namespace raw {
extern "C" {
int openFile(const char* path, int flags, ...) __asm__("open");
int openFileAt(int folder, const char* name, int flags, ...) __asm__("openat");
int renameFile(const char* from, const char* to) noexcept __asm__("rename");
int renameFileAt2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
    __asm__("renameat2");
int linkFile(const char* from, const char* to) noexcept __asm__("link");
int makeTempFile(char* pattern, int suffixLength) __asm__("mkstemps");
}  // extern "C"
}  // namespace raw

// ---- the real file system ----

ssize_t FileSystem::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

ssize_t FileSystem::writeAt(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}

ssize_t FileSystem::copy(int from, int to, std::size_t size) {
  return ::copy_file_range(from, nullptr, to, nullptr, size, 0);
}

int FileSystem::flush(int fd) { return ::fsync(fd); }

int FileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  // Names within their folder, open on its own: a hidden name longer than the target's may make a
  // path longer than the system takes whole.
  const std::filesystem::path folder = from.parent_path();
  int folderFd = AT_FDCWD;
  if (!folder.empty() && folder == to.parent_path()) {
    folderFd = raw::openFile(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return -1;
  }
  const auto nameIn = [folderFd](const std::filesystem::path& path) {
    return folderFd == AT_FDCWD ? path : path.filename();
  };
  const int renamed = raw::renameFileAt2(folderFd, nameIn(from).c_str(), folderFd, nameIn(to).c_str(),
                                         replace ? 0 : RENAME_NOREPLACE);
  const int error = errno;
  if (folderFd != AT_FDCWD) ::close(folderFd);
  errno = error;
  if (renamed == 0) return 0;
  if (replace) return errno == ENOSYS ? raw::renameFile(from.c_str(), to.c_str()) : -1;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace rename: a second link fails just the same when the name
  // is taken.
  if (raw::linkFile(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

namespace {

FileSystem g_realFileSystem;
std::atomic<FileSystem*> g_fileSystem{&g_realFileSystem};

}  // namespace

FileSystem& fileSystem() { return *g_fileSystem.load(); }

FileSystem* exchangeFileSystem(FileSystem* replacement) {
  return g_fileSystem.exchange(replacement != nullptr ? replacement : &g_realFileSystem);
}

namespace {

std::string randomDigits(std::size_t count) {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char digits[] = "0123456789abcdef";
  std::string text;
  while (text.size() < count) {
    std::uint64_t value = engine();
    for (int k = 0; k < 16 && text.size() < count; ++k, value >>= 4) text += digits[value & 15];
  }
  return text;
}

// Our hidden files beside a target: ".veltora-<16 hex digits>.tmp" while a new file is written,
// ".veltora-<16 hex digits>.old" for a replaced file kept until the file paired with it is in place.
// The name is short and does not repeat the target's, so a target of any legal name (up to 255
// bytes) can have one beside it.
constexpr std::string_view kHiddenPrefix = ".veltora-";
constexpr std::size_t kHiddenDigits = 16;

std::string hiddenName(std::string_view kind) {
  return std::string(kHiddenPrefix) + randomDigits(kHiddenDigits) + "." + std::string(kind);
}

// The hidden name of ours that `name` is or begins with, or empty. A name that goes on after it is a
// file a library made beside ours by adding to our name ("-journal" and "-wal" of SQLite, libzip's
// ".XXXXXX" while it writes an archive).
std::string_view hiddenStem(std::string_view name) {
  constexpr std::size_t kStem = kHiddenPrefix.size() + kHiddenDigits + 4;
  if (name.size() < kStem || !name.starts_with(kHiddenPrefix)) return {};
  for (const char digit : name.substr(kHiddenPrefix.size(), kHiddenDigits)) {
    if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) return {};
  }
  const std::string_view kind = name.substr(kHiddenPrefix.size() + kHiddenDigits, 4);
  if (kind != ".tmp" && kind != ".old") return {};
  return name.substr(0, kStem);
}

// How long a hidden file of ours must have stood unchanged before a save takes it for a leftover.
// The lock tells a file still written from one whose process has ended; the wait covers the moments
// in which a file being written holds no lock (between its creation and its lock, and after a
// library replaced it by a file of its own, until it is put in place).
constexpr std::time_t kLeftoverAge = 60;

// "<action> <file> 失败：<cause>": the Chinese sentence first, the system's detail after it.
[[noreturn]] void fail(const std::string& action, const std::filesystem::path& file,
                       const std::string& cause) {
  throw Error(action + " " + pathToUtf8(file) + " 失败：" + cause);
}

// The folder a file is in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Makes a rename or a new name in the folder of `file` durable; a failure leaves things as they are.
void flushFolderOf(const std::filesystem::path& file) {
  const int folderFd = raw::openFile(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

// The file a save to `target` replaces: `target`, or the file its symbolic links lead to (a relative
// link read from the link's folder), which need not exist yet. 0 in `error`, or ELOOP after 40 links.
std::filesystem::path linkedFile(const std::filesystem::path& target, int& error) {
  error = 0;
  std::filesystem::path file = target;
  for (int links = 0; links <= 40; ++links) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
    std::string text(PATH_MAX, '\0');
    const ssize_t size = ::readlink(file.c_str(), text.data(), text.size());
    if (size < 0) return file;  // no longer a link: the file at the name is replaced
    text.resize(static_cast<std::size_t>(size));
    const std::filesystem::path next(text);
    file = next.is_absolute() ? next : folderOf(file) / next;
  }
  error = ELOOP;
  return target;
}

// Removes the file `name` of the folder when no process writes it: the current user's regular file,
// not locked, unchanged for kLeftoverAge. True when it was removed.
bool removeIfLeftover(int folderFd, const std::string& name, uid_t self, std::time_t now) {
  const int fd = raw::openFileAt(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat opened {}, named {};
  const bool removed = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == self &&
                       now - opened.st_mtime >= kLeftoverAge && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
                       ::unlinkat(folderFd, name.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}

// Removes the hidden files of ours in `folder` that no process writes (removeIfLeftover), and the
// files libraries made beside them once ours is gone. Files of another name are never touched.
// Best effort: what cannot be looked at stays.
void removeLeftovers(const std::filesystem::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> ours, besides;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    const std::string_view stem = hiddenStem(name);
    if (stem.empty()) continue;
    (stem.size() == name.size() ? ours : besides).emplace_back(name);
  }
  const int folderFd = ::dirfd(listing);
  const uid_t self = ::geteuid();
  const std::time_t now = std::time(nullptr);
  std::unordered_set<std::string_view> kept;
  for (const std::string& name : ours) {
    if (!removeIfLeftover(folderFd, name, self, now)) kept.insert(name);
  }
  for (const std::string& name : besides) {
    if (!kept.contains(hiddenStem(name))) removeIfLeftover(folderFd, name, self, now);
  }
  ::closedir(listing);
}

}  // namespace

namespace {

// `file` open for reading, or Error saying why not.
std::ifstream openForReading(const std::filesystem::path& file) {
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    fail("读取文件", file,
         std::string("文件不存在或无法打开") + (errno ? "（" + systemCause(errno) + "）" : ""));
  }
  return in;
}

}  // namespace

std::string readFile(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) fail("读取文件", file, "这是文件夹，不是文件");
  std::ifstream in = openForReading(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("读取文件", file, "无法读完文件");
  return content;
}

std::string readSettingsFile(const std::filesystem::path& file, std::uint64_t limit) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (std::filesystem::is_directory(status)) fail("读取文件", file, "这是文件夹，不是文件");
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    fail("读取文件", file, "这不是普通文件（而是设备、管道或套接字）");
  }
  const auto tooLarge = [&] {
    fail("读取文件", file, "文件超过 " + groupedDigits(limit) + " 字节，设置文件不会这么大：这不是设置文件，或它已损坏");
  };
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (!error && size > limit) tooLarge();
  std::ifstream in = openForReading(file);
  std::string content;
  char chunk[64 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    content.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (content.size() > limit) tooLarge();
  }
  if (in.bad()) fail("读取文件", file, "无法读完文件");
  return content;
}

FileReplacement::FileReplacement(const std::filesystem::path& target, FileAccess access,
                                 std::string failureSentence)
    : failureSentence_(std::move(failureSentence)) {
  if (failureSentence_.empty()) failureSentence_ = "写入文件 " + pathToUtf8(target) + " 失败：";
  int linkError = 0;
  target_ = linkedFile(target, linkError);
  if (linkError != 0) fail(systemCause(linkError));
  const std::filesystem::path folder = folderOf(target_);
  // The hidden file is made and removed by its name within the folder, open on its own: its path
  // may be longer than the target's, beyond what the system takes whole.
  folderFd_ = raw::openFile(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0 && errno == EACCES) folderFd_ = raw::openFile(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  for (int attempt = 0; folderFd_ >= 0 && attempt < 16 && fd_ < 0; ++attempt) {
    tempName_ = hiddenName("tmp");
    fd_ = raw::openFileAt(folderFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    tempName_.clear();
    // Through a link, the folder that refused is the one the link leads into.
    const std::string where = target_ == target ? "文件所在的文件夹" : "链接指向的文件夹 " + pathToUtf8(folder) + " ";
    fail("无法在" + where + "中创建临时文件（" + systemCause(error) + "）");
  }
  temp_ = folder / tempName_;
  // Held until the file is in place or removed, so that a later save into this folder knows the
  // file is still written (a file system without such locks: the wait alone protects it).
  ::flock(fd_, LOCK_EX | LOCK_NB);
  struct stat existing {};
  if (access == FileAccess::OwnerOnly) {
    if (::fchmod(fd_, 0600) != 0) fail(systemCause(errno));
  } else if (::stat(target_.c_str(), &existing) == 0) {
    ::fchmod(fd_, existing.st_mode & 07777);  // best effort: keep the replaced file's permissions
  }
}

FileReplacement::~FileReplacement() {
  if (!committed_) discard();
}

void FileReplacement::discard() {
  // The name goes before the lock, so no other save sees the file unlocked.
  if (!tempName_.empty()) ::unlinkat(folderFd_, tempName_.c_str(), 0);
  tempName_.clear();
  temp_.clear();
  shortTemp_.clear();
  releaseLock();
  closeFolder();
}

void FileReplacement::closeFolder() {
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = -1;
}

void FileReplacement::releaseLock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FileReplacement::fail(const std::string& cause) {
  discard();
  throw Error(failureSentence_ + cause);
}

const std::filesystem::path& FileReplacement::path() {
  byName_ = true;
  return temp_;
}

const std::filesystem::path& FileReplacement::shortPath() {
  byName_ = true;
  if (shortTemp_.empty() && !tempName_.empty()) {
    shortTemp_ = std::filesystem::path("/proc/self/fd") / std::to_string(folderFd_) / tempName_;
  }
  return shortTemp_;
}

void FileReplacement::write(std::string_view bytes) {
  if (finished_ || fd_ < 0) fail("文件已写完，不能再写入");
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = fileSystem().write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(systemCause(errno));
    }
    if (written == 0) fail(systemCause(ENOSPC));
    data += written;
    left -= static_cast<std::size_t>(written);
    size_ += static_cast<std::uint64_t>(written);
  }
}

void FileReplacement::writeAt(std::uint64_t offset, std::string_view bytes) {
  if (finished_ || fd_ < 0) fail("文件已写完，不能再写入");
  if (offset + bytes.size() > size_) fail("写入位置超出已写的内容");
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = fileSystem().writeAt(fd_, data, left, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(systemCause(errno));
    }
    if (written == 0) fail(systemCause(ENOSPC));
    data += written;
    offset += static_cast<std::uint64_t>(written);
    left -= static_cast<std::size_t>(written);
  }
}

void FileReplacement::finish() {
  if (finished_) return;
  if (fd_ < 0) fail("文件已丢弃");
  if (byName_) {
    // The library wrote (or replaced) the file by its name: what stands there now is flushed, and
    // locked from here on when it is a file of the library's own.
    const int fd = raw::openFileAt(folderFd_, tempName_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(systemCause(errno));
    struct stat named {}, held {};
    if (::fstat(fd, &named) == 0 && ::fstat(fd_, &held) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      ::close(fd);
    } else {
      ::flock(fd, LOCK_EX | LOCK_NB);
      releaseLock();
      fd_ = fd;
    }
  }
  if (!deferFlush_ && fileSystem().flush(fd_) != 0) fail(systemCause(errno));
  finished_ = true;
}

void FileReplacement::commit() {
  if (committed_) return;
  finish();
  if (fileSystem().rename(temp_, target_, true) != 0) fail(systemCause(errno));
  placed();
  // Make the rename itself durable; a failure here leaves a complete file in place.
  flushFolderOf(target_);
}

void FileReplacement::placed() {
  committed_ = true;
  tempName_.clear();
  temp_.clear();
  shortTemp_.clear();
  releaseLock();
  closeFolder();
  const std::filesystem::path folder = folderOf(target_);
  if (!sweeps_ || sweeps_->firstLookIn(folder)) removeLeftovers(folder);
}

std::filesystem::path FileReplacement::commitUnderFreeName(
    const std::function<std::filesystem::path(unsigned)>& nameFor, unsigned count) {
  if (committed_) return target_;
  finish();
  for (unsigned n = 0; n < count; ++n) {
    const std::filesystem::path name = nameFor(n);
    if (fileSystem().rename(temp_, name, false) == 0) {
      target_ = name;
      placed();
      if (!deferFlush_) flushFolderOf(target_);
      return target_;
    }
    if (errno != EEXIST) fail(systemCause(errno));
  }
  fail("已有 " + std::to_string(count) + " 个同名的文件，请先移走旧的文件");
}

void FileReplacement::appendFileContent(const std::filesystem::path& source) {
  if (finished_ || fd_ < 0) fail("文件已写完，不能再写入");
  const int in = raw::openFile(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("无法读取文件 " + pathToUtf8(source) + "（" + systemCause(errno) + "）");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  // The kernel copies without the bytes passing through this process where the file system can.
  for (;;) {
    const ssize_t copied = fileSystem().copy(in, fd_, std::size_t{1} << 30);
    if (copied > 0) {
      size_ += static_cast<std::uint64_t>(copied);
      continue;
    }
    if (copied == 0) return;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    fail(systemCause(errno));
  }
  std::string buffer(std::size_t{1} << 20, '\0');
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("无法读取文件 " + pathToUtf8(source) + "（" + systemCause(errno) + "）");
    }
    if (got == 0) break;
    write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
}

void keepToOwner(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) == 0) {
    return;
  }
  std::error_code ignored;
  std::filesystem::permissions(file, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                               std::filesystem::perm_options::remove, ignored);
}

void flushToDisk(const std::filesystem::path& file, const std::string& failureSentence) {
  const int fd = raw::openFile(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fileSystem().flush(fd) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw Error(failureSentence + systemCause(error));
  }
  ::close(fd);
  flushFolderOf(file);
}

void commitTogether(FileReplacement& first, FileReplacement& second) {
  first.finish();
  second.finish();
  // The first target's current file stays under a hidden name until the second is in place; a lock
  // on it, taken before the name, tells other saves that it is still needed.
  const std::filesystem::path& target = first.target();
  std::filesystem::path aside;
  int asideLock = -1;
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    aside = folderOf(target) / hiddenName("old");
    asideLock = raw::openFile(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (asideLock >= 0) ::flock(asideLock, LOCK_EX | LOCK_NB);
    if (raw::linkFile(target.c_str(), aside.c_str()) != 0) {
      const int error = errno;
      if (asideLock >= 0) ::close(asideLock);
      first.fail("无法保留原有的文件（" + systemCause(error) + "）");
    }
  }
  const auto forgetAside = [&] {
    if (!aside.empty()) ::unlink(aside.c_str());
    if (asideLock >= 0) ::close(asideLock);
  };
  try {
    first.commit();
  } catch (...) {
    forgetAside();
    throw;
  }
  try {
    second.commit();
  } catch (...) {
    if (!aside.empty()) {
      raw::renameFile(aside.c_str(), target.c_str());
      aside.clear();
    } else {
      ::unlink(target.c_str());
    }
    forgetAside();
    throw;
  }
  forgetAside();
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view content, FileAccess access,
                         LeftoverSweeps* sweeps) {
  FileReplacement replacement(file, access);
  if (sweeps) replacement.shareLeftoverSweeps(*sweeps);
  replacement.write(content);
  replacement.commit();
}

void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::string failureSentence) {
  FileReplacement replacement(target, FileAccess::Default, std::move(failureSentence));
  replacement.appendFileContent(source);
  replacement.commit();
}

std::filesystem::path createTempFile(std::string_view suffix) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  std::string pattern = (folder / "veltora-XXXXXX").string() + std::string(suffix);
  int fd = raw::makeTempFile(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    throw Error("在文件夹 " + pathToUtf8(folder) + " 中创建临时文件失败：" + systemCause(errno));
  }
  ::close(fd);
  return std::filesystem::path(pattern);
}

namespace {

std::mutex g_privateMutex;
std::filesystem::path g_privateFolder;

}  // namespace

std::filesystem::path privateTempFolder() {
  std::lock_guard lock(g_privateMutex);
  if (!g_privateFolder.empty()) return g_privateFolder;
  std::error_code error;
  std::filesystem::path system = std::filesystem::temp_directory_path(error);
#ifdef _WIN32
  // The user's own temporary folder is private to the user already.
  std::filesystem::path made;
  for (int attempt = 0; attempt < 16 && made.empty(); ++attempt) {
    std::filesystem::path candidate = system / pathFromUtf8("veltora-" + randomDigits(12));
    if (std::filesystem::create_directory(candidate, error)) made = candidate;
  }
  if (made.empty()) throw Error("在文件夹 " + pathToUtf8(system) + " 中创建临时文件夹失败：找不到未占用的名称");
#else
  if (error) system = "/tmp";
  // mkdtemp makes the folder readable, writable and searchable by its owner only.
  std::string pattern = (system / "veltora-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw Error("在文件夹 " + pathToUtf8(system) + " 中创建临时文件夹失败：" + systemCause(errno));
  }
  std::filesystem::path made(pattern);
#endif
  static const bool removedAtExit = [] {
    std::atexit([] { removePrivateTempFolder(); });
    return true;
  }();
  (void)removedAtExit;
  g_privateFolder = made;
  return g_privateFolder;
}

void removePrivateTempFolder() {
  std::lock_guard lock(g_privateMutex);
  if (g_privateFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_privateFolder, ignored);
  g_privateFolder.clear();
}

}  // namespace veltora::platform
