#include "core/ui/busy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/ui/window_fixture.h"

namespace veltora::ui {
namespace {

class BusyWindowTest : public WindowTest {
 protected:
  bool busy(const std::string& window) { return interp.call({"tk", "busy", "status", window}).toBool(); }
};

// Every shown window is held, with the watch cursor, by the outermost hold only; the windows are
// released once the event loop has handled what was queued meanwhile.
TEST_F(BusyWindowTest, HoldsTheShownWindowsOnceAndReleasesThemAfterTheQueuedInput) {
  const Toplevel shown = Toplevel::create(mainWindow(interp));
  const Toplevel withdrawn = Toplevel::create(mainWindow(interp));
  withdrawn.withdraw();
  settle();
  {
    const BusyHold hold(interp);
    std::vector<std::string> held = hold.held();
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{".", shown.path()}));
    EXPECT_TRUE(busy(".") && busy(shown.path()));
    EXPECT_FALSE(busy(withdrawn.path()));
    EXPECT_EQ(interp.call({"tk", "busy", "cget", ".", "-cursor"}).str(), "watch");
    {
      const BusyHold inner(interp);
      EXPECT_TRUE(inner.held().empty());
    }
    settle();
    EXPECT_TRUE(busy(".") && busy(shown.path()));
  }
  // Still busy until the queued events are handled.
  EXPECT_TRUE(busy("."));
  settle();
  EXPECT_FALSE(busy("."));
  EXPECT_FALSE(busy(shown.path()));
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace veltora::ui
