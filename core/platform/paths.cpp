/*
 * Converts between UTF-8 text and filesystem paths, and finds the program's and the user's
 * folders. Both platform branches of programFolder only obtain the executable's path and leave
 * reducing it to a folder to programFolderOf.
 */
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "core/platform/error.h"

namespace veltora::platform {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  // The char8_t string makes the path constructor decode UTF-8; plain char would mean the ANSI
  // code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path programFolderOf(const std::filesystem::path& executable) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(executable, error);
  if (error) absolute = executable;
  // Normalizing comes first so that dots don't distort the parent: "/opt/app/bin/../tool" gives
  // "/opt/app", not "/opt/app/bin/..".
  return absolute.lexically_normal().parent_path();
}

std::filesystem::path programFolder() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw Error("查找程序所在的文件夹失败：系统没有给出程序的路径");
    // A truncated path returns the full buffer size, so only a smaller length is complete;
    // otherwise the buffer doubles, 260 to 520.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return programFolderOf(std::filesystem::path(buffer));
#else
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw Error("查找程序所在的文件夹失败：无法读取 /proc/self/exe（" + errorCodeCause(error) + "）");
  }
  return programFolderOf(executable);
#endif
}

std::filesystem::path homeFolder() {
#ifdef _WIN32
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) {
    return std::filesystem::path(profile);
  }
  throw Error("查找用户主文件夹失败：没有设置 USERPROFILE");
#else
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  // A missing account also returns 0, leaving found null; pw_dir points into buffer, so the path
  // copies it.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  throw Error("查找用户主文件夹失败：没有设置 HOME，账户也没有主文件夹");
#endif
}

}  // namespace veltora::platform
