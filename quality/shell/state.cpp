/*
 * Holds the tables and the window link behind two separate locks and routes work to the right
 * thread. Table setters swap shared pointers, so a snapshot taken earlier keeps its tables
 * unchanged. workerQueue decides the route for onGui and postGui: null means run here, otherwise
 * the caller posts to the returned queue, which its shared pointer keeps alive even if the link is
 * replaced meanwhile. reportFailure builds on this by writing the console line first and then
 * asking for the error box.
 */
#include "quality/shell/state.h"

#include <iostream>

#include "core/platform/paths.h"
#include "core/ui/dialogs.h"

namespace veltora::quality {

Snapshot HolvaneState::snapshot() const {
  std::lock_guard lock(mutex_);
  return tables_;
}

TableRef HolvaneState::ori() const {
  std::lock_guard lock(mutex_);
  return tables_.ori;
}

void HolvaneState::setOri(TableRef table) {
  std::lock_guard lock(mutex_);
  tables_.ori = std::move(table);
}

void HolvaneState::setBiaozhun(TableRef table, std::string sheet) {
  std::lock_guard lock(mutex_);
  tables_.biaozhun = std::move(table);
  tables_.biaozhunSheet = std::move(sheet);
}

void HolvaneState::dropKindCriteria() {
  std::lock_guard lock(mutex_);
  // A sheet name marks criteria chosen by report kind; setCriteria leaves it empty, so custom
  // criteria pass this test untouched.
  if (!tables_.biaozhunSheet.empty()) {
    tables_.biaozhun = nullptr;
    tables_.biaozhunSheet.clear();
  }
}

void HolvaneState::setDishi(TableRef table) {
  std::lock_guard lock(mutex_);
  tables_.dishi = std::move(table);
  tables_.customCities = false;
}

void HolvaneState::setCriteria(TableRef biaozhun, TableRef dishi) {
  std::lock_guard lock(mutex_);
  tables_.biaozhun = std::move(biaozhun);
  tables_.biaozhunSheet.clear();
  // Has to be read before dishi is moved from on the next line, since a moved-from shared pointer
  // is null.
  tables_.customCities = dishi != nullptr;
  tables_.dishi = std::move(dishi);
}

void HolvaneState::connectWindow(std::function<void(const std::string&)> sink,
                                 std::shared_ptr<ui::MessageQueue> queue) {
  std::lock_guard lock(linkMutex_);
  // The connecting thread counts as the GUI thread from here on, so the call belongs on that
  // thread.
  guiThread_ = std::this_thread::get_id();
  sink_ = std::move(sink);
  queue_ = std::move(queue);
}

std::shared_ptr<ui::MessageQueue> HolvaneState::workerQueue() const {
  std::lock_guard lock(linkMutex_);
  if (!queue_ || std::this_thread::get_id() == guiThread_) return nullptr;
  return queue_;
}

void HolvaneState::writeLog(const std::string& line) const {
  std::function<void(const std::string&)> sink;
  std::shared_ptr<ui::MessageQueue> queue;
  {
    std::lock_guard lock(linkMutex_);
    if (!sink_) return;
    if (!queue_ || std::this_thread::get_id() == guiThread_) {
      sink = sink_;
    } else {
      queue = queue_;
    }
  }
  // Outside the lock: the pane's sink runs on the GUI thread, and a closed queue drops the post.
  if (sink) {
    sink(line);
  } else {
    queue->post(ui::MessageKind::Log, line);
  }
}

void HolvaneState::postGui(std::function<void()> task) const {
  const std::shared_ptr<ui::MessageQueue> queue = workerQueue();
  if (!queue) {
    task();
  } else {
    queue->post(ui::MessageKind::DisplayDf, std::move(task));
  }
}

void HolvaneState::writeConsole(const std::string& line) const {
  std::ostream& out = console ? *console : std::cout;
  out << line << std::flush;
}

std::string HolvaneState::peizhidirText() const {
  std::string text = platform::pathToUtf8(peizhidir);
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  // A folder "D:/cfg" gains the platform's separator, "D:/cfg/" stays as it is, and an empty path
  // becomes the separator alone.
  if (text.empty() || (text.back() != '/' && text.back() != '\\')) text += separator;
  return text;
}

std::filesystem::path HolvaneState::inConfig(const std::string& fileName) const {
  return peizhidir / platform::pathFromUtf8(fileName);
}

bool HolvaneState::scoringWindowClosed(const std::string& window) {
  // erase gives 0 for an unknown window, so closing the same one twice reports the last closing
  // once.
  return scoringWindows_.erase(window) > 0 && scoringWindows_.empty();
}

void reportFailure(const HolvaneState& state, const std::string& action, const std::string& cause,
                   const std::string& owner) {
  const std::string message = action + "失败：" + cause;
  state.writeConsole(message + "\n");
  try {
    state.onGui([&message, &owner] { ui::dialogs().error("错误提示", message, owner); });
  } catch (const std::exception&) {
    // The window is gone: the console line is all that can be shown.
  }
}

}  // namespace veltora::quality
