/*
 * Turns the configuration folder into text or file paths, and reports a failed command on the
 * console and in an error box.
 */
#include "basicstats/shell/state.h"

#include <iostream>

#include "core/platform/paths.h"
#include "core/ui/dialogs.h"

namespace veltora::basicstats {

std::string BrenvoState::peizhidirText() const {
  std::string text = platform::pathToUtf8(peizhidir);
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  // Both separators count as an ending, so "cfg/" stays as it is while "cfg" gains the platform's
  // own; an empty path becomes the separator alone.
  if (text.empty() || (text.back() != '/' && text.back() != '\\')) text += separator;
  return text;
}

std::filesystem::path BrenvoState::inConfig(const std::string& fileName) const {
  return peizhidir / platform::pathFromUtf8(fileName);
}

void reportFailure(const BrenvoState& state, const std::string& label, const std::string& cause,
                   const std::string& owner) {
  std::ostream& console = state.console ? *state.console : std::cout;
  console << label << "失败：" << cause << std::endl;
  ui::dialogs().error("错误信息", label + "失败：" + cause, owner);
}

}  // namespace veltora::basicstats
