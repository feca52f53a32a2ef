// Folders and web pages shown by the desktop (file manager, browser) for a window's action: the one
// way the programs hand something to the desktop. The desktop may fail after the request was handed
// over (no file manager or browser: xdg-open ends with a failure a moment later); that outcome comes
// back on the opener's own thread and is brought to the window's thread through a message queue, so
// a failure is always shown, over the window that asked, and nothing of the opener touches Tk.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace veltora::ui {

class Interp;

// Runs on the GUI thread with the cause of a failed request, the place to open by hand included
// ("…。要打开的文件夹：<path>，请在文件管理器中手动打开。"). The window whose action asked is the asking
// window meanwhile (dialogs.h), so the tool's error box opens over it.
using OpenFailed = std::function<void(const std::string& cause)>;

// Shows `folder` in the file manager for the action now running (GUI thread only). A request that
// cannot be handed over calls `failed` at once; one the opener reports as failed within its watch
// (twenty seconds) calls it later, from the event loop, while the asking window exists. A request
// that succeeds calls nothing.
void openFolder(Interp& interp, const std::filesystem::path& folder, OpenFailed failed);
// The same for a web page or a page file, shown in the browser.
void openPage(Interp& interp, const std::string& address, OpenFailed failed);

}  // namespace veltora::ui
