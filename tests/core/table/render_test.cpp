/*
 * Pins down exact decimal rounding, counting of equal cells and the plain-text table layout. Each
 * group of tests calls its function on small literal inputs and compares whole results, down to
 * the last blank of the rendered text.
 */
#include "core/table/render.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/table/aggregate.h"
#include "helpers.h"

namespace veltora::table {
namespace render_test {

using namespace testing;

// The double written 2.675 lies slightly below that decimal, so it rounds down to 2.67. 0.125 and
// 0.375 are exact, hence true ties that go to the even digit: 0.12 and 0.38.
TEST(RoundHalfEvenExact, RoundsTheDoublesExactValue) {
  const struct {
    double value;
    int decimals;
    double expected;
  } cases[] = {
      {2.675, 2, 2.67}, {0.125, 2, 0.12}, {0.375, 2, 0.38}, {1.005, 2, 1.0}, {0.7071067, 2, 0.71},
      {-2.5, 0, -2.0},  {3.5, 0, 4.0},    {15.7062047, 2, 15.71}, {1e20, 2, 1e20},
  };
  for (const auto& c : cases) EXPECT_EQ(roundHalfEvenExact(c.value, c.decimals), c.expected) << c.value;
  EXPECT_TRUE(std::isnan(roundHalfEvenExact(NAN, 2)));
  // The scaled rounding differs where the scaled product lands on a half.
  EXPECT_EQ(roundHalfEven(2.675, 2), 2.68);
}

// Numbers match across kinds, so 1 finds both 1 and 1.0 but not the text "1". Part of a text does
// not match, and a missing value finds nothing, even where the column has a missing cell.
TEST(CountEqual, WholeValuesOfTheSameKind) {
  const Column harm = Column::fromCells({T("严重伤害"), T("死亡"), T("严重伤害"), M()});
  const Column mixed = Column::fromCells({I(1), F(1.0), T("1"), N()});
  const struct {
    const Column* column;
    Cell value;
    size_t expected;
  } cases[] = {
      {&harm, T("严重伤害"), 2}, {&harm, T("伤害"), 0}, {&harm, I(1), 0}, {&harm, M(), 0},
      {&mixed, I(1), 2},         {&mixed, T("1"), 1},   {&mixed, N(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(countEqual(*c.column, c.value), c.expected) << textForm(c.value);
  EXPECT_EQ(countEqual(Column::fromCells({}), T("x")), 0u);
  EXPECT_EQ(countEqual(Column::int64s({1, 2, 1}), F(1.0)), 2u);
}

TEST(RenderPlain, AlignsCellsUnderTheirNames) {
  const Table t = makeTable({{"index", {T("a"), M()}}, {"content", {I(12), M()}}});
  EXPECT_EQ(renderPlain(t),
            "   index  content\n"
            "0      a     12.0\n"
            "1    nan      nan");
  EXPECT_EQ(renderPlain(makeTable({{"index", {}}, {"content", {}}})),
            "Empty DataFrame\nColumns: [index, content]\nIndex: []");
  // A log line of counts prints them as views show them.
  EXPECT_EQ(renderPlain(t, PlainTextOptions{.asShown = true}),
            "   index  content\n"
            "0      a       12\n"
            "1    nan         ");
}

TEST(RenderPlain, WithoutLabelsOneBlankApartAndEscapedControls) {
  const Table t = makeTable({{"代码", {T("R1"), T("R10")}}, {"描述", {T("头痛\n发热"), T("a\tb\r")}}});
  PlainTextOptions options;
  options.rowLabels = false;
  options.separator = " ";
  options.escapeControls = true;
  // Widths count characters, so a CJK name is as wide as its character count.
  EXPECT_EQ(renderPlain(t, options),
            " 代码     描述\n"
            " R1 头痛\\n发热\n"
            "R10 a\\tb\\r");
}

}  // namespace render_test
}  // namespace veltora::table
