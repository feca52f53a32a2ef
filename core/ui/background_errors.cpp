#include "core/ui/background_errors.h"

#include <memory>

#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"

namespace veltora::ui {

namespace {

// Whether the text starts with a Chinese character (UTF-8 lead bytes of the CJK blocks and of the
// full-width forms): the interpreter's own sentences do, Tcl's messages do not.
bool startsInChinese(const std::string& text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text.front());
  return lead >= 0xE3 && lead <= 0xEF;
}

// The first word of the innermost command a trace names: the text after its first "while
// executing" (or "invoked from within") line, up to a blank.
std::string failedCommand(const std::string& trace) {
  for (const char* marker : {"while executing\n\"", "invoked from within\n\""}) {
    const std::size_t at = trace.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t start = at + std::string(marker).size();
    const std::size_t end = trace.find_first_of(" \n\"", start);
    return trace.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

}  // namespace

std::string backgroundFailureSentence(const std::string& message, const std::string& trace) {
  const std::string head = std::string(kBackgroundFailureText) + "：";
  if (startsInChinese(message)) return head + message;
  const std::string command = failedCommand(trace);
  if (command.empty()) return head + "界面脚本出错（详细信息已写到控制台）";
  return head + "界面命令“" + command + "”出错（详细信息已写到控制台）";
}

void handleBackgroundErrors(Interp& interp) {
  auto showing = std::make_shared<bool>(false);
  Interp* ip = &interp;
  interp.onBackgroundError([ip, showing](const std::string& message, const std::string& trace) {
    platform::noteLibraryWords("Tcl", trace);
    if (*showing || !ip->windowExists(".")) return;
    *showing = true;
    struct Shown {
      bool& flag;
      ~Shown() { flag = false; }
    } shown{*showing};
    dialogs().error("错误", backgroundFailureSentence(message, trace));
  });
}

}  // namespace veltora::ui
