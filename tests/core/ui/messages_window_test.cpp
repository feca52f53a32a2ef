/*
 * Follows messages from a worker thread to a live window and back. The worker posts to a shared
 * MessageQueue, the pump tied to the window's path passes each message to a handler, and ask holds
 * the worker until its question is answered. Nothing is delivered unless the test thread turns the
 * event loop, hence the settle calls. The later tests cover the two endings: the window destroyed,
 * and the queue closed while the window stays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/ui/messages.h"
#include "core/ui/tasks.h"
#include "window_fixture.h"

namespace veltora::ui {
namespace messages_window_test {

using MessagePumpTest = WindowTest;

TEST_F(MessagePumpTest, AWorkerUpdatesTheWindowThroughTheQueue) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  Progressbar bar = Progressbar::create(window);
  Entry field = Entry::create(window);
  field.set("监测年份");
  auto queue = std::make_shared<MessageQueue>();
  std::vector<std::string> log;
  bool complete = false;
  startMessagePump(interp, window.path(), queue, [&](const Message& message) {
    // any_cast accepts only the exact stored type, so Log must be posted as a std::string and both
    // progress kinds as int; another type throws std::bad_any_cast.
    switch (message.kind) {
      case MessageKind::Log: log.push_back(std::any_cast<std::string>(message.payload)); break;
      case MessageKind::ProgressMax: bar.setMaximum(std::any_cast<int>(message.payload)); break;
      case MessageKind::Progress: bar.setValue(std::any_cast<int>(message.payload)); break;
      case MessageKind::Complete: complete = true; break;
      default: break;
    }
  }, 10);

  std::atomic<bool> workerDone{false};
  std::string fieldSeenByWorker;
  PROGRAM_thread_it([queue, &fieldSeenByWorker, &workerDone, field] {
    queue->post(MessageKind::Log, std::string("开始"));
    queue->post(MessageKind::ProgressMax, 4);
    // Widgets are read on the GUI thread only.
    fieldSeenByWorker = queue->ask<std::string>([field] { return field.get(); }).value_or("");
    for (int step = 1; step <= 4; ++step) queue->post(MessageKind::Progress, step);
    queue->post(MessageKind::Complete);
    workerDone = true;
  });
  // The loop must keep turning here: the worker's ask is answered on this thread, so blocking on
  // the worker instead would leave both waiting.
  for (int wait = 0; wait < 400 && !complete; ++wait) settle(5);
  ASSERT_TRUE(complete);
  EXPECT_TRUE(workerDone);
  EXPECT_EQ(fieldSeenByWorker, "监测年份");
  EXPECT_EQ(log, std::vector<std::string>{"开始"});
  EXPECT_DOUBLE_EQ(bar.value(), 4);
}

TEST_F(MessagePumpTest, ClosingTheWindowReleasesAWaitingWorker) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  auto queue = std::make_shared<MessageQueue>();
  startMessagePump(interp, window.path(), queue, [](const Message&) {}, 10);
  window.destroy();
  EXPECT_TRUE(queue->closed());
  std::atomic<int> answer{-1};
  // On the closed queue ask comes back empty and value_or stores 0. A 1 would mean the question
  // had run, and -1 that nothing was stored.
  std::thread worker([&] { answer = queue->ask<int>([] { return 1; }).value_or(0); });
  worker.join();
  EXPECT_EQ(answer, 0);
  settle(30);
  EXPECT_TRUE(errors.empty());
}

// A pump whose queue was closed ends, and lets go of its handler (and what the handler holds) while
// its window stays open: a window that pumps many runs in turn keeps none of the earlier ones.
TEST_F(MessagePumpTest, AnEndedPumpLetsGoOfItsHandler) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  auto queue = std::make_shared<MessageQueue>();
  auto held = std::make_shared<int>(7);
  startMessagePump(interp, window.path(), queue, [held](const Message&) {}, 10);
  EXPECT_GT(held.use_count(), 1);
  queue->close();
  // The pump drops its handler on a later turn, not inside close, so the count is polled until
  // only the test's own reference is left.
  for (int wait = 0; wait < 100 && held.use_count() > 1; ++wait) settle(5);
  EXPECT_EQ(held.use_count(), 1);
  window.destroy();
  settle(10);
  EXPECT_TRUE(errors.empty());
}

}  // namespace messages_window_test
}  // namespace veltora::ui
