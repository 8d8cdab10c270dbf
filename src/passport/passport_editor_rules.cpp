/*
 * Turns the typed table into a BCC passport and stores it in the archive folder. OnSelect runs the
 * steps in order: ReadValues fills m_passport, ValidateValues checks it, ConfirmOverwrite asks
 * about an existing file, and Save writes it. The checks, the name and the path use m_passport and
 * not the table, so a value changed by SetValue counts only after the next ReadValues.
 */
#include "passport/passport_editor_rules.h"

#include <cmath>
#include <filesystem>

#include "passport/passport_names.h"
#include "platform/prompt.h"
#include "support/text_number.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// "nan" and "inf" read as numbers in C, but no passport value can be one.
double ReadDecimal(const std::string& text) {
  const double value = support::LeadingDouble(text);
  // A zero from here fails the checks of focal length and pixel size, but is an accepted
  // distortion coefficient.
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace

// Labels are looked up by Row value, so this order must match the enum. A list that is too short
// would still compile and leave null pointers at its end.
const std::array<const char*, passport::OpenCVPassportRules::kRowCount>
    passport::OpenCVPassportRules::kRowLabels = {
        "Camera Model",
        "Camera Serial Number",
        "Lens Serial Number",
        "Focal Length (pix)",
        "(*) Pixel Size (mm)",
        "K1",
        "K2",
        "K3",
        "P1",
        "P2",
        "Raster Dimension X (pix)",
        "Raster Dimension Y (pix)",
        "Principal Point Coordinates X (pix)",
        "Principal Point Coordinates Y (pix)",
        "Calibration Date (dd-mm-aaaa)",
};

passport::OpenCVPassportRules::OpenCVPassportRules(std::string archiveFolder)
    : m_strArchiveFolder(std::move(archiveFolder)) {
  m_arrValues[kCameraModel] = kNewPassportText;
}

void passport::OpenCVPassportRules::ReadValues() {
  CBCCCameraPassport& p = m_passport;
  p.m_strCameraName = m_arrValues[kCameraModel];
  p.m_strCameraSN = m_arrValues[kCameraSerial];
  p.m_strLensSN = m_arrValues[kLensSerial];
  p.m_strDate = m_arrValues[kCalibrationDate];
  const double focalPixels = ReadDecimal(m_arrValues[kFocalPixels]);
  p.m_dPixelSize = ReadDecimal(m_arrValues[kPixelSize]);
  // Pixels times millimetres per pixel: 1000 * 0.005 = 5 mm. Focal length and pixel size must be
  // set before the distortion call below, which receives only the coefficients and scales them by
  // these values.
  p.m_dFocal = focalPixels * p.m_dPixelSize;
  p.m_nWidth = support::LeadingInt(m_arrValues[kRasterX]);
  p.m_nHeight = support::LeadingInt(m_arrValues[kRasterY]);
  p.m_dPPX = support::LeadingInt(m_arrValues[kPrincipalPointX]);
  p.m_dPPY = support::LeadingInt(m_arrValues[kPrincipalPointY]);
  // OpenCV's coefficients apply to distances in focal lengths, the passport's to metres.
  p.SetOpenCVDistortion({ReadDecimal(m_arrValues[kK1]), ReadDecimal(m_arrValues[kK2]),
                         ReadDecimal(m_arrValues[kP1]), ReadDecimal(m_arrValues[kP2]),
                         ReadDecimal(m_arrValues[kK3])});
}

std::optional<std::string> passport::OpenCVPassportRules::ValidateValues() const {
  const CBCCCameraPassport& p = m_passport;
  // A pixel size of 0 also makes the focal length 0, so it is reported here and not by the next
  // check.
  if (!(p.m_dFocal > 0.0)) return "Invalid focal length!";
  if (!(p.m_dPixelSize > 0.0 && p.m_dPixelSize <= 1.0)) return "Invalid pixel size!";
  if (p.m_strCameraName.empty() || p.m_strCameraSN.empty() || p.m_strLensSN.empty() || p.m_strDate.empty())
    return "You must provide\n- Camera name\n- Camera serial number\n- lens serial number\n- calibration "
           "date\nvalues";
  if (p.m_nWidth < 1 || p.m_nHeight < 1) return "Invalid camera raster size!";
  // Both borders are allowed: in a raster 4000 wide, 0 and 4000 pass and 4001 is refused.
  if (p.m_dPPX < 0 || p.m_dPPX > p.m_nWidth || p.m_dPPY < 0 || p.m_dPPY > p.m_nHeight)
    return "Invalid Principal Point coordinates!";
  return std::nullopt;
}

std::string passport::OpenCVPassportRules::GetPassportName() const {
  return passport::MakeEditorPassportName(m_passport.m_strCameraName, m_passport.m_strCameraSN,
                                          m_passport.m_strLensSN, m_passport.m_strDate);
}

std::string passport::OpenCVPassportRules::GetPassportPath() const {
  return m_strArchiveFolder + "/" + GetPassportName() + ".bcc";
}

bool passport::OpenCVPassportRules::ConfirmOverwrite() const {
  std::error_code ec;
  // With the error code, exists does not throw; a failed lookup counts as no file, and a real
  // problem then shows up in Save.
  if (!fs::exists(GetPassportPath(), ec)) return true;
  return platform::GetPrompt().Ask(
      "Another passport with same name is already present into the archive. Do you want to overwrite it?",
      platform::Icon::Warning);
}

passport::OpenCVPassportRules::SelectResult passport::OpenCVPassportRules::OnSelect() {
  ReadValues();
  if (const auto message = ValidateValues()) {
    platform::GetPrompt().Message(*message, platform::Icon::Information);
    return SelectResult::StayOpen;
  }
  if (!ConfirmOverwrite()) return SelectResult::StayOpen;
  if (Save()) return SelectResult::Stored;
  // Yes does not save again here. It keeps the editor open, and the next OnSelect repeats every
  // step from reading the table.
  if (platform::GetPrompt().Ask("Unable to save the passport. Retry?", platform::Icon::Warning))
    return SelectResult::StayOpen;
  return SelectResult::NotStored;
}

}  // namespace pixolt
