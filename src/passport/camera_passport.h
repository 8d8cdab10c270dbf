#pragma once
// Camera passports: the interior calibration of one camera body with one lens.
//
// Two kinds share the members of CCameraPassport:
//  - CBCCCameraPassport (".bcc"): distortion as metric coefficients m_dK1..m_dK3, m_dP1, m_dP2
//    that apply to image distances in metres (pixel * pixel size / 1000).
//  - CCVCCameraPassport (".cvc" plain text, ".cvcc" the same text enciphered): distortion as an
//    OpenCV vector (k1, k2, p1, p2, k3) in normalised image coordinates, optional.
//
// Both describe the same radial and decentring model; they differ only in the unit of the
// image distances the coefficients apply to (metres against focal lengths).

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace pixolt {

class CArchive;

// The passport file kinds, told by the extension (any letter case).
enum class PassportFileKind { None, CVC, CVCC, BCC };
class CCameraPassport;
namespace passport {
PassportFileKind GetPassportFileKind(const std::string& path);
// Why the passport's values cannot be a camera, naming the field as its file does ("the focal
// length c = 0 mm is out of range ..."), or nothing when every value is in its range.
std::optional<std::string> CheckPassportValues(const CCameraPassport& passport);
// The range problem of the last passport this thread failed to read ("" when the last failure
// was another one, or nothing failed).
const std::string& LastPassportProblem();
// Called by a reader before it starts, so that a later failure of another kind is not blamed
// on an earlier passport's range.
void ClearPassportProblem();
// Checks a passport just read: false (and LastPassportProblem set) when a value is out of range.
bool AcceptPassportValues(const CCameraPassport& passport);
}  // namespace passport

class CCameraPassport {
 public:
  virtual ~CCameraPassport() = default;

  // Reads the passport file; false when it is missing, unreadable or malformed.
  virtual bool Open(const std::string& path) = 0;
  // Writes the passport file; false on failure.
  virtual bool Save(const std::string& path) const = 0;
  // True when the passport carries lens distortion (any coefficient non-zero).
  virtual bool HasDistortion() const = 0;
  // Turns the passport into its ideal camera: same raster and focal length, no distortion,
  // principal point at the image centre (W/2, H/2).
  virtual void MakeIdeal() = 0;
  // Removes the lens distortion of an image of the passport's raster; the result has the same
  // size and camera matrix (the principal point stays where it is), bilinear, black where no
  // source pixel maps. Empty Mat for an empty image, another size or a focal length of 0.
  // The resampling maps are kept for the next image of the same passport values.
  virtual cv::Mat Undistort(const cv::Mat& image) const;
  // The passport's own record inside project files of versions 107 and 108: int kind (1 BCC,
  // 2 CVC), int record version (1), the common fields, then the kind's distortion.
  // Throws CArchiveException on malformed input or a record of the other kind; the passport is
  // unchanged then.
  virtual void Serialize(CArchive& ar) = 0;
  virtual std::unique_ptr<CCameraPassport> Clone() const = 0;

  // Distortion as an OpenCV vector (k1, k2, p1, p2, k3) for the pixel-normalised model.
  virtual std::array<double, 5> GetOpenCVDistortion() const = 0;
  // Distortion for display, in the order K1, K2, K3, P1, P2 of the passport's own form.
  virtual std::array<double, 5> GetDisplayDistortion() const = 0;

  // Focal length in pixels: m_dFocal / m_dPixelSize (0 when the pixel size is 0).
  double GetFocalPixels() const;
  // OpenCV camera matrix (focal length in pixels, principal point).
  cv::Matx33d GetCameraMatrix() const;

  // A new passport of the kind the extension names (".cvc", ".cvcc", ".bcc", any case),
  // read from the file; null for another extension or an unreadable file.
  static std::unique_ptr<CCameraPassport> New(const std::string& path);
  // A copy of any passport.
  static std::unique_ptr<CCameraPassport> New(const CCameraPassport& source);

  std::string m_strCameraName;
  std::string m_strCameraSN;
  int m_nNominalFocal = 0;  // mm
  std::string m_strLensSN;
  std::string m_strDate;
  int m_nWidth = 0;           // pixels
  int m_nHeight = 0;          // pixels
  double m_dPPX = 0.0;        // pixels (column)
  double m_dPPY = 0.0;        // pixels (row)
  double m_dPixelSize = 0.0;  // mm
  double m_dFocal = 0.0;      // mm

  // Largest passport file the readers accept.
  static constexpr std::size_t kMaxFileSize = 64 * 1024;

 protected:
  CCameraPassport();
  CCameraPassport(const CCameraPassport&) = default;
  CCameraPassport& operator=(const CCameraPassport&) = default;
  // Writes, or reads and checks, the fields shared by both kinds.
  void SerializeCommon(CArchive& ar);

 private:
  struct UndistortMaps;
  // Shared by copies; guarded by its own mutex and keyed by the passport values.
  std::shared_ptr<UndistortMaps> m_pUndistortMaps;
};

class CBCCCameraPassport : public CCameraPassport {
 public:
  CBCCCameraPassport() = default;
  bool Open(const std::string& path) override;
  bool Save(const std::string& path) const override;
  bool HasDistortion() const override;
  void MakeIdeal() override;
  void Serialize(CArchive& ar) override;
  std::unique_ptr<CCameraPassport> Clone() const override;
  std::array<double, 5> GetOpenCVDistortion() const override;
  std::array<double, 5> GetDisplayDistortion() const override;

  // Sets the metric coefficients from an OpenCV vector (k1, k2, p1, p2, k3), using the focal
  // length and pixel size already set; false (coefficients cleared) when either is 0.
  bool SetOpenCVDistortion(const std::array<double, 5>& opencv);

  static constexpr const char* kMagicLine = "Pixolt BCC camera passport";
  static constexpr int kFormatVersion = 1;

  double m_dK1 = 0.0, m_dK2 = 0.0, m_dK3 = 0.0;  // radial, metric
  double m_dP1 = 0.0, m_dP2 = 0.0;               // decentring, metric
};

class CCVCCameraPassport : public CCameraPassport {
 public:
  CCVCCameraPassport() = default;
  // Reads ".cvc" text or ".cvcc" enciphered text (by extension).
  bool Open(const std::string& path) override;
  // Writes ".cvc" as plain text, ".cvcc" enciphered (by extension).
  bool Save(const std::string& path) const override;
  bool HasDistortion() const override;
  void MakeIdeal() override;
  void Serialize(CArchive& ar) override;
  std::unique_ptr<CCameraPassport> Clone() const override;
  std::array<double, 5> GetOpenCVDistortion() const override;
  std::array<double, 5> GetDisplayDistortion() const override;

  // Parses CVC text (lines "key value", any order, "\n" or "\r\n", extra blanks; unknown lines
  // are skipped); false when w, h, ps or c (or cx, cy to derive it) is missing, or a value of a
  // known numeric key does not parse. A missing principal point means the image centre.
  // The passport is unchanged when parsing fails.
  bool ParseText(const std::string& text);
  // The CVC text of this passport (cx, cy are the focal length in pixels when not calibrated).
  std::string ComposeText() const;

  // k1, k2, p1, p2, k3; absent means all zero.
  std::optional<std::array<double, 5>> m_pDistortion;
  double m_dCx = 0.0;  // focal length along x in pixels as calibrated (0 when not given)
  double m_dCy = 0.0;  // focal length along y in pixels as calibrated
  int m_nFormatVersion = 103;
  int m_nGeneratedBy = 4;
};

}  // namespace pixolt
