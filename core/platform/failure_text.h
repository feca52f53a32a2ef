// What a user reads of a failure the system or a library reported: a Chinese sentence made from
// the failure's code, never from the library's own words, which go to the console (standard error)
// instead, so that whoever looks into a fault still finds them.
//
// systemCause is the one place where a system error number (errno, std::error_code of the system
// or generic category) becomes a sentence; describeFailure is the one place where a caught
// exception becomes the text a box or a log line shows. Every library with codes of its own turns
// them into sentences beside its wrapper (HTTP in http.cpp, ZIP in zip.cpp, SQLite beside the
// database connection, Cairo beside the renderer) and hands its own words to noteLibraryWords.
//
// Thread-safe: no state; each console line is written in one call.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace veltora::platform {

// The sentence for the system error number `errnum`: "磁盘空间不足", "没有权限", "文件系统是只读的",
// "文件或文件夹不存在", …; a number no sentence covers gives "系统错误（错误码 N）". The system's
// own words for it go to the console.
std::string systemCause(int errnum);

// The sentence for `code`: systemCause for the system and generic categories, otherwise
// "未知的错误（错误码 N）".
std::string errorCodeCause(const std::error_code& code);

// The text a user reads for a caught failure: the message of the project's own errors (already the
// user's text), a sentence from the code of a file-system error (with the paths it names), of a
// system error, of a JSON library error and of an exhausted memory; another exception whose
// message opens with a Chinese character or mark, that message; any other exception
// "程序内部出错（详情已写到控制台）". The library's own words go to the console.
std::string describeFailure(const std::exception& failure);

// Writes a library's own words for a failure to the console, as one line "[<library>] <words>".
void noteLibraryWords(std::string_view library, std::string_view words);

}  // namespace veltora::platform
