// A fresh Tk interpreter per test, with callback errors collected instead of printed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/ui/interp.h"
#include "core/ui/tasks.h"
#include "core/ui/widgets.h"

namespace veltora::ui {

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    interp.setErrorHandler([this](const std::string& error) { errors.push_back(error); });
  }

  // Lets Tk map windows and run pending idle work and timers for about `ms` milliseconds.
  void settle(int ms = 50) {
    for (int step = 0; step < ms / 5 + 1; ++step) {
      interp.processPendingEvents();
      interp.call({"after", 5});
    }
    interp.call({"update"});
    // Hands the thread back from the event loop (input_hold.h: a stretch of its work would go on).
    interp.processPendingEvents();
  }

  // Lets the event loop run until the background tasks (startBackgroundTask) have ended, no window
  // is held busy, and what they sent to this thread has been handled (a message pump drains every
  // 100 ms). False when that has not come about within `limitMs`.
  bool awaitBackgroundWork(int limitMs = 60000) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    const auto quiet = [this] {
      return runningBackgroundTasks() == 0 && interp.call({"tk", "busy", "current"}).strings().empty();
    };
    while (std::chrono::steady_clock::now() < limit) {
      if (quiet()) {
        settle(150);
        if (quiet()) return true;
      }
      settle(5);
    }
    return false;
  }

  Interp interp;
  std::vector<std::string> errors;
};

}  // namespace veltora::ui
