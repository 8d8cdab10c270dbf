// Interior and exterior orientation of one image.
//
// Orientation files, plain text, one "key values" line each, numbers separated by one blank and
// written exactly (shortest text that reads back to the same double, locale-independent).
// Lines starting with '#' are comments.
//
// Interior orientation ("INT", WriteINT):
//   # Pixolt interior orientation
//   Raster <width> <height>                 pixels
//   PixelSize <mm>
//   FocalMM <mm>
//   FocalPixels <focal mm / pixel size>
//   PrincipalPoint <column> <row>           pixels, x right, y down
//   Distortion <k1> <k2> <p1> <p2> <k3>     OpenCV model, normalised image coordinates
//
// Exterior orientation ("EST", WriteEST):
//   # Pixolt exterior orientation
//   # p = M^T (P - C); the columns of M are the camera axes in the world (camera to world);
//   # camera x right, y up, looking along -z; M = Rx(omega) Ry(phi) Rz(kappa)
//   Centre <X> <Y> <Z>
//   RotationRow0 <M00> <M01> <M02>
//   RotationRow1 <M10> <M11> <M12>
//   RotationRow2 <M20> <M21> <M22>
//   OmegaPhiKappa <omega> <phi> <kappa>     radians, derived from M
#include "geometry/orientation.h"

#include <cmath>
#include <sstream>

#include "geometry/text_format.h"
#include "support/atomic_file.h"

namespace pixolt {

namespace {

bool Finite(double v) {
  return std::isfinite(v);
}

void WriteNumbers(std::ostringstream& out, const char* key, std::initializer_list<double> values) {
  out << key;
  for (double v : values) out << ' ' << geometry::FormatDouble(v);
  out << '\n';
}

// Focal length in pixels of a passport, 0 when the passport's values cannot give one.
double UsableFocalPixels(const geometry::PassportInterior& passport) {
  if (passport.width <= 0 || passport.height <= 0) return 0.0;
  if (!Finite(passport.pixelSize) || !Finite(passport.focal) || passport.pixelSize <= 0.0 ||
      passport.focal <= 0.0)
    return 0.0;
  if (!Finite(passport.ppx) || !Finite(passport.ppy)) return 0.0;
  const double focalPixels = passport.focal / passport.pixelSize;
  return Finite(focalPixels) ? focalPixels : 0.0;
}

}  // namespace

bool COrientation::BuildINTWithoutDistortion(const geometry::PassportInterior& passport, int /*flags*/) {
  const double focalPixels = UsableFocalPixels(passport);
  if (focalPixels <= 0.0) return false;
  SetInterior(passport.width, passport.height, focalPixels, passport.ppx, passport.ppy);
  return true;
}

void COrientation::SetInterior(int width, int height, double focalPixels, double ppx, double ppy) {
  m_nWidth = width;
  m_nHeight = height;
  m_dFocalPx = focalPixels;
  m_ptPP = geometry::Point2(ppx, ppy);
}

std::array<double, 9> COrientation::GetRotMatRows() const {
  std::array<double, 9> rows{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rows[3 * r + c] = m_matR(r, c);
  return rows;
}

void COrientation::SetRotMatRows(const std::array<double, 9>& rows) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m_matR(r, c) = rows[3 * r + c];
}

geometry::Point2 COrientation::PixToFid(const geometry::Point2& pix) const {
  return geometry::Point2(pix.x() - 0.5 * m_nWidth, 0.5 * m_nHeight - pix.y());
}

geometry::Point2 COrientation::FidToPix(const geometry::Point2& fid) const {
  return geometry::Point2(fid.x() + 0.5 * m_nWidth, 0.5 * m_nHeight - fid.y());
}

geometry::Vector3 COrientation::PixToVec3d(const geometry::Point2& pix) const {
  return FidToVec3d(PixToFid(pix));
}

geometry::Vector3 COrientation::FidToVec3d(const geometry::Point2& fid) const {
  if (!HasInterior()) return geometry::Vector3();
  const geometry::Point2 pp = PixToFid(m_ptPP);
  // Inverse of x = x0 - c p.x / p.z at depth p.z = -1 (in front of the camera).
  geometry::Vector3 camera((fid.x() - pp.x()) / m_dFocalPx, (fid.y() - pp.y()) / m_dFocalPx, -1.0);
  geometry::Vector3 world(m_matR * camera);
  world.Normalize();
  return world;
}

bool COrientation::Pt3dToFid(const geometry::Point3& point, geometry::Point2& fid) const {
  if (!HasInterior()) return false;
  const geometry::Vector3 p(m_matR.transpose() * (point - m_ptN));
  // The camera looks along -z: anything with p.z >= 0 is on or behind the camera plane.
  if (!(p.z() < 0.0)) return false;
  const geometry::Point2 pp = PixToFid(m_ptPP);
  const geometry::Point2 result(pp.x() - m_dFocalPx * p.x() / p.z(), pp.y() - m_dFocalPx * p.y() / p.z());
  if (!Finite(result.x()) || !Finite(result.y())) return false;
  fid = result;
  return true;
}

bool COrientation::Pt3dToPix(const geometry::Point3& point, geometry::Point2& pix) const {
  geometry::Point2 fid;
  if (!Pt3dToFid(point, fid)) return false;
  pix = FidToPix(fid);
  return true;
}

bool COrientation::WriteEST(const std::string& path) const {
  std::ostringstream out;
  out << "# Pixolt exterior orientation\n"
         "# p = M^T (P - C); the columns of M are the camera axes in the world (camera to world);\n"
         "# camera x right, y up, looking along -z; M = Rx(omega) Ry(phi) Rz(kappa)\n";
  WriteNumbers(out, "Centre", {m_ptN.x(), m_ptN.y(), m_ptN.z()});
  const char* rowKeys[3] = {"RotationRow0", "RotationRow1", "RotationRow2"};
  for (int r = 0; r < 3; ++r) WriteNumbers(out, rowKeys[r], {m_matR(r, 0), m_matR(r, 1), m_matR(r, 2)});
  const geometry::Vector3 angles = m_matR.ToEulerAnglesXYZ();
  WriteNumbers(out, "OmegaPhiKappa", {angles.x(), angles.y(), angles.z()});
  return support::WriteTextFileAtomically(path, out.str());
}

bool COrientation::WriteINT(const std::string& path, const geometry::PassportInterior& passport) {
  const double focalPixels = UsableFocalPixels(passport);
  if (focalPixels <= 0.0) return false;
  const std::array<double, 5>& distortion = passport.distortion;
  std::ostringstream out;
  out << "# Pixolt interior orientation\n";
  out << "Raster " << passport.width << ' ' << passport.height << '\n';
  WriteNumbers(out, "PixelSize", {passport.pixelSize});
  WriteNumbers(out, "FocalMM", {passport.focal});
  WriteNumbers(out, "FocalPixels", {focalPixels});
  WriteNumbers(out, "PrincipalPoint", {passport.ppx, passport.ppy});
  WriteNumbers(out, "Distortion",
               {distortion[0], distortion[1], distortion[2], distortion[3], distortion[4]});
  return support::WriteTextFileAtomically(path, out.str());
}

}  // namespace pixolt
