/*
 * Runs get_darker_color over two tables of colours, one for the default variant and one for
 * HoverVariant::Tool; input that is neither a listed name nor readable hex is expected back
 * unchanged.
 */
#include "core/ui/hover.h"

#include <gtest/gtest.h>

namespace veltora::ui {
namespace hover_test {

// Each hex pair drops by 30 and stops at 0: "#102030" is 16, 32, 48, giving 0, 2, 18, so
// "#000212". Names match by exact case.
TEST(GetDarkerColor, MapsNormalColoursToHoverColours) {
  const struct {
    const char* normal;
    const char* hover;
  } cases[] = {
      {"steelblue", "lightsteelblue"},
      {"lightsteelblue", "slateblue"},
      {"slateblue", "slateblue"},
      {"white", "white"},
      {"SteelBlue", "SteelBlue"},
      {"", ""},
      {"#FFFFFF", "#e1e1e1"},
      {"#102030", "#000212"},
      {"#1E1E1E", "#000000"},
      {"#ffffff00", "#e1e1e1"},  // characters after the third pair are ignored
      {"#abc", "#abc"},          // third pair empty
      {"#GG0000", "#GG0000"},    // not hexadecimal
      {"#", "#"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_darker_color(c.normal), c.hover) << c.normal;
}

// Here lightsteelblue is an end point that maps to itself, while hex colours darken as in the
// default variant.
TEST(GetDarkerColor, ToolsLightenWhiteInsteadOfDarkeningLightSteelBlue) {
  const struct {
    const char* normal;
    const char* hover;
  } cases[] = {
      {"steelblue", "lightsteelblue"},
      {"white", "lightsteelblue"},
      {"lightsteelblue", "lightsteelblue"},
      {"White", "White"},
      {"#FFFFFF", "#e1e1e1"},
      {"#abc", "#abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_darker_color(c.normal, HoverVariant::Tool), c.hover) << c.normal;
}

}  // namespace hover_test
}  // namespace veltora::ui
