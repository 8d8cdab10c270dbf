#pragma once
// Passports written by the self-calibration: the CVC text, enciphered, to up to three files.

#include <array>
#include <string>

#include "passport/cvc_text.h"  // ComposeCVCText, the one composer of the text

namespace pixolt {

class CCameraPassport;

// Identity and raster of the camera, as the calibration's starting passport holds them.
struct CVCPassportIdentity {
  int width = 0;
  int height = 0;
  double pixelSize = 0.0;  // mm
  std::string cameraName;
  std::string cameraSN;
  int nominalFocal = 0;  // mm
  std::string lensSN;

  static CVCPassportIdentity From(const CCameraPassport& passport);
};

// What the calibration found, in pixels and OpenCV's normalised distortion.
struct CVCCalibratedValues {
  double cx = 0.0;  // focal length along x
  double cy = 0.0;  // focal length along y
  double ppx = 0.0;
  double ppy = 0.0;
  double k1 = 0.0, k2 = 0.0, t1 = 0.0, t2 = 0.0;
};

namespace passport {
// The CVC text of a calibration: version 103, producer 4, c = (cx + cy) / 2 * ps, k3 = 0.
std::string ComposeCalibrationCVCText(const CVCPassportIdentity& identity, const std::string& date,
                                      const CVCCalibratedValues& values);

// Writes that text enciphered with the passport key to each non-empty target. Returns how many
// targets were written; a text too long for a passport (8192 bytes with its end) is written
// nowhere rather than cut.
int WriteCVCPassport(const CVCPassportIdentity& identity, const std::string& date,
                     const CVCCalibratedValues& values, const std::array<std::string, 3>& targets);
}  // namespace passport

}  // namespace pixolt
