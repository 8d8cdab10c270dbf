/*
 * Pins the exact spelling of both kinds of passport names and of the date text.
 */
#include "passport/passport_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pixolt {

namespace {

TEST(PassportNames, EditorNameIsCleaned) {
  EXPECT_EQ(passport::MakeEditorPassportName("Canon EOS 5D", "123/45", "A.B", "01-02-2012"),
            "CanonEOS5D-123_45-A_B-01-02-2012");
  EXPECT_EQ(passport::MakeEditorPassportName(" a\\b ", "c,d*e", "f^g", "1 2.3"), "a_b-c_d_e-f_g-12_3");
}

TEST(PassportNames, CalibrationNameWithAndWithoutSerial) {
  EXPECT_EQ(passport::MakeCalibrationPassportName("Canon EOS 5D", "123/45", 24, "01022012"),
            "Canon EOS 5D-123/45-24mm-01022012_Pixolt");
  EXPECT_EQ(passport::MakeCalibrationPassportName("Canon EOS 5D", "", 24, "01022012"),
            "Canon EOS 5D-24mm-01022012_Pixolt");
}

TEST(PassportNames, CalibrationDateIsDayMonthYear) {
  // The date is formatted in local time, so the zone is fixed first; tzset makes the C library
  // take up the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(passport::CalibrationDateText(1328054400), "01022012");  // 2012-02-01 00:00 UTC
  // Midnight of 31 December 2023 in UTC; a zone west of it would give 30122023.
  EXPECT_EQ(passport::CalibrationDateText(1703980800), "31122023");
}

}  // namespace

}  // namespace pixolt
