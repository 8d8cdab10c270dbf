/*
 * Exercises the editor rules without a widget: values go in through SetValue, and the results are
 * read from the passport, the check messages, the stored file and the recorded prompts. Most tests
 * start from one valid table and change a few values, so that an outcome can be traced to the
 * change. A temporary folder plays the archive, and a scripted prompt takes the place of the
 * shared one while a test runs.
 */
#include "passport/passport_editor_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/prompt.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using Rules = passport::OpenCVPassportRules;

namespace {

// The rules reach the user through the shared platform prompt, not through a parameter, so the
// fixture has to swap that prompt for its own and put the earlier one back afterwards.
class PassportEditorRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prompt = std::make_shared<platform::ScriptedPrompt>();
    m_previous = platform::SetPrompt(m_prompt);
  }
  void TearDown() override { platform::SetPrompt(m_previous); }

  // A complete, valid table: f = 1000 px, 5 micron pixels, a 4000 x 3000 raster.
  static void FillValid(Rules& rules) {
    rules.SetValue(Rules::kCameraModel, "Canon EOS 5D");
    // The slash here, the dot in the lens serial and the spaces in the model are characters that
    // the file name must not keep; the storing test relies on them.
    rules.SetValue(Rules::kCameraSerial, "123/45");
    rules.SetValue(Rules::kLensSerial, "A.B");
    rules.SetValue(Rules::kFocalPixels, "1000");
    rules.SetValue(Rules::kPixelSize, "0.005");
    rules.SetValue(Rules::kRasterX, "4000");
    rules.SetValue(Rules::kRasterY, "3000");
    rules.SetValue(Rules::kPrincipalPointX, "2000");
    rules.SetValue(Rules::kPrincipalPointY, "1500");
    rules.SetValue(Rules::kCalibrationDate, "01-02-2012");
  }

  pixolt::test::TempDir m_archive;
  std::shared_ptr<platform::ScriptedPrompt> m_prompt;
  std::shared_ptr<platform::Prompt> m_previous;
};

TEST_F(PassportEditorRulesTest, TableStartsWithTheLabelsAndANewPassportName) {
  Rules rules(m_archive.str());
  // Checking the first, the fifth and the last label catches a list that has shifted against the
  // row numbers.
  EXPECT_STREQ(Rules::kRowLabels[0], "Camera Model");
  EXPECT_STREQ(Rules::kRowLabels[4], "(*) Pixel Size (mm)");
  EXPECT_STREQ(Rules::kRowLabels[14], "Calibration Date (dd-mm-aaaa)");
  EXPECT_EQ(rules.GetValue(Rules::kCameraModel), "<new camera passport>");
  // Row 0 is left out because it holds the placeholder name.
  for (int row = 1; row < Rules::kRowCount; ++row) EXPECT_EQ(rules.GetValue(row), "") << row;
}

TEST_F(PassportEditorRulesTest, ReadValuesConvertsOpenCVCoefficientsToMetricForm) {
  Rules rules(m_archive.str());
  FillValid(rules);
  rules.SetValue(Rules::kK1, "0.1");
  rules.SetValue(Rules::kK2, "-0.2");
  rules.SetValue(Rules::kK3, "0.3");
  rules.SetValue(Rules::kP1, "0.001");
  rules.SetValue(Rules::kP2, "-0.002");
  rules.ReadValues();
  const CBCCCameraPassport& p = rules.Passport();
  // f * s = 1000 * 0.005 / 1000 = 0.005 m.
  const double fs = 0.005;
  // In millimetres: 1000 px * 0.005 mm.
  EXPECT_DOUBLE_EQ(p.m_dFocal, 5.0);
  // Radial terms are divided by even powers of the focal length in metres: K1 by its square, 0.1 /
  // 0.000025 = 4000, then K2 by the fourth power and K3 by the sixth. P1 and P2 are divided by it
  // once.
  EXPECT_DOUBLE_EQ(p.m_dK1, 4000.0);
  EXPECT_DOUBLE_EQ(p.m_dK2, -0.2 / std::pow(fs, 4));
  EXPECT_DOUBLE_EQ(p.m_dK3, 0.3 / std::pow(fs, 6));
  EXPECT_DOUBLE_EQ(p.m_dP1, 0.001 / fs);
  EXPECT_DOUBLE_EQ(p.m_dP2, -0.002 / fs);
  EXPECT_DOUBLE_EQ(p.m_dPixelSize, 0.005);
  EXPECT_EQ(p.m_nWidth, 4000);
  EXPECT_EQ(p.m_nHeight, 3000);
  EXPECT_EQ(p.m_strCameraName, "Canon EOS 5D");
  EXPECT_EQ(p.m_strDate, "01-02-2012");
}

