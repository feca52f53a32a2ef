// Errors of the readers (internal to core/io).
#pragma once

#include <filesystem>
#include <string>

#include "core/platform/error.h"
#include "core/platform/paths.h"

namespace veltora::io {

// "读取文件 <path> 失败：<cause>"
[[noreturn]] inline void readFailure(const std::filesystem::path& path, const std::string& cause) {
  throw Error("读取文件 " + platform::pathToUtf8(path) + " 失败：" + cause);
}

}  // namespace veltora::io
