/*
 * Keeps the program's settings as one dict literal that is read whole, changed in memory and
 * written back whole. Reading goes through load_setting_cfg, which checks encoding, syntax and key
 * types, so the other functions can rely on a dict with text keys. Writing goes through
 * write_setting_cfg, which replaces the file atomically.
 */
#include "core/app/settings_cfg.h"

#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"

namespace veltora::app {

namespace fs = std::filesystem;

fs::path settingsCfgPath(const fs::path& programFolder) { return programFolder / "setting.cfg"; }

SettingsRecord load_setting_cfg(const fs::path& file_path) {
  const std::string where = platform::pathToUtf8(file_path);
  std::string bytes = platform::readSettingsFile(file_path);
  std::string content;
  const platform::TextEncoding encoding = platform::utf8OrGb18030(bytes);
  if (!encoding.encoding) throw Error("读取配置文件失败: " + where + "：" + encoding.fault);
  // A byte order mark would otherwise stand as a character in front of the literal when it is
  // parsed.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  if (*encoding.encoding == platform::Encoding::Utf8) {
    content = std::move(bytes);
  } else {
    content = platform::toUtf8(bytes, *encoding.encoding);
  }
  text::PyValue record;
  try {
    record = text::parsePyLiteral(content);
  } catch (const Error& failure) {
    // The parser knows nothing of the file, so its error is thrown again with the path in front.
    throw Error("配置文件格式错误: " + where + ": " + platform::describeFailure(failure));
  }
  if (!record.isDict()) throw Error("配置文件格式错误: " + where + ": 内容不是字典");
  for (const auto& entry : record.entries()) {
    if (!entry.key.isStr()) throw Error("配置文件格式错误: " + where + ": 键必须是文本");
  }
  return record;
}

void write_setting_cfg(const fs::path& file_path, const SettingsRecord& record) {
  platform::writeFileAtomically(file_path, text::pyRepr(record));
}

SettingsRecord read_setting_cfg(const fs::path& programFolder, const SettingsLog& log) {
  const fs::path file = settingsCfgPath(programFolder);
  std::error_code error;
  if (!fs::exists(file, error)) {
    text::PyValue record = text::PyValue::dict();
    record.setItem(text::PyValue::str("settingdir"), text::PyValue::integer(0));
    write_setting_cfg(file, record);
    // Without a log the new record is returned as it stands. With one, the code goes on to read
    // back the file just written, so a first start logs both lines.
    if (!log) return record;
    log("未初始化，正在初始化...\n");
  }
  if (log) log("已完成初始化\n");
  return load_setting_cfg(file);
}

SettingsRecord open_setting_cfg(const fs::path& programFolder) {
  return load_setting_cfg(settingsCfgPath(programFolder));
}

void update_setting_cfg(const fs::path& programFolder, const std::string& keys,
                        const text::PyValue& values, UpdateMode mode) {
  const fs::path file = settingsCfgPath(programFolder);
  // The whole record is loaded first, so keys other than the one being set survive the rewrite.
  SettingsRecord record = load_setting_cfg(file);
  if (mode == UpdateMode::WhileZero) {
    const text::PyValue* stored = record.find(keys);
    if (!stored) throw Error("配置文件格式错误: " + platform::pathToUtf8(file) + ": 缺少 " + keys);
    // A value already set is left alone and the file is not written. With {'settingdir': 0} the
    // first call stores the folder; a second call finds text there and returns here.
    if (!stored->isInt() || stored->asInt() != 0) return;
  }
  record.setItem(text::PyValue::str(keys), values);
  write_setting_cfg(file, record);
}

std::optional<std::string> settingdirOf(const SettingsRecord& record) {
  const text::PyValue* value = record.find("settingdir");
  if (!value) throw Error("配置文件格式错误: 缺少 settingdir");
  // The integer 0 means that no folder has been chosen yet, which is a normal state and not an
  // error.
  if (value->isInt() && value->asInt() == 0) return std::nullopt;
  if (value->isStr()) {
    // A path ends at its first NUL wherever the system takes it: one folder would be shown, another
    // used.
    if (value->asStr().find('\0') != std::string::npos) {
      throw Error("配置文件格式错误: settingdir 中含有空字符（NUL），不是可用的文件夹路径");
    }
    return value->asStr();
  }
  throw Error("配置文件格式错误: settingdir 既不是 0 也不是文件夹路径");
}

fs::path get_data_path(const std::string& filename) {
  return platform::programFolder() / "data" / platform::pathFromUtf8(filename);
}

}  // namespace veltora::app
