/*
 * Converts cameras to angle-axis poses and back, and runs a prepared Ceres problem in two phases
 * between the two conversions. The caller builds its residual blocks on the arrays inside the
 * poses, so SolveInPhases changes those poses in place and WritePoses then copies them into the
 * cameras. The poses must stay at the same address from building the problem until the solve has
 * ended.
 */
#include "adjustment/ceres_solve.h"

#include <algorithm>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

namespace pixolt {

namespace adjustment {
namespace {

class ProgressCallback : public ceres::IterationCallback {
 public:
  ProgressCallback(const Progress& progress, const std::string& text, int offset, int range)
      : m_progress(progress), m_text(text), m_offset(offset), m_range(range) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
    // Ceres also reports iteration 0, the evaluation at the start, so the second phase first
    // repeats the last count: after 5 iterations it begins at 5 again.
    if (m_progress) m_progress(std::min(m_offset + summary.iteration, m_range), m_range, m_text);
    return ceres::SOLVER_CONTINUE;
  }

 private:
  const Progress& m_progress;
  const std::string& m_text;
  int m_offset;
  int m_range;
};

}  // namespace

Pose PoseOf(const Camera& camera) {
  Pose pose{};
  // Stored in a matrix of its own because Ceres reads nine doubles from memory, which an
  // unevaluated transpose does not have.
  const Eigen::Matrix3d worldToCamera = camera.matRotation.transpose();
  ceres::RotationMatrixToAngleAxis(worldToCamera.data(), pose.rotation);  // column-major
  for (int k = 0; k < 3; ++k) pose.centre[k] = camera.ptCentre[k];
  return pose;
}

void WritePoses(const std::vector<Pose>& poses, std::vector<Camera>& cameras) {
  for (std::size_t c = 0; c < cameras.size() && c < poses.size(); ++c) {
    Eigen::Matrix3d worldToCamera;
    ceres::AngleAxisToRotationMatrix(poses[c].rotation, worldToCamera.data());
    cameras[c].matRotation = worldToCamera.transpose();
    cameras[c].ptCentre = geometry::Point3(poses[c].centre[0], poses[c].centre[1], poses[c].centre[2]);
  }
}

int SolveInPhases(ceres::Problem& problem, const SolvePhases& phases, int cameras, int threads,
                  const Progress& progress, const std::string& text) {
  ceres::Solver::Options options;
  options.linear_solver_type = cameras <= 80 ? ceres::DENSE_SCHUR : ceres::SPARSE_SCHUR;
  if (options.linear_solver_type == ceres::SPARSE_SCHUR &&
      !ceres::IsSparseLinearAlgebraLibraryTypeAvailable(ceres::SUITE_SPARSE) &&
      !ceres::IsSparseLinearAlgebraLibraryTypeAvailable(ceres::EIGEN_SPARSE)) {
    options.linear_solver_type = ceres::ITERATIVE_SCHUR;
    options.preconditioner_type = ceres::SCHUR_JACOBI;
  }
  options.num_threads = std::max(1, threads);
  options.logging_type = ceres::SILENT;

  int iterations = 0;
  const int range = phases.maxIterations;
  // With a minimum of 5 and a maximum of 20 the phases get 5 and up to 15 iterations; with 30 and
  // 20 the first gets 20 and the second is skipped.
  const int first = std::min(phases.minIterations, phases.maxIterations);
  for (int phase = 0; phase < 2; ++phase) {
    const int budget = phase == 0 ? first : phases.maxIterations - iterations;
    if (budget <= 0) continue;
    options.max_num_iterations = budget;
    // Zero tolerances keep a merely small improvement from ending the first phase. If it still
    // stops early, the iterations it did not use pass to the second.
    options.function_tolerance = phase == 0 ? 0.0 : phases.convergence;
    options.gradient_tolerance = phase == 0 ? 0.0 : 1e-10;
    options.parameter_tolerance = phase == 0 ? 0.0 : 1e-9;
    ProgressCallback callback(progress, text, iterations, range);
    options.callbacks = {&callback};
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    // Running out of iterations still counts as usable; only a failed solve returns here.
    if (!summary.IsSolutionUsable()) return -1;
    // The summary's first entry is the evaluation at the start, not a step: 11 entries mean 10
    // iterations.
    iterations += std::max(0, static_cast<int>(summary.iterations.size()) - 1);
  }
  return iterations;
}

}  // namespace adjustment

}  // namespace pixolt
