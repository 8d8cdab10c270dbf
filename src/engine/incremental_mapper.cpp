#include "engine/incremental_mapper.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <numeric>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>

#include "engine/bundle_adjuster.h"

namespace pixolt {

namespace engine {
namespace {

constexpr double kDeg = M_PI / 180.0;
// A new view whose residuals stay within this factor of the block's RMS registered at noise: the
// points were fitted without it, so it sees their own errors too, which with short tracks make its
// residuals up to about twice those of the views the fit had.
constexpr double kNoiseFactor = 2.0;

// Guided observations are searched this many times the block's RMS residual around the
// projections: about the spread of the block's own inliers, so that they add what the pairwise
// matching missed rather than what the final filter removes again.
constexpr double kGuidedRmsFactor = 2.5;

// Root of x in the union-find forest. Each step hangs x on its grandparent, which shortens later
// look-ups: the chain 3, 2, 1, 0 is left as 3, 1, 0 after one call for 3.
int Find(std::vector<int>& parent, int x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Normalised (undistorted) coordinates of a feature.
cv::Point2d Normalised(const Reconstruction& rec, int v, int f) {
  const View& view = rec.views[v];
  Eigen::Vector2d xd((view.pixels[f].x() - view.cx) / rec.intr.f,
                     (view.pixels[f].y() - view.cy) / rec.intr.f);
  // The distortion factor depends on the undistorted radius being sought, so it is computed from
  // the current estimate and divided out again, ten times. With k1 = 0.1, k2 = 0 and xd = (0.5,
  // 0), the first pass gives 0.5 / 1.025 = 0.488.
  Eigen::Vector2d xu = xd;
  if (rec.intr.k1 != 0.0 || rec.intr.k2 != 0.0)
    for (int it = 0; it < 10; ++it) {
      const double r2 = xu.squaredNorm();
      xu = xd / (1.0 + rec.intr.k1 * r2 + rec.intr.k2 * r2 * r2);
    }
  return {xu.x(), xu.y()};
}

// Pose of a pair's second image relative to its first, x_j = R * x_i + t. Two views leave the
// scale open, so t is a direction of unit length.
struct RelativePose {
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d t = Eigen::Vector3d::Zero();
  int inliers = 0;
  double medianAngle = 0.0;  // radians
  // Homography inliers over pose inliers. The two are counted separately, so the ratio can exceed
  // 1.
  double homographyRatio = 1.0;
};

// Finds an essential matrix by RANSAC, splits it into rotation and direction, then measures
// parallax and how well a homography fits the same matches. The threshold is in pixels. It returns
// false with fewer than 16 matches or 16 inliers, and `out` may then be partly filled.
bool EstimateRelativePose(const Reconstruction& rec, const PairMatches& pm, double threshold,
                          RelativePose& out) {
  if (pm.matches.size() < 16) return false;
  std::vector<cv::Point2d> a, b, pa, pb;
  for (const auto& [fa, fb] : pm.matches) {
    a.push_back(Normalised(rec, pm.i, fa));
    b.push_back(Normalised(rec, pm.j, fb));
    pa.emplace_back(rec.views[pm.i].pixels[fa].x(), rec.views[pm.i].pixels[fa].y());
    pb.emplace_back(rec.views[pm.j].pixels[fb].x(), rec.views[pm.j].pixels[fb].y());
  }
  // Normalised coordinates are in units of the focal length, so 4 px at f = 1000 becomes 0.004.
  const double thr = threshold / rec.intr.f;
  cv::Mat mask;
  cv::Mat E = cv::findEssentialMat(a, b, 1.0, cv::Point2d(0, 0), cv::RANSAC, 0.9999, thr, mask);
  // A failed search gives an empty matrix, which recoverPose cannot take.
  if (E.rows != 3 || E.cols != 3) return false;
  cv::Mat R, t;
  // Of the four possible decompositions this picks the one with most points in front of both
  // cameras, and narrows `mask` to those points, which the loop below relies on.
  const int good = cv::recoverPose(E, a, b, R, t, 1.0, cv::Point2d(0, 0), mask);
  if (good < 16) return false;
  cv::cv2eigen(R, out.R);
  cv::cv2eigen(t, out.t);
  out.inliers = good;
  // Parallax of the inliers.
  Eigen::Matrix<double, 3, 4> P1, P2;
  P1.setZero();
  P1.leftCols<3>().setIdentity();
  P2.leftCols<3>() = out.R;
  P2.col(3) = out.t;
  // Centre of the second camera in the frame of the first, from R * c + t = 0. The first camera
  // sits at the origin, so X itself is its ray.
  const Eigen::Vector3d c2 = -out.R.transpose() * out.t;
  std::vector<double> angles;
  for (size_t k = 0; k < a.size(); ++k) {
    if (!mask.at<uchar>(int(k))) continue;
    const Eigen::Vector3d X = TriangulateTwoView(P1, P2, {a[k].x, a[k].y}, {b[k].x, b[k].y});
    if (!X.allFinite()) continue;
    const double c = X.normalized().dot((X - c2).normalized());
    // Rounding can push the cosine just past 1, where acos gives NaN and would upset the ordering
    // below.
    angles.push_back(std::acos(std::clamp(c, -1.0, 1.0)));
  }
  if (angles.empty()) return false;
  // Only the middle element is needed, so no full sort; of four angles it takes the third
  // smallest.
  std::nth_element(angles.begin(), angles.begin() + angles.size() / 2, angles.end());
  out.medianAngle = angles[angles.size() / 2];
  cv::Mat hmask;
  // A flat scene or a camera that only turned fits a homography about as well as the pose, which
  // brings the ratio near 1. Pixels are used here, so the threshold stays undivided.
  cv::Mat H = cv::findHomography(pa, pb, cv::RANSAC, threshold, hmask, 2000, 0.999);
  const int hInliers = H.empty() ? 0 : cv::countNonZero(hmask);
  out.homographyRatio = double(hInliers) / std::max(1, good);
  return true;
}

class Mapper {
 public:
  Mapper(Reconstruction& rec, const std::vector<PairMatches>& pairs, const MapperOptions& options,
         const RunControl& run)
      : m_rec(rec), m_pairs(pairs), m_opt(options), m_run(run) {
    for (size_t k = 0; k < pairs.size(); ++k) m_pairIndex[{pairs[k].i, pairs[k].j}] = int(k);
    int withTracks = 0;
    for (const View& v : rec.views)
      withTracks += std::any_of(v.track.begin(), v.track.end(), [](int t) { return t >= 0; });
    // With two images or fewer carrying tracks, no track can be longer than two, and Wanted would
    // turn all of them away.
    m_twoView = options.twoViewTracks || withTracks <= 2;
  }

  // Sets the coordinate frame: the lower-numbered image gets the identity pose and stays fixed,
  // and the other gets the relative pose, whose unit translation sets the scale. It needs 30
  // points before the first adjustment and 20 after it. An abort also makes it return false.
  bool Initialise(int i, int j) {
    // Look-ups use the smaller image first, so pairs must be stored with i < j to be found.
    if (i > j) std::swap(i, j);
    auto it = m_pairIndex.find({i, j});
    if (it == m_pairIndex.end()) return false;
    RelativePose rp;
    if (!EstimateRelativePose(m_rec, m_pairs[it->second], m_opt.pnpThreshold, rp)) return false;
    m_rec.views[i].SetPose(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
    m_rec.views[j].SetPose(rp.R, rp.t);
    m_rec.views[i].registered = m_rec.views[j].registered = true;
    m_fixed = i;
    for (int f = 0; f < int(m_rec.views[i].track.size()); ++f) {
      const int t = m_rec.views[i].track[f];
      if (t >= 0 && Wanted(t)) m_rec.Triangulate(t, MinTriAngle(), m_opt.maxError);
    }
    // A start with few longer tracks takes its two-view ones too, to hold the first adjustment.
    if (m_rec.PointCount() < 100)
      for (int f = 0; f < int(m_rec.views[i].track.size()); ++f) {
        const int t = m_rec.views[i].track[f];
        if (t >= 0) m_rec.Triangulate(t, MinTriAngle(), m_opt.maxError);
      }
    if (m_rec.PointCount() < 30) return false;
    Log("Initial pair %d %d: %d points, median angle %.1f deg", i, j, m_rec.PointCount(),
        rp.medianAngle / kDeg);
    GlobalRefine(false);
    return m_rec.PointCount() >= 20 && !m_run.Aborted();
  }

  bool RegisterImage(int v) {
    View& view = m_rec.views[v];
    std::vector<cv::Point3d> obj;
    std::vector<cv::Point2d> img;
    std::vector<std::pair<int, int>> corr;  // (feature, point)
    for (int f = 0; f < int(view.track.size()); ++f) {
      const int t = view.track[f];
      if (t < 0) continue;
      const int pid = m_rec.trackPoint[t];
      if (pid < 0 || !m_rec.points[pid].alive) continue;
      const Eigen::Vector3d& X = m_rec.points[pid].X;
      obj.emplace_back(X.x(), X.y(), X.z());
      img.emplace_back(view.pixels[f].x(), view.pixels[f].y());
      corr.emplace_back(f, pid);
    }
    if (int(corr.size()) < m_opt.minPnPInliers) return false;
    const cv::Matx33d K(m_rec.intr.f, 0, view.cx, 0, m_rec.intr.f, view.cy, 0, 0, 1);
    const cv::Vec4d dist(m_rec.intr.k1, m_rec.intr.k2, 0, 0);
    cv::Mat rvec, tvec, inliers;
    const bool ok = cv::solvePnPRansac(obj, img, K, dist, rvec, tvec, false, 3000, float(m_opt.pnpThreshold),
                                       0.9999, inliers, cv::SOLVEPNP_AP3P);
    if (!ok || inliers.rows < m_opt.minPnPInliers) return false;
    if (inliers.rows < 0.1 * double(corr.size())) return false;
    // Refine on the inliers.
    std::vector<cv::Point3d> obj2;
    std::vector<cv::Point2d> img2;
    for (int k = 0; k < inliers.rows; ++k) {
      obj2.push_back(obj[inliers.at<int>(k)]);
      img2.push_back(img[inliers.at<int>(k)]);
    }
    cv::solvePnPRefineLM(obj2, img2, K, dist, rvec, tvec);
    for (int k = 0; k < 3; ++k) {
      view.pose[k] = rvec.at<double>(k);
      view.pose[3 + k] = tvec.at<double>(k);
    }
    view.registered = true;
    m_newViews.push_back(v);
    double sum2 = 0.0;
    int kept = 0;
    for (const auto& [f, pid] : corr) {
      const double e = m_rec.Error(m_rec.points[pid].X, {v, f});
      if (e > m_opt.maxError) continue;
      m_rec.AddObservation(pid, {v, f});
      sum2 += e * e;
      ++kept;
    }
    // The new view fits the block as well as the block fits itself: nothing needs its
    // neighbours moved.
    const bool atNoise = kept > 0 && m_blockRms > 0.0 && std::sqrt(sum2 / kept) <= kNoiseFactor * m_blockRms;
    for (int f = 0; f < int(view.track.size()); ++f) {
      const int t = view.track[f];
      if (t >= 0 && m_rec.trackPoint[t] < 0 && Wanted(t))
        m_rec.Triangulate(t, MinTriAngle(), m_opt.mergeError);
    }
    LocalRefine(v, atNoise);
    if (m_opt.verbose)
      Log("Image %d registered: %d/%d inliers, %d points, rms %.3f px%s", v, inliers.rows, int(corr.size()),
          m_rec.PointCount(), kept ? std::sqrt(sum2 / kept) : 0.0, atNoise ? ", at noise" : "");
    return true;
  }

  // The neighbours sharing most points with the new image move with it unless it registered at
  // noise; its own points always do, the new ones having only their linear triangulation.
  void LocalRefine(int v, bool alone) {
    std::map<int, int> shared;
    std::vector<int> pts;
    for (int f = 0; f < int(m_rec.views[v].point.size()); ++f) {
      const int pid = m_rec.views[v].point[f];
      if (pid < 0) continue;
      pts.push_back(pid);
      for (const Obs& o : m_rec.points[pid].obs)
        if (o.image != v) ++shared[o.image];
    }
    std::vector<std::pair<int, int>> ranked;
    for (const auto& [img, n] : shared) ranked.emplace_back(-n, img);
    std::sort(ranked.begin(), ranked.end());
    std::vector<int> local{v};
    for (size_t k = 0; !alone && k < ranked.size() && int(local.size()) <= m_opt.localImages; ++k)
      if (-ranked[k].first >= 30) local.push_back(ranked[k].second);
    // Every point of a moving view takes part: a view held only by the few points it shares
    // with the new image would drift.
    for (size_t k = 1; k < local.size(); ++k)
      for (int pid : m_rec.views[local[k]].point)
        if (pid >= 0) pts.push_back(pid);
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    AdjustmentOptions bo = BaseAdjustmentOptions();
    bo.maxIterations = 10;
    bo.functionTolerance = 1e-5;
    AdjustBundle(m_rec, bo, m_run, &local, &pts);
    for (int pid : pts) m_rec.CompleteTrack(pid, m_opt.mergeError);
    m_rec.FilterPoints(m_opt.maxError, FilterAngle(), &pts);
  }

  // A view whose observations were filtered away has a pose nothing holds any more: it leaves
  // the block (its last observations with it) and may be registered again later.
  void DropUnsupportedViews() {
    for (int v = 0; v < int(m_rec.views.size()); ++v) {
      View& view = m_rec.views[v];
      // The fixed view holds the coordinate frame, so it stays whatever its support.
      if (!view.registered || v == m_fixed) continue;
      int support = 0;
      for (int pid : view.point) support += pid >= 0;
      if (support >= m_opt.minPnPInliers) continue;
      for (int f = 0; f < int(view.point.size()); ++f) {
        const int pid = view.point[f];
        if (pid < 0) continue;
        // A point lists its observations and a view lists its points. Both ends of the link have
        // to go, or later passes would follow a stale index.
        auto& obs = m_rec.points[pid].obs;
        obs.erase(std::remove(obs.begin(), obs.end(), Obs{v, f}), obs.end());
        view.point[f] = -1;
        // One remaining ray cannot fix a depth.
        if (obs.size() < 2) m_rec.DeletePoint(pid);
      }
      view.registered = false;
      if (m_opt.verbose) Log("Image %d left the block: %d observations", v, support);
    }
  }

  // A track that meets no image registered since the last pass was tried then on the same views,
  // which the adjustment has moved little: only the others are tried again, except in the final
  // pass over all tracks.
  void Retriangulate(bool all) {
    if (all) {
      for (int t = 0; t < int(m_rec.tracks.size()); ++t) TryTrack(t);
    } else {
      for (int v : m_newViews)
        if (m_rec.views[v].registered)
          for (int t : m_rec.views[v].track)
            if (t >= 0) TryTrack(t);
    }
    m_newViews.clear();
    for (int pid = 0; pid < int(m_rec.points.size()); ++pid) m_rec.CompleteTrack(pid, m_opt.mergeError);
  }

  void TryTrack(int t) {
    if (m_rec.trackPoint[t] < 0 && Wanted(t)) m_rec.Triangulate(t, MinTriAngle(), m_opt.mergeError);
  }

  // Intermediate adjustments only need to keep the growing block sound; the final ones run
  // to convergence.
  void GlobalRefine(bool intrinsics, bool final = false) {
    AdjustmentOptions bo = BaseAdjustmentOptions();
    if (!final) {
      bo.maxIterations = 20;
      bo.functionTolerance = 1e-5;
    }
    bo.refineFocal = intrinsics && m_opt.refineFocal;
    bo.refineDistortion = intrinsics && m_opt.refineDistortion;
    const auto t0 = std::chrono::steady_clock::now();
    AdjustBundle(m_rec, bo, m_run);
    m_rec.FilterPoints(m_opt.maxError, FilterAngle());
    DropUnsupportedViews();
    double mean, rms;
    long long n;
    m_rec.ErrorStats(mean, rms, n);
    m_blockRms = rms;
    if (m_opt.verbose) {
      Log("Global adjustment: %d images, %d points, mean %.3f px, rms %.3f px, f %.2f, %.2f s",
          m_rec.RegisteredCount(), m_rec.PointCount(), mean, rms, m_rec.intr.f,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }

  // Final polish: retriangulate, adjust everything, and drop the observations that the
  // adjusted block marks as gross errors (beyond three times the RMS residual at their keypoints'
  // scale: a coarse keypoint's residual is larger by its scale, and one threshold for all would
  // cut the coarse keypoints, whose tracks are among the longest, out of the views that see
  // them at an angle).
  void Finish() {
    Retriangulate(true);
    GlobalRefine(true, true);
    if (m_run.Aborted()) return;
    if (m_opt.descriptors) {
      TrackExtensionOptions eo = m_opt.extension;
      eo.radius = std::min(eo.radius, kGuidedRmsFactor * m_rec.ScaledRms());
      const int added = ExtendTracks(m_rec, m_pairs, m_opt.descriptors, eo, m_run);
      if (m_opt.verbose) Log("Guided matching: %d observations added", added);
    }
    const double base = std::max(3.0 * m_rec.ScaledRms(), 0.5 * m_opt.lossScale);
    const ErrorLimit limit{std::min(base, m_opt.maxError), m_opt.maxError};
    const int removed = m_rec.FilterPoints(limit, FilterAngle());
    if (m_opt.verbose)
      Log("Final filter: %d observations beyond %.3f px at the base scale removed", removed, limit.base);
    GlobalRefine(true, true);
  }

  // Tells a pair that gave no start from a run that began and was then aborted; Run returns false
  // for both.
  bool Started() const { return m_started; }

  bool Run(int i, int j) {
    m_started = Initialise(i, j);
    if (!m_started) return false;
    int lastGlobal = m_rec.RegisteredCount();
    const int total = int(m_rec.views.size());
    std::vector<int> failedAt(total, 0);  // correspondence count at the last failed try
    while (!m_run.Aborted()) {
      std::vector<std::pair<int, int>> ranked;  // (-visible points, image)
      for (int v = 0; v < total; ++v) {
        const View& view = m_rec.views[v];
        if (view.registered) continue;
        const int visible = view.visiblePoints;
        if (visible < m_opt.minPnPInliers) continue;
        if (failedAt[v] > 0 && visible < failedAt[v] * 1.2) continue;
        ranked.emplace_back(-visible, v);
      }
      if (ranked.empty()) break;
      std::sort(ranked.begin(), ranked.end());
      bool added = false;
      for (size_t k = 0; k < ranked.size() && k < 5 && !added; ++k) {
        const int v = ranked[k].second;
        if (RegisterImage(v)) {
          added = true;
        } else {
          failedAt[v] = -ranked[k].first;
        }
      }
      if (!added) break;
      const int reg = m_rec.RegisteredCount();
      m_run.Step(double(reg) / total, "bundle adjustment");
      // Global adjustments at a growth of 40 %, and at least every 20 images or a quarter of
      // the block: the local adjustments keep the block sound in between, and a large block
      // spends its time in the global ones, whose count so grows with the logarithm of its size.
      if ((reg >= lastGlobal * 1.4 && reg - lastGlobal >= 2) || reg - lastGlobal >= std::max(20, reg / 4)) {
        GlobalRefine(false);
        Retriangulate(false);
        lastGlobal = reg;
      }
    }
    if (m_run.Aborted()) return false;
    Finish();
    return !m_run.Aborted();
  }

 private:
  // A track seen in two images only adds a point no third image checks, and helps register
  // none: such tracks are left out unless the block has nothing else.
  bool Wanted(int t) const { return m_twoView || m_rec.tracks[t].size() > 2; }
  double MinTriAngle() const { return m_opt.minTriAngleDeg * kDeg; }
  // Half the angle asked of a new point, so that one created just above the limit is not lost when
  // an adjustment shifts it slightly: created from 2 degrees, kept down to 1.
  double FilterAngle() const { return 0.5 * m_opt.minTriAngleDeg * kDeg; }

  // Settings common to local and global adjustments; callers tighten or loosen the returned copy.
  AdjustmentOptions BaseAdjustmentOptions() const {
    AdjustmentOptions bo;
    bo.lossScale = m_opt.lossScale;
    bo.fixedView = m_fixed;
    bo.focalPrior = m_opt.focal;
    bo.focalPriorWeight = m_opt.focalPriorWeight;
    bo.threads = m_run.Threads();
    return bo;
  }

  template <typename... Args>
  void Log(const char* fmt, Args... args) const {
    m_run.Log(Format(fmt, args...));
  }

  Reconstruction& m_rec;
  const std::vector<PairMatches>& m_pairs;
  const MapperOptions& m_opt;
  const RunControl& m_run;
  std::map<std::pair<int, int>, int> m_pairIndex;
  int m_fixed = -1;
  bool m_started = false;
  bool m_twoView = false;
  std::vector<int> m_newViews;  // registered since the last retriangulation
  double m_blockRms = 0.0;      // of the last global adjustment, pixels
};

// A copy of a mapping state without the features' pixels, sizes and colours: mapping reads them but
// never changes them, and on a large block they are most of a copy's memory (the fresh start
// kept for a retry from another pair lives through every adjustment of the first try).
Reconstruction StateOf(Reconstruction& rec) {
  const size_t n = rec.views.size();
  std::vector<std::vector<Eigen::Vector2d>> pixels(n);
  std::vector<std::vector<float>> sizes(n);
  std::vector<std::vector<Rgb>> colours(n);
  for (size_t v = 0; v < n; ++v) {
    pixels[v].swap(rec.views[v].pixels);
    sizes[v].swap(rec.views[v].sizes);
    colours[v].swap(rec.views[v].colours);
  }
  Reconstruction state = rec;
  for (size_t v = 0; v < n; ++v) {
    pixels[v].swap(rec.views[v].pixels);
    sizes[v].swap(rec.views[v].sizes);
    colours[v].swap(rec.views[v].colours);
  }
  return state;
}

// Returns `rec` to a state taken by StateOf, keeping its own pixels, sizes and colours.
void RestoreState(Reconstruction& rec, Reconstruction state) {
  for (size_t v = 0; v < rec.views.size() && v < state.views.size(); ++v) {
    state.views[v].pixels.swap(rec.views[v].pixels);
    state.views[v].sizes.swap(rec.views[v].sizes);
    state.views[v].colours.swap(rec.views[v].colours);
  }
  rec = std::move(state);
}

}  // namespace

void BuildReconstruction(const std::vector<FeatureSet>& features,
                         const std::vector<std::vector<Rgb>>& colours, const std::vector<PairMatches>& pairs,
                         Reconstruction& rec) {
  const int n = int(features.size());
  rec = Reconstruction();
  rec.views.resize(n);
  std::vector<int> offset(n + 1, 0);
  for (int v = 0; v < n; ++v) {
    const FeatureSet& fs = features[v];
    View& view = rec.views[v];
    view.width = fs.width;
    view.height = fs.height;
    view.cx = fs.width * 0.5;
    view.cy = fs.height * 0.5;
    view.featureScale = fs.scale;
    view.pixels.resize(fs.keys.size());
    view.sizes.resize(fs.keys.size());
    for (size_t k = 0; k < fs.keys.size(); ++k) {
      view.pixels[k] = {fs.keys[k].x, fs.keys[k].y};
      view.sizes[k] = fs.keys[k].size;
    }
    view.colours = colours[v];
    view.colours.resize(fs.keys.size(), Rgb{128, 128, 128});
    view.track.assign(fs.keys.size(), -1);
    view.point.assign(fs.keys.size(), -1);
    offset[v + 1] = offset[v] + int(fs.keys.size());
  }
  // The detector gives a keypoint with several dominant orientations one feature per orientation,
  // all at the same position: they are one point of the scene, and each may be matched in other
  // images. Their matches go to the first of them, the strongest, so that its track gathers them
  // all instead of the scene point being split into one track per orientation.
  std::vector<int> canonical(offset[n]);
  for (int v = 0; v < n; ++v) {
    std::map<std::pair<float, float>, int> first;
    const auto& keys = features[v].keys;
    for (int f = 0; f < int(keys.size()); ++f)
      canonical[offset[v] + f] = offset[v] + first.try_emplace({keys[f].x, keys[f].y}, f).first->second;
  }
  // Tracks are joined from the strongest pairs down, and two parts are joined only when they
  // meet no image in common: a part that would put a second feature of an image into a track
  // stays a track of its own instead of spoiling (or, dropped, losing) the longest tracks.
  std::vector<int> order(pairs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return pairs[a].matches.size() > pairs[b].matches.size(); });
  std::vector<int> parent(offset[n]);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<std::vector<int>> imagesOf(offset[n]);  // per root: its images, ascending
  auto imagesOfRoot = [&](int r) -> std::vector<int>& {
    if (imagesOf[r].empty()) {
      const int v = int(std::upper_bound(offset.begin(), offset.end(), r) - offset.begin()) - 1;
      imagesOf[r].push_back(v);
    }
    return imagesOf[r];
  };
  std::vector<int> merged;
  for (int k : order) {
    const PairMatches& pm = pairs[k];
    if (pm.i >= n || pm.j >= n || pm.i == pm.j) continue;
    for (const auto& [a, b] : pm.matches) {
      if (a >= int(features[pm.i].keys.size()) || b >= int(features[pm.j].keys.size())) continue;
      const int ra = Find(parent, canonical[offset[pm.i] + a]),
                rb = Find(parent, canonical[offset[pm.j] + b]);
      if (ra == rb) continue;
      std::vector<int>& ia = imagesOfRoot(ra);
      std::vector<int>& ib = imagesOfRoot(rb);
      merged.clear();
      std::set_union(ia.begin(), ia.end(), ib.begin(), ib.end(), std::back_inserter(merged));
      if (merged.size() != ia.size() + ib.size()) continue;  // an image twice: keep them apart
      const int root = std::min(ra, rb), other = std::max(ra, rb);
      parent[other] = root;
      imagesOf[root].swap(merged);
      std::vector<int>().swap(imagesOf[other]);
    }
  }
  // Group by root; nodes are visited in order, so tracks come out ordered by their first node.
  std::vector<int> trackOfRoot(offset[n], -1);
  std::vector<int> size(offset[n], 0);
  for (int x = 0; x < offset[n]; ++x) ++size[Find(parent, x)];
  for (int v = 0; v < n; ++v)
    for (int f = 0; f < offset[v + 1] - offset[v]; ++f) {
      const int r = Find(parent, offset[v] + f);
      if (size[r] < 2) continue;
      if (trackOfRoot[r] < 0) {
        trackOfRoot[r] = int(rec.tracks.size());
        rec.tracks.emplace_back();
      }
      rec.views[v].track[f] = trackOfRoot[r];
      rec.tracks[trackOfRoot[r]].push_back({v, f});
    }
  rec.trackPoint.assign(rec.tracks.size(), -1);
}

// Returns up to 200 pairs, best start first. Pairs whose pose could not be estimated stay in the
// list with score 0, and RunIncrementalMapper skips them.
std::vector<PairScore> ScoreInitialPairs(const Reconstruction& rec, const std::vector<PairMatches>& pairs,
                                         const MapperOptions& options, const RunControl& run) {
  // The pairs with most matches are the candidates; each gets its relative pose.
  std::vector<int> order(pairs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return pairs[a].matches.size() > pairs[b].matches.size(); });
  if (order.size() > 200) order.resize(200);
  std::vector<PairScore> scores(order.size());
  ParallelFor(
      int(order.size()), run.Threads(),
      [&](int k) {
        const PairMatches& pm = pairs[order[k]];
        // Written before the estimate, so a failure still leaves the pair named. Each call writes
        // its own element alone, so no lock is needed.
        scores[k] = {pm.i, pm.j, 0.0};
        RelativePose rp;
        if (!EstimateRelativePose(rec, pm, options.pnpThreshold, rp)) return;
        // Inliers count in full only from initMinAngleDeg upwards: 300 inliers at a median of 4
        // degrees with a limit of 8 score 150, and 37.5 if a homography also explains the pair.
        double s = rp.inliers * std::min(1.0, rp.medianAngle / (options.initMinAngleDeg * kDeg));
        // A pair that a homography explains has too little depth for a stable start.
        if (rp.homographyRatio > 0.8) s *= 0.25;
        scores[k].score = s;
      },
      [&] { return run.Aborted(); });
  std::stable_sort(scores.begin(), scores.end(), [](const PairScore& a, const PairScore& b) {
    if (a.score != b.score) return a.score > b.score;
    return std::make_pair(a.i, a.j) < std::make_pair(b.i, b.j);
  });
  return scores;
}

bool RunIncrementalMapper(Reconstruction& rec, const std::vector<PairMatches>& pairs,
                          const std::vector<PairScore>& scores, const MapperOptions& options,
                          const RunControl& run) {
  const int n = int(rec.views.size());
  std::vector<std::pair<int, int>> inits;
  if (options.initImage1 >= 0 && options.initImage2 >= 0 && options.initImage1 < n &&
      options.initImage2 < n && options.initImage1 != options.initImage2)
    inits.emplace_back(options.initImage1, options.initImage2);
  for (const PairScore& s : scores)
    if (s.score > 0.0) inits.emplace_back(s.i, s.j);

  // Images that could be oriented at all: those with a verified pair.
  std::vector<char> matched(n, 0);
  for (const PairMatches& pm : pairs)
    if (pm.i < n && pm.j < n) matched[pm.i] = matched[pm.j] = 1;
  const int reachable = int(std::count(matched.begin(), matched.end(), 1));

  const Reconstruction empty = StateOf(rec);
  Reconstruction best;
  bool haveBest = false;
  int attempts = 0;
  for (size_t k = 0; k < inits.size() && attempts < options.maxInitAttempts && !run.Aborted(); ++k) {
    RestoreState(rec, empty);
    Mapper mapper(rec, pairs, options, run);
    const bool ok = mapper.Run(inits[k].first, inits[k].second);
    if (!mapper.Started()) continue;  // no start from this pair: not an attempt
    ++attempts;
    if (!ok) continue;
    const bool better =
        !haveBest || rec.RegisteredCount() > best.RegisteredCount() ||
        (rec.RegisteredCount() == best.RegisteredCount() && rec.PointCount() > best.PointCount());
    if (better) {
      best = StateOf(rec);
      haveBest = true;
    }
    if (best.RegisteredCount() >= reachable) break;
  }
  if (run.Aborted() || !haveBest) return false;
  RestoreState(rec, std::move(best));
  return true;
}

}  // namespace engine

}  // namespace pixolt
