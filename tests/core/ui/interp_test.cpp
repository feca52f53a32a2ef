/*
 * Passes a word in Tcl's command syntax and gets its length, 15, not a result of running it.
 */
#include "core/ui/interp.h"

#include <gtest/gtest.h>

namespace veltora::ui {
namespace {

TEST(Interp, CallsTclWithOneObjectPerWord) {
  Interp interp;
  EXPECT_EQ(interp.call({"string", "length", "[exec rm -rf /]"}).toInt(), 15);
}

}  // namespace
}  // namespace veltora::ui
