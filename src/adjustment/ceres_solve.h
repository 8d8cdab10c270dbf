#pragma once
// What the adjustments of this module share once their Ceres problem is built: the pose
// parameters of a camera, the solve in two phases with progress, and writing the poses back.

#include <string>
#include <vector>

#include "adjustment/tssba.h"

namespace ceres {
class Problem;
}

namespace pixolt {

namespace adjustment {

// A camera's pose as the solver refines it.
struct Pose {
  double rotation[3];  // angle-axis of M^T (world to camera)
  double centre[3];
};

Pose PoseOf(const Camera& camera);
// The adjusted poses back into the cameras (one pose per camera, same order).
void WritePoses(const std::vector<Pose>& poses, std::vector<Camera>& cameras);

struct SolvePhases {
  int minIterations = 0;     // run before the convergence test applies
  int maxIterations = 1;     // in all
  double convergence = 0.0;  // relative change of the cost that ends the second phase
};

// Solves `problem`: first the minimum number of iterations without convergence test, then up to
// the maximum. A block of more than 80 cameras takes the sparse Schur solver (the iterative
// one where no sparse library is built in), a smaller one the dense Schur solver. `progress`
// gets (iteration, maximum, text) after every iteration. Returns the iterations run, or -1 when
// the solver left no usable solution.
int SolveInPhases(ceres::Problem& problem, const SolvePhases& phases, int cameras, int threads,
                  const Progress& progress, const std::string& text);

}  // namespace adjustment

}  // namespace pixolt
