// The tool-wide state of the quality-assessment tool holvane: version, folders, setting.cfg, the
// three tables every command reads (`ori`, `biaozhun`, `dishi`) and the links to the main window
// (log pane, GUI-thread requests). One object per process, created by main and reached by reference.
//
// Threads: the tables are immutable values swapped under a lock, so any thread may take a snapshot
// or install a new value. writeLog and onGui may be called from any thread: on a worker they post to
// the GUI thread (in order) through the message queue the main window drains. The link to the
// window (log pane, queue) is read and replaced under a lock of its own, since the window may go
// while workers still write. Everything else is written during start-up only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/app/settings_cfg.h"
#include "core/table/table.h"
#include "core/ui/messages.h"

namespace veltora::quality {

inline constexpr const char* kVersionNow = "1.1.8";
inline constexpr const char* kTitlePrefix = "Tessivo JQX_";
// The criteria workbook of the configuration folder.
inline constexpr const char* kCriteriaWorkbook = "tolvex_质量评估.xls";

// A shared, never-changed table; null stands for no table (before an import), which the tool's
// state marks as "0" in `ori` and as an empty text in `biaozhun` and `dishi`.
using TableRef = std::shared_ptr<const table::Table>;

// What a command works on: the three tables as they were when it started.
struct Snapshot {
  TableRef ori;
  TableRef biaozhun;
  TableRef dishi;
  // Where `biaozhun` came from: the sheet of the configuration folder's criteria workbook that an
  // import of drug or cosmetic reports took ("药品", "化妆品"), empty for a custom criteria workbook.
  std::string biaozhunSheet;
  bool customCities = false;  // `dishi` came from a custom criteria workbook (else a run kept it)
};

// Thrown by onGui when the main window went away before the request ran (the program is ending).
struct WindowGone : std::runtime_error {
  WindowGone() : std::runtime_error("主窗口已关闭") {}
};

class HolvaneState {
 public:
  HolvaneState() : guiThread_(std::this_thread::get_id()) {}
  HolvaneState(const HolvaneState&) = delete;
  HolvaneState& operator=(const HolvaneState&) = delete;

  std::string version_now = kVersionNow;
  std::filesystem::path csdir;      // the program folder
  std::filesystem::path def_path;   // data/def.zip of the program folder
  std::filesystem::path peizhidir;  // the configuration folder
  app::SettingsRecord setting_cfg;
  std::ostream* console = nullptr;  // standard output unless a test sets another

  // The tables. Any thread.
  Snapshot snapshot() const;
  TableRef ori() const;
  void setOri(TableRef table);
  // The criteria an import chose by the kind of its reports: `sheet` ("药品", "化妆品") of the
  // configuration folder's criteria workbook.
  void setBiaozhun(TableRef table, std::string sheet);
  // The city list a sampling run read from the configuration folder's criteria workbook.
  void setDishi(TableRef table);
  // Replaces `biaozhun` and `dishi` together with a custom criteria workbook's (null criteria for a
  // refused one).
  void setCriteria(TableRef biaozhun, TableRef dishi);
  // A device import: no criteria (`biaozhun` null), so that sampling takes the configuration
  // folder's; criteria of a custom workbook stay in force.
  void dropKindCriteria();

  // The log pane: the main window installs `sink` (GUI thread) and the queue workers post to.
  void connectWindow(std::function<void(const std::string&)> sink, std::shared_ptr<ui::MessageQueue> queue);
  // Appends `line` as is to the log pane (nothing before a window is connected). Any thread.
  void writeLog(const std::string& line) const;
  // Writes a line to the console. Any thread.
  void writeConsole(const std::string& line) const;
  // Runs `request` on the GUI thread and returns its result; on the GUI thread (or before a window
  // is connected) it runs at once. Throws WindowGone when the window closed first; rethrows what the
  // request throws.
  template <class T>
  T onGui(std::function<T()> request) const {
    const std::shared_ptr<ui::MessageQueue> queue = workerQueue();
    if (!queue) return request();
    std::optional<T> result = queue->ask<T>(std::move(request));
    if (!result) throw WindowGone();
    return std::move(*result);
  }
  void onGui(std::function<void()> request) const {
    onGui<int>([&request] {
      request();
      return 0;
    });
  }
  // Runs `task` on the GUI thread without waiting for it (a new window a worker opens); on the GUI
  // thread, or before a window is connected, it runs at once. Dropped when the window is gone.
  void postGui(std::function<void()> task) const;

  // The configuration folder as text, ending with a separator.
  std::string peizhidirText() const;
  // A file of the configuration folder.
  std::filesystem::path inConfig(const std::string& fileName) const;

  // Scoring windows of the model scoring tool that are open (GUI thread): while there is one,
  // closing the main window only withdraws it.
  void scoringWindowOpened(const std::string& window) { scoringWindows_.insert(window); }
  // Returns true when that was the last one.
  bool scoringWindowClosed(const std::string& window);
  const std::set<std::string>& scoringWindows() const { return scoringWindows_; }

 private:
  // The queue a caller on this thread posts to: none on the GUI thread or before a window is
  // connected.
  std::shared_ptr<ui::MessageQueue> workerQueue() const;

  mutable std::mutex mutex_;
  Snapshot tables_;
  mutable std::mutex linkMutex_;  // guards the three below
  std::thread::id guiThread_;
  std::function<void(const std::string&)> sink_;
  std::shared_ptr<ui::MessageQueue> queue_;
  std::set<std::string> scoringWindows_;
};

// A failure of a command the user started: the console line and the error box "错误提示" with
// "<action>失败：<cause>" (shown on the GUI thread, owned by `owner`, a window path, when given).
// Any thread; never throws.
void reportFailure(const HolvaneState& state, const std::string& action, const std::string& cause,
                   const std::string& owner = {});

}  // namespace veltora::quality
