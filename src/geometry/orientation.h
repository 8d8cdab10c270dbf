#pragma once
// Interior and exterior orientation of one image.
//
// Conventions (one for the whole system):
//  - pixels: x right, y down; image-centred ("fiducial") coordinates: x = px - W/2, y = H/2 - py.
//  - camera frame: x right, y up, z backwards; the camera looks along -z.
//  - the projection centre C and the rotation M hold camera-to-world: the columns of M are the
//    camera axes in the world. A world point P maps to p = M^T (P - C); image-centred
//    x = x0 - c * p.x / p.z, y = y0 - c * p.y / p.z with c the focal length in pixels and
//    (x0, y0) the principal point in image-centred coordinates (0, 0 for the ideal camera).

#include <array>
#include <string>

#include "geometry/math_types.h"

namespace pixolt {

namespace geometry {
// What an orientation takes from a camera passport. The passport library fills it (any type
// with the passport's members will do), so the core does not depend on that library.
struct PassportInterior {
  int width = 0;  // raster, pixels
  int height = 0;
  double pixelSize = 0.0;  // mm
  double focal = 0.0;      // mm
  double ppx = 0.0;        // principal point, pixels
  double ppy = 0.0;
  std::array<double, 5> distortion{};  // OpenCV model

  template <class Passport>
  static PassportInterior Of(const Passport& passport) {
    return {passport.m_nWidth, passport.m_nHeight, passport.m_dPixelSize,         passport.m_dFocal,
            passport.m_dPPX,   passport.m_dPPY,    passport.GetOpenCVDistortion()};
  }
};
}  // namespace geometry

class COrientation {
 public:
  COrientation() = default;
  // The historical construction argument; any value gives a fresh orientation at the origin.
  explicit COrientation(int) {}
  COrientation(const COrientation&) = default;
  COrientation& operator=(const COrientation&) = default;

  // Interior orientation of the passport's camera without its lens distortion: raster,
  // focal length in pixels and principal point. Returns false for a passport that has no
  // usable pixel size, focal length or raster.
  bool BuildINTWithoutDistortion(const geometry::PassportInterior& passport, int flags = 0);
  template <class Passport>
  bool BuildINTWithoutDistortion(const Passport& passport, int flags = 0) {
    return BuildINTWithoutDistortion(geometry::PassportInterior::Of(passport), flags);
  }
  // Direct interior set-up (focal length and principal point in pixels, raster in pixels).
  void SetInterior(int width, int height, double focalPixels, double ppx, double ppy);
  bool HasInterior() const { return m_dFocalPx > 0.0 && m_nWidth > 0 && m_nHeight > 0; }
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  double GetFocalPixels() const { return m_dFocalPx; }
  // Principal point in pixels (x right, y down).
  geometry::Point2 GetPrincipalPoint() const { return m_ptPP; }

  // Exterior orientation.
  const geometry::Point3& GetN() const { return m_ptN; }
  void SetN(const geometry::Point3& centre) { m_ptN = centre; }
  const geometry::Matrix3& GetRotMat() const { return m_matR; }
  void SetRotMat(const geometry::Matrix3& cameraToWorld) { m_matR = cameraToWorld; }
  // The rotation row by row (row 0 columns 0..2, row 1, row 2), as stored in project files.
  std::array<double, 9> GetRotMatRows() const;
  void SetRotMatRows(const std::array<double, 9>& rows);

  // Conversions between pixels and image-centred coordinates (need the raster).
  geometry::Point2 PixToFid(const geometry::Point2& pix) const;
  geometry::Point2 FidToPix(const geometry::Point2& fid) const;

  // Unit viewing ray in the world of a pixel / an image-centred point.
  geometry::Vector3 PixToVec3d(const geometry::Point2& pix) const;
  geometry::Vector3 FidToVec3d(const geometry::Point2& fid) const;

  // Projection of a world point. False (and the output untouched) when the point lies on or
  // behind the camera plane, or the interior orientation is missing.
  bool Pt3dToPix(const geometry::Point3& point, geometry::Point2& pix) const;
  bool Pt3dToFid(const geometry::Point3& point, geometry::Point2& fid) const;

  // Orientation files (plain text, documented in orientation.cpp).
  bool WriteEST(const std::string& path) const;
  static bool WriteINT(const std::string& path, const geometry::PassportInterior& passport);
  template <class Passport>
  static bool WriteINT(const std::string& path, const Passport& passport) {
    return WriteINT(path, geometry::PassportInterior::Of(passport));
  }

 private:
  int m_nWidth = 0;
  int m_nHeight = 0;
  double m_dFocalPx = 0.0;
  geometry::Point2 m_ptPP;   // principal point, pixels
  geometry::Point3 m_ptN;    // projection centre
  geometry::Matrix3 m_matR;  // camera to world
};

}  // namespace pixolt
