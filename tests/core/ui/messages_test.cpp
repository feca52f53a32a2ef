/*
 * Tests MessageQueue with worker threads on one side and the test's own thread as the GUI side.
 * Workers post messages or ask a question and block; the GUI side calls drain, which hands
 * messages to the handler and carries out the requests itself. A blocked worker is released by an
 * answer, an exception or close(), so the tests must drain or close before they wait for its
 * result.
 */
#include "core/ui/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/platform/error.h"

namespace veltora::ui {
namespace messages_test {

TEST(MessageQueue, DeliversEachWorkersMessagesInOrder) {
  MessageQueue queue;
  const int perWorker = 2000;
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&queue, worker] {
      for (int index = 0; index < perWorker; ++index) {
        queue.post(MessageKind::Progress, std::make_pair(worker, index));
      }
    });
  }
  std::vector<int> next(4, 0);
  int delivered = 0;
  auto handler = [&](const Message& message) {
    auto [worker, index] = std::any_cast<std::pair<int, int>>(message.payload);
    // Order is promised per worker only. Messages of different workers may mix, so each worker has
    // its own next index.
    EXPECT_EQ(index, next[worker]);
    next[worker] = index + 1;
    ++delivered;
  };
  while (delivered < 4 * perWorker) queue.drain(handler, nullptr);
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(next, std::vector<int>(4, perWorker));
}

TEST(MessageQueue, AFailingHandlerDoesNotLoseTheOtherMessages) {
  MessageQueue queue;
  queue.post(MessageKind::Log, std::string("a"));
  queue.post(MessageKind::Error, std::string("bad"));
  queue.post(MessageKind::Complete);
  std::vector<std::string> seen, errors;
  queue.drain(
      [&](const Message& message) {
        seen.push_back(messageKindName(message.kind));
        // Thrown at the second of three messages: drain passes the text to the error callback and
        // still delivers the third.
        if (message.kind == MessageKind::Error) throw Error("处理失败");
      },
      [&](const std::string& error) { errors.push_back(error); });
  EXPECT_EQ(seen, (std::vector<std::string>{"log", "error", "complete"}));
  EXPECT_EQ(errors, std::vector<std::string>{"处理失败"});
}

TEST(MessageQueue, AWorkerAsksAndWaitsForTheGuiThread) {
  MessageQueue queue;
  std::vector<std::string> order;
  auto asked = std::async(std::launch::async, [&queue] {
    queue.post(MessageKind::Log, std::string("before"));
    return queue.ask<std::string>([] { return std::string("answer"); });
  });
  // The GUI side: drain until the request was answered, in posting order.
  while (asked.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    // The request never reaches this handler. If it did, the cast to a string would fail or order
    // would hold more than "before".
    queue.drain([&](const Message& message) { order.push_back(std::any_cast<std::string>(message.payload)); },
                nullptr);
  }
  EXPECT_EQ(asked.get(), std::optional<std::string>("answer"));
  EXPECT_EQ(order, std::vector<std::string>{"before"});
}

TEST(MessageQueue, ARequestThatThrowsFailsInTheWorker) {
  MessageQueue queue;
  auto asked = std::async(std::launch::async, [&queue] {
    return queue.ask<int>([]() -> int { throw std::runtime_error("no field"); });
  });
  while (asked.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    queue.drain([](const Message&) {}, nullptr);
  }
  // The request throws on the thread that drains, but the exception comes out of ask in the
  // worker, and get() hands it on to the test.
  EXPECT_THROW(asked.get(), std::runtime_error);
}

TEST(MessageQueue, ClosingReleasesWaitingWorkersAndDropsLateMessages) {
  MessageQueue queue;
  std::atomic<bool> waiting{false};
  auto asked = std::async(std::launch::async, [&] {
    waiting = true;
    return queue.ask<int>([] { return 1; });
  });
  while (!waiting) std::this_thread::yield();
  // The flag only says that the worker has started; the pause gives it time to block in ask. If it
  // is slower, the result is the same, because ask on a closed queue also returns nullopt.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.close();
  EXPECT_EQ(asked.get(), std::nullopt);
  EXPECT_EQ(queue.ask<int>([] { return 2; }), std::nullopt);
  queue.post(MessageKind::Log, std::string("late"));
  // A message posted after close() is dropped, so drain has nothing to deliver and returns 0.
  EXPECT_EQ(queue.drain([](const Message&) { FAIL(); }, nullptr), 0);
}

TEST(MessageQueue, ADeferredRequestAnswersWhenItsGuiSideFinishes) {
  MessageQueue queue;
  MessageQueue::Reply held;
  auto asked = std::async(std::launch::async, [&] {
    return queue.askLater<std::string>([&](std::function<void(std::string)> reply) {
      // Keeps the reply for later in place of answering, as an open dialog would. The value
      // travels as std::any, so held must be given exactly a std::string or the cast throws.
      held = [reply](std::any value) { reply(std::any_cast<std::string>(value)); };
    });
  });
  while (queue.drain([](const Message&) {}, nullptr) == 0) std::this_thread::yield();
  // drain counted the request, so it has run on this thread and held is set, although the worker
  // has no answer yet.
  ASSERT_TRUE(held);
  // The GUI side keeps serving its queue while the dialog is open; the asker still waits.
  queue.post(MessageKind::Log, std::string("meanwhile"));
  int logs = 0;
  queue.drain([&](const Message&) { ++logs; }, nullptr);
  EXPECT_EQ(logs, 1);
  EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  held(std::string("确认"));
  // The first reply decides; a second one changes nothing.
  held(std::string("ignored"));
  EXPECT_EQ(asked.get(), "确认");
}

TEST(MessageQueue, ClosingReleasesAWorkerWaitingOnAnOpenDialog) {
  MessageQueue queue;
  MessageQueue::Reply held;
  auto asked = std::async(std::launch::async, [&] {
    return queue.askLater<int>([&](std::function<void(int)> reply) {
      held = [reply](std::any value) { reply(std::any_cast<int>(value)); };
    });
  });
  while (queue.drain([](const Message&) {}, nullptr) == 0) std::this_thread::yield();
  queue.close();
  EXPECT_EQ(asked.get(), std::nullopt);
  held(3);  // the dialog closing after its window is harmless
  // On a closed queue the result is nullopt even for a request that would reply at once.
  EXPECT_EQ(queue.askLater<int>([](std::function<void(int)> reply) { reply(1); }), std::nullopt);

  // Needs a queue of its own, as the first is closed. When the request throws before anyone can
  // reply, the worker gets the exception and does not wait forever.
  MessageQueue failing;
  auto thrown = std::async(std::launch::async, [&] {
    return failing.askLater<int>([](std::function<void(int)>) { throw std::runtime_error("no window"); });
  });
  while (failing.drain([](const Message&) {}, nullptr) == 0) std::this_thread::yield();
  EXPECT_THROW(thrown.get(), std::runtime_error);
}

}  // namespace messages_test
}  // namespace veltora::ui
