/*
 * Tests the CVC passport as text and as a file. Parsing is tried with shuffled, sparse and broken
 * input, and a refused text must leave the passport unchanged. Saving is checked against
 * ComposeText and by opening the file again, in plain and in enciphered form. The enciphered tests
 * set the key through an environment variable that ScopedEnv puts back at the end of each block.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "passport/camera_passport.h"
#include "passport/cvc_text.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The name is kept as a pointer, so it must outlive the object; the string literals used here
  // do.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied before setenv runs, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was unset before is removed again, not left empty: the two are different to
    // code that calls getenv.
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// The values differ from one another, cx and cy included, so a field that is lost or swapped with
// its neighbour shows in ExpectSameValues.
CCVCCameraPassport Sample() {
  CCVCCameraPassport p;
  p.m_strCameraName = "Nikon D800";
  p.m_strCameraSN = "3001234";
  p.m_nNominalFocal = 35;
  p.m_strLensSN = "L77";
  p.m_strDate = "05032013";
  p.m_nWidth = 7360;
  p.m_nHeight = 4912;
  p.m_dPixelSize = 0.004878;
  p.m_dFocal = 35.2;
  p.m_dCx = 7215.5;
  p.m_dCy = 7216.5;
  p.m_dPPX = 3681.5;
  p.m_dPPY = 2452.25;
  p.m_pDistortion = std::array<double, 5>{-0.1, 0.05, 0.001, -0.002, 0.003};
  return p;
}

void ExpectSameValues(const CCVCCameraPassport& a, const CCVCCameraPassport& b) {
  EXPECT_EQ(a.m_strCameraName, b.m_strCameraName);
  EXPECT_EQ(a.m_strCameraSN, b.m_strCameraSN);
  EXPECT_EQ(a.m_nNominalFocal, b.m_nNominalFocal);
  EXPECT_EQ(a.m_strLensSN, b.m_strLensSN);
  EXPECT_EQ(a.m_strDate, b.m_strDate);
  EXPECT_EQ(a.m_nWidth, b.m_nWidth);
  EXPECT_EQ(a.m_nHeight, b.m_nHeight);
  EXPECT_DOUBLE_EQ(a.m_dPixelSize, b.m_dPixelSize);
  EXPECT_DOUBLE_EQ(a.m_dFocal, b.m_dFocal);
  EXPECT_DOUBLE_EQ(a.m_dCx, b.m_dCx);
  EXPECT_DOUBLE_EQ(a.m_dCy, b.m_dCy);
  EXPECT_DOUBLE_EQ(a.m_dPPX, b.m_dPPX);
  EXPECT_DOUBLE_EQ(a.m_dPPY, b.m_dPPY);
  // Stops here if only one side has a distortion, since the loop below reads both. The assertion
  // leaves this function only; the calling test runs on.
  ASSERT_EQ(a.m_pDistortion.has_value(), b.m_pDistortion.has_value());
  if (a.m_pDistortion) {
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ((*a.m_pDistortion)[i], (*b.m_pDistortion)[i]) << i;
  }
}

TEST(CVCPassport, ParsesReorderedCrLfLinesWithExtraBlanks) {
  const std::string text =
      "t2   -0.002\r\n"
      "  camera name      Canon EOS 5D  \r\n"
      "\r\n"
      "w 4368\r\n"
      "ppy\t1456.5\r\n"
      "some comment the reader does not know\r\n"
      "k1 -0.1\r\n"
      "h                2912\r\n"
      "ps 0.0082\r\n"
      "c 24.5\r\n"
      "camera s/n       \r\n"
      "ppx 2184.25\r\n"
      "lens s/n  A B\r\n"
      "k3 0.25\r\n"
      "t1 0.001\r\n"
      "k2 0.05\r\n"
      "nominal c 24\r\n";
  // Keys may contain blanks themselves, as in "camera name" and "nominal c". Values lose the
  // blanks around them but keep those inside, as in "A B".
  CCVCCameraPassport p;
  ASSERT_TRUE(p.ParseText(text));
  EXPECT_EQ(p.m_strCameraName, "Canon EOS 5D");
  // A text value may be empty; an empty number is refused, as the "empty number" case further down
  // shows.
  EXPECT_EQ(p.m_strCameraSN, "");
  EXPECT_EQ(p.m_strLensSN, "A B");
  EXPECT_EQ(p.m_nNominalFocal, 24);
  EXPECT_EQ(p.m_nWidth, 4368);
  EXPECT_EQ(p.m_nHeight, 2912);
  EXPECT_DOUBLE_EQ(p.m_dPixelSize, 0.0082);
  EXPECT_DOUBLE_EQ(p.m_dFocal, 24.5);
  EXPECT_DOUBLE_EQ(p.m_dPPX, 2184.25);
  EXPECT_DOUBLE_EQ(p.m_dPPY, 1456.5);
  ASSERT_TRUE(p.m_pDistortion.has_value());
  // Stored in OpenCV's order whatever the order of the lines: t2, first in the text, lands at
  // index 3, and k3 at index 4.
  EXPECT_EQ(*p.m_pDistortion, (std::array<double, 5>{-0.1, 0.05, 0.001, -0.002, 0.25}));
  // Shown as K1, K2, K3, P1, P2.
  EXPECT_EQ(p.GetDisplayDistortion(), (std::array<double, 5>{-0.1, 0.05, 0.25, 0.001, -0.002}));
  EXPECT_TRUE(p.HasDistortion());
}

TEST(CVCPassport, MissingDistortionCountsAsZeros) {
  CCVCCameraPassport p;
  // These four entries are the least a passport needs.
  ASSERT_TRUE(p.ParseText("w 100\nh 80\nps 0.01\nc 5\n"));
  EXPECT_FALSE(p.m_pDistortion.has_value());
  EXPECT_FALSE(p.HasDistortion());
  EXPECT_EQ(p.GetOpenCVDistortion(), (std::array<double, 5>{}));
  EXPECT_EQ(p.GetDisplayDistortion(), (std::array<double, 5>{}));
  // No principal point: the image centre.
  EXPECT_DOUBLE_EQ(p.m_dPPX, 50.0);
  EXPECT_DOUBLE_EQ(p.m_dPPY, 40.0);

  // One coefficient line is enough for a vector; the others are 0.
  ASSERT_TRUE(p.ParseText("w 100\nh 80\nps 0.01\nc 5\nt2 0.5\n"));
  // The lone t2 goes to index 3.
  EXPECT_EQ(p.m_pDistortion, (std::array<double, 5>{0, 0, 0, 0.5, 0}));
}

TEST(CVCPassport, FocalLengthFromCxCy) {
  CCVCCameraPassport p;
  ASSERT_TRUE(p.ParseText("w 100\nh 80\nps 0.01\ncx 500\ncy 520\n"));
  // The mean of both values times the pixel size: (500 + 520) / 2 * 0.01 = 5.1 mm.
  EXPECT_DOUBLE_EQ(p.m_dFocal, 5.1);
  EXPECT_DOUBLE_EQ(p.m_dCx, 500.0);
}

TEST(CVCPassport, RejectsIncompleteOrMalformedText) {
  // Complete by itself, so a case built on it can fail only because of what is added. The 8200
  // blanks go past the limit of 8192 bytes for a passport text.
  const std::string base = "w 100\nh 80\nps 0.01\nc 5\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no w", "h 80\nps 0.01\nc 5\n"},
      {"no h", "w 100\nps 0.01\nc 5\n"},
      {"no ps", "w 100\nh 80\nc 5\n"},
      {"no c, only cx", "w 100\nh 80\nps 0.01\ncx 500\n"},
      {"number with junk", base + "k1 0.1abc\n"},
      {"width not whole", "w 100.5\nh 80\nps 0.01\nc 5\n"},
      {"empty number", base + "ppx\n"},
      {"zero width", "w 0\nh 80\nps 0.01\nc 5\n"},
      {"infinite", base + "k2 inf\n"},
      {"key glued to value", "w100\nh 80\nps 0.01\nc 5\n"},
      {"too long", base + std::string(8200, ' ')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // Starts from a filled passport, so that its width of 7360 can show whether a failed parse
    // wrote anything.
    CCVCCameraPassport p = Sample();
    EXPECT_FALSE(p.ParseText(c.text)) << c.name;
    EXPECT_EQ(p.m_nWidth, 7360) << c.name << ": changed by a failed parse";
  }
}

TEST(CVCPassport, SaveWritesTheComposedTextAndOpensBack) {
  pixolt::test::TempDir dir;
  const CCVCCameraPassport p = Sample();
  const std::string path = (dir / "cam.cvc").string();
  ASSERT_TRUE(p.Save(path));
  const std::string text = pixolt::test::ReadFile(path);
  EXPECT_EQ(text, p.ComposeText());
  // 0.003 has no exact binary form, so 20 decimals show the remainder, while 7215.5 is exact and
  // ends in zeros. The search strings also fix the padding of the key to 17 characters.
  EXPECT_NE(text.find("k3               0.00300000000000000006\n"), std::string::npos);
  EXPECT_NE(text.find("cx               7215.50000000000000000000\n"), std::string::npos);

  CCVCCameraPassport back;
  ASSERT_TRUE(back.Open(path));
  ExpectSameValues(back, p);
}

TEST(CVCPassport, EncipheredRoundTripNeedsTheKey) {
  pixolt::test::TempDir dir;
  // The mixed case checks that the enciphered kind, too, is recognised whatever the case of its
  // extension.
  const std::string path = (dir / "Cam.CVCC").string();
  const CCVCCameraPassport p = Sample();
  {
    ScopedEnv key("PIXOLT_PASSPORT_KEY", "test key one");
    ASSERT_TRUE(p.Save(path));
    // The camera name must not be readable in the file, which shows that the text was really
    // enciphered.
    EXPECT_EQ(pixolt::test::ReadFile(path).find("Nikon"), std::string::npos);
    auto back = CCameraPassport::New(path);
    ASSERT_NE(back, nullptr);
    auto* cvc = dynamic_cast<CCVCCameraPassport*>(back.get());
    ASSERT_NE(cvc, nullptr);
    ExpectSameValues(*cvc, p);
  }
  {
    ScopedEnv key("PIXOLT_PASSPORT_KEY", "test key two");
    // Under another key the same bytes decipher to noise, which must be refused and not read as
    // odd values.
    EXPECT_EQ(CCameraPassport::New(path), nullptr);
    CCVCCameraPassport other;
    EXPECT_FALSE(other.Open(path));
  }
  // A plain text file under the enciphered extension is not a passport.
  pixolt::test::WriteFile(dir / "plain.cvcc", p.ComposeText());
  EXPECT_EQ(CCameraPassport::New((dir / "plain.cvcc").string()), nullptr);
}

TEST(CVCPassport, OpenChecksTheExtension) {
  pixolt::test::TempDir dir;
  // The same valid text goes into all three files, so only the extension can make the difference.
  const std::string text = Sample().ComposeText();
  pixolt::test::WriteFile(dir / "a.txt", text);
  pixolt::test::WriteFile(dir / "a.bcc", text);
  pixolt::test::WriteFile(dir / "a.CvC", text);
  CCVCCameraPassport p;
  EXPECT_FALSE(p.Open((dir / "a.txt").string()));
  EXPECT_FALSE(p.Open((dir / "a.bcc").string()));
  EXPECT_TRUE(p.Open((dir / "a.CvC").string()));
  EXPECT_FALSE(p.Open((dir / "missing.cvc").string()));
  // Saving follows the same rule as opening: a CVC passport is not written under the BCC
  // extension.
  EXPECT_FALSE(p.Save((dir / "a.bcc").string()));
}

}  // namespace

}  // namespace pixolt
