#include <gtest/gtest.h>

#include <set>

#include "core/ui/style.h"

namespace veltora::ui {
namespace style_font_test {

FontCatalog catalogWith(std::set<std::string> families, std::vector<std::string> chinese = {}) {
  FontCatalog catalog;
  catalog.installed = [families](const std::string& family) { return families.count(family) > 0; };
  catalog.chineseFamilies = [chinese] { return chinese; };
  return catalog;
}

TEST(CjkFont, NamedFamilyBySystemCaseInsensitive) {
  const struct {
    const char* system;
    const char* family;
  } cases[] = {
      {"Windows", "SimSun"},       {"WINDOWS", "SimSun"},          {"windows", "SimSun"},
      {"Linux", "Noto Sans CJK SC"}, {"LINUX", "Noto Sans CJK SC"}, {"Darwin", "PingFang SC"},
      {"", "PingFang SC"},
  };
  for (const auto& c : cases) EXPECT_EQ(fontFamilyForSystem(c.system), c.family) << c.system;
}

TEST(CjkFont, FallsBackWhenTheNamedFamilyIsMissing) {
  // Named family installed: used as it is.
  EXPECT_EQ(chooseCjkFont("Windows", catalogWith({"SimSun", "Noto Sans CJK SC"})), "SimSun");
  // Missing: the Noto CJK family takes its place.
  EXPECT_EQ(chooseCjkFont("Windows", catalogWith({"Noto Sans CJK SC"})), "Noto Sans CJK SC");
  EXPECT_EQ(chooseCjkFont("Darwin", catalogWith({"Noto Sans CJK SC"})), "Noto Sans CJK SC");
  // Neither: any family that covers Chinese.
  EXPECT_EQ(chooseCjkFont("Linux", catalogWith({"WenQuanYi"}, {"WenQuanYi", "AR PL"})),
            "WenQuanYi");
  // Nothing Chinese at all: the named family, left to the toolkit's substitution.
  EXPECT_EQ(chooseCjkFont("Linux", catalogWith({})), "Noto Sans CJK SC");
}

TEST(CjkFont, PrintsTheChoiceOnEveryCall) {
  for (int call = 0; call < 2; ++call) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ORI_get_font("Windows", catalogWith({"SimSun"})), "SimSun");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "选择的中文字体: SimSun\n");
  }
}

TEST(CjkFont, ThisMachineHasAChineseFont) {
  // The project installs fonts-noto-cjk; Chinese text must never show as boxes.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ORI_get_font(), "Noto Sans CJK SC");
  testing::internal::GetCapturedStdout();
}

}  // namespace style_font_test
}  // namespace veltora::ui
