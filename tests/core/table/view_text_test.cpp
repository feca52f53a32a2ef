#include "core/table/view_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/text/unicode.h"
#include "helpers.h"
#include "tests/support/export_generator.h"

namespace veltora::table {
namespace view_text_test {

using namespace testing;
using Texts = std::vector<std::string>;

std::vector<std::string> shown(const Column& column) {
  const bool whole = showsWholeNumbers(column);
  Texts out;
  for (size_t row = 0; row < column.size(); ++row) out.push_back(shownText(column, row, whole));
  return out;
}

// A count made decimal by a missing count reads whole, the missing one empty; any other column
// shows its text forms.
TEST(ShownText, CountsWholeAndMissingCountsEmpty) {
  const struct {
    const char* what;
    Column column;
    Texts expected;
  } cases[] = {
      {"counts beside a missing count", Column::float64s({3384, NAN, 13, 15192}), {"3384", "", "13", "15192"}},
      {"a negative whole number and minus zero", Column::float64s({-3, -0.0, NAN}), {"-3", "0", ""}},
      {"a decimal among them keeps every text form", Column::float64s({3, NAN, 2.5}), {"3.0", "nan", "2.5"}},
      {"beyond 1e16 the text form has an exponent", Column::float64s({1e16, NAN}), {"1e+16", "nan"}},
      {"a mixed column of counts and marks", Column::fromCells({I(3821602), T("-"), M(), F(12), T("不详")}),
       {"3821602", "-", "", "12", "不详"}},
      {"a mixed column with a decimal", Column::fromCells({I(3), T("-"), F(0.5), M()}), {"3", "-", "0.5", "nan"}},
      {"whole numbers of their own type", Column::int64s({1, 20}), {"1", "20"}},
      {"no number at all", Column::fromCells({T("nan"), M(), T("甲")}), {"nan", "nan", "甲"}},
      {"nothing but missing counts", Column::float64s({NAN, NAN}), {"", ""}},
      {"booleans are no numbers", Column::fromCells({B(true), M()}), {"True", "nan"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.column), c.expected) << c.what;
  const Table t = makeTable({{"一般", {F(1), M()}}, {"构成比", {F(0.5), M()}}, {"名称", {T("甲"), T("乙")}}});
  EXPECT_EQ(wholeNumberColumns(t), (std::vector<std::uint8_t>{1, 0, 0}));
  EXPECT_TRUE(showsWholeNumbers(Column::float64s({})));
}

TEST(IsValueText, NumbersDatesTimesAndCodesButNoFreeText) {
  for (const char* value : {"3821602", "-0.5", "1e-300", "+5", "12.5%", "1,234,567", "2022-01-01 00:00:00",
                            "2022-01-01 00:00:00.000001", "2022/1/1", "2022年1月1日", "12:30", "国械注准20153460001",
                            "京械备20150012号", "国药准字H20003263", "苏食药监械（准）字2014第2640123号", "MDR2022000123",
                            "XY-200", "5ml", "025-12345678", "φ0.8mm×25mm"})
    EXPECT_TRUE(isValueText(value)) << value;
  for (const char* other : {"", "-", "不详", "nan", "第2批", "头痛（1）、恶心（2）", "患者于2022年1月发现头痛", "一次性使用无菌注射器",
                            " 12", "12 ", "1  2", "1\t2", "12\n34", "1 2 3 4", "abc def",
                            "12345678901234567890123456789012345678901234567890123456789012345"})
    EXPECT_FALSE(isValueText(other)) << other;
}

// A font as a test knows it: the advance of each character in pixels, summed (no kerning), with
// every digit one width and every ideograph another, as in the fonts the windows use.
struct TestFont {
  int digit, ideograph, other;
  int upper, lower, narrow, minus, wide;

  int advance(std::uint32_t cp) const {
    if (cp >= '0' && cp <= '9') return digit;
    if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF)) return ideograph;
    if (cp == 'm' || cp == 'w' || cp == 'M' || cp == 'W' || cp == '%' || cp == '@') return wide;
    if (cp == 'i' || cp == 'l' || cp == 'I' || cp == '.' || cp == ',' || cp == ':' || cp == ' ') return narrow;
    if (cp == '-' || cp == '/' || cp == '(' || cp == ')') return minus;
    if (cp == '+') return digit + digit / 3;
    if (cp >= 'A' && cp <= 'Z') return upper;
    if (cp >= 'a' && cp <= 'z') return lower;
    return other;
  }
  int measure(const std::string& text) const {
    int width = 0;
    for (std::size_t at = 0; at < text.size();) width += advance(text::decodeUtf8(text, at));
    return width;
  }
  // What a view makes room for by `widths` in this font.
  int room(const ValueWidths& widths) const {
    int width = 0;
    for (const std::string& text : widths.texts) width = std::max(width, measure(text));
    return std::max(width, static_cast<int>(std::ceil(widths.beyond * digit)));
  }
};
// Noto Sans CJK SC and DejaVu Sans at size 10, as Tk measures them; then fonts at the edges of what
// the widths allow for: every character other than a digit as narrow, or as wide, as it may be.
const TestFont kFonts[] = {{8, 14, 14, 9, 7, 4, 5, 12}, {9, 14, 14, 10, 8, 4, 5, 14},
                           {10, 13, 3, 9, 7, 4, 5, 11},  {10, 23, 25, 16, 14, 7, 9, 21}};

// Whether the room `widths` makes holds every value text a column shows, in each font, measured
// cell by cell.
bool holdsEveryValue(const Column& column, const ValueWidths& widths) {
  Texts values;
  for (const std::string& text : shown(column))
    if (isValueText(text)) values.push_back(text);
  for (const TestFont& font : kFonts) {
    int widest = 0;
    for (const std::string& text : values) widest = std::max(widest, font.measure(text));
    if (font.room(widths) < widest) return false;
  }
  return true;
}

TEST(WidestValueTexts, TheFewTextsThatCanBeTheWidest) {
  const struct {
    const char* what;
    Column column;
    Texts expected;
  } cases[] = {
      {"counts", Column::int64s({17862, 3959, 124415, 12}), {"124415"}},
      {"a sign is narrower than a digit", Column::int64s({-12345, 5, 99999}), {"-12345"}},
      {"counts with a mark and an unknown, mixed",
       Column::fromCells({I(813484), T("-"), I(3821602), T("不详"), M()}), {"3821602"}},
      {"counts made decimal, shown whole", Column::float64s({3384, NAN, 15192}), {"15192"}},
      {"decimals", Column::float64s({0.5, 1.0 / 3, 1.0 / 3, NAN, 12.25}), {"0.3333333333333333"}},
      {"an exponent's letter and sign against digits", Column::float64s({1.5e20, 123.25, 12345.5}), {"1.5e+20", "12345.5"}},
      {"dates of one kind give one text",
       Column::datetimes({1640995200'000000000, 1672444800'000000000, Column::kNaT}), {"2022-01-01 00:00:00"}},
      {"a fraction of a second is longer",
       Column::datetimes({1640995200'000000000, 1640995200'000001000}), {"2022-01-01 00:00:00.000001"}},
      {"dates as texts beside a text", Column::texts({"2022-01-01", "2023-12-31", "不详"}), {"2022-01-01"}},
      {"registration numbers", Column::texts({"国械注准20153460001", "京械备20150012号", "国械注准20153460002", "无"}),
       {"国械注准20153460001", "京械备20150012号"}},
      {"free text and names only", Column::texts({"头痛", "某某市第一人民医院"}), {}},
      {"a short count map of a lot number, beside a long one",
       Column::objects({Cell::map({{T("20240698"), I(1)}}),
                        Cell::map({{T("20240698"), I(1)}, {T("20240699"), I(2)}, {T("20240700"), I(1)}, {T("20240701"), I(3)}})}),
       {"{'20240698': 1}"}},
      {"no rows", Column::int64s({}), {}},
  };
  for (const auto& c : cases) {
    const ValueWidths widths = widestValueTexts(c.column, showsWholeNumbers(c.column));
    EXPECT_EQ(widths.texts, c.expected) << c.what;
    EXPECT_EQ(widths.beyond, 0) << c.what;
  }
}

// Whatever a column holds, the room made for it holds its widest value text, in either font; on
// seeded columns of mixed numbers, dates, codes and free texts, and beyond `most` texts.
TEST(WidestValueTexts, NoValueTextIsWiderThanTheRoomMade) {
  std::mt19937_64 random(20261231);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  const char* prefixes[] = {"国械注准", "京械备", "H", "MDR", "XY-", "", "粤食药监械（准）字", "Wm"};
  const char* letters = "AWiml-./:x%";
  for (int round = 0; round < 200; ++round) {
    std::vector<Cell> cells;
    const int rows = 1 + pick(60);
    for (int row = 0; row < rows; ++row) {
      std::string text;
      switch (pick(7)) {
        case 0: cells.push_back(I(static_cast<std::int64_t>(random() % 100000000) - 5000000)); continue;
        case 1: cells.push_back(F(static_cast<double>(pick(100000)) / (1 + pick(300)))); continue;
        case 2: cells.push_back(M()); continue;
        case 3:
          text = prefixes[pick(8)];
          for (int k = pick(14); k >= 0; --k) text += static_cast<char>('0' + pick(10));
          break;
        case 4:
          for (int k = 1 + pick(10); k > 0; --k) text += pick(2) ? static_cast<char>('0' + pick(10)) : letters[pick(11)];
          break;
        case 5: text = std::to_string(2000 + pick(30)) + "-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10)); break;
        default: text = pick(2) ? "不详" : "患者于2022年1月发现头痛"; break;
      }
      cells.push_back(T(text));
    }
    const Column column = Column::fromCells(cells);
    const bool whole = showsWholeNumbers(column);
    for (const std::size_t most : {std::size_t{1}, std::size_t{4}}) {
      const ValueWidths widths = widestValueTexts(column, whole, most);
      EXPECT_LE(widths.texts.size(), most);
      EXPECT_TRUE(holdsEveryValue(column, widths)) << "round " << round << ", " << most << " texts";
    }
  }
}

// Decimals are passed over once a value of their binary exponent shows the longest text any value
// of it can: on seeded columns of decimals of every size and of few digits, none is wider than the
// room made for it.
TEST(WidestValueTexts, NoDecimalIsWiderThanTheRoomMade) {
  std::mt19937_64 random(20261230);
  for (int round = 0; round < 30; ++round) {
    std::vector<double> values;
    for (int row = 0; row < 1500; ++row) {
      double value;
      switch (round % 3) {
        case 0: {
          const std::uint64_t bits = random();
          std::memcpy(&value, &bits, sizeof value);
          if (!std::isfinite(value)) value = 0.5;
          break;
        }
        case 1: value = std::pow(10.0, round % 40 - 20) / static_cast<double>(random() % 100000 + 3); break;
        default:
          value = static_cast<double>(random() % 100000000000) / std::pow(10.0, static_cast<double>(random() % 24)) *
                  (random() % 2 ? 1 : -1);
      }
      values.push_back(value);
    }
    const Column column = Column::float64s(values);
    const ValueWidths widths = widestValueTexts(column, showsWholeNumbers(column));
    EXPECT_TRUE(holdsEveryValue(column, widths)) << "round " << round;
  }
  // Of the values from 2^-506 to 2^-505 none shows more than 16 digits but 2^-506 itself
  // (4.7733380679681323e-153), after them.
  std::vector<double> binade;
  for (int k = 1; k <= 500; ++k) binade.push_back(std::ldexp(1 + k / 1000.0, -506));
  binade.push_back(std::ldexp(1.0, -506));
  const ValueWidths widths = widestValueTexts(Column::float64s(binade), false);
  ASSERT_FALSE(widths.texts.empty());
  EXPECT_EQ(widths.texts.front(), "4.7733380679681323e-153");
}

// The columns of generated exports, as an import and the cleaning leave them: every value fits,
// and no column asks for more than a few texts to be measured.
TEST(WidestValueTexts, ExportColumnsNeedFewMeasures) {
  for (const veltora::testing::ExportKind kind : {veltora::testing::ExportKind::Device, veltora::testing::ExportKind::Drug}) {
    const Table prepared = veltora::testing::generatePrepared(kind, 400, 7);
    std::size_t measured = 0;
    for (std::size_t p = 0; p < prepared.columnCount(); ++p) {
      const Column& column = prepared.column(p);
      const ValueWidths widths = widestValueTexts(column, showsWholeNumbers(column));
      measured += widths.texts.size();
      EXPECT_TRUE(holdsEveryValue(column, widths)) << prepared.name(p);
    }
    EXPECT_LE(measured, 2 * prepared.columnCount());
  }
}

}  // namespace view_text_test
}  // namespace veltora::table
