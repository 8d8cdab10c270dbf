#pragma once
// Point clouds and meshes as VTK XML poly data files (".vtp"), with the values the system
// records beside the geometry as field data arrays:
//   "Origin"          3 doubles   offset of the local frame (project coordinates = points + origin)
//   "Representation"  1 int       display representation, when given
//   "Center"          3 doubles   a reference point, e.g. the master camera's projection centre
//   "Matrix"          9 or 16 doubles, row by row: a 3x3 rotation or a 4x4 transform
// Data are appended binary, zlib-compressed. Files are written to a temporary file in the same
// folder and renamed over the target.

#include <array>
#include <optional>
#include <string>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "geometry/math_types.h"

namespace pixolt {

namespace geometry {
// A 3x3 or 4x4 matrix as recorded in the file.
struct VtpMatrix {
  int nSize = 3;                    // 3 or 4
  std::array<double, 16> values{};  // row by row, the first nSize * nSize used

  static VtpMatrix From(const Eigen::Matrix3d& m);
  static VtpMatrix From(const Eigen::Matrix4d& m);
  // The 3x3 matrix, or the upper-left block of a 4x4 one.
  Matrix3 ToMatrix3() const;
  // The 4x4 matrix; a 3x3 one is placed in the upper-left block of the identity.
  Eigen::Matrix4d ToMatrix4() const;
};

// Writes the poly data (unchanged: the fields go onto a shallow copy). Field arrays of the input
// with other names are kept. False when the data or the path are unusable or writing fails;
// the target then keeps its old content.
bool WriteVtpPolyData(vtkPolyData* polyData, const std::string& path, const Point3& origin = Point3(),
                      std::optional<int> representation = std::nullopt,
                      const std::optional<Point3>& centre = std::nullopt,
                      const std::optional<VtpMatrix>& matrix = std::nullopt);

struct VtpFileContent {
  vtkSmartPointer<vtkPolyData> polyData;  // without the four field arrays above
  Point3 origin;                          // zero when the file records none
  std::optional<int> representation;
  std::optional<Point3> centre;
  std::optional<VtpMatrix> matrix;
};

// Reads a file written by WriteVtpPolyData or any VTK XML poly data file. A field array of the
// wrong type or size counts as absent. False (and `content` untouched) for a missing, truncated
// or malformed file.
bool ReadVtpPolyData(const std::string& path, VtpFileContent& content);
}  // namespace geometry

}  // namespace pixolt
