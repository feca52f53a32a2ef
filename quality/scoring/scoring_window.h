// holvane's scoring window "医疗器械不良事件报告自动评分系统-V1.1测试版": load an expert score
// workbook, pick a model of tok.xml, score every report on a background run and save the scored
// table. Every press of "人工智能评分" opens another independent window; while one is open,
// closing holvane's main window only withdraws it. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/http.h"
#include "core/ui/interp.h"
#include "core/ui/waiting.h"
#include "core/ui/widgets.h"
#include "quality/shell/commands.h"
#include "quality/shell/state.h"
#include "quality/scoring/workbook.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::quality::scoring {

struct ScorerOptions {
  std::filesystem::path tokFile;                   // the work folder's tok.xml
  std::shared_ptr<platform::HttpClient> client;    // the real client when null
  assist::Sleeper* sleeper = nullptr;              // the real one when null
  ItemIdSource itemIds;                            // randomItemId when empty
  std::function<void(const std::string&)> console; // std::cout when empty
  std::function<void(const std::string& window)> onClosed;  // after the window is destroyed
};

class ReportScorer;

// Opens a scoring window; returns its path (an id tests use with the helpers below). The model
// list is read before anything is built, a missing tok.xml first getting its default: a models.cfg
// beside it that cannot be read (tok_file.h), a default that cannot be written ("生成默认tok.xml失败:
// …") and a list that gives no model names ("加载模型列表失败: …": not XML, no model, a model without
// a name) throw Error, and no window opens; the caller says it in its box.
std::string auto_score_reports(ui::Interp& interp, const ScorerOptions& options);

// What the window's log tells of the model list read before the window was built.
struct ModelListStart {
  bool wasMissing = false;          // the default list was written just now
  std::vector<std::string> models;  // the names, in file order (never empty)
};
// The open scoring window of that path, or null.
ReportScorer* scorerOf(const std::string& window);

class ReportScorer {
 public:
  ReportScorer(ui::Toplevel root, ScorerOptions options, ModelListStart start);
  ~ReportScorer();
  ReportScorer(const ReportScorer&) = delete;
  ReportScorer& operator=(const ReportScorer&) = delete;

  // Button commands.
  void select_file();
  void show_data_structure();
  void start_scoring();
  void stop_scoring();
  void open_model_manager();
  // Loads `file` as "选择评分表文件" does after its dialog.
  void load(const std::filesystem::path& file);
  // Log line with its time stamp, through the queue (any thread).
  void log(const std::string& message) const;

  bool running() const;
  std::string logText() const;

  ui::Toplevel root;
  ui::Widget fileLabel, selectButton, startButton, stopButton, structureButton, managerButton, quitButton;
  ui::Combobox modelCombobox;
  ui::Entry batchSize, waitTime;
  ui::ScrolledText logArea;
  ui::Progressbar progress;
  // Beside the bar: the line that counts the seconds of the request in flight, "已停止。" at a stop,
  // then how far the stopped run got ("已停止：已评分 3 / 10 个报告"); empty after a run that ended
  // otherwise.
  ui::Widget waitingLine;

 private:
  struct Run;
  void setupUi();
  void showModels(const ModelListStart& start);
  void finishRun(bool failed, const std::string& cause);
  void setRunning(bool on);

  ScorerOptions options_;
  std::shared_ptr<ui::MessageQueue> queue_;
  std::shared_ptr<Run> run_;  // shared with the background run; its table is df
  bool loaded_ = false;
  std::unique_ptr<ui::WaitingLine> waiting_;
};

// Registers "人工智能评分" (GUI thread); each window joins `state`'s scoring windows and reports
// its closing through `closed` (the main window's scoringWindowClosed).
void installScoringTools(HolvaneTools& tools, ui::Interp& interp, HolvaneState& state,
                         std::function<void(const std::string&)> closed, ScorerOptions base = {});

}  // namespace veltora::quality::scoring
