/*
 * Turns a caught exception into user text by testing its type from the most specific to the most
 * general and handing any code it carries to a lookup by number. File-system and system errors
 * meet in one path, from error_code to error number to fixed sentence, while JSON errors take
 * their sentence from the exception's class. Raw library text goes to standard error before the
 * sentence is chosen, and nothing is kept between calls.
 */
#include "core/platform/failure_text.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>

#include "core/platform/error.h"
#include "core/platform/paths.h"

namespace veltora::platform {

namespace {

// The sentences of the error numbers a user can meet with files, folders, processes and memory.
const char* systemSentence(int errnum) {
  // A null result means no sentence fits; systemCause then falls back to showing the bare number.
  switch (errnum) {
    case ENOSPC: return "磁盘空间不足";
    case EDQUOT: return "超出了磁盘配额";
    case EACCES:
    case EPERM: return "没有权限";
    case EROFS: return "文件系统是只读的";
    case ENOENT: return "文件或文件夹不存在";
    case ENOTDIR: return "路径中有一段不是文件夹";
    case EISDIR: return "这是一个文件夹，不是文件";
    case EEXIST: return "同名的文件或文件夹已存在";
    case ENOTEMPTY: return "文件夹不是空的";
    case EBUSY:
    case ETXTBSY: return "文件正被占用";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case ENAMETOOLONG: return "文件名或路径过长";
    case ELOOP: return "路径中的符号链接过多";
    case EIO: return "读写存储设备时出错";
    case ENOMEM: return "内存不足";
    case EFBIG: return "文件超过了允许的大小";
    case EXDEV: return "不能在不同的文件系统之间移动";
    case EINVAL: return "参数无效";
    case ENOEXEC: return "不是可以执行的程序";
    case EAGAIN: return "资源暂时不可用";
    case EINTR: return "操作被中断";
    case EPIPE: return "对方已关闭连接";
    case ENXIO:
    case ENODEV: return "设备不存在";
    default: return nullptr;
  }
}

std::string jsonSentence(const nlohmann::json::exception& failure) {
  const std::string code = "（JSON 错误码 " + std::to_string(failure.id) + "）";
  // The classes tested are siblings, so their order is free. A key missing in at() throws
  // out_of_range with id 403 and gets the second sentence; invalid_iterator and other_error reach
  // the last one.
  if (dynamic_cast<const nlohmann::json::parse_error*>(&failure)) return "文本不是有效的 JSON" + code;
  if (dynamic_cast<const nlohmann::json::out_of_range*>(&failure)) return "数据中缺少需要的项" + code;
  if (dynamic_cast<const nlohmann::json::type_error*>(&failure)) return "数据中某一项的类型不对" + code;
  return "数据的结构不符合要求" + code;
}

}  // namespace

void noteLibraryWords(std::string_view library, std::string_view words) {
  // The line is joined first so that it goes out in a single insertion, not in pieces another
  // thread's output could split.
  std::string line = "[" + std::string(library) + "] " + std::string(words) + "\n";
  std::cerr << line << std::flush;
}

std::string systemCause(int errnum) {
  noteLibraryWords("system", std::strerror(errnum));
  if (const char* sentence = systemSentence(errnum)) return sentence;
  return "系统错误（错误码 " + std::to_string(errnum) + "）";
}

std::string errorCodeCause(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return systemCause(code.value());
  }
  noteLibraryWords(code.category().name(), code.message());
  return "未知的错误（错误码 " + std::to_string(code.value()) + "）";
}

std::string describeFailure(const std::exception& failure) {
  if (dynamic_cast<const Error*>(&failure)) return failure.what();
  // Must come before the system_error test: filesystem_error derives from system_error, and the
  // general branch would drop the paths.
  if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
    noteLibraryWords("filesystem", file->what());
    std::string text = errorCodeCause(file->code());
    if (!file->path1().empty()) text += "：" + pathToUtf8(file->path1());
    if (!file->path2().empty()) text += "、" + pathToUtf8(file->path2());
    return text;
  }
  // Stream failures (std::ios_base::failure) land here too; their iostream category holds no errno
  // value, so they get the unknown-error sentence.
  if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
    noteLibraryWords("system", system->what());
    return errorCodeCause(system->code());
  }
  if (const auto* json = dynamic_cast<const nlohmann::json::exception*>(&failure)) {
    noteLibraryWords("json", json->what());
    return jsonSentence(*json);
  }
  // Another kind of exception whose message is a sentence of ours (it opens with a Chinese
  // character or mark) is read as it is; the standard library's own messages are English.
  const std::string_view message = failure.what();
  // 磁 starts with byte E7 in UTF-8 and an opening “ with E2, while ASCII stays below 80. Without
  // the cast, a signed char would make E7 negative and the test would never pass.
  if (!message.empty() && static_cast<unsigned char>(message[0]) >= 0xE2) return std::string(message);
  noteLibraryWords("exception", message);
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "内存不足";
  if (dynamic_cast<const std::length_error*>(&failure)) return "数据过大，超出了程序能处理的长度";
  return "程序内部出错（详情已写到控制台）";
}

}  // namespace veltora::platform
