/*
 * Checks the decimal layouts and the rounding against tables of literal doubles. The first table
 * splits a double once and hands the same digits to both layouts, so a failure shows whether the
 * split or a layout went wrong. The other tables call FixedReal and Round directly.
 */
#include "diag/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace diag {
namespace {

// 1200 splits into "12" with exponent 3, so the plain layout needs four integer digits and pads
// two zeros. -0.00012 has exponent -4, which puts three zeros between the point and "12".
TEST(ShortestDigitsTest, DigitsAndTheirLayouts) {
  struct Row {
    double x;
    bool negative;
    std::string digits;
    int exponent;
    // The exponent width is a minimum: 1e21 reads e+21 in both columns, while 1.5e7 gains a zero
    // only with two digits.
    std::string plain, exp1, exp2;
  } rows[] = {
      {0, false, "0", 0, "0", "0e+0", "0e+00"},
      {-0.0, true, "0", 0, "-0", "-0e+0", "-0e+00"},
      {1234.5, false, "12345", 3, "1234.5", "1.2345e+3", "1.2345e+03"},
      {1200, false, "12", 3, "1200", "1.2e+3", "1.2e+03"},
      {-0.00012, true, "12", -4, "-0.00012", "-1.2e-4", "-1.2e-04"},
      {1.5e7, false, "15", 7, "15000000", "1.5e+7", "1.5e+07"},
      {1e21, false, "1", 21, "1000000000000000000000", "1e+21", "1e+21"},
      {0.1, false, "1", -1, "0.1", "1e-1", "1e-01"},
  };
  for (const Row& r : rows) {
    const ShortestDigits d = ShortestDigitsOf(r.x);
    EXPECT_EQ(d.Negative, r.negative) << r.x;
    EXPECT_EQ(d.Digits, r.digits) << r.x;
    EXPECT_EQ(d.Exponent, r.exponent) << r.x;
    EXPECT_EQ(PlainDecimal(d), r.plain) << r.x;
    EXPECT_EQ(ExponentDecimal(d, 1), r.exp1) << r.x;
    EXPECT_EQ(ExponentDecimal(d, 2), r.exp2) << r.x;
  }
}

// 0.375 is the tie that goes up: it lies halfway between 0.37 and 0.38, and 8 is the even digit.
TEST(FixedRealTest, ExactValueRoundedHalfToEven) {
  struct Row {
    double x;
    int precision;
    std::string want;
  } rows[] = {
      {2.675, 2, "2.67"},  // the double lies just below 2.675
      {0.125, 2, "0.12"},  // an exact tie goes to the even digit
      {0.375, 2, "0.38"},
      {-1.5, 0, "-2"},
      {12.3456, 1, "12.3"},
      {std::numeric_limits<double>::quiet_NaN(), 1, "NaN"},
      {std::numeric_limits<double>::infinity(), 1, "+Inf"},
      {-std::numeric_limits<double>::infinity(), 0, "-Inf"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FixedReal(r.x, r.precision), r.want)
        << r.x << " with " << r.precision;
  }
}

TEST(RoundTest, HalvesGoAwayFromZeroOnTheDoubleProduct) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    int n;
    double x;
    double want;
  } rows[] = {
      {2, 1.005, 1},     // 1.005*100 is 100.49999999999999
      {1, 12.25, 12.3},  // 122.5 exactly
      {1, -2.25, -2.3},
      {0, 2.5, 3},
      {0, -2.5, -3},
      {0, 0.5, 1},
      {0, 0.49999999999999994, 0},  // floor(x+0.5) would give 1
      {2, 12.345, 12.35},
      {1, 33.33333333333333, 33.3},
      {1, 66.66666666666667, 66.7},
      {0, -0.4, -0.0},  // a zero result keeps the sign of y
      {0, 0.4, 0.0},
      {0, 4503599627370497.0, 4503599627370497.0},  // 2^52+1 is whole
      {0, inf, inf},
      {0, -inf, -inf},
  };
  for (const Row& r : rows) {
    double got = Round(r.n, r.x);
    EXPECT_EQ(got, r.want) << "Round(" << r.n << ", " << r.x << ")";
    // -0.0 == 0.0 holds, so the comparison above can't tell the two zeros apart.
    EXPECT_EQ(std::signbit(got), std::signbit(r.want))
        << "sign of Round(" << r.n << ", " << r.x << ")";
  }
  // NaN compares unequal even to itself, so it can't be a row of the table.
  EXPECT_TRUE(std::isnan(Round(2, std::nan(""))));
}

}  // namespace
}  // namespace diag
