#include "engine/bundle_adjuster.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "engine/reprojection_cost.h"

namespace pixolt {

namespace engine {
namespace {

constexpr int kDenseSchurCameras = 250;
// Below this a local adjustment spends more on starting threads than they save.
constexpr long long kParallelObservations = 10000;

// Ties the focal length to f0 by its relative deviation: with w = 100 and f0 = 1000, a focal
// length of 1010 gives the residual 1. It divides by f0, so AdjustBundle adds it only for a
// positive prior.
struct FocalPriorCost {
  FocalPriorCost(double f0, double weight) : f0(f0), w(weight) {}
  template <typename T>
  bool operator()(const T* intr, T* r) const {
    r[0] = T(w) * (intr[0] - T(f0)) / T(f0);
    return true;
  }
  double f0, w;
};

// Ceres calls this after each iteration, so an abort takes effect at the next iteration boundary.
// It keeps a reference, so the run control must outlive the solve.
class AbortCallback : public ceres::IterationCallback {
 public:
  explicit AbortCallback(const RunControl& run) : m_run(run) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
    return m_run.Aborted() ? ceres::SOLVER_ABORT : ceres::SOLVER_CONTINUE;
  }

 private:
  const RunControl& m_run;
};

}  // namespace

bool AdjustBundle(Reconstruction& rec, const AdjustmentOptions& options, const RunControl& run,
                  const std::vector<int>* variableViews, const std::vector<int>* variablePoints) {
  std::vector<char> varView(rec.views.size(), 0);
  if (variableViews) {
    for (int v : *variableViews) varView[v] = rec.views[v].registered;
  } else {
    for (size_t v = 0; v < rec.views.size(); ++v) varView[v] = rec.views[v].registered;
  }
  std::vector<int> pts;
  if (variablePoints) {
    pts = *variablePoints;
  } else {
    for (int id = 0; id < int(rec.points.size()); ++id)
      if (rec.points[id].alive) pts.push_back(id);
  }

  ceres::Problem::Options problemOptions;
  problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  // The blocks are built right by construction here; the checks cost a hash look-up per block
  // and residual, which a local adjustment repeated for every new image pays in full.
  problemOptions.disable_all_safety_checks = true;
  ceres::Problem problem(problemOptions);
  ceres::CauchyLoss loss(options.lossScale);
  double intr[3] = {rec.intr.f, rec.intr.k1, rec.intr.k2};
  const bool global = variableViews == nullptr;
  const bool refineInterior = global && (options.refineFocal || options.refineDistortion);
  std::set<int> usedViews;
  std::map<int, int> obsPerView;
  long long observations = 0;
  for (int id : pts) {
    Point& p = rec.points[id];
    if (!p.alive || p.obs.size() < 2) continue;
    for (const Obs& o : p.obs) {
      View& view = rec.views[o.image];
      const Eigen::Vector2d& px = view.pixels[o.feature];
      const double u = px.x() - view.cx, v = px.y() - view.cy;
      const double w = 1.0 / rec.Uncertainty(o);
      if (refineInterior) {
        problem.AddResidualBlock(
            new ceres::AutoDiffCostFunction<ReprojectionCost, 2, 6, 3, 3>(new ReprojectionCost(u, v, w)),
            &loss, view.pose.data(), p.X.data(), intr);
      } else {
        problem.AddResidualBlock(new FixedInteriorAnalyticCost(u, v, intr[0], intr[1], intr[2], w), &loss,
                                 view.pose.data(), p.X.data());
      }
      usedViews.insert(o.image);
      ++obsPerView[o.image];
      ++observations;
    }
  }
  if (observations == 0) return false;
  // The gauge: the fixed view and, in a global adjustment (nothing else holds the scale there),
  // the largest translation coordinate of the best-observed other view. Chosen afresh from the
  // current poses each time, so a view that lost its support never pins the block.
  int scaleView = -1;
  if (global && usedViews.count(options.fixedView)) {
    int most = 0;
    for (int v : usedViews) {
      if (v == options.fixedView || !varView[v]) continue;
      if (obsPerView[v] > most) {
        most = obsPerView[v];
        scaleView = v;
      }
    }
  }
  for (int v : usedViews) {
    if (!varView[v] || v == options.fixedView) {
      problem.SetParameterBlockConstant(rec.views[v].pose.data());
    } else if (v == scaleView) {
      int k = 0;
      rec.views[v].Translation().cwiseAbs().maxCoeff(&k);
      problem.SetManifold(rec.views[v].pose.data(), new ceres::SubsetManifold(6, {3 + k}));
    }
  }

  if (refineInterior) {
    std::vector<int> constant;
    if (!options.refineFocal) constant.push_back(0);
    if (!options.refineDistortion) {
      constant.push_back(1);
      constant.push_back(2);
    }
    if (!constant.empty()) problem.SetManifold(intr, new ceres::SubsetManifold(3, constant));
    if (options.refineFocal && options.focalPrior > 0.0 && options.focalPriorWeight > 0.0) {
      const double w = std::sqrt(options.focalPriorWeight / double(observations));
      problem.AddResidualBlock(
          new ceres::AutoDiffCostFunction<FocalPriorCost, 1, 3>(new FocalPriorCost(options.focalPrior, w)),
          nullptr, intr);
    }
  }

  ceres::Solver::Options solver;
  // Points are eliminated, cameras (and the interior) kept: given here, the solver need not find
  // an independent set on the graph of the whole problem, its largest set-up cost.
  auto ordering = std::make_shared<ceres::ParameterBlockOrdering>();
  for (int id : pts) {
    const Point& p = rec.points[id];
    if (p.alive && p.obs.size() >= 2) ordering->AddElementToGroup(rec.points[id].X.data(), 0);
  }
  for (int v : usedViews) ordering->AddElementToGroup(rec.views[v].pose.data(), 1);
  if (refineInterior) ordering->AddElementToGroup(intr, 1);
  solver.linear_solver_ordering = ordering;
  const int cameras = int(usedViews.size());
  // The reduced camera system is dense enough in an overlapping block that its dense Cholesky
  // factorisation beats the sparse one to a few hundred cameras (2-2.5 times faster at 100 to 200
  // in a nadir block); its cost grows with the cube of the cameras, the sparse one's slower.
  solver.linear_solver_type = cameras <= kDenseSchurCameras ? ceres::DENSE_SCHUR : ceres::SPARSE_SCHUR;
  if (solver.linear_solver_type == ceres::SPARSE_SCHUR &&
      !ceres::IsSparseLinearAlgebraLibraryTypeAvailable(ceres::SUITE_SPARSE) &&
      !ceres::IsSparseLinearAlgebraLibraryTypeAvailable(ceres::EIGEN_SPARSE)) {
    solver.linear_solver_type = ceres::ITERATIVE_SCHUR;
    solver.preconditioner_type = ceres::SCHUR_JACOBI;
  }
  solver.max_num_iterations = options.maxIterations;
  solver.function_tolerance = options.functionTolerance;
  solver.gradient_tolerance = 1e-10;
  solver.parameter_tolerance = 1e-9;
  // The block's size decides, not the local problem's: a small block stays on one thread in
  // every adjustment, and a large one's local adjustments gain as much as its global ones.
  const bool parallel = cameras >= kParallelViews ||
                        (observations >= kParallelObservations && rec.RegisteredCount() >= kParallelViews);
  solver.num_threads = parallel ? std::max(1, options.threads) : 1;
  solver.logging_type = ceres::SILENT;
  AbortCallback abort(run);
  solver.callbacks.push_back(&abort);
  ceres::Solver::Summary summary;
  ceres::Solve(solver, &problem, &summary);
  if (run.Aborted()) return false;
  rec.intr = {intr[0], intr[1], intr[2]};
  return summary.IsSolutionUsable();
}

}  // namespace engine

}  // namespace pixolt
