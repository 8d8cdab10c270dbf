/*
 * Checks the BCC passport through its text file and its unit conversion. Sample gives one valid
 * passport with awkward values; the tests save it, read it back, and damage the saved text to see
 * that Open refuses it. The malformed texts are derived from a real Save, so they depend on the
 * exact format it writes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "passport/camera_passport.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

// The lens serial number contains the key separator and 1/3 has no finite decimal form, so a
// sloppy split or rounding would show.
CBCCCameraPassport Sample() {
  CBCCCameraPassport p;
  p.m_strCameraName = "Canon EOS 5D";
  p.m_strCameraSN = "123/45";
  p.m_nNominalFocal = 24;
  p.m_strLensSN = "A.B = x";
  p.m_strDate = "01-02-2012";
  p.m_nWidth = 4368;
  p.m_nHeight = 2912;
  p.m_dPixelSize = 0.0082;
  p.m_dFocal = 24.1;
  p.m_dPPX = 2184.3;
  p.m_dPPY = 1455.9;
  p.m_dK1 = 123.456;
  // At f = 24.1 mm this is about -33.7 in OpenCV units, inside the limit of 1000 that Open
  // applies.
  p.m_dK2 = -0.1e9;
  p.m_dK3 = 1.0 / 3.0;
  p.m_dP1 = 0.1;
  p.m_dP2 = -7e-3;
  return p;
}

TEST(BCCPassport, SaveAndOpenAgreeExactly) {
  pixolt::test::TempDir dir;
  const CBCCCameraPassport p = Sample();
  const std::string path = (dir / "cam.BCC").string();
  ASSERT_TRUE(p.Save(path));
  EXPECT_EQ(pixolt::test::ReadFile(path).rfind("Pixolt BCC camera passport\nversion = 1\n", 0), 0u);

  auto opened = CCameraPassport::New(path);
  ASSERT_NE(opened, nullptr);
  auto* back = dynamic_cast<CBCCCameraPassport*>(opened.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->m_strCameraName, p.m_strCameraName);
  EXPECT_EQ(back->m_strCameraSN, p.m_strCameraSN);
  EXPECT_EQ(back->m_nNominalFocal, p.m_nNominalFocal);
  EXPECT_EQ(back->m_strLensSN, p.m_strLensSN);
  EXPECT_EQ(back->m_strDate, p.m_strDate);
  EXPECT_EQ(back->m_nWidth, p.m_nWidth);
  EXPECT_EQ(back->m_nHeight, p.m_nHeight);
  // Exact, not approximately: the numbers are written so that they read back bit for bit.
  EXPECT_EQ(back->m_dPixelSize, p.m_dPixelSize);
  EXPECT_EQ(back->m_dFocal, p.m_dFocal);
  EXPECT_EQ(back->m_dPPX, p.m_dPPX);
  EXPECT_EQ(back->m_dPPY, p.m_dPPY);
  EXPECT_EQ(back->GetDisplayDistortion(), p.GetDisplayDistortion());
}

TEST(BCCPassport, RejectsMalformedFiles) {
  pixolt::test::TempDir dir;
  ASSERT_TRUE(Sample().Save((dir / "good.bcc").string()));
  const std::string good = pixolt::test::ReadFile(dir / "good.bcc");
  // The line must be found: erase, like replace below, throws on npos, so a changed number format
  // ends the test instead of passing unnoticed.
  auto without = [&good](const std::string& line) {
    std::string text = good;
    text.erase(text.find(line), line.size());
    return text;
  };
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The zero height parses and is refused only by the range check; the truncated text loses the
  // coefficients at its end.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no magic", without("Pixolt BCC camera passport\n")},
      {"later version", replaced("version = 1", "version = 2")},
      {"missing K3", without("K3 = 0.3333333333333333\n")},
      {"missing ps", without("ps = 0.0082\n")},
      {"bad number", replaced("w = 4368", "w = 4368px")},
      {"line without =", good + "stray line\n"},
      {"zero height", replaced("h = 2912", "h = 0")},
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    const auto path = dir / "bad.bcc";
    pixolt::test::WriteFile(path, c.text);
    // The passport starts filled, so a failed open that touched K1 would show.
    CBCCCameraPassport p = Sample();
    EXPECT_FALSE(p.Open(path.string())) << c.name;
    EXPECT_EQ(p.m_dK1, 123.456) << c.name << ": changed by a failed open";
  }
  // Crlf line ends and unknown keys are accepted.
  std::string crlf;
  // Each line feed gains a carriage return in front, which Open has to trim from the values.
  for (char ch : good + "future key = 1\n") crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  pixolt::test::WriteFile(dir / "crlf.bcc", crlf);
  CBCCCameraPassport p;
  EXPECT_TRUE(p.Open((dir / "crlf.bcc").string()));
  EXPECT_EQ(p.m_strLensSN, "A.B = x");
}

TEST(BCCPassport, MetricAndOpenCVCoefficientsConvert) {
  // f = 1000 px, ps = 0.005 mm, K1 = 0.1 (OpenCV) -> focal 5 mm, metric K1 = 4000.
  CBCCCameraPassport p;
  p.m_dPixelSize = 0.005;
  p.m_dFocal = 1000 * 0.005;
  ASSERT_TRUE(p.SetOpenCVDistortion({0.1, 0.0, 0.0, 0.0, 0.0}));
  EXPECT_NEAR(p.m_dK1, 4000.0, 1e-9);
  EXPECT_NEAR(p.GetOpenCVDistortion()[0], 0.1, 1e-15);

  // All five, each with its own power of f*s (f*s = 0.005 m here).
  const std::array<double, 5> cv = {0.1, -0.02, 0.003, -0.004, 0.005};
  ASSERT_TRUE(p.SetOpenCVDistortion(cv));
  // The tolerances follow the size of the values: K2 is -3.2e7 and K3 is 3.2e11 here.
  EXPECT_NEAR(p.m_dK2, -0.02 / std::pow(0.005, 4), 1e-3);
  EXPECT_NEAR(p.m_dK3, 0.005 / std::pow(0.005, 6), 1e3);
  EXPECT_NEAR(p.m_dP1, 0.003 / 0.005, 1e-12);
  EXPECT_NEAR(p.m_dP2, -0.004 / 0.005, 1e-12);
  const auto back = p.GetOpenCVDistortion();
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(back[i], cv[i], 1e-15) << i;

  // Pixel size stays 0, so the focal length in pixels is 0 and the conversion is refused.
  CBCCCameraPassport noPixelSize;
  noPixelSize.m_dFocal = 5.0;
  EXPECT_FALSE(noPixelSize.SetOpenCVDistortion(cv));
  EXPECT_FALSE(noPixelSize.HasDistortion());
}

}  // namespace

}  // namespace pixolt
