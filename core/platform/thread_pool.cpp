#include "core/platform/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace veltora::platform {

namespace {

// True on the pool's workers and on a caller while it runs pieces: a nested call runs inline, so a
// piece never waits for pieces that could only run on the threads already busy with it.
thread_local bool insidePiece = false;

struct Job {
  const std::function<void(std::size_t, std::size_t)>* body = nullptr;
  std::size_t count = 0;
  std::size_t grain = 1;
  std::size_t pieces = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;  // guards done and error
  std::condition_variable finished;
  std::size_t done = 0;
  std::exception_ptr error;

  // Runs pieces until none is left to start.
  void work() {
    for (;;) {
      const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
      if (piece >= pieces) return;
      std::exception_ptr thrown;
      if (!failed.load(std::memory_order_relaxed)) {
        const std::size_t begin = piece * grain;
        try {
          (*body)(begin, std::min(count, begin + grain));
        } catch (...) {
          thrown = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }
      std::lock_guard lock(mutex);
      if (thrown && !error) error = thrown;
      if (++done == pieces) finished.notify_all();
    }
  }
};

class Pool {
 public:
  ~Pool() { stop(); }

  std::size_t threads() {
    std::lock_guard lock(mutex_);
    start();
    return threads_;
  }

  void resize(std::size_t threads) {
    stop();
    std::lock_guard lock(mutex_);
    threads_ = threads == 0 ? hardwareThreads() : threads;
    started_ = false;
    start();
  }

  void run(const std::shared_ptr<Job>& job) {
    {
      std::lock_guard lock(mutex_);
      start();
      jobs_.push_back(job);
    }
    wake_.notify_all();
    insidePiece = true;
    job->work();
    insidePiece = false;
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done == job->pieces; });
  }

 private:
  // The processors this process may run on: all of the machine's, unless it was confined to some
  // (taskset, a container's CPU set), where more threads than those would only take turns.
  static std::size_t hardwareThreads() {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
      return static_cast<std::size_t>(CPU_COUNT(&allowed));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
  }

  // Called with mutex_ held.
  void start() {
    if (started_) return;
    if (threads_ == 0) threads_ = hardwareThreads();
    stopping_ = false;
    for (std::size_t i = 1; i < threads_; ++i) workers_.emplace_back([this] { workerLoop(); });
    started_ = true;
  }

  void stop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      workers.swap(workers_);
    }
    wake_.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

  void workerLoop() {
    insidePiece = true;
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = jobs_.front();
      }
      job->work();
      std::lock_guard lock(mutex_);
      // Every piece has been started: the job leaves the queue (its caller waits for the rest).
      if (!jobs_.empty() && jobs_.front() == job) jobs_.pop_front();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t threads_ = 0;
  bool started_ = false;
  bool stopping_ = false;
};

Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

std::size_t threadCount() { return pool().threads(); }

void setThreadCount(std::size_t threads) { pool().resize(threads); }

void parallelFor(std::size_t count, std::size_t grain,
                 const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t pieces = (count + grain - 1) / grain;
  if (pieces == 1 || insidePiece || threadCount() == 1) {
    for (std::size_t begin = 0; begin < count; begin += grain) body(begin, std::min(count, begin + grain));
    return;
  }
  auto job = std::make_shared<Job>();
  job->body = &body;
  job->count = count;
  job->grain = grain;
  job->pieces = pieces;
  pool().run(job);
  if (job->error) std::rethrow_exception(job->error);
}

void releaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace veltora::platform
