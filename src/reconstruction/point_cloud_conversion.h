#pragma once
// Moving coloured clouds between VTK poly data (points, optional vertex cells, an unsigned-byte
// "RGB" point array of 3 components) and PCL (unorganised clouds of single-precision colour
// points). Both directions process pending window messages every 1000 points.

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <vtkSmartPointer.h>

class vtkPolyData;

namespace pixolt {

namespace reconstruction {

using ColourCloud = pcl::PointCloud<pcl::PointXYZRGB>;

// Name of the colour array of every point cloud.
inline constexpr const char* kColourArrayName = "RGB";

// A cloud with one point per poly-data point (single precision) and its "RGB" colour, each
// component cut to a byte (values outside 0..255 are clamped first). Without a usable "RGB"
// array the colours are black. A null poly data gives an empty cloud.
ColourCloud::Ptr PolyDataToCloud(vtkPolyData* polyData);

// A new poly data with the points of the cloud (double precision), an "RGB" array as its point
// scalars and, when asked, one vertex cell per point in point order.
vtkSmartPointer<vtkPolyData> CloudToPolyData(const pcl::PointCloud<pcl::PointXYZRGB>& cloud,
                                             bool withVertexCells);
vtkSmartPointer<vtkPolyData> CloudToPolyData(const pcl::PointCloud<pcl::PointXYZRGBNormal>& cloud,
                                             bool withVertexCells);

// Gives the poly data one vertex cell per point, in point order (replacing its vertex cells).
void SetVertexCellPerPoint(vtkPolyData* polyData);

}  // namespace reconstruction

}  // namespace pixolt
