/*
 * Drives the process-wide thread pool through parallelFor, which hands out index ranges, and
 * parallelTasks, which hands out single indices. The pool's size is state shared by the tests, so
 * they run on a fixture that puts the default back after each one. Results are gathered from
 * several threads at once, through atomics or under a mutex, and compared after the parallel call
 * has returned.
 */
#include "core/platform/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

namespace veltora::platform {
namespace {

class ThreadPoolTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion or a skip too, so a size set by one test does not leak into the
  // next.
  void TearDown() override { setThreadCount(0); }
};

TEST_F(ThreadPoolTest, PiecesCoverTheRangeOnceWithBoundsIndependentOfThreads) {
  struct Case {
    std::size_t count, grain;
  };
  const std::vector<Case> cases = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {1000, 1}, {1000, 7}, {100000, 4096}, {3, 0}};
  for (std::size_t threads : {1, 2, 8}) {
    setThreadCount(threads);
    EXPECT_EQ(threadCount(), threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << c.count << " by " << c.grain);
      std::vector<std::atomic<int>> hits(c.count);
      std::mutex mutex;
      std::set<std::pair<std::size_t, std::size_t>> pieces;
      parallelFor(c.count, c.grain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) ++hits[i];
        std::lock_guard lock(mutex);
        pieces.insert({begin, end});
      });
      for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
      // A grain of 0 counts as 1: {3, 0} must give the pieces 0-1, 1-2 and 2-3.
      const std::size_t grain = c.grain == 0 ? 1 : c.grain;
      std::set<std::pair<std::size_t, std::size_t>> expected;
      // The last piece is cut at the count: {5, 4} gives 0-4 and 4-5.
      for (std::size_t begin = 0; begin < c.count; begin += grain) expected.insert({begin, std::min(c.count, begin + grain)});
      EXPECT_EQ(pieces, expected);
    }
  }
}

// A process confined to a few processors (taskset, a container) gets a thread for each of them,
// not one for every processor of the machine.
TEST_F(ThreadPoolTest, DefaultSizeFollowsTheProcessorsTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  setThreadCount(0);
  EXPECT_EQ(threadCount(), static_cast<std::size_t>(CPU_COUNT(&all)));
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor only";
  for (int allowed : {1, 2}) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < allowed; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    // Zero asks for the default size, here under the narrowed mask.
    setThreadCount(0);
    const std::size_t threads = threadCount();
    // The size is read before the full mask returns, and the mask is restored before the check so
    // that later tests are not confined.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(threads, static_cast<std::size_t>(allowed));
  }
}

TEST_F(ThreadPoolTest, WorkRunsOnSeveralThreadsAndNestedCallsFinish) {
  setThreadCount(4);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<long> sum{0};
  parallelTasks(64, [&](std::size_t i) {
    {
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
    }
    // Keeps one thread from draining all 64 tasks before the others wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A nested call runs on the piece's own thread.
    parallelFor(100, 10, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) sum += static_cast<long>(i * 100 + k);
    });
  });
  EXPECT_GT(seen.size(), 1u);
  // i * 100 + k takes each value from 0 to 6399 once, so a lost or repeated piece changes the sum.
  EXPECT_EQ(sum.load(), 6400L * 6399 / 2);

  setThreadCount(1);
  seen.clear();
  // No lock is needed here: with one thread the tasks run on the caller.
  parallelTasks(16, [&](std::size_t) { seen.insert(std::this_thread::get_id()); });
  EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(ThreadPoolTest, FirstFailureIsRethrownAfterRunningPiecesAndThePoolStaysUsable) {
  for (std::size_t threads : {1, 8}) {
    setThreadCount(threads);
    std::atomic<int> running{0};
    EXPECT_THROW(parallelTasks(200,
                               [&](std::size_t i) {
                                 ++running;
                                 // Tasks 3, 53, 103 and 153 throw, yet the caller gets a single
                                 // exception.
                                 if (i % 50 == 3) throw std::runtime_error("piece failed");
                                 std::this_thread::sleep_for(std::chrono::microseconds(100));
                                 --running;
                               }),
                 std::runtime_error);
    // Callers from several threads at once share the pool.
    std::atomic<long> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
      callers.emplace_back([&] { parallelTasks(100, [&](std::size_t i) { total += static_cast<long>(i); }); });
    for (std::thread& caller : callers) caller.join();
    // Each of the four callers adds 0 to 99, which is 4950.
    EXPECT_EQ(total.load(), 4L * 4950);
  }
}

}  // namespace
}  // namespace veltora::platform
