#include "core/platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // renameat2
#endif

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"

namespace veltora::platform {

namespace {

std::mutex g_hookMutex;
std::function<void(const std::filesystem::path&)> g_beforeRename;
std::optional<WriteFailureForTesting> g_writeFailure;

std::string randomSuffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char digits[] = "0123456789abcdef";
  std::string text;
  std::uint64_t value = engine();
  for (int k = 0; k < 12; ++k, value >>= 4) text += digits[value & 15];
  return text;
}

// "<action> <file> 失败：<cause>": the Chinese sentence first, the system's detail after it.
[[noreturn]] void fail(const std::string& action, const std::filesystem::path& file,
                       const std::string& cause) {
  throw Error(action + " " + pathToUtf8(file) + " 失败：" + cause);
}

void runHook(const std::filesystem::path& temp) {
  std::function<void(const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_beforeRename;
  }
  if (hook) hook(temp);
}

// The folder a file is in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Makes a rename or a new name in the folder of `file` durable; a failure leaves things as they are.
void flushFolderOf(const std::filesystem::path& file) {
  const int folderFd = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

}  // namespace

std::string readFile(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) fail("读取文件", file, "这是文件夹，不是文件");
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    fail("读取文件", file,
         std::string("文件不存在或无法打开") + (errno ? "（" + systemCause(errno) + "）" : ""));
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("读取文件", file, "无法读完文件");
  return content;
}

void setBeforeRenameHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_beforeRename = std::move(hook);
}

void setWriteFailureForTesting(std::optional<WriteFailureForTesting> failure) {
  std::lock_guard lock(g_hookMutex);
  g_writeFailure = failure;
}

FileReplacement::FileReplacement(const std::filesystem::path& target, FileAccess access,
                                 std::string failureSentence)
    : target_(target), failureSentence_(std::move(failureSentence)) {
  if (failureSentence_.empty()) failureSentence_ = "写入文件 " + pathToUtf8(target_) + " 失败：";
  const std::filesystem::path folder = folderOf(target_);
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    std::string name = ".";
    name.append(target_.filename().string()).append(".tmp").append(randomSuffix());
    temp_ = folder / name;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    temp_.clear();
    fail("无法在文件所在的文件夹中创建临时文件（" + systemCause(error) + "）");
  }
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
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void FileReplacement::fail(const std::string& cause) {
  discard();
  throw Error(failureSentence_ + cause);
}

const std::filesystem::path& FileReplacement::path() {
  byName_ = true;
  return temp_;
}

namespace {

// Bytes of `wanted` that may still be written to a file of `size` bytes under the injected full disk.
std::size_t roomUnderTestLimit(std::uint64_t size, std::size_t wanted, int& errorNumber) {
  std::lock_guard lock(g_hookMutex);
  if (!g_writeFailure) return wanted;
  errorNumber = g_writeFailure->errorNumber;
  if (size >= g_writeFailure->afterBytes) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, g_writeFailure->afterBytes - size));
}

}  // namespace

void FileReplacement::write(std::string_view bytes) {
  if (fd_ < 0) fail("文件已写完，不能再写入");
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    int injected = 0;
    const std::size_t room = roomUnderTestLimit(size_, left, injected);
    if (room == 0) fail(systemCause(injected));
    const ssize_t written = ::write(fd_, data, room);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(systemCause(errno));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
    size_ += static_cast<std::uint64_t>(written);
  }
}

void FileReplacement::writeAt(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) fail("文件已写完，不能再写入");
  if (offset + bytes.size() > size_) fail("写入位置超出已写的内容");
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::pwrite(fd_, data, left, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(systemCause(errno));
    }
    data += written;
    offset += static_cast<std::uint64_t>(written);
    left -= static_cast<std::size_t>(written);
  }
}

