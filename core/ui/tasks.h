// Background tasks and the progress bar helper shared by the tools.
#pragma once

#include <functional>
#include <tuple>
#include <utility>

namespace veltora::ui {

class Widget;
class Progressbar;

// Starts `task` on a new detached thread and returns at once. A failure escaping the task ends that
// task only and is written to standard error; the program and its other tasks go on. Throws
// std::system_error when the thread cannot be started.
void startBackgroundTask(std::function<void()> task);

// Tasks started by startBackgroundTask that have not finished yet.
int runningBackgroundTasks();

// Ends the program like a return from main, without waiting for background tasks: when tasks are
// still running the process ends at once (they are daemon work), after flushing standard streams.
[[noreturn]] void endProgram(int exitCode);

// Runs `func(args…)` on a background thread. The arguments are copied into the task (pass
// std::ref to share an object, which the caller must then keep alive and leave alone until the task
// hands it back).
template <class F, class... Args>
void PROGRAM_thread_it(F&& func, Args&&... args) {
  startBackgroundTask(
      [func = std::forward<F>(func), ... args = std::forward<Args>(args)]() mutable {
        std::invoke(func, args...);
      });
}

// Sets `bar` to now/all × 100 (at most 100; no lower bound) and redraws pending idle work of the
// window so the bar shows at once, without handling user input. Throws std::domain_error when `all`
// is zero, leaving the bar unchanged.
void PROGRAM_update_progress_bar(const Widget& win, const Progressbar& bar, double now_schedule,
                                 double all_schedule);

}  // namespace veltora::ui
