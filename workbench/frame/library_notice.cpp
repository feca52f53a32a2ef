/*
 * Composes the warning about the library and delays it with a timer until the main window is
 * viewable. A failure to open takes precedence over the list of missing tables.
 */
#include "workbench/frame/library_notice.h"

#include <functional>
#include <memory>

#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"

namespace veltora::workbench {

std::string libraryShortfallText(const WorkbenchState& state) {
  if (!state.libraryFailure.empty()) {
    return "打开资源库失败：" + state.libraryFailure + "\n标准库未载入，用到它的功能无法使用。";
  }
  if (state.missingStandardTables.empty()) return {};
  std::string text = "资源库中缺少以下标准表单，用到它们的功能无法使用：\n";
  for (const std::string& name : state.missingStandardTables) text += name + "\n";
  return text + "资源库文件：" + platform::pathToUtf8(state.peizhidir / "packages.db");
}

void sayLibraryShortfall(ui::Interp& interp, const WorkbenchState& state) {
  const std::string text = libraryShortfallText(state);
  if (text.empty()) return;
  // Until the main window is shown, a box would open wherever Tk puts a box without a shown owner.
  constexpr int kPollMs = 50;
  // 200 polls of 50 ms wait about 10 seconds; after that the box appears even if the window is
  // still not viewable.
  constexpr int kPolls = 200;
  // The pending timer owns this function, which refers to itself weakly, so it is freed after its
  // last run.
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [&interp, text, weak = std::weak_ptr(attempt)](int left) {
    if (!interp.windowExists(".")) return;
    if (left > 0 && !interp.call({"winfo", "viewable", "."}).toBool()) {
      if (auto again = weak.lock()) interp.after(kPollMs, [again, left] { (*again)(left - 1); });
      return;
    }
    ui::dialogs().warning("警告", text, ".");
  };
  interp.after(0, [attempt] { (*attempt)(kPolls); });
}

}  // namespace veltora::workbench
