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

// Opens a scoring window; returns its path (an id tests use with the helpers below). A missing
// tok.xml gets its default before the window is built (a failure to write it is said in a box over
// the window that asked, and the window opens all the same); a models.cfg beside it that cannot be
// read throws before anything is built (tok_file.h).
std::string auto_score_reports(ui::Interp& interp, const ScorerOptions& options);

// What became of a missing tok.xml before the window was built, for its log.
struct DefaultListStart {
  bool wasMissing = false;
  std::optional<std::string> failure;  // why the default could not be written
};
// The open scoring window of that path, or null.
ReportScorer* scorerOf(const std::string& window);

class ReportScorer {
 public:
  ReportScorer(ui::Toplevel root, ScorerOptions options, DefaultListStart start = {});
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
  // Beside the bar: the line that counts the seconds of the request in flight, "已停止。" after a stop.
  ui::Widget waitingLine;

 private:
  struct Run;
  void setupUi();
  void loadAvailableModels();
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
