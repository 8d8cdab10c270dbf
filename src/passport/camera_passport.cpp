/*
 * Holds what both passport kinds share: telling the kind by extension, creating a passport from a
 * file, checking its values, removing distortion and storing the common fields. New picks the
 * class and calls its Open; CheckPassportValues, run through AcceptPassportValues, leaves its
 * verdict in a string kept per thread. Undistort and the range check take the coefficients of
 * either kind from GetOpenCVDistortion, so they work in one unit whatever the file used.
 * Resampling maps are cached and shared between copies of a passport.
 */
#include "passport/camera_passport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/archive.h"
#include "support/text_case.h"

namespace pixolt {

// Matrix, distortion and size are the key the two maps were built for; an empty map1 means none
// were built yet.
struct CCameraPassport::UndistortMaps {
  std::mutex mutex;
  cv::Matx33d cameraMatrix;
  std::array<double, 5> distortion{};
  cv::Size size;
  cv::Mat map1, map2;
};

namespace passport {
PassportFileKind GetPassportFileKind(const std::string& path) {
  const std::string ext = support::ToLower(std::filesystem::path(path).extension().string());
  if (ext == ".cvc") return PassportFileKind::CVC;
  if (ext == ".cvcc") return PassportFileKind::CVCC;
  if (ext == ".bcc") return PassportFileKind::BCC;
  return PassportFileKind::None;
}
}  // namespace passport

// Made here once, so Undistort can use the pointer without a null check; copies then share it.
CCameraPassport::CCameraPassport() : m_pUndistortMaps(std::make_shared<UndistortMaps>()) {}

namespace {
thread_local std::string t_lastProblem;

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
}  // namespace

// Stops at the first problem. Width and height come first because the principal point is measured
// against them, and pixel size and focal length before the distortion, whose conversion uses them.
std::optional<std::string> passport::CheckPassportValues(const CCameraPassport& p) {
  // Generous bounds: they only keep out what no camera can be (and what would overflow or make
  // the bundle fail without a reason).
  constexpr int kMaxSide = 100000;  // pixels
  if (p.m_nWidth < 1 || p.m_nWidth > kMaxSide)
    return "the raster width w = " + std::to_string(p.m_nWidth) + " is out of range (1 to 100000 pixels)";
  if (p.m_nHeight < 1 || p.m_nHeight > kMaxSide)
    return "the raster height h = " + std::to_string(p.m_nHeight) + " is out of range (1 to 100000 pixels)";
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(p.m_dPixelSize > 0.0 && p.m_dPixelSize <= 1.0))
    return "the pixel size ps = " + Number(p.m_dPixelSize) + " mm is out of range (above 0, at most 1 mm)";
  if (!(p.m_dFocal > 0.0 && p.m_dFocal <= 10000.0))
    return "the focal length c = " + Number(p.m_dFocal) + " mm is out of range (above 0, at most 10000 mm)";
  if (!(p.m_dPPX >= 0.0 && p.m_dPPX <= p.m_nWidth))
    return "the principal point ppx = " + Number(p.m_dPPX) + " is outside the raster (0 to " +
           std::to_string(p.m_nWidth) + " pixels)";
  if (!(p.m_dPPY >= 0.0 && p.m_dPPY <= p.m_nHeight))
    return "the principal point ppy = " + Number(p.m_dPPY) + " is outside the raster (0 to " +
           std::to_string(p.m_nHeight) + " pixels)";
  // In the pixel-normalised model real lenses stay well within these.
  static const char* const kNames[5] = {"k1", "k2", "p1", "p2", "k3"};
  // The names follow the order of GetOpenCVDistortion, with k3 last.
  const std::array<double, 5> d = p.GetOpenCVDistortion();
  for (std::size_t i = 0; i < d.size(); ++i)
    if (!(std::abs(d[i]) <= 1000.0))
      return std::string("the distortion coefficient ") + kNames[i] + " = " + Number(d[i]) +
             " is out of range (at most 1000 either way in focal-length units)";
  return std::nullopt;
}

const std::string& passport::LastPassportProblem() {
  return t_lastProblem;
}

void passport::ClearPassportProblem() {
  t_lastProblem.clear();
}

// Success stores an empty string, so an earlier problem of this thread does not linger.
bool passport::AcceptPassportValues(const CCameraPassport& passport) {
  const std::optional<std::string> problem = CheckPassportValues(passport);
  t_lastProblem = problem.value_or(std::string());
  return !problem;
}

double CCameraPassport::GetFocalPixels() const {
  return m_dPixelSize != 0.0 ? m_dFocal / m_dPixelSize : 0.0;
}

