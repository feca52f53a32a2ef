/*
 * Runs tasks on detached threads, counts those unfinished, and lets endProgram choose its way out
 * by that count. The progress bar helper shares none of this state.
 */
#include "core/ui/tasks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/ui/widgets.h"

namespace veltora::ui {

namespace {
std::atomic<int> g_running{0};
}

void startBackgroundTask(std::function<void()> task) {
  // Counted before the thread exists, so a task is included once this function returns; a failed
  // start takes it back.
  ++g_running;
  try {
    std::thread([task = std::move(task)] {
      try {
        task();
      } catch (const std::exception& failure) {
        std::cerr << "后台任务出错: " << platform::describeFailure(failure) << std::endl;
      } catch (...) {
        std::cerr << "后台任务出错: 未知错误" << std::endl;
      }
      --g_running;
    }).detach();
  } catch (...) {
    --g_running;
    throw;
  }
}

int runningBackgroundTasks() { return g_running.load(); }

void endProgram(int exitCode) {
  // Files handed to other programs go with the program, also when _Exit skips the exit handlers.
  platform::removePrivateTempFolder();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // std::exit would destroy static objects that running tasks may still use; _Exit skips that, and
  // stream flushing too, hence the flushes above.
  if (g_running.load() > 0) std::_Exit(exitCode);
  std::exit(exitCode);
}

void PROGRAM_update_progress_bar(const Widget& win, const Progressbar& bar, double now_schedule,
                                 double all_schedule) {
  if (all_schedule == 0) throw std::domain_error("更新进度条失败：总进度为零（不能除以零）");
  const double percent = now_schedule / all_schedule * 100;
  // 3 of 4 gives 75; 5 of 4 gives 125, shown as 100.
  bar.setValue(percent > 100 ? 100 : percent);
  win.interp().updateIdleTasks();
}

}  // namespace veltora::ui
