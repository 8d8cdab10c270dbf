#pragma once
// Fusion of the per-image models where they overlap. Each model is one pair's depth, with that
// pair's matching noise; where several models see the same surface their depths are averaged,
// and a point that several models contradict (a false match of its pair) is dropped.

#include <functional>
#include <vector>

#include <Eigen/Core>

class vtkPoints;

namespace pixolt {

namespace reconstruction {

// `models[i]` is the model point i comes from, `centres[m]` the centre of model m's camera. For
// every point, each other model with at least three points within `radius` gives its surface
// there: the plane through its (up to six) nearest points, unless they lie nearly on a line
// (second spread under a tenth of the first) or fit no plane (RMS misfit over half the
// tolerance: an edge, two surfaces at once). A model whose plane passes within `tolerance` of
// the point confirms it. One farther away contradicts it only where it saw the surface the
// point is in conflict with: the point stands on the line from that model's camera to one of
// its points (within half the radius of where the line meets the plane), or the point's own
// ray passes through the plane near one of that model's points before reaching the point;
// otherwise (the point may be hidden from that camera) the model has no say.
//
// A confirmed point moves to the mean of its own position and its projections onto the
// confirming planes. A point is marked dropped in `keep` (1 kept, 0 dropped) when at least two
// models contradict it and more models contradict than confirm (one model alone may have missed
// the point's surface, and a dropped point leaves a gap where no other point stands), or when no
// model confirms it but one saw its place: reached it with at least three points that do not lie
// on a line and give no plane that hides the point (the point behind it, as seen from that
// model's camera). A
// point no other model reaches stays as it is. Every point is judged against the unmoved cloud, so the result
// does not depend on the order of the points. Nothing changes for a radius or tolerance that is not a finite
// positive number or a model index without a centre. False (points untouched) when `aborted` says so.
constexpr int kFusionMinPlanePoints = 3;
constexpr int kFusionPlanePoints = 6;
constexpr double kFusionMinFlatness = 0.1;
constexpr double kFusionMaxMisfit = 0.5;
constexpr double kFusionSeenReach = 0.5;
constexpr int kFusionMinContradictions = 2;
// The tolerance grows to kFusionSpreadFactor times the models' measured spread on a common
// surface (a robust deviation over up to kFusionSpreadSamples points), so that the residual errors
// of real photographs' cameras neither count as contradictions nor leave points unconfirmed.
constexpr int kFusionSpreadSamples = 20000;
constexpr double kFusionSpreadFactor = 3.0;
bool FuseModels(vtkPoints* points, const std::vector<int>& models,
                const std::vector<Eigen::Vector3d>& centres, double radius, double tolerance,
                std::vector<unsigned char>& keep, const std::function<bool()>& aborted);

}  // namespace reconstruction

}  // namespace pixolt