void FileReplacement::finish() {
  if (finished_) return;
  if (fd_ < 0) fail("文件已丢弃");
  if (!deferFlush_ && ::fsync(fd_) != 0) fail(systemCause(errno));
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail(systemCause(errno));
  if (byName_) {
    // The library wrote (or replaced) the file by its name: flush what stands there now.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(systemCause(errno));
    struct stat info {};
    const bool flushed = (deferFlush_ || ::fsync(fd) == 0) && ::fstat(fd, &info) == 0;
    const int error = errno;
    ::close(fd);
    if (!flushed) fail(systemCause(error));
    int injected = 0;
    const auto written = static_cast<std::uint64_t>(info.st_size);
    if (written > 0 && roomUnderTestLimit(written - 1, 1, injected) == 0) fail(systemCause(injected));
  }
  finished_ = true;
}

void FileReplacement::finishForCommit() {
  finish();
  try {
    runHook(temp_);
  } catch (const std::exception& failure) {
    fail(describeFailure(failure));
  }
}

void FileReplacement::commit() {
  if (committed_) return;
  finishForCommit();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(systemCause(errno));
  committed_ = true;
  temp_.clear();
  // Make the rename itself durable; a failure here leaves a complete file in place.
  flushFolderOf(target_);
}

namespace {

// Gives `from` the name `to` unless a file of that name exists (then false, `from` unchanged); any
// other failure gives its error number in `error` and false.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
  error = 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) {
    error = errno;
    return false;
  }
  // A file system without the no-replace rename: a second link fails just the same when the name
  // is taken.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno != EEXIST) error = errno;
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::filesystem::path FileReplacement::commitUnderFreeName(
    const std::function<std::filesystem::path(unsigned)>& nameFor, unsigned count) {
  if (committed_) return target_;
  finishForCommit();
  for (unsigned n = 0; n < count; ++n) {
    const std::filesystem::path name = nameFor(n);
    int error = 0;
    if (renameNoReplace(temp_, name, error)) {
      target_ = name;
      committed_ = true;
      temp_.clear();
      if (!deferFlush_) flushFolderOf(target_);
      return target_;
    }
    if (error != 0) fail(systemCause(error));
  }
  fail("已有 " + std::to_string(count) + " 个同名的文件，请先移走旧的文件");
}

void FileReplacement::appendFileContent(const std::filesystem::path& source) {
  if (fd_ < 0) fail("文件已写完，不能再写入");
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("无法读取文件 " + pathToUtf8(source) + "（" + systemCause(errno) + "）");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  bool injected = false;
  {
    std::lock_guard lock(g_hookMutex);
    injected = g_writeFailure.has_value();
  }
  // The kernel copies without the bytes passing through this process; an injected full disk (tests)
  // takes the plain path, which honours it.
  while (!injected) {
    const ssize_t copied = ::copy_file_range(in, nullptr, fd_, nullptr, std::size_t{1} << 30, 0);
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

void flushToDisk(const std::filesystem::path& file, const std::string& failureSentence) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fdatasync(fd) != 0) {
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
  // The first target's current file stays under a hidden name until the second is in place.
  const std::filesystem::path& target = first.target();
  std::filesystem::path aside;
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    aside = folderOf(target) / ("." + target.filename().string() + ".old" + randomSuffix());
    if (::link(target.c_str(), aside.c_str()) != 0) first.fail("无法保留原有的文件（" + systemCause(errno) + "）");
  }
  const auto restore = [&] {
    if (!aside.empty()) {
      ::rename(aside.c_str(), target.c_str());
    } else {
      ::unlink(target.c_str());
    }
  };
  try {
    first.commit();
  } catch (...) {
    if (!aside.empty()) ::unlink(aside.c_str());
    throw;
  }
  try {
    second.commit();
  } catch (...) {
    restore();
    throw;
  }
  if (!aside.empty()) ::unlink(aside.c_str());
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view content, FileAccess access) {
  FileReplacement replacement(file, access);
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
  int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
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
    std::filesystem::path candidate = system / pathFromUtf8("veltora-" + randomSuffix());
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
