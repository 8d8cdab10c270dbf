#pragma once
// Bundle adjustment of a reconstruction on Ceres, robust to outliers. Each residual is divided by
// its observation's Uncertainty, so that a coarse keypoint weighs by its larger expected error
// (the loss scale holds at the detector's base scale).

#include <vector>

#include "engine/engine_run.h"
#include "engine/reconstruction.h"

namespace pixolt {

namespace engine {

inline constexpr int kParallelViews = 60;

struct AdjustmentOptions {
  double lossScale = 1.0;  // pixels: residuals beyond this are down-weighted (Cauchy)
  int maxIterations = 40;
  double functionTolerance = 1e-6;
  bool refineFocal = false;
  bool refineDistortion = false;
  double focalPrior = 0.0;        // initial focal length the prior ties to
  double focalPriorWeight = 0.0;  // total prior weight, shared over the observations
  // Solver threads for a block of at least kParallelViews registered views, in its local
  // adjustments too once they are large enough to gain (smaller blocks run on one thread:
  // the parallel Schur elimination sums in timing-dependent order, and a small block, quick
  // anyway, then gives the same result on every run).
  int threads = 1;
  int fixedView = -1;  // pose held fixed (the gauge); in a global adjustment one translation
                       // coordinate of the best-observed other view fixes the scale
};

// Adjusts the poses of `variableViews` and the points in `variablePoints` (all registered views
// and all points when both are null); other views observing those points stay fixed. Returns
// false when the solver failed or the run was aborted.
bool AdjustBundle(Reconstruction& rec, const AdjustmentOptions& options, const RunControl& run,
                  const std::vector<int>* variableViews = nullptr,
                  const std::vector<int>* variablePoints = nullptr);

}  // namespace engine

}  // namespace pixolt
