#pragma once
// The rules of the passport editor without a widget: the table of values typed from an OpenCV
// calibration, their conversion into a BCC passport, the checks of Select and the storing of the
// passport in the archive. The Qt editor shows the table; `pixolt-cli passport create` fills it
// from its options.

#include <array>
#include <optional>
#include <string>

#include "passport/camera_passport.h"

namespace pixolt {

namespace passport {
class OpenCVPassportRules {
 public:
  enum Row {
    kCameraModel,
    kCameraSerial,
    kLensSerial,
    kFocalPixels,
    kPixelSize,
    kK1,
    kK2,
    kK3,
    kP1,
    kP2,
    kRasterX,
    kRasterY,
    kPrincipalPointX,
    kPrincipalPointY,
    kCalibrationDate,
    kRowCount
  };
  static const std::array<const char*, kRowCount> kRowLabels;
  static constexpr const char* kNewPassportText = "<new camera passport>";

  enum class SelectResult {
    StayOpen,  // a value was refused, or the user keeps the dialog open
    Stored,    // the passport is in the archive: close with OK
    NotStored  // saving failed and the user gave up: close without a passport
  };

  explicit OpenCVPassportRules(std::string archiveFolder);

  // The value column (column 1) of a row.
  const std::string& GetValue(int row) const { return m_arrValues[static_cast<std::size_t>(row)]; }
  void SetValue(int row, std::string text) { m_arrValues[static_cast<std::size_t>(row)] = std::move(text); }

  // Reads the table into the passport: leading numbers as the C library reads them, the
  // principal point as whole pixels, the focal length and distortion turned into metric form.
  void ReadValues();
  // The message of the first check that the read values fail, or nothing.
  std::optional<std::string> ValidateValues() const;
  // The name under which the passport is stored (without extension), and its file.
  std::string GetPassportName() const;
  std::string GetPassportPath() const;
  // When the file exists, asks whether to overwrite it; true when saving may go on.
  bool ConfirmOverwrite() const;
  bool Save() const { return m_passport.Save(GetPassportPath()); }

  // "Select": read, check (information message on a refused value), confirm, save; a failed
  // save asks whether to retry.
  SelectResult OnSelect();

  const CBCCCameraPassport& Passport() const { return m_passport; }
  const std::string& ArchiveFolder() const { return m_strArchiveFolder; }

 private:
  std::string m_strArchiveFolder;
  std::array<std::string, kRowCount> m_arrValues;
  CBCCCameraPassport m_passport;
};
}  // namespace passport

}  // namespace pixolt
