/*
 * Compares the key list with a table written out by hand, then reads and writes values through
 * real ini files. The table repeats each string instead of using the constants, so a changed
 * spelling, default or order in the header shows up as a failing row. The tests that touch the
 * user profile reset the environment first, so that values stored earlier do not count.
 */
#include "support/profile_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "testing/test_env.h"

namespace pixolt {

namespace {

using Row = std::tuple<std::string, std::string, std::string>;

// The profile table as users and other programs know it: section, key, default.
const std::vector<Row> kTable = {
    {"NewProject", "FilePath", ""},
    {"NewProject", "CameraPassport", ""},
    {"NewProject", "bMicroProject", "0"},
    {"Project", "LastLocation", ""},
    {"Project", "LastPassport", "-1"},
    {"Textures", "shown", "1"},
    {"BundleModel", "shown", "1"},
    {"CameraPositions", "shown", "1"},
    {"CameraPositions", "Representation", "1"},
    {"CameraPositions", "Visible", "1"},
    {"Process", "Step", "15"},
    {"Process", "Level", "2"},
    {"Bundle", "Changed", "0"},
    {"GPU", "Tested", "0"},
    {"GPU", "Supported", "-1"},
    {"GPU", "OptimalImageSize", "-1"},
    {"GPU", "Enabled", "0"},
    {"UserData", "UserData_Name", ""},
    {"UserData", "UserData_Surname", ""},
    {"UserData", "UserData_EMail", ""},
    {"UserData", "UserData_Company", ""},
    {"UserData", "UserData_Tel", ""},
    {"PointSize", "LastPos", "0"},
    {"3DModelWindow", "BackgroundColor1", "0"},
    {"3DModelWindow", "BackgroundColor2", "0"},
    {"3DModelWindow", "PerspectiveView", "1"},
    {"BackgroundColor", "color2_r", "0"},
    {"BackgroundColor", "color2_g", "32"},
    {"BackgroundColor", "color2_b", "64"},
    {"Points", "Color", "3"},
    {"PassportExtraction", "FocalLength", "28"},
    {"PassportExtraction", "PixelSize", "0.0"},
    {"GCP_EXTENSIONS", "count", "0"},
    {"GCP_EXTENSIONS", "0", "*.*"},
    {"Engine", "CpuImageSize", "2000000"},
    {"Engine", "ExhaustiveMatchingLimit", "100"},
    {"LetturaFilesPunti", "Commenti", "#%@+"},
    {"LetturaFilesPunti", "Separatori", ", ;"},
};

TEST(ProfileKeys, EveryKeyOfTheTableWithItsDefault) {
  const auto& all = support::AllProfileKeys();
  // ASSERT stops the test here on a mismatch, as the loop below uses the index of one list on the
  // other.
  ASSERT_EQ(all.size(), kTable.size());
  for (size_t i = 0; i < all.size(); ++i) {
    // Row turns the char pointers into std::string, so the texts are compared and not the
    // addresses.
    EXPECT_EQ(Row(all[i].section, all[i].key, all[i].def), kTable[i]) << "row " << i;
  }
}

TEST(ProfileKeys, EmptyProfileGivesEveryDefault) {
  pixolt::test::ResetIsolatedEnvironment();
  for (const auto& key : support::AllProfileKeys()) {
    EXPECT_EQ(support::GetProfileValue(key), key.def) << key.section << "/" << key.key;
  }
}

TEST(ProfileKeys, WrittenValueIsReadBackFromTheSameFileOnly) {
  pixolt::test::ResetIsolatedEnvironment();
  pixolt::test::TempDir dir;
  // The file need not exist yet: WriteString loads only a file that is there and creates it when
  // saving.
  const support::Profile other((dir / "other.ini").string());
  // "1" differs from the default "-1", so reading it back cannot succeed by way of the default.
  ASSERT_TRUE(support::WriteProfileValue(other, support::keys::kGpuSupported, "1"));
  EXPECT_EQ(support::GetProfileValue(other, support::keys::kGpuSupported), "1");
  // The user profile is another file and still holds the default.
  EXPECT_EQ(support::GetProfileValue(support::keys::kGpuSupported), "-1");
  ASSERT_TRUE(support::WriteProfileValue(support::keys::kProcessStep, "7"));
  // Read by literal names and with another default: "7" proves the value is stored under
  // Process/Step, while a missing key would give "x".
  EXPECT_EQ(support::GetUserProfileString("Process", "Step", "x"), "7");
}

}  // namespace

}  // namespace pixolt
