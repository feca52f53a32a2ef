#include <gtest/gtest.h>

#include "core/ui/widgets.h"

namespace veltora::ui {
namespace geometry_test {

TEST(CentredGeometry, OffsetsAreHalfTheSpareRoomRoundedAsAsked) {
  const struct {
    int screenWidth, screenHeight, width, height;
    Rounding rounding;
    const char* geometry;
  } cases[] = {
      {1920, 1080, 700, 620, Rounding::TowardZero, "700x620+610+230"},
      {1365, 768, 700, 620, Rounding::TowardZero, "700x620+332+74"},
      {1024, 600, 700, 620, Rounding::TowardZero, "700x620+162+-10"},
      // Odd negative spare room: truncation and rounding down part ways.
      {1024, 599, 700, 620, Rounding::TowardZero, "700x620+162+-10"},
      {1024, 599, 700, 620, Rounding::Down, "700x620+162+-11"},
      {1921, 1081, 1500, 600, Rounding::Down, "1500x600+210+240"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centredGeometry(c.screenWidth, c.screenHeight, c.width, c.height, c.rounding),
              c.geometry);
  }
}

}  // namespace geometry_test
}  // namespace veltora::ui
