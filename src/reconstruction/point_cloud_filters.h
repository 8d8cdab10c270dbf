#pragma once
// The three point-cloud filters of the reconstruction, each a round trip VTK -> PCL -> VTK.
//
// Each takes the caller's poly data and a distance a in model units, releases the input and
// stores a new poly data holding the filter's output (points, "RGB" colours, vertex cells
// only where stated). A filter that removes every point leaves an empty poly data, never a
// null one. A distance that is not a finite positive number filters nothing: the cloud is left
// as it was and the result is false. A null cloud counts as an empty one.

#include <vtkSmartPointer.h>

class vtkPolyData;

namespace pixolt {

namespace reconstruction {

// Radius outlier removal: a point stays when at least 4 other points lie within 4 * a.
bool RemoveOutliers(vtkSmartPointer<vtkPolyData>& cloud, bool withVertexCells, double a);

// Moving least squares: every point with enough neighbours within 4 * a (Gaussian weight
// (4 * a)^2) is projected onto its local plane and keeps its colour. No vertex cells.
bool SmoothCloud(vtkSmartPointer<vtkPolyData>& cloud, double a);

// Voxel grid with edge a: one point per occupied voxel at the mean position with the mean
// colour. No vertex cells.
bool ThinCloud(vtkSmartPointer<vtkPolyData>& cloud, double a);

}  // namespace reconstruction

}  // namespace pixolt
