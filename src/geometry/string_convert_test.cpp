/*
 * Checks accepted and refused texts, resetting the variable to -1 before each refusal so that a
 * stray write would show.
 */
#include "geometry/string_convert.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace {

TEST(StringConvert, WholeTextMustBeTheNumberAndFailuresKeepTheValue) {
  double d = -1;
  EXPECT_TRUE(geometry::StringToDbl(" 2.5e3 ", d));
  EXPECT_EQ(d, 2500.0);
  // "1e999" is well formed but beyond the largest double, about 1.8e308.
  for (const char* bad : {"", "abc", "1.5x", "1e999"}) {
    d = -1;
    EXPECT_FALSE(geometry::StringToDbl(bad, d)) << bad;
    EXPECT_EQ(d, -1.0) << bad;
  }
  int n = -1;
  EXPECT_TRUE(geometry::StringToInteger("-42", n));
  EXPECT_EQ(n, -42);
  for (const char* bad : {"", "4.2", "99999999999", "12abc"}) {
    n = -1;
    EXPECT_FALSE(geometry::StringToInteger(bad, n)) << bad;
    EXPECT_EQ(n, -1) << bad;
  }
}

}  // namespace

}  // namespace pixolt
