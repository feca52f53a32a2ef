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

// A window that fits the screen with its frame is centred as asked; in a direction where it does not,
// it gets the screen less the frame, from the screen's edge.
TEST(GeometryOnScreen, AWindowTooLargeForTheScreenIsCutToIt) {
  const struct {
    int screenWidth, screenHeight, width, height;
    const char* geometry;
  } cases[] = {
      {1920, 1080, 1500, 600, "1500x600+210+240"},
      {1366, 768, 800, 728, "800x728+283+20"},  // exactly fits with its frame
      {1366, 768, 1500, 600, "1356x600+0+84"},  // the workbench's main window on a laptop
      {1366, 768, 1200, 750, "1200x728+83+0"},  // too tall with its title bar
      {1366, 768, 600, 800, "600x728+383+0"},
      {1024, 600, 1424, 800, "1014x560+0+0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(geometryOnScreen(c.screenWidth, c.screenHeight, c.width, c.height, Rounding::Down), c.geometry)
        << c.width << "x" << c.height << " on " << c.screenWidth << "x" << c.screenHeight;
  }
}

TEST(FlowLayout, FitsOnOneCentredLineOrWrapsFromTheLeft) {
  using Sizes = std::vector<std::pair<int, int>>;
  const struct {
    Sizes sizes;
    int width;
    Sizes places;
    int height;
  } cases[] = {
      {{}, 100, {}, 0},
      // Where they fit: one line, centred as packing side by side centres them, each box in the
      // middle of the line's height.
      {{{30, 20}, {40, 30}}, 100, {{15, 5}, {45, 0}}, 30},
      {{{50, 20}, {50, 20}}, 100, {{0, 0}, {50, 0}}, 20},
      {{{30, 20}, {40, 30}}, 71, {{0, 5}, {30, 0}}, 30},
      // Too wide: lines filled from the left, the next box starting the next line.
      {{{40, 20}, {40, 31}, {40, 20}, {10, 10}}, 100, {{0, 5}, {40, 0}, {0, 31}, {40, 36}}, 51},
      // A box wider than the whole width has a line of its own.
      {{{20, 10}, {150, 20}, {20, 10}}, 100, {{0, 0}, {0, 10}, {0, 30}}, 40},
      {{{150, 20}, {20, 10}}, 100, {{0, 0}, {0, 20}}, 30},
  };
  for (const auto& c : cases) {
    const FlowLayout layout = flowLayout(c.sizes, c.width);
    EXPECT_EQ(layout.places, c.places) << "width " << c.width;
    EXPECT_EQ(layout.height, c.height) << "width " << c.width;
  }
  // From the left, as a row packed from its left edge: the same lines, the first not centred.
  EXPECT_EQ(flowLayout({{30, 20}, {40, 30}}, 100, FlowStart::Left).places, (Sizes{{0, 5}, {30, 0}}));
  EXPECT_EQ(flowLayout({{40, 20}, {40, 31}, {40, 20}}, 100, FlowStart::Left).places, (Sizes{{0, 5}, {40, 0}, {0, 31}}));
}

// Soft breaks of a read-only text, at most 10 characters a line here: after the last blank of a
// line's second half, else between two characters; line breaks of the text start a new count.
TEST(SoftBreaks, CutLongLinesAfterABlankOrBetweenCharacters) {
  const struct {
    std::string content;
    std::vector<std::size_t> breaks;
  } cases[] = {
      {"", {}},
      {"0123456789", {}},                          // exactly full: no cut
      {"0123456789A", {10}},                       // one over, no blank: between characters
      {"0123 56789ABC", {10}},                     // a blank in the first half only
      {"012345 789ABC", {7}},                      // after the blank of the second half
      {"0123456 8 ABCDE", {10}},                   // the last blank of the second half
      {"0123456789\n0123456789\nx", {}},          // line breaks start a new count
      {"0123456789\n0123456789AB", {21}},
      {std::string(25, 'x'), {10, 20}},
      // Characters, not bytes: ten of three bytes, then the cut before the eleventh.
      {"不良事件不良事件不良事件", {30}},
      {"不良事件不 良事件不良事件", {16}},
  };
  for (const auto& c : cases) EXPECT_EQ(softBreaks(c.content, 10), c.breaks) << c.content;
}

}  // namespace geometry_test
}  // namespace veltora::ui
