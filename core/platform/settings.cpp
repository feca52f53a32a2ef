#include "core/platform/settings.h"

#include <cstdio>
#include <system_error>

#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"

namespace veltora::platform {

namespace {

// A byte the file holds only escaped: the C0 controls but the tab and the line ends, and DEL.
bool isControlByte(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

// "NUL", "U+0001", ...
std::string controlName(unsigned char byte) {
  if (byte == 0) return "NUL";
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(byte));
  return name;
}

bool validKey(std::string_view key) {
  if (key.empty() || key.front() == '#' || key.front() == ' ' || key.back() == ' ' ||
      key.front() == '\t' || key.back() == '\t') {
    return false;
  }
  // A key never begins with a byte-order mark: written first in the file, the mark would be read as
  // the file's and the key would change.
  if (key.starts_with("\xEF\xBB\xBF")) return false;
  for (const char c : key) {
    if (isControlByte(static_cast<unsigned char>(c))) return false;
  }
  return key.find_first_of("=\r\n") == std::string_view::npos && isValidUtf8(key);
}

std::string escape(std::string_view value) {
  std::string text;
  for (char c : value) {
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      default: text += c;
    }
  }
  return text;
}

}  // namespace

SettingsFile SettingsFile::loadPrivate(const std::filesystem::path& file, const SettingsFile& defaults) {
  std::error_code error;
  if (!std::filesystem::exists(file, error) && !error) {
    defaults.save(file, FileAccess::OwnerOnly);
    return defaults;
  }
  keepToOwner(file);  // a regular file only: a folder in the file's place is reported as it stands
  const std::string source = pathToUtf8(file);
  SettingsFile settings = parse(readSettingsFile(file), source);
  // The file was written whole with every setting: one without any was cut off (or emptied), and
  // its defaults (placeholder account values among them) must not be taken for the user's.
  if (settings.entries().empty()) {
    throw Error("读取设置文件 " + source +
                " 失败：文件里没有任何设置（可能在写入时被截断）；删除它，下次启动时会以默认值重新写出");
  }
  return settings;
}

SettingsFile SettingsFile::load(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error) && !error) return {};
  return parse(readSettingsFile(file), pathToUtf8(file));
}

SettingsFile SettingsFile::parse(std::string_view text, std::string_view source) {
  auto fail = [&](std::size_t line, const std::string& cause) -> void {
    std::string where = line > 0 ? "第 " + std::to_string(line) + " 行：" : "";
    throw Error("读取设置文件 " + std::string(source) + " 失败：" + where + cause);
  };
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!isValidUtf8(text)) fail(0, "文件不是 UTF-8 文本");
  // A control character (NUL first of all) would cut a value where it is handed on (a URL, a path,
  // an XML text) or make the file that takes it unreadable: refused where it stands.
  for (std::size_t at = 0, line = 1; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n') ++line;
    if (isControlByte(byte)) fail(line, "含有控制字符 " + controlName(byte) + "，设置中不能有控制字符");
  }

  SettingsFile settings;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view content = line;
    while (!content.empty() && (content.front() == ' ' || content.front() == '\t')) {
      content.remove_prefix(1);
    }
    if (content.empty() || content.front() == '#') continue;

    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) fail(lineNumber, "没有“=”");
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (key.empty()) fail(lineNumber, "键为空");
    if (!validKey(key)) fail(lineNumber, "键无效");

    std::string value;
    std::string_view raw = line.substr(equals + 1);
    for (std::size_t at = 0; at < raw.size(); ++at) {
      if (raw[at] != '\\') {
        value += raw[at];
        continue;
      }
      if (at + 1 == raw.size()) fail(lineNumber, "值以单独的反斜杠结尾");
      switch (raw[++at]) {
        case '\\': value += '\\'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        default: fail(lineNumber, std::string("不认识的转义 \\") + raw[at]);
      }
    }
    settings.set(key, value);  // a key that occurs twice keeps its last value
  }
  return settings;
}

std::optional<std::string> SettingsFile::get(std::string_view key) const {
  for (const auto& [name, value] : entries_) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::string SettingsFile::get(std::string_view key, std::string_view fallback) const {
  std::optional<std::string> value = get(key);
  return value ? *value : std::string(fallback);
}

void SettingsFile::set(std::string_view key, std::string_view value) {
  if (!validKey(key)) throw Error("修改设置失败：“" + std::string(key) + "”不是有效的键");
  if (!isValidUtf8(value)) throw Error("修改设置失败：键“" + std::string(key) + "”的值不是 UTF-8 文本");
  for (const char c : value) {
    if (isControlByte(static_cast<unsigned char>(c))) {
      throw Error("修改设置失败：键“" + std::string(key) + "”的值含有控制字符 " + controlName(static_cast<unsigned char>(c)));
    }
  }
  for (auto& [name, current] : entries_) {
    if (name == key) {
      current = value;
      return;
    }
  }
  entries_.emplace_back(key, value);
}

bool SettingsFile::remove(std::string_view key) {
  for (auto at = entries_.begin(); at != entries_.end(); ++at) {
    if (at->first == key) {
      entries_.erase(at);
      return true;
    }
  }
  return false;
}

std::string SettingsFile::text() const {
  std::string text;
  for (const auto& [key, value] : entries_) text += key + "=" + escape(value) + "\n";
  return text;
}

void SettingsFile::save(const std::filesystem::path& file, FileAccess access) const {
  writeFileAtomically(file, text(), access);
}

}  // namespace veltora::platform
