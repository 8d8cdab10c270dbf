/*
 * Pins the exact info text, its handling of long names and the refusal of a passport without pixel
 * size.
 */
#include "passport/passport_info.h"

#include <gtest/gtest.h>

#include "passport/camera_passport.h"

namespace pixolt {

namespace {

TEST(PassportInfo, ShowsEveryValueInTheDialogFormat) {
  CCVCCameraPassport p;
  p.m_strCameraName = "Canon EOS 5D";
  p.m_strCameraSN = "123";
  p.m_strLensSN = "L1";
  p.m_strDate = "01-02-2012";
  p.m_nWidth = 4368;
  p.m_nHeight = 2912;
  p.m_dPixelSize = 0.0082;
  p.m_dFocal = 24.6;
  p.m_dPPX = 2184.456;
  p.m_dPPY = 1456.0;
  // Five different values reveal a mixed-up order: K3 is stored last but shown third, before P1
  // and P2.
  p.m_pDistortion = std::array<double, 5>{0.1, 0.2, 0.3, 0.4, 0.5};  // k1 k2 p1 p2 k3
  EXPECT_EQ(passport::PassportInfoText(p),
            "Camera Model: Canon EOS 5D\nCamera Serial Number: 123\nLens Serial Number: L1\n"
            "Focal Length (pix): 3000.00\nPixel Size (mm): 0.0082000\nK1: 0.100000\nK2: 0.200000\n"
            "K3: 0.500000\nP1: 0.300000\nP2: 0.400000\nRaster Dimension X (pix): 4368\n"
            "Raster Dimension Y (pix): 2912\nPrincipal Point Coordinates X (pix): 2184.46\n"
            "Principal Point Coordinates Y (pix): 1456.00\nCalibration Date: 01-02-2012");

  // A long name is not cut.
  p.m_strCameraName = std::string(2000, 'n');
  // 2000 characters exceed the first buffer of 512, so this passes only if the text is printed
  // again at full size.
  EXPECT_NE(passport::PassportInfoText(p)->find(p.m_strCameraName + "\n"), std::string::npos);
}

TEST(PassportInfo, NothingWithoutPixelSize) {
  CBCCCameraPassport p;
  // The focal length is set so that only the missing pixel size can cause the refusal.
  p.m_dFocal = 5.0;
  EXPECT_FALSE(passport::PassportInfoText(p).has_value());
}

}  // namespace

}  // namespace pixolt
