/*
 * Checks two formatters. formatReal must give the shortest text that parses back to the same
 * double, always with a point or an exponent. formatDuration prints unpadded hours, then minutes,
 * seconds and six fraction digits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/number_format.h"

namespace ostinel {
namespace {

TEST(FormatReal, ShortestFormThatReadsBackWithAPointOrExponent) {
  // Plain notation holds from 1e-6 up to 1e20, while 1e-7 and 1e21 switch to exponents. NaN and
  // the infinities print as words.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},          {500.0, "500.0"},        {0.75, "0.75"},
      {-1.0, "-1.0"},        {0.1, "0.1"},            {1.0 / 3.0, "0.3333333333333333"},
      {37.0, "37.0"},        {123456789.0, "123456789.0"}, {1e-6, "0.000001"},
      {1e-7, "1e-7"},        {1.5e-10, "1.5e-10"},    {1e21, "1e+21"},
      {2.5e22, "2.5e+22"},   {1e20, "100000000000000000000.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(formatReal(value), expected) << expected;
}

TEST(FormatReal, EveryFormReadsBackExactly) {
  for (double v : {0.1 + 0.2, 1e-300, 6.02214076e23, -273.15, 44100.0 / 3.0}) {
    EXPECT_EQ(std::stod(formatReal(v)), v) << formatReal(v);
  }
}

TEST(FormatDuration, HoursMinutesSecondsAndSixFractionDigits) {
  using std::chrono::microseconds;
  // A negative span puts its sign in front of the whole reading, so -1000000 µs gives
  // -0:00:01.000000.
  const std::pair<long long, const char*> cases[] = {
      {0, "0:00:00.000000"},
      {3'500'000, "0:00:03.500000"},
      {62'000'001, "0:01:02.000001"},
      {3'723'456'789, "1:02:03.456789"},
      {36'000'000'000, "10:00:00.000000"},
      {-1'000'000, "-0:00:01.000000"},
  };
  for (const auto& [micros, expected] : cases) EXPECT_EQ(formatDuration(microseconds(micros)), expected);
}

}  // namespace
}  // namespace ostinel
