#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/waiting.h"
#include "tests/support/http_pass.h"

namespace veltora::ui {
namespace waiting_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client whose requests wait until they are let go, one by one, in any order.
class HeldClient : public platform::HttpClient {
 public:
  platform::HttpResponse send(Pass, const platform::HttpRequest& request, const platform::HttpCancel*) override {
    std::unique_lock lock(mutex_);
    ++arrived_;
    arrivedChanged_.notify_all();
    released_.wait(lock, [&] { return let_.count(request.url) > 0; });
    platform::HttpResponse response;
    response.status = 200;
    return response;
  }
  platform::HttpDownload download(Pass pass, const platform::HttpRequest& request, std::string_view,
                                  const platform::HttpCancel* cancel) override {
    return {send(pass, request, cancel), {}};
  }
  void waitForArrivals(int count) {
    std::unique_lock lock(mutex_);
    arrivedChanged_.wait(lock, [&] { return arrived_ >= count; });
  }
  void let(const std::string& url) {
    std::lock_guard lock(mutex_);
    let_.insert(url);
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_, arrivedChanged_;
  std::multiset<std::string> let_;
  int arrived_ = 0;
};

// Requests in flight on several workers: the longest wait is that of the request sent first still
// in flight, whichever of them end meanwhile, and none is left once all have ended.
TEST(WatchedHttpClient, KnowsTheRequestInFlightThatHasWaitedLongest) {
  auto held = std::make_shared<HeldClient>();
  WatchedHttpClient watched(held);
  EXPECT_FALSE(watched.longestWaitStart());

  std::vector<std::thread> workers;
  std::vector<Clock::time_point> sent;
  for (const std::string url : {"http://a.invalid/", "http://b.invalid/", "http://c.invalid/"}) {
    sent.push_back(Clock::now());
    workers.emplace_back([&watched, url] { (void)watched.send(testing::HttpTestPass::pass(), platform::HttpRequest::get(url, 1 << 20)); });
    held->waitForArrivals(static_cast<int>(workers.size()));
    std::this_thread::sleep_for(20ms);
  }
  const auto waitsSince = [&] { return watched.longestWaitStart().value_or(Clock::time_point{}); };
  const auto between = [](Clock::time_point at, Clock::time_point from, Clock::time_point to) {
    return at >= from && at < to;
  };
  EXPECT_TRUE(between(waitsSince(), sent[0], sent[1]));
  held->let("http://b.invalid/");  // a later one ends: the first still waits longest
  workers[1].join();
  EXPECT_TRUE(between(waitsSince(), sent[0], sent[1]));
  held->let("http://a.invalid/");
  workers[0].join();
  EXPECT_TRUE(between(waitsSince(), sent[2], Clock::now()));
  held->let("http://c.invalid/");
  workers[2].join();
  EXPECT_FALSE(watched.longestWaitStart());

  // A download counts as much as a request.
  std::thread download([&] { (void)watched.download(testing::HttpTestPass::pass(), platform::HttpRequest::get("http://d.invalid/", 1 << 20), ".zip"); });
  held->waitForArrivals(4);
  EXPECT_TRUE(watched.longestWaitStart());
  held->let("http://d.invalid/");
  download.join();
  EXPECT_FALSE(watched.longestWaitStart());
}

}  // namespace waiting_test
}  // namespace veltora::ui
