#include "basicstats/keywords/keyword_library.h"

#include <gtest/gtest.h>

namespace veltora::basicstats {
namespace keyword_library_test {

// Fault items: cut at each of the six separators, next to each other, at both ends, and never at
// characters that share a separator's lead byte; severity marks removed only for drug tables.
TEST(KeywordLibraryTest, FaultItemsCutAtEverySeparator) {
  const struct {
    const char* text;
    bool drugMarks;
    std::vector<std::string> items;
  } cases[] = {
      {"破裂┋断裂;脱落；堵塞、渗漏，破损,其他", false, {"破裂", "断裂", "脱落", "堵塞", "渗漏", "破损", "其他"}},
      {"；a,,b、", false, {"", "a", "", "b", ""}},
      {"", false, {""}},
      {"nan", false, {"nan"}},
      // "┌" (E2 94 8C), "。" (E3 80 82) and "：" (EF BC 9A) share lead bytes with separators.
      {"┌。：x", false, {"┌。：x"}},
      {"皮疹（严重）；瘙痒（一般）", true, {"皮疹", "瘙痒"}},
      {"皮疹（严重）；瘙痒", false, {"皮疹（严重）", "瘙痒"}},
      {"a（严（一般）重）b", true, {"a（严重）b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> items = {"kept"};
    faultItems(c.text, c.drugMarks, items);
    std::vector<std::string> want = {"kept"};
    want.insert(want.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(items, want) << c.text;
  }
}

}  // namespace keyword_library_test
}  // namespace veltora::basicstats
