#include "core/ui/desktop.h"

#include <memory>
#include <system_error>

#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/platform/process.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/messages.h"

namespace veltora::ui {

namespace {

// Hands the request to the desktop opener; its outcome comes back through a queue drained on the
// GUI thread for the asking window's toplevel, which reports a failure through `failed`.
void request(Interp& interp, const std::function<void(platform::OpenOutcome)>& open, const std::string& byHand,
             OpenFailed failed) {
  std::string owner = boxOwner({});
  if (owner.empty()) owner = ".";
  auto queue = std::make_shared<MessageQueue>();
  auto report = std::make_shared<OpenFailed>(failed);
  startMessagePump(interp, owner, queue, [&interp, owner, queue, report, byHand](const Message& message) {
    queue->close();  // one outcome per request: the pump stops after it
    if (message.kind != MessageKind::Error) return;
    AskingWindow asking(interp, owner);
    (*report)(std::any_cast<const std::string&>(message.payload) + byHand);
  });
  try {
    open([queue](const std::string& failure) {
      if (failure.empty()) queue->post(MessageKind::Complete);
      else queue->post(MessageKind::Error, failure);
    });
  } catch (const std::exception& refused) {
    // Not handed over: the cause is known now.
    queue->close();
    failed(platform::describeFailure(refused) + byHand);
  }
}

}  // namespace

void openFolder(Interp& interp, const std::filesystem::path& folder, OpenFailed failed) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error) absolute = folder;
  request(
      interp, [&folder](platform::OpenOutcome outcome) { platform::desktopOpener().openFolder(folder, std::move(outcome)); },
      "。要打开的文件夹：" + platform::pathToUtf8(absolute) + "，请在文件管理器中手动打开。", std::move(failed));
}

void openPage(Interp& interp, const std::string& address, OpenFailed failed) {
  request(
      interp, [&address](platform::OpenOutcome outcome) { platform::desktopOpener().openPage(address, std::move(outcome)); },
      "。要打开的网页：" + address + "，请在浏览器中手动打开。", std::move(failed));
}

}  // namespace veltora::ui