TEST_F(PassportEditorRulesTest, ReadValuesParsesLikeTheCLibrary) {
  Rules rules(m_archive.str());
  FillValid(rules);
  // The leading blank and the trailing unit are both ignored, so this still reads as 1000.
  rules.SetValue(Rules::kFocalPixels, " 1000px");
  // The raster is read as an integer: reading stops at the dot and gives 4000, without rounding
  // up.
  rules.SetValue(Rules::kRasterX, "4000.9");
  rules.SetValue(Rules::kPrincipalPointX, "2000.75");  // whole pixels: the fraction is dropped
  rules.SetValue(Rules::kPrincipalPointY, "abc");      // no leading number: 0
  rules.SetValue(Rules::kK1, "nan");                   // not a number a passport can hold
  rules.ReadValues();
  const CBCCCameraPassport& p = rules.Passport();
  EXPECT_DOUBLE_EQ(p.m_dFocal, 5.0);
  EXPECT_EQ(p.m_nWidth, 4000);
  EXPECT_EQ(p.m_dPPX, 2000.0);
  EXPECT_EQ(p.m_dPPY, 0.0);
  EXPECT_EQ(p.m_dK1, 0.0);
}

TEST_F(PassportEditorRulesTest, EachRefusedValueGivesItsMessageInOrder) {
  const std::string missing =
      "You must provide\n- Camera name\n- Camera serial number\n- lens serial number\n- calibration "
      "date\nvalues";
  // One changed value and the message it must cause; all other values stay valid.
  struct Case {
    int row;
    const char* value;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {Rules::kFocalPixels, "0", "Invalid focal length!"},
      {Rules::kFocalPixels, "-5", "Invalid focal length!"},
      {Rules::kFocalPixels, "inf", "Invalid focal length!"},
      {Rules::kPixelSize, "1", nullptr},
      {Rules::kPixelSize, "1.0000001", "Invalid pixel size!"},
      {Rules::kPixelSize, "0", "Invalid focal length!"},  // the focal length in mm is 0 as well
      {Rules::kCameraModel, "", missing.c_str()},
      {Rules::kCameraSerial, "", missing.c_str()},
      {Rules::kLensSerial, "", missing.c_str()},
      {Rules::kCalibrationDate, "", missing.c_str()},
      {Rules::kRasterX, "0", "Invalid camera raster size!"},
      {Rules::kRasterY, "", "Invalid camera raster size!"},
      {Rules::kPrincipalPointX, "4000", nullptr},
      {Rules::kPrincipalPointY, "3000", nullptr},
      {Rules::kPrincipalPointX, "0", nullptr},
      {Rules::kPrincipalPointX, "4001", "Invalid Principal Point coordinates!"},
      {Rules::kPrincipalPointY, "-1", "Invalid Principal Point coordinates!"},
      {Rules::kPrincipalPointY, "3001", "Invalid Principal Point coordinates!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Rules::kRowLabels[c.row]) + " = " + c.value);
    Rules rules(m_archive.str());
    // A new valid table for each case keeps one refused value from hiding the next.
    FillValid(rules);
    rules.SetValue(c.row, c.value);
    rules.ReadValues();
    const auto message = rules.ValidateValues();
    if (c.message)
      EXPECT_EQ(message, std::string(c.message));
    else
      EXPECT_EQ(message, std::nullopt);
  }

  // The first failing check wins: a missing focal length before a bad raster and a missing name.
  Rules rules(m_archive.str());
  // In the untouched table the focal length, the serial numbers, the date and the raster all fail;
  // only the first check may speak.
  rules.ReadValues();
  EXPECT_EQ(rules.ValidateValues(), std::string("Invalid focal length!"));
  rules.SetValue(Rules::kFocalPixels, "1000");
  rules.SetValue(Rules::kPixelSize, "0.005");
  rules.ReadValues();
  // With focal length and pixel size valid, the empty serial numbers are reported before the
  // raster, which is still 0 x 0.
  EXPECT_EQ(rules.ValidateValues(), missing);
}

TEST_F(PassportEditorRulesTest, SelectShowsTheMessageAndStaysOpen) {
  Rules rules(m_archive.str());
  FillValid(rules);
  // The focal length becomes 1000 * 2 = 2000 mm and passes, so the pixel size limit of 1 is what
  // refuses the table.
  rules.SetValue(Rules::kPixelSize, "2");
  EXPECT_EQ(rules.OnSelect(), Rules::SelectResult::StayOpen);
  ASSERT_EQ(m_prompt->log.size(), 1u);
  EXPECT_EQ(m_prompt->log[0].text, "Invalid pixel size!");
  EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Information);
  // A refused value must stop before Save, so nothing may appear in the folder.
  EXPECT_TRUE(fs::is_empty(m_archive.path()));
}

