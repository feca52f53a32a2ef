#include "core/platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
#endif

#include "core/platform/error.h"
#include "core/platform/paths.h"

namespace veltora::platform {

namespace {

std::mutex g_hookMutex;
std::function<void(const std::filesystem::path&)> g_beforeRename;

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

}  // namespace

std::string readFile(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) fail("读取文件", file, "这是文件夹，不是文件");
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    fail("读取文件", file,
         std::string("文件不存在或无法打开") + (errno ? std::string("（") + std::strerror(errno) + "）" : ""));
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("读取文件", file, "无法读完文件");
  return content;
}

void setBeforeRenameHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_beforeRename = std::move(hook);
}

#ifndef _WIN32

void writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         FileAccess access) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    std::string name = ".";
    name.append(file.filename().string()).append(".tmp").append(randomSuffix());
    temp = folder / name;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    fail("写入文件", file, std::string("无法在文件所在的文件夹中创建临时文件（") + std::strerror(errno) + "）");
  }

  auto abandon = [&](const std::string& cause) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    fail("写入文件", file, cause);
  };

  struct stat existing {};
  if (access == FileAccess::OwnerOnly) {
    if (::fchmod(fd, 0600) != 0) abandon(std::strerror(errno));
  } else if (::stat(file.c_str(), &existing) == 0) {
    ::fchmod(fd, existing.st_mode & 07777);  // best effort: keep the replaced file's permissions
  }

  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      abandon(std::strerror(errno));
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (::fsync(fd) != 0) abandon(std::strerror(errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) abandon(std::strerror(errno));

  try {
    runHook(temp);
  } catch (const std::exception& failure) {
    abandon(failure.what());
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) abandon(std::strerror(errno));

  // Make the rename itself durable; a failure here leaves a complete file in place.
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

std::filesystem::path createTempFile(std::string_view suffix) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  std::string pattern = (folder / "veltora-XXXXXX").string() + std::string(suffix);
  int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    throw Error("在文件夹 " + pathToUtf8(folder) + " 中创建临时文件失败：" + std::strerror(errno));
  }
  ::close(fd);
  return std::filesystem::path(pattern);
}

#else  // _WIN32

void writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         FileAccess /*access: profile folders are private to their user*/) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temp = folder / (L"." + file.filename().wstring() + L".tmp" +
                                         pathFromUtf8(randomSuffix()).wstring());
  auto abandon = [&](const std::string& cause) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    fail("写入文件", file, cause);
  };
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) fail("写入文件", file, "无法在文件所在的文件夹中创建临时文件");
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      out.close();
      abandon("无法写入");
    }
  }
  try {
    runHook(temp);
  } catch (const std::exception& failure) {
    abandon(failure.what());
  }
  std::error_code error;
  std::filesystem::rename(temp, file, error);
  if (error) abandon(error.message());
}

std::filesystem::path createTempFile(std::string_view suffix) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path candidate =
        folder / pathFromUtf8("veltora-" + randomSuffix() + std::string(suffix));
    int fd = -1;
    if (_wsopen_s(&fd, candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                  _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0) {
      _close(fd);
      return candidate;
    }
  }
  throw Error("在文件夹 " + pathToUtf8(folder) + " 中创建临时文件失败：找不到未占用的文件名");
}

#endif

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
    throw Error("在文件夹 " + pathToUtf8(system) + " 中创建临时文件夹失败：" + std::strerror(errno));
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
