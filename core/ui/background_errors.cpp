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

// The first word of the innermost command errorInfo names: the text after its first "while
// executing" (or "invoked from within") line, up to a blank.
std::string failedCommand(const std::string& errorInfo) {
  for (const char* marker : {"while executing\n\"", "invoked from within\n\""}) {
    const std::size_t at = errorInfo.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t start = at + std::string(marker).size();
    const std::size_t end = errorInfo.find_first_of(" \n\"", start);
    return errorInfo.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

}  // namespace

std::string backgroundFailureSentence(const std::string& message, const std::string& errorInfo) {
  const std::string head = std::string(kBackgroundFailureText) + "：";
  if (startsInChinese(message)) return head + message;
  const std::string command = failedCommand(errorInfo);
  if (command.empty()) return head + "界面脚本出错（详细信息已写到控制台）";
  return head + "界面命令“" + command + "”出错（详细信息已写到控制台）";
}

void handleBackgroundErrors(Interp& interp) {
  auto showing = std::make_shared<bool>(false);
  Interp* ip = &interp;
  const std::string handler = interp.command("", Callback([ip, showing](const CallbackArgs& args) {
    const std::string message = args.empty() ? std::string() : args.front();
    std::string errorInfo = message;
    if (args.size() > 1) {
      try {
        errorInfo = ip->call({"dict", "get", args[1], "-errorinfo"}).str();
      } catch (const TclError&) {
      }
    }
    platform::noteLibraryWords("Tcl", errorInfo);
    if (*showing || !ip->windowExists(".")) return std::string();
    *showing = true;
    struct Shown {
      bool& flag;
      ~Shown() { flag = false; }
    } shown{*showing};
    dialogs().error("错误", backgroundFailureSentence(message, errorInfo));
    return std::string();
  }));
  interp.call({"interp", "bgerror", "", handler});
}

}  // namespace veltora::ui