TEST_F(PassportEditorRulesTest, SelectStoresUnderTheCleanedNameAndAsksBeforeOverwriting) {
  Rules rules(m_archive.str());
  FillValid(rules);
  rules.SetValue(Rules::kK1, "0.1");
  ASSERT_EQ(rules.OnSelect(), Rules::SelectResult::Stored);
  // Spaces are dropped, the slash and the dot become underscores, and the hyphens of the date
  // stay.
  EXPECT_EQ(rules.GetPassportName(), "CanonEOS5D-123_45-A_B-01-02-2012");
  const fs::path file = m_archive / "CanonEOS5D-123_45-A_B-01-02-2012.bcc";
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(m_prompt->log.empty());
  CBCCCameraPassport stored;
  ASSERT_TRUE(stored.Open(file.string()));
  EXPECT_DOUBLE_EQ(stored.m_dFocal, 5.0);
  EXPECT_DOUBLE_EQ(stored.m_dK1, 4000.0);
  // Cleaning affects only the file name; the serial number inside the passport keeps its slash.
  EXPECT_EQ(stored.m_strCameraSN, "123/45");

  const std::string question =
      "Another passport with same name is already present into the archive. Do you want to overwrite it?";
  // No keeps the dialog open and the file as it was.
  rules.SetValue(Rules::kK1, "0.2");
  m_prompt->answers = {false};
  EXPECT_EQ(rules.OnSelect(), Rules::SelectResult::StayOpen);
  ASSERT_EQ(m_prompt->log.size(), 1u);
  EXPECT_EQ(m_prompt->log[0].text, question);
  EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Warning);
  // Reading the file again is what counts here: the passport in memory already holds the new K1,
  // while the file must still hold 4000.
  ASSERT_TRUE(stored.Open(file.string()));
  EXPECT_DOUBLE_EQ(stored.m_dK1, 4000.0);
  // Yes replaces it.
  m_prompt->answers = {true};
  EXPECT_EQ(rules.OnSelect(), Rules::SelectResult::Stored);
  ASSERT_TRUE(stored.Open(file.string()));
  // 0.2 / 0.000025 = 8000, so the second value has reached the file.
  EXPECT_DOUBLE_EQ(stored.m_dK1, 8000.0);
}

TEST_F(PassportEditorRulesTest, FailedSaveAsksToRetry) {
  // An archive folder that does not exist cannot take the file.
  Rules rules((m_archive / "missing").string());
  FillValid(rules);
  // The answers are used in order, one for each OnSelect: Yes keeps the editor open, No gives up.
  // No overwrite question uses one up, because the target file does not exist.
  m_prompt->answers = {true, false};
  EXPECT_EQ(rules.OnSelect(), Rules::SelectResult::StayOpen);
  EXPECT_EQ(rules.OnSelect(), Rules::SelectResult::NotStored);
  ASSERT_EQ(m_prompt->log.size(), 2u);
  for (const auto& entry : m_prompt->log) {
    EXPECT_EQ(entry.text, "Unable to save the passport. Retry?");
    EXPECT_EQ(entry.icon, platform::Icon::Warning);
    EXPECT_TRUE(entry.question);
  }
}

}  // namespace

}  // namespace pixolt
