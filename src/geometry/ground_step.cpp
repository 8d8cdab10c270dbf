#include "geometry/ground_step.h"

#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>

#include <cmath>

namespace pixolt {

namespace {

// A point with more copies than this is skipped rather than searched ever wider.
constexpr vtkIdType kMaxDuplicateSearch = 1024;

// Squared distance from point `id` to its nearest neighbour at another position, or -1 when
// every point found sits on it.
double NearestDistinctSquared(vtkStaticPointLocator* locator, vtkPoints* points, vtkIdType id,
                              vtkIdList* found) {
  double x[3];
  points->GetPoint(id, x);
  const vtkIdType count = points->GetNumberOfPoints();
  // The point itself comes first; duplicates need a wider search, which is rare.
  for (vtkIdType n = 2;; n *= 8) {
    const vtkIdType want = n < count ? n : count;
    locator->FindClosestNPoints(static_cast<int>(want), x, found);
    for (vtkIdType k = 0; k < found->GetNumberOfIds(); ++k) {
      double y[3];
      points->GetPoint(found->GetId(k), y);
      const double d2 = vtkMath::Distance2BetweenPoints(x, y);
      if (d2 > 0.0) return d2;
    }
    if (want == count || want >= kMaxDuplicateSearch) return -1.0;
  }
}

}  // namespace

double geometry::compute_ground_step(vtkPolyData* polyData) {
  if (!polyData || !polyData->GetPoints()) return 0.0;
  vtkPoints* points = polyData->GetPoints();
  const vtkIdType count = points->GetNumberOfPoints();
  if (count < 2) return 0.0;

  vtkNew<vtkStaticPointLocator> locator;
  locator->SetDataSet(polyData);
  locator->BuildLocator();

  const vtkIdType stride = (count + geometry::kGroundStepSampleLimit - 1) / geometry::kGroundStepSampleLimit;
  vtkNew<vtkIdList> found;
  double sum = 0.0;
  long long measured = 0;
  for (vtkIdType id = 0; id < count; id += stride) {
    const double d2 = NearestDistinctSquared(locator, points, id, found);
    if (d2 < 0.0) continue;
    sum += std::sqrt(d2);
    ++measured;
  }
  return measured > 0 ? sum / static_cast<double>(measured) : 0.0;
}

}  // namespace pixolt
