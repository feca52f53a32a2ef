/*
 * The file is written by joining strings but read through the XML parser, so the folder name, its
 * one variable part, must be escaped on the way out.
 */
#include "launcher/setting_xml.h"

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/xml.h"

namespace veltora::launcher {

namespace fs = std::filesystem;

fs::path settingXmlPath(const fs::path& programFolder) { return programFolder / "setting.xml"; }

std::string xmlEscapeText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Going byte by byte suits UTF-8, whose multibyte characters contain no ASCII bytes. A single
  // pass keeps inserted ampersands from being escaped again: "a&b<c" becomes "a&amp;b&lt;c".
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

void generate_setting_xml(const app::SettingsRecord& setting_dict, const fs::path& output_path) {
  // Resolved before anything is written, so a record that throws leaves an existing file
  // untouched.
  const std::optional<std::string> workDir = app::settingdirOf(setting_dict);
  std::string content = "<?xml version='1.0' encoding='utf-8'?>\n<settings>"
                        "<python_command>python</python_command>";
  content += workDir ? "<work_dir>" + xmlEscapeText(*workDir) + "</work_dir>" : "<work_dir />";
  content += "<check_interval>60000</check_interval></settings>";
  platform::writeFileAtomically(output_path, content);
}

std::optional<std::string> readWorkDirElement(const fs::path& file) {
  platform::XmlDocument document = platform::XmlDocument::load(file);
  platform::XmlElement workDir = document.root().child("work_dir");
  if (!workDir) throw Error(platform::pathToUtf8(file) + ": 没有 work_dir 元素");
  std::string text = workDir.text();
  // `<work_dir />` and `<work_dir></work_dir>` both end here.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace veltora::launcher
