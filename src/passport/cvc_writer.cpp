/*
 * Turns the result of a self-calibration into an enciphered CVC passport and writes it to up to
 * three files. Camera identity and raster come from the starting passport, the optics from the
 * calibration, and both are merged into one set of values for the common text composer. The text
 * is composed once, so the targets all start from the same passport.
 */
#include "passport/cvc_writer.h"

#include <vector>

#include "crypt/blowfish_file_crypt.h"
#include "passport/camera_passport.h"
#include "passport/passport_key.h"

namespace pixolt {

// The old focal length, principal point and distortion are left out, as the calibration supplies
// new ones.
CVCPassportIdentity CVCPassportIdentity::From(const CCameraPassport& p) {
  CVCPassportIdentity id;
  id.width = p.m_nWidth;
  id.height = p.m_nHeight;
  id.pixelSize = p.m_dPixelSize;
  id.cameraName = p.m_strCameraName;
  id.cameraSN = p.m_strCameraSN;
  id.nominalFocal = p.m_nNominalFocal;
  id.lensSN = p.m_strLensSN;
  return id;
}

namespace passport {
std::string ComposeCalibrationCVCText(const CVCPassportIdentity& identity, const std::string& date,
                                      const CVCCalibratedValues& values) {
  CVCTextValues v;
  v.version = 103;
  v.generatedBy = 4;
  v.cameraName = identity.cameraName;
  v.cameraSN = identity.cameraSN;
  v.nominalFocal = identity.nominalFocal;
  v.lensSN = identity.lensSN;
  v.date = date;
  v.width = identity.width;
  v.height = identity.height;
  v.pixelSize = identity.pixelSize;
  v.cx = values.cx;
  v.cy = values.cy;
  // For example, cx = 1000, cy = 1010 and 0.005 mm pixels give 1005 * 0.005 = 5.025 mm.
  v.focal = (values.cx + values.cy) / 2.0 * identity.pixelSize;
  v.ppx = values.ppx;
  v.ppy = values.ppy;
  v.k1 = values.k1;
  v.k2 = values.k2;
  v.k3 = 0.0;  // the calibration does not estimate k3
  v.t1 = values.t1;
  v.t2 = values.t2;
  return ComposeCVCText(v);
}

int WriteCVCPassport(const CVCPassportIdentity& identity, const std::string& date,
                     const CVCCalibratedValues& values, const std::array<std::string, 3>& targets) {
  const std::string text = ComposeCalibrationCVCText(identity, date, values);
  // Equality is refused too, because the terminating zero needs a byte: 8191 characters fit, 8192
  // do not.
  if (text.size() >= kMaxCVCTextSize) return 0;
  std::vector<char> buffer(kMaxCVCTextSize, '\0');
  std::copy(text.begin(), text.end(), buffer.begin());

  CBlowFishFileCrypt crypt(0);
  crypt.SetCustomKey(GetPassportKey());
  int written = 0;
  for (const std::string& target : targets) {
    if (target.empty()) continue;
    // A target that cannot be written does not stop the others; the caller sees it only in the
    // count.
    if (crypt.DoCrypt(buffer.data(), crypt.GetPairBufferSize(text.size()), target)) ++written;
  }
  return written;
}
}  // namespace passport

}  // namespace pixolt
