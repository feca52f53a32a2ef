/*
 * Keeps the replacement clock in an atomic pointer; null means the system clock.
 */
#include "core/platform/clock.h"

#include <atomic>

namespace veltora::platform {

namespace {

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};

const SystemClock g_systemClock;
std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

const Clock& clock() {
  // Loaded once, so the null test and the dereference see the same pointer.
  const Clock* installed = g_clock.load();
  return installed ? *installed : g_systemClock;
}

void setClock(const Clock* replacement) { g_clock.store(replacement); }

}  // namespace veltora::platform
