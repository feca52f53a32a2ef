// Long work started from a window (reading or writing files) runs on a worker thread, so a big or
// hostile file never freezes the windows. The worker talks to the windows only through its
// WorkerContext: console lines, the progress bar, questions and final actions all run on the GUI
// thread, in the order the worker sent them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "core/ui/messages.h"

namespace veltora::workbench {

class WorkerContext {
 public:
  // `asking`: the window that started the work (ui::Interp::askingWindow when it started); the
  // boxes its questions and final actions show belong to that window.
  explicit WorkerContext(std::shared_ptr<ui::MessageQueue> queue, std::string asking = {});
  ~WorkerContext();
  WorkerContext(const WorkerContext&) = delete;
  WorkerContext& operator=(const WorkerContext&) = delete;

  // A console whose lines reach the workbench console, each once it is complete.
  std::ostream& console() { return console_; }
  // Moves the progress bar of the selected tab to now / all.
  void progress(double now, double all) const;
  // Runs `request` on the GUI thread and returns its answer; nullopt when the windows went away
  // first. A failure of the request is thrown here.
  template <class T>
  std::optional<T> ask(std::function<T()> request) const {
    return queue_->ask<T>([this, request = std::move(request)] {
      std::optional<T> answer;
      forAskingWindow([&answer, &request] { answer.emplace(request()); });
      return std::move(*answer);
    });
  }
  // Runs `action` on the GUI thread after everything sent before and waits for it; false when the
  // windows went away first.
  bool onGui(std::function<void()> action) const;
  // Runs `action` on the GUI thread after everything sent before, without waiting for it (dropped
  // when the windows went away first).
  void laterOnGui(std::function<void()> action) const;

 private:
  // Runs `body` (on the GUI thread) as an action of the window that started the work.
  void forAskingWindow(const std::function<void()>& body) const;

  std::shared_ptr<ui::MessageQueue> queue_;
  std::string asking_;
  ui::LogLineBuffer buffer_;
  std::ostream console_;
};

// The payload of a progress message: now and all.
struct WorkerProgress {
  double now = 0;
  double all = 0;
};

}  // namespace veltora::workbench
