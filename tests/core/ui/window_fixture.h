// A fresh Tk interpreter per test, with callback errors collected instead of printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui/interp.h"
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

  Interp interp;
  std::vector<std::string> errors;
};

}  // namespace veltora::ui
