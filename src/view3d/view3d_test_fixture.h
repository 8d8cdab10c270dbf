#pragma once
// Small coloured point clouds for the 3D view's tests, built in memory and written as the
// application writes its models.

#include <cmath>
#include <functional>
#include <string>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include "geometry/vtp_io.h"

namespace pixolt {

namespace test {

// n x n points over x, y in [x0, x0 + size], z rising linearly with x from zLow to zHigh; an
// "RGB" array coloured from red (low x) to green (high x) unless rgb is false.
inline vtkSmartPointer<vtkPolyData> MakeGridCloud(int n, double zLow, double zHigh, bool rgb = true,
                                                  double x0 = 0.0, double size = 10.0) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto vertices = vtkSmartPointer<vtkCellArray>::New();
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double u = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
      const double v = n > 1 ? static_cast<double>(j) / (n - 1) : 0.0;
      const vtkIdType id = points->InsertNextPoint(x0 + u * size, x0 + v * size, zLow + u * (zHigh - zLow));
      vertices->InsertNextCell(1, &id);
      const unsigned char c[3] = {static_cast<unsigned char>(255 * (1 - u)),
                                  static_cast<unsigned char>(255 * u), 40};
      colours->InsertNextTypedTuple(c);
    }
  }
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetVerts(vertices);
  if (rgb) data->GetPointData()->AddArray(colours);
  return data;
}

// Adds a one-component float point array whose value for point k is value(k).
inline void AddPointArray(vtkPolyData* data, const std::string& name,
                          const std::function<double(vtkIdType)>& value) {
  auto array = vtkSmartPointer<vtkFloatArray>::New();
  array->SetName(name.c_str());
  for (vtkIdType k = 0; k < data->GetNumberOfPoints(); ++k)
    array->InsertNextValue(static_cast<float>(value(k)));
  data->GetPointData()->AddArray(array);
}

inline bool WriteCloud(vtkPolyData* data, const std::string& path) {
  return geometry::WriteVtpPolyData(data, path);
}

}  // namespace test

}  // namespace pixolt
