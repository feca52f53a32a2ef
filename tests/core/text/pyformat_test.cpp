/*
 * Checks the Python-style text of numbers against fixed tables. Floats go through two functions,
 * one that writes the text and one that gives its length, so each row is put to both. Generated
 * values then compare the two with each other, since no expected text is known for them.
 */
#include "core/text/pyformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace veltora::text {
namespace pyformat_test {

TEST(FloatRepr, WritesNumbersAsPythonDoes) {
  // The rows stand on both sides of the switch to exponent form: 0.0001 and 9999999999999998.0
  // stay plain, 1e-05 and 1e16 do not.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-05, "1e-05"},
      {1.5e-05, "1.5e-05"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {123456789.125, "123456789.125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e100, "1e+100"},
      {2.5e-300, "2.5e-300"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(floatRepr(c.value), c.text) << c.text;
    EXPECT_EQ(floatReprLength(c.value), std::string(c.text).size()) << c.text;
  }
  // The length without the text, over values of every size, sign and number of digits.
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  // Exponents below -308 lead to subnormal values, and 308 with a mantissa of 5 overflows to
  // infinity.
  std::uniform_int_distribution<int> exponent(-320, 308);
  for (int i = 0; i < 20000; ++i) {
    // Every third value is whole, at most 10000 in size, and exercises the added ".0".
    const double value = i % 3 == 0 ? std::round(mantissa(random) * 1000) : mantissa(random) * std::pow(10.0, exponent(random));
    ASSERT_EQ(floatReprLength(value), floatRepr(value).size()) << floatRepr(value);
  }
}

TEST(GroupedDigits, PutsACommaBetweenGroupsOfThreeDigits) {
  const struct {
    long long value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1560, "1,560"},
      {20000, "20,000"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {std::numeric_limits<long long>::min(), "-9,223,372,036,854,775,808"},
  };
  // The smallest long long has no positive counterpart, so its row fails if the sign is removed by
  // plain negation.
  for (const auto& c : cases) EXPECT_EQ(groupedDigits(c.value), c.text) << c.text;
}

}  // namespace pyformat_test
}  // namespace veltora::text
