// A Sleeper for tests of the model calls and runs: records each wait instead of sleeping, runs an
// optional hook at every wait, and reports a wait cut short once the cancel flag is set.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "workbench/assist/models/chat_request.h"

namespace veltora::testing {

class RecordingSleeper : public assist::Sleeper {
 public:
  bool sleepFor(std::chrono::milliseconds duration, const platform::HttpCancel* cancel) override {
    waits.push_back(duration);
    if (onWait) onWait();
    return !(cancel && cancel->cancelled());
  }
  std::vector<std::chrono::milliseconds> waits;
  std::function<void()> onWait;
};

}  // namespace veltora::testing
