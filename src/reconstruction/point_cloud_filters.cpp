#include "reconstruction/point_cloud_filters.h"

#include <cmath>

#include <pcl/filters/radius_outlier_removal.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/search/kdtree.h>
#include <pcl/surface/mls.h>
#include <vtkPolyData.h>

#include "reconstruction/point_cloud_conversion.h"

namespace pixolt {

namespace reconstruction {

namespace {

bool UsableDistance(double a) {
  return std::isfinite(a) && a > 0.0;
}

// Moves the cloud to PCL and drops the caller's reference to the poly data, so that the VTK
// copy can go while the filter runs.
ColourCloud::Ptr TakeCloud(vtkSmartPointer<vtkPolyData>& cloud) {
  ColourCloud::Ptr pcl = PolyDataToCloud(cloud);
  cloud = nullptr;
  return pcl;
}

}  // namespace

bool RemoveOutliers(vtkSmartPointer<vtkPolyData>& cloud, bool withVertexCells, double a) {
  if (!UsableDistance(a)) return false;
  ColourCloud::Ptr input = TakeCloud(cloud);
  ColourCloud output;
  if (!input->empty()) {
    pcl::RadiusOutlierRemoval<pcl::PointXYZRGB> filter;
    filter.setInputCloud(input);
    filter.setRadiusSearch(4.0 * a);
    filter.setMinNeighborsInRadius(4);
    filter.filter(output);
  }
  input.reset();
  cloud = CloudToPolyData(output, withVertexCells);
  return true;
}

bool SmoothCloud(vtkSmartPointer<vtkPolyData>& cloud, double a) {
  if (!UsableDistance(a)) return false;
  ColourCloud::Ptr input = TakeCloud(cloud);
  pcl::PointCloud<pcl::PointXYZRGBNormal> output;
  if (!input->empty()) {
    pcl::MovingLeastSquares<pcl::PointXYZRGB, pcl::PointXYZRGBNormal> mls;
    mls.setInputCloud(input);
    mls.setComputeNormals(true);
    mls.setSearchMethod(std::make_shared<pcl::search::KdTree<pcl::PointXYZRGB>>());
    mls.setSearchRadius(4.0 * a);
    mls.setSqrGaussParam((4.0 * a) * (4.0 * a));
    // No polynomial fit: every point is projected onto its local least-squares plane.
    mls.setPolynomialOrder(1);
    // Per-point fitting results are only needed for upsampling; kept they would cost some
    // 200 bytes per point. Without them PCL shares one scratch result between its threads,
    // which mixes up points, so the fit runs on one thread.
    mls.setCacheMLSResults(false);
    mls.setNumberOfThreads(1);
    mls.process(output);
  }
  input.reset();
  cloud = CloudToPolyData(output, false);
  return true;
}

bool ThinCloud(vtkSmartPointer<vtkPolyData>& cloud, double a) {
  const float leaf = static_cast<float>(a);
  if (!UsableDistance(a) || !UsableDistance(leaf)) return false;
  ColourCloud::Ptr input = TakeCloud(cloud);
  ColourCloud output;
  if (!input->empty()) {
    pcl::VoxelGrid<pcl::PointXYZRGB> grid;
    grid.setInputCloud(input);
    grid.setLeafSize(leaf, leaf, leaf);
    grid.filter(output);
  }
  input.reset();
  cloud = CloudToPolyData(output, false);
  return true;
}

}  // namespace reconstruction

}  // namespace pixolt
