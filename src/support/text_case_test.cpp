#include "support/text_case.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace support {
namespace {

TEST(TextCaseTest, OnlyAsciiLettersFold) {
  EXPECT_EQ(ToLower("IMG_0001.JPG"), "img_0001.jpg");
  // The bytes of a UTF-8 name other than A-Z stay as they are ("Ä" is C3 84).
  EXPECT_EQ(ToLower("Fa\xC3\x84\xC3\xA4X"), "fa\xC3\x84\xC3\xA4x");
  EXPECT_TRUE(EqualsNoCase("Bundle", "bUNDLE"));
  EXPECT_FALSE(EqualsNoCase("Bundle", "Bundles"));
  EXPECT_TRUE(ContainsNoCase("/data/Castle_thu.JPG", "_THU"));
  EXPECT_TRUE(EndsWithNoCase("a/B.TIF", ".tif"));
  EXPECT_FALSE(EndsWithNoCase("tif", ".tif"));
  EXPECT_TRUE(EndsWithNoCase("x", ""));
}

}  // namespace
}  // namespace support

}  // namespace pixolt
