/*
 * Runs tasks on background threads through PROGRAM_thread_it and watches them with promises and
 * the running-task count. Waits on a task have a time limit, so a lost task fails the test instead
 * of hanging it.
 */
#include "core/ui/tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace veltora::ui {
namespace tasks_test {

TEST(ThreadIt, RunsTheTaskWithItsArgumentsInOrder) {
  std::promise<std::string> done;
  PROGRAM_thread_it([&done](const std::string& a, int b) { done.set_value(a + std::to_string(b)); },
                    std::string("a"), 7);
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), "a7");

  std::promise<void> noArguments;
  PROGRAM_thread_it([&noArguments] { noArguments.set_value(); });
  EXPECT_EQ(noArguments.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
}

TEST(ThreadIt, ReturnsBeforeTheTaskEnds) {
  // The task cannot end before release is set, so the count checked below is at least 1 however
  // the threads are scheduled. A shared_future keeps the lambda that captures it copyable.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> finished;
  PROGRAM_thread_it([released, &finished] {
    released.wait();
    finished.set_value();
  });
  // Still running: the caller got control back first.
  EXPECT_GE(runningBackgroundTasks(), 1);
  release.set_value();
  EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(ThreadIt, AFailingTaskEndsAloneAndIsReportedOnTheConsole) {
  testing::internal::CaptureStderr();
  std::promise<void> other;
  PROGRAM_thread_it([] { throw std::runtime_error("读取失败"); });
  PROGRAM_thread_it([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other.set_value();
  });
  ASSERT_EQ(other.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // A task can still be counted just after it has set its promise, so the count is polled down to
  // 0 before the captured output is read.
  for (int wait = 0; wait < 1000 && runningBackgroundTasks() > 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("读取失败"), std::string::npos);
  EXPECT_EQ(runningBackgroundTasks(), 0);
}

}  // namespace tasks_test
}  // namespace veltora::ui
