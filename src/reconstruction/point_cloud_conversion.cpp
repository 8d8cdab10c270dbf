/*
 * Copies coloured points between VTK poly data and PCL clouds in index order, so that point i on
 * one side is point i on the other. Both PCL point types reach VTK through one template that
 * writes byte colours; the way back reads an "RGB" array of any numeric type. Coordinates are
 * double in VTK and float in PCL, so a round trip rounds them to single precision. Vertex cells
 * are built after the points are set, because their number is taken from the points.
 */
#include "reconstruction/point_cloud_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include "platform/prompt.h"

namespace pixolt {

namespace reconstruction {

namespace {

// Counted from index 0: 2500 points pump three times per conversion, at 0, 1000 and 2000, and an
// empty cloud does not pump.
constexpr vtkIdType kPumpEvery = 1000;

// The first test is negated so that NaN also gives 0: 12.9 becomes 12, 300 becomes 255, -4 becomes
// 0.
std::uint8_t ToByte(double value) {
  // Truncation as for any byte conversion; the clamp keeps odd arrays from overflowing.
  if (!(value > 0.0)) return 0;
  if (value >= 255.0) return 255;
  return static_cast<std::uint8_t>(value);
}

template <typename PointT>
vtkSmartPointer<vtkPolyData> ToPolyData(const pcl::PointCloud<PointT>& cloud, bool withVertexCells) {
  const vtkIdType n = static_cast<vtkIdType>(cloud.size());
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(n);
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName(kColourArrayName);
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(n);
  for (vtkIdType i = 0; i < n; ++i) {
    if (i % kPumpEvery == 0) platform::PumpMessages();
    const PointT& p = cloud[static_cast<std::size_t>(i)];
    points->SetPoint(i, p.x, p.y, p.z);
    colours->SetTypedComponent(i, 0, p.r);
    colours->SetTypedComponent(i, 1, p.g);
    colours->SetTypedComponent(i, 2, p.b);
  }
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->GetPointData()->SetScalars(colours);
  if (withVertexCells) SetVertexCellPerPoint(polyData);
  polyData->Modified();
  return polyData;
}

}  // namespace

ColourCloud::Ptr PolyDataToCloud(vtkPolyData* polyData) {
  auto cloud = std::make_shared<ColourCloud>();
  const vtkIdType n = polyData ? polyData->GetNumberOfPoints() : 0;
  cloud->resize(static_cast<std::size_t>(n));
  cloud->width = static_cast<std::uint32_t>(n);
  cloud->height = 1;
  cloud->is_dense = true;
  if (n == 0) return cloud;

  vtkDataArray* rgb = polyData->GetPointData()->GetArray(kColourArrayName);
  // With fewer than 3 components or fewer tuples than points, the reads below would run past the
  // array, so such an array counts as missing.
  if (rgb && (rgb->GetNumberOfComponents() < 3 || rgb->GetNumberOfTuples() < n)) rgb = nullptr;
  double xyz[3];
  for (vtkIdType i = 0; i < n; ++i) {
    if (i % kPumpEvery == 0) platform::PumpMessages();
    pcl::PointXYZRGB& p = (*cloud)[static_cast<std::size_t>(i)];
    polyData->GetPoint(i, xyz);
    p.x = static_cast<float>(xyz[0]);
    p.y = static_cast<float>(xyz[1]);
    p.z = static_cast<float>(xyz[2]);
    if (rgb) {
      p.r = ToByte(rgb->GetComponent(i, 0));
      p.g = ToByte(rgb->GetComponent(i, 1));
      p.b = ToByte(rgb->GetComponent(i, 2));
    } else {
      p.r = p.g = p.b = 0;
    }
  }
  return cloud;
}

vtkSmartPointer<vtkPolyData> CloudToPolyData(const pcl::PointCloud<pcl::PointXYZRGB>& cloud,
                                             bool withVertexCells) {
  return ToPolyData(cloud, withVertexCells);
}

vtkSmartPointer<vtkPolyData> CloudToPolyData(const pcl::PointCloud<pcl::PointXYZRGBNormal>& cloud,
                                             bool withVertexCells) {
  return ToPolyData(cloud, withVertexCells);
}

void SetVertexCellPerPoint(vtkPolyData* polyData) {
  if (!polyData) return;
  const vtkIdType n = polyData->GetNumberOfPoints();
  auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
  // Cell i spans the connectivity from offset i up to offset i + 1, hence one entry more than
  // cells. Three points give offsets 0, 1, 2, 3 and connectivity 0, 1, 2.
  offsets->SetNumberOfValues(n + 1);
  auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
  connectivity->SetNumberOfValues(n);
  for (vtkIdType i = 0; i < n; ++i) {
    offsets->SetValue(i, i);
    connectivity->SetValue(i, i);
  }
  // Closes the last cell; with no points it is the sole offset, 0, and the cell array is empty.
  offsets->SetValue(n, n);
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  verts->SetData(offsets, connectivity);
  polyData->SetVerts(verts);
}

}  // namespace reconstruction

}  // namespace pixolt
