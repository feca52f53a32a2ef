// The model manager "API管理器 v1.1": the models of one tok.xml in a list, a form to add, change and
// delete them, and the test call. Shared by the workbench and holvane: it needs only core/*, and
// the caller injects the look and where a test answer goes. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "core/platform/http.h"
#include "core/ui/widgets.h"

namespace veltora::assist {

struct ModelManagerLook {
  enum class Kind { Workbench, Holvane };
  Kind kind = Kind::Workbench;
  // Workbench: the shared style's font (SETTING_style_UI). Holvane: "微软雅黑", or the installed
  // CJK fallback when it is missing.
  std::string fontFamily;
};

struct ModelManagerOptions {
  ModelManagerLook look;
  std::ostream* console = nullptr;  // std::cout when null
  // Shows a successful test answer (the record viewer in the workbench, the "成功" box in holvane).
  std::function<void(const std::string& answer)> showAnswer;
  std::shared_ptr<platform::HttpClient> client;  // the real client when null
  // The window the manager belongs to (it closes with it); the main window "." when empty.
  std::string parent;
};

// holvane's display of a test answer: "测试成功！", two line breaks, the first 500 characters and "...".
std::string holvaneTestAnswerText(const std::string& answer);

// Opens the manager on `file_path`, or shows why it cannot (a missing file is first created with
// the manager's default after the box "提示"; a file that does not parse gives "错误" /
// "XML文件格式错误！" and no window). Returns the window, or an invalid handle when none opened.
ui::Toplevel LLM_edit_xml(ui::Interp& interp, const std::filesystem::path& file_path,
                          const ModelManagerOptions& options);

}  // namespace veltora::assist
