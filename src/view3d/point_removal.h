#pragma once
// Cleaning a point cloud: which points lie in a selection volume (the view frustum of a
// rubber-band rectangle, or a box), the selection described for its file, and a new version of
// the model without the selected points.
//
// Versions: version 0 is the model the user cleans (the target model, never changed); each
// removal from version k writes version k + 1 ("<title>_t<k+1>.vtp"). A selection of version k
// holds indices into version k itself, so further rounds work on what is shown, and a selection
// file is checked point by point against the version it is applied to.

#include <array>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include "view3d/selection_file.h"

class vtkPlanes;
class vtkPolyData;

namespace pixolt {

namespace view3d {

// Indices of the points inside the planes (negative side of every plane, as VTK's implicit
// planes count inside), in index order.
std::vector<vtkIdType> PointsInPlanes(vtkPolyData* data, vtkPlanes* planes);
// XMIN, YMIN, ZMIN, XMAX, YMAX, ZMAX; the bounds count as inside.
std::vector<vtkIdType> PointsInBox(vtkPolyData* data, const std::array<double, 6>& box);

// Indices of the points whose projection by `worldToView` (row-major 4x4 matrix into VTK's
// normalised view coordinates: x, y and depth in [-1, 1] inside the view) lies inside the
// polygon (view x, y; closed implicitly) and between the clipping planes.
std::vector<vtkIdType> PointsInPolygon(vtkPolyData* data, const std::array<double, 16>& worldToView,
                                       const std::vector<std::array<double, 2>>& polygon);

// The points with their positions and "RGB" colours; empty when the data has no 3-component
// "RGB" array or an index is out of range.
std::vector<SelectedPoint> DescribeSelection(vtkPolyData* data, const std::vector<vtkIdType>& ids);
// The selected points as vertices, for highlighting.
vtkSmartPointer<vtkPolyData> SelectionPolyData(vtkPolyData* data, const std::vector<vtkIdType>& ids);

// "" when every selected point is the point of that index in `data` (position to the file's six
// decimals, same colour); otherwise why the selection belongs to another model or version.
std::string CheckSelectionBelongs(vtkPolyData* data, const std::vector<SelectedPoint>& selection);

// The points of `data` not selected, in their order, one vertex cell each, with their "RGB"
// colours; null when the data has no "RGB" array.
vtkSmartPointer<vtkPolyData> WithoutPoints(vtkPolyData* data, const std::vector<SelectedPoint>& selection);

enum class CleanStatus {
  Removed,
  NoSelection,       // no selection, or an empty one: nothing to do
  ForeignSelection,  // the selection was made on another model or version
  NoModel,           // the shown version is missing or has no "RGB" colours
  WriteFailed,       // the new version could not be written
};

struct CleanResult {
  CleanStatus status = CleanStatus::NoSelection;
  long long removed = 0;
  long long kept = 0;
  std::string newModelPath;  // version + 1, when written
  std::string message;       // what went wrong, for the user
};

// Removes the selection from `current` (version `version` of the model at `modelPath`) and
// writes version `version` + 1. Nothing is written unless it returns Removed.
CleanResult RemoveSelection(const std::string& modelPath, int version, vtkPolyData* current,
                            const std::vector<SelectedPoint>& selection);

// The newest cleaned version present (1, 2, ... without gaps), 0 when there is none.
int LatestVersion(const std::string& modelPath);

}  // namespace view3d

}  // namespace pixolt
