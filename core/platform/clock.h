// The program's source of the current time. Everything that asks for "now" or "today" asks this
// clock, so tests can fix the date. Thread-safe for reading; replace it only while no other thread
// uses it (test set-up).
#pragma once

#include <chrono>

namespace veltora::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

// The clock in use: the system clock unless a test installed another.
const Clock& clock();
// Installs `replacement` (owned by the caller, alive while installed); nullptr restores the system
// clock.
void setClock(const Clock* replacement);

// A clock that always answers the same time (tests).
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point at) : at_(at) {}
  std::chrono::system_clock::time_point now() const override { return at_; }

 private:
  std::chrono::system_clock::time_point at_;
};

}  // namespace veltora::platform
