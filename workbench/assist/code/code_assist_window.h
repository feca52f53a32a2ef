// The two code assistants: "智能数据可视化" (LLM_DF_PLT, charts in figure windows of its runner) and
// "智能数据分析" (LLM_DF_Analyzer, the result table as a new tab). Each window has a private folder
// (mode 0700) holding its data file, its result file and the runner's column files, removed when
// the window closes or the workbench ends. A model request (60 s at most) waits on a worker while the
// window stays live, with a line beside "停止运行" that counts the seconds; code runs only after the
// user has read it in "确认执行代码" and pressed "执行", in the window's own runner, whose replies are
// read as they arrive. "停止运行" ends the request and the run alike, and one line says what it ended
// ("已停止。", "已停止运行。", "已停止：模型请求和代码运行"). GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/http.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"

namespace veltora::assist::code {

struct CodeWindowOptions {
  std::shared_ptr<platform::HttpClient> client;  // the real client when null
  std::string backend = "TkAgg";                 // the chart runner's plotting backend
  std::filesystem::path runner;                  // runnerProgram() when empty
  std::ostream* console = nullptr;               // the host's console when null
};

// The open confirmation of a run.
struct CodeConfirmation {
  ui::Toplevel window;
  ui::Widget text;  // read-only: the exact code that will run
  ui::Widget runButton, cancelButton;
};

// What tests and the shell reach of an open code assistant.
struct CodeWindow {
  ui::Toplevel window;
  ui::Combobox models;
  ui::Widget prompt, response;
  ui::Widget generateButton, viewButton, runButton, stopButton;
  ui::Widget status;  // beside "停止运行": the waiting line, then what a stop ended (see above)
  std::function<std::string()> generatedCode;
  std::function<std::filesystem::path()> folder;      // the private folder
  std::function<std::filesystem::path()> dataFile;
  std::function<std::filesystem::path()> resultFile;  // analysis only
  std::function<std::optional<CodeConfirmation>()> confirmation;
  std::function<bool()> running;
};

// The model list of tok.xml is read before anything is built. A models.cfg beside it that cannot be
// read throws (tok_file.h); a list that cannot be read (missing, not XML, a model without url, model
// or api_key, and for the chart assistant a list without models) is said in the box
// "加载模型配置失败" / "错误信息：<cause>", and no window opens (nullopt).
std::optional<CodeWindow> LLM_DF_PLT(workbench::Host& host, const std::filesystem::path& xmlpath,
                                     const table::Table& df, const std::string& fontFamily,
                                     const CodeWindowOptions& options = {});
std::optional<CodeWindow> LLM_DF_Analyzer(workbench::Host& host, const std::filesystem::path& xmlpath,
                                          const table::Table& df, const std::string& fontFamily,
                                          const CodeWindowOptions& options = {});

}  // namespace veltora::assist::code
