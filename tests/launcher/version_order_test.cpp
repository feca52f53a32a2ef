#include "launcher/version_order.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"

namespace veltora::launcher {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

TEST(VersionOrder, OrdersVersionTexts) {
  const struct {
    const char* older;
    const char* newer;
  } ordered[] = {
      {"1.1.9", "1.2.0\n"},   {"1.9", "1.10"},         {"2.9.9", "3"},
      {"1.0.0", "1!0.1"},     {"1.0.dev1", "1.0a1"},   {"1.0a1", "1.0a2"},
      {"1.0a2", "1.0b1"},     {"1.0b1", "1.0rc1"},     {"1.0rc1", "1.0"},
      {"1.0", "1.0.post1"},   {"1.0.post1.dev1", "1.0.post1"},
      {"1.0", "1.0+local"},   {"1.0+abc", "1.0+1"},    {"1.0a1.dev1", "1.0a1"},
      {"0.0.0", "0.0.1"},     {"v1.0", "v1.1"},        {"1.0c1", "1.0"},
  };
  for (const auto& pair : ordered) {
    EXPECT_EQ(sign(compareVersions(pair.older, pair.newer)), -1) << pair.older << " < " << pair.newer;
    EXPECT_EQ(sign(compareVersions(pair.newer, pair.older)), 1) << pair.newer << " > " << pair.older;
  }
  const struct {
    const char* a;
    const char* b;
  } equal[] = {{"1.0", "1.0.0"}, {"  1.2.0 ", "1.2"}, {"V1.0", "1.0"}, {"1.0RC1", "1.0rc1"},
               {"1.0-1", "1.0.post1"}, {"0!1.0", "1.0"}};
  for (const auto& pair : equal) {
    EXPECT_EQ(compareVersions(pair.a, pair.b), 0) << pair.a << " == " << pair.b;
  }
}

TEST(VersionOrder, RejectsTextsThatAreNotVersions) {
  for (const char* text : {"", "   ", "abc", "1.0.x", "1..0", ".1", "1.0 beta 2 extra"}) {
    EXPECT_FALSE(isVersion(text)) << text;
    EXPECT_THROW(compareVersions(text, "1.0"), Error) << text;
    EXPECT_THROW(compareVersions("1.0", text), Error) << text;
  }
}

}  // namespace
}  // namespace veltora::launcher