cv::Matx33d CCameraPassport::GetCameraMatrix() const {
  const double f = GetFocalPixels();
  return cv::Matx33d(f, 0.0, m_dPPX, 0.0, f, m_dPPY, 0.0, 0.0, 1.0);
}

std::unique_ptr<CCameraPassport> CCameraPassport::New(const std::string& path) {
  std::unique_ptr<CCameraPassport> passport;
  switch (passport::GetPassportFileKind(path)) {
    case PassportFileKind::CVC:
    case PassportFileKind::CVCC:
      passport = std::make_unique<CCVCCameraPassport>();
      break;
    case PassportFileKind::BCC:
      passport = std::make_unique<CBCCCameraPassport>();
      break;
    case PassportFileKind::None:
      return nullptr;
  }
  if (!passport->Open(path)) return nullptr;
  return passport;
}

std::unique_ptr<CCameraPassport> CCameraPassport::New(const CCameraPassport& source) {
  return source.Clone();
}

cv::Mat CCameraPassport::Undistort(const cv::Mat& image) const {
  // Principal point and focal length in pixels hold for the calibrated raster only, so a resized
  // image would be corrected wrongly.
  if (image.empty() || image.cols != m_nWidth || image.rows != m_nHeight) return cv::Mat();
  const double f = GetFocalPixels();
  if (!(f > 0.0) || !std::isfinite(f)) return cv::Mat();
  if (!HasDistortion()) return image.clone();

  const cv::Matx33d cameraMatrix = GetCameraMatrix();
  const std::array<double, 5> distortion = GetOpenCVDistortion();
  cv::Mat map1, map2;
  {
    std::lock_guard<std::mutex> lock(m_pUndistortMaps->mutex);
    UndistortMaps& maps = *m_pUndistortMaps;
    // Copies share this cache, so one with other values rebuilds the maps, and the next use of the
    // first rebuilds them again.
    if (maps.map1.empty() || maps.size != image.size() || maps.cameraMatrix != cameraMatrix ||
        maps.distortion != distortion) {
      // Fixed-point maps are faster and half the size, but hold coordinates only up to 32767.
      const int mapType = std::max(image.cols, image.rows) < 32767 ? CV_16SC2 : CV_32FC1;
      // Passing cameraMatrix again as the new matrix keeps focal length and principal point in the
      // result. The const_cast only serves the Mat constructor; the coefficients are read, not
      // written.
      cv::initUndistortRectifyMap(cameraMatrix, cv::Mat(1, 5, CV_64F, const_cast<double*>(distortion.data())),
                                  cv::noArray(), cameraMatrix, image.size(), mapType, maps.map1, maps.map2);
      maps.cameraMatrix = cameraMatrix;
      maps.distortion = distortion;
      maps.size = image.size();
    }
    // The Mats share their data, so another thread may replace the cache while this one remaps.
    map1 = maps.map1;
    map2 = maps.map2;
  }
  cv::Mat result;
  cv::remap(image, result, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return result;
}

// The read order must equal the write order, as the record holds no field names. Loading writes
// straight into the members before the check, so a caller that must survive a throw unchanged has
// to load into a copy.
void CCameraPassport::SerializeCommon(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteString(m_strCameraName);
    ar.WriteString(m_strCameraSN);
    ar.WriteInt(m_nNominalFocal);
    ar.WriteString(m_strLensSN);
    ar.WriteString(m_strDate);
    ar.WriteInt(m_nWidth);
    ar.WriteInt(m_nHeight);
    ar.WriteDouble(m_dPPX);
    ar.WriteDouble(m_dPPY);
    ar.WriteDouble(m_dPixelSize);
    ar.WriteDouble(m_dFocal);
    return;
  }
  m_strCameraName = ar.ReadString();
  m_strCameraSN = ar.ReadString();
  m_nNominalFocal = ar.ReadInt();
  m_strLensSN = ar.ReadString();
  m_strDate = ar.ReadString();
  m_nWidth = ar.ReadInt();
  m_nHeight = ar.ReadInt();
  m_dPPX = ar.ReadDouble();
  m_dPPY = ar.ReadDouble();
  m_dPixelSize = ar.ReadDouble();
  m_dFocal = ar.ReadDouble();
  const bool finite = std::isfinite(m_dPPX) && std::isfinite(m_dPPY) && std::isfinite(m_dPixelSize) &&
                      std::isfinite(m_dFocal);
  // Looser than CheckPassportValues: a raster, pixel size or focal length of 0 passes, so an
  // unfilled passport can be stored and loaded.
  if (m_nWidth < 0 || m_nHeight < 0 || !finite || m_dPixelSize < 0.0) {
    throw CArchiveException("Malformed camera passport record");
  }
}

}  // namespace pixolt
