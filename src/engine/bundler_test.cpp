// The engine end to end on rendered scenes with known cameras: features, matching, bundle.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "engine/engine_test_scene.h"
#include "testing/test_env.h"

namespace pixolt {

namespace engine {
namespace {

using test::CornerScene;
using test::SceneCamera;

// One camera as read back from the result file. An f of 0 marks a camera that was not oriented,
// which the tests below rely on.
struct ResultCamera {
  double f = 0.0;
  Eigen::Matrix3d R;  // world to camera, y up, z backwards
  Eigen::Vector3d C;
};

// A parsed result file. The point coordinates and single observations are dropped; only their
// count and the average number of views per point are kept.
struct Result {
  std::vector<ResultCamera> cams;
  int points = 0;
  double meanViews = 0.0;
};

// Reads the text result in strict sequence: a header line, the two counts, then the cameras, then
// the points. Returns false when the file cannot be opened, is empty or ends early.
bool ReadResult(const std::string& path, Result& r) {
  std::ifstream in(path);
  std::string header;
  if (!std::getline(in, header)) return false;
  int nc = 0;
  in >> nc >> r.points;
  r.cams.resize(nc);
  for (ResultCamera& c : r.cams) {
    // Read only to move past them; the rotation follows directly in the stream.
    double k1, k2;
    in >> c.f >> k1 >> k2;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) in >> c.R(i, j);
    in >> c.C.x() >> c.C.y() >> c.C.z();
  }
  // Sums the view counts of all points: two points seen in 2 and 4 images give 6, hence a mean of
  // 3.0.
  long long views = 0;
  for (int p = 0; p < r.points; ++p) {
    double x, y, z, u, v;
    int red, g, b, n, img, feat;
    in >> x >> y >> z >> red >> g >> b >> n;
    views += n;
    // The observation list has a different length for each point, so it must be consumed exactly
    // or the next point would start in the wrong place.
    for (int k = 0; k < n; ++k) in >> img >> feat >> u >> v;
  }
  r.meanViews = r.points ? double(views) / r.points : 0.0;
  // A failed extraction leaves the stream in a failed state, so this single check covers all the
  // reads above.
  return bool(in);
}

// Scans pairs of a name and a number until the wanted name turns up. Gives -1 when the file or the
// name is missing, or when a value before it is not a number, so callers must also test for a
// negative result.
double MeanReprojectionError(const std::string& statsPath) {
  std::ifstream in(statsPath);
  std::string key;
  double value;
  while (in >> key >> value)
    if (key == "mean_reprojection_error") return value;
  return -1.0;
}

// Features, matching and bundle of the images in `dir`, as the project stages call them.
int RunPipeline(const std::vector<std::string>& paths, const std::string& dir, double focal,
                int* abortFlag = nullptr, int* bundleAbort = nullptr) {
  // The pointers borrow from paths, which must stay alive and unchanged during the calls. The
  // result is -1 when detection fails, -2 when matching fails, and otherwise whatever the bundle
  // returns, 0 being success.
  std::vector<const char*> p;
  for (const auto& s : paths) p.push_back(s.c_str());
  std::vector<int> counters(p.size(), 0);
  if (engine::FindFeatures_SIFT_Parallel(p.data(), int(p.size()), counters.data(), 2000000, 0, 0, nullptr,
                                         nullptr, abortFlag) < 0)
    return -1;
  CSIFTParams sift;
  sift.m_nNeighbours = 32;
  sift.m_nMinInliers = 20;
  sift.m_dThreshold = 1.0;
  // Three values per image, all zero here; other tests pass null instead.
  std::vector<double> positions(3 * p.size(), 0.0);
  if (engine::MatchFeatures_SIFT_OrthoGPS_Parallel(p.data(), "", positions.data(), int(p.size()),
                                                   (dir + "/block.mtc").c_str(), focal, sift, "key", nullptr,
                                                   nullptr, abortFlag) != 0)
    return -2;
  CDoBundleParams params;
  // The image list has the same stem as the match file, so the two names must be changed together.
  params.m_strImageList = dir + "/block.iml";
  params.m_strMatchFile = dir + "/block.mtc";
  params.m_dFocal = focal;
  params.m_strResultName = "block.bro";
  params.m_strOutputFolder = dir + "/bundle";
  // This comes to 2.4. The repeat run in the twelve-view test copies this and the three settings
  // below, and has to follow any change made here.
  params.m_dMaxReprojError = 0.00375 * 640;
  params.m_dMinTriAngle = 3.0;
  params.m_dInitMinAngle = 5.0;
  params.m_dMergeMaxReprojError = 5.0;
  return engine::DoBundle(params, nullptr, nullptr, bundleAbort);
}

// Relative rotation and baseline direction of camera b seen from camera a, in a's frame
// (x right, y down, z forward for the scene, converted from the result's y up, z backwards).
void Relative(const Eigen::Matrix3d& Ra, const Eigen::Vector3d& Ca, const Eigen::Matrix3d& Rb,
              const Eigen::Vector3d& Cb, Eigen::Matrix3d& Rrel, Eigen::Vector3d& dir) {
  // Both rotations take world to camera, so the transpose of Ra leads from a's frame back to the
  // world and Rb leads on into b's frame.
  Rrel = Rb * Ra.transpose();
  // Only the direction is kept, because images alone do not fix the length of the baseline.
  dir = (Ra * (Cb - Ca)).normalized();
}

// Size of a rotation regardless of its axis, from 0 to 180 degrees; the identity gives 0.
double AngleDeg(const Eigen::Matrix3d& R) {
  return Eigen::AngleAxisd(R).angle() * 180.0 / M_PI;
}

TEST(BundlerTest, TwoViewsRecoverTheRelativePose) {
  pixolt::test::TempDir dir;
  CornerScene scene;
  const std::vector<SceneCamera> cams = scene.MakeCameras(2, 20.0);
  const auto paths = scene.RenderAll(cams, dir.str());
  ASSERT_EQ(RunPipeline(paths, dir.str(), scene.focal), 0);
  Result r;
  ASSERT_TRUE(ReadResult(dir.str() + "/block.bro", r));
  ASSERT_EQ(r.cams.size(), 2u);
  // Both cameras must be oriented before their poses mean anything, hence the fatal checks.
  ASSERT_GT(r.cams[0].f, 0.0);
  ASSERT_GT(r.cams[1].f, 0.0);
  EXPECT_GT(r.points, 100);
  // Result frames have y up and z backwards: D R D gives the scene's convention back.
  const Eigen::Matrix3d D = Eigen::Vector3d(1, -1, -1).asDiagonal();
  Eigen::Matrix3d relTrue, relEst;
  Eigen::Vector3d dirTrue, dirEst;
  Relative(cams[0].R, cams[0].C, cams[1].R, cams[1].C, relTrue, dirTrue);
  // Rotations need D on both sides, since the world axes and the camera axes are both flipped;
  // centres are world points and need it once, so (1, 2, 3) becomes (1, -2, -3). D is its own
  // inverse.
  Relative(D * r.cams[0].R * D, D * r.cams[0].C, D * r.cams[1].R * D, D * r.cams[1].C, relEst, dirEst);
  // The product is the rotation left over between estimate and truth, the identity when they
  // agree, so its angle is the error.
  EXPECT_LT(AngleDeg(relEst * relTrue.transpose()), 0.2);
  // Rounding can push the dot product of two unit vectors slightly above 1, where acos gives NaN;
  // the clamp prevents that.
  EXPECT_LT(std::acos(std::clamp(dirEst.dot(dirTrue), -1.0, 1.0)) * 180.0 / M_PI, 1.0);
}

TEST(BundlerTest, TwelveViewBlockIsOrientedWithSubPixelErrorAndRepeatably) {
  pixolt::test::TempDir dir;
  CornerScene scene;
  const std::vector<SceneCamera> cams = scene.MakeCameras(12, 70.0);
  const auto paths = scene.RenderAll(cams, dir.str());
  ASSERT_EQ(RunPipeline(paths, dir.str(), scene.focal), 0);
  Result r;
  ASSERT_TRUE(ReadResult(dir.str() + "/block.bro", r));
  ASSERT_EQ(r.cams.size(), 12u);
  // The pipeline does not ask for focal refinement, so the given value has to come back unchanged.
  // This also fails for any camera left unoriented with f at 0.
  for (const ResultCamera& c : r.cams) EXPECT_DOUBLE_EQ(c.f, scene.focal);
  EXPECT_GT(r.points, 500);
  EXPECT_GT(r.meanViews, 2.5);
  const double err = MeanReprojectionError(dir.str() + "/bundle/bundle_stats.txt");
  // Needed beside the upper bound: the -1 for a missing statistic would pass that one alone.
  EXPECT_GE(err, 0.0);
  EXPECT_LT(err, 1.0);

  // Camera centres agree with the truth after a similarity.
  Eigen::Matrix3Xd est(3, 12), truth(3, 12);
  const Eigen::Matrix3d D = Eigen::Vector3d(1, -1, -1).asDiagonal();
  // Column k of both matrices must be the same camera, which relies on the result listing cameras
  // in the order of the input images.
  for (int k = 0; k < 12; ++k) {
    est.col(k) = D * r.cams[k].C;
    truth.col(k) = cams[k].C;
  }
  // The bundle has its own origin, orientation and scale, so the estimate is first fitted to the
  // truth with a rotation, a translation and, through the last argument, a scale.
  const Eigen::Matrix4d T = Eigen::umeyama(est, truth, true);
  // The largest distance is tested rather than the mean, so one misplaced camera cannot hide among
  // eleven good ones.
  double worst = 0.0;
  for (int k = 0; k < 12; ++k)
    worst = std::max(worst, ((T * est.col(k).homogeneous()).head<3>() - truth.col(k)).norm());
  EXPECT_LT(worst, 0.02);  // 2 cm over a block about 6 m across

  // The same inputs give the same result file.
  const std::string first = pixolt::test::ReadFile(dir.path() / "block.bro");
  // Runs the bundle alone on the image list and match file already on disk. The numeric settings
  // must equal those in RunPipeline, or the byte comparison would be between two different
  // problems.
  CDoBundleParams params;
  params.m_strImageList = dir.str() + "/block.iml";
  params.m_strMatchFile = dir.str() + "/block.mtc";
  params.m_dFocal = scene.focal;
  // A separate name keeps the new output apart from the first, so a run that wrote nothing cannot
  // pass by comparing the old file with itself.
  params.m_strResultName = "again.bro";
  params.m_dMaxReprojError = 0.00375 * 640;
  params.m_dMinTriAngle = 3.0;
  params.m_dInitMinAngle = 5.0;
  params.m_dMergeMaxReprojError = 5.0;
  ASSERT_EQ(engine::DoBundle(params, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pixolt::test::ReadFile(dir.path() / "again.bro"), first);
}

TEST(BundlerTest, SelfCalibrationRefinesAWrongFocalLength) {
  pixolt::test::TempDir dir;
  CornerScene scene;
  const auto paths = scene.RenderAll(scene.MakeCameras(12, 70.0), dir.str());
  std::vector<const char*> p;
  for (const auto& s : paths) p.push_back(s.c_str());
  std::vector<int> counters(p.size(), 0);
  ASSERT_GT(engine::FindFeatures_SIFT_Parallel(p.data(), int(p.size()), counters.data(), 2000000, 0, 1,
                                               nullptr, nullptr, nullptr),
            0);
  // Matching and bundle both get a focal length 8% too long; the true one appears only in the
  // final check. With a true value of 1000 the run would start at 1080 and have to end between 990
  // and 1010.
  const double nominal = scene.focal * 1.08;
  CSIFTParams sift;
  ASSERT_EQ(engine::MatchFeatures_SIFT_OrthoGPS_Parallel(p.data(), "", nullptr, int(p.size()),
                                                         (dir.str() + "/calibration.mtc").c_str(), nominal,
                                                         sift, "key", nullptr, nullptr, nullptr),
            0);
  // The calibration's settings: interior free, focal and two radial terms refined.
  CDoBundleParams params;
  params.m_strImageList = dir.str() + "/calibration.iml";
  params.m_strMatchFile = dir.str() + "/calibration.mtc";
  params.m_dFocal = nominal;
  params.m_bFixedInterior = 0;
  params.m_bRefineFocal = 1;
  params.m_dFocalPriorWeight = 1e6;
  params.m_bRefineDistortion = 1;
  params.m_strResultName = "calibration.bro";
  params.m_strOutputFolder = dir.str() + "/calibration";
  params.m_dMergeMaxReprojError = 7.0;
  ASSERT_EQ(engine::DoBundle(params, nullptr, nullptr, nullptr), 0);
  Result r;
  ASSERT_TRUE(ReadResult(dir.str() + "/calibration.bro", r));
  int oriented = 0;
  for (const ResultCamera& c : r.cams) {
    // Unoriented cameras are left out of the focal check and show up in the count below instead.
    if (c.f == 0.0) continue;
    ++oriented;
    EXPECT_NEAR(c.f, scene.focal, 0.01 * scene.focal);
  }
  EXPECT_EQ(oriented, 12);
}

// Takes the stages in order. Detection and matching are first called with the flag set, then again
// with it cleared, because each later stage needs the files of the one before.
TEST(BundlerTest, AbortStopsEveryStage) {
  pixolt::test::TempDir dir;
  CornerScene scene;
  const auto paths = scene.RenderAll(scene.MakeCameras(8, 50.0), dir.str());
  std::vector<const char*> p;
  for (const auto& s : paths) p.push_back(s.c_str());

  // A flag already set: nothing is detected, the call reports failure.
  int abortFlag = 1;
  std::vector<int> counters(p.size(), 0);
  // Works without any widgets; only its abort state is of interest here.
  CBundlerListener listener(nullptr, nullptr, nullptr);
  EXPECT_LT(engine::FindFeatures_SIFT_Parallel(p.data(), int(p.size()), counters.data(), 2000000, 0, 0,
                                               &listener, nullptr, &abortFlag),
            0);
  EXPECT_TRUE(listener.IsAborted());
  EXPECT_FALSE(std::filesystem::exists(ReplaceExtension(paths[0], "key")));

  // The flag has to be cleared by hand before the run that writes the key files for matching.
  abortFlag = 0;
  ASSERT_GT(engine::FindFeatures_SIFT_Parallel(p.data(), int(p.size()), counters.data(), 2000000, 0, 0,
                                               nullptr, nullptr, &abortFlag),
            0);
  CSIFTParams sift;
  const std::string mtc = dir.str() + "/block.mtc";
  abortFlag = 1;
  EXPECT_NE(
      engine::MatchFeatures_SIFT_OrthoGPS_Parallel(p.data(), "", nullptr, int(p.size()), mtc.c_str(),
                                                   scene.focal, sift, "key", nullptr, nullptr, &abortFlag),
      0);
  EXPECT_FALSE(std::filesystem::exists(mtc));  // an interrupted run leaves no match file
  abortFlag = 0;
  ASSERT_EQ(
      engine::MatchFeatures_SIFT_OrthoGPS_Parallel(p.data(), "", nullptr, int(p.size()), mtc.c_str(),
                                                   scene.focal, sift, "key", nullptr, nullptr, &abortFlag),
      0);

  // Raised while the bundle runs (at its first log line): it returns promptly with a failure.
  CDoBundleParams params;
  params.m_strImageList = dir.str() + "/block.iml";
  params.m_strMatchFile = mtc;
  params.m_dFocal = scene.focal;
  params.m_strResultName = "block.bro";
  std::chrono::steady_clock::time_point raisedAt;
  engine::BundlerLogCallback raiseOnFirstLine = [&](const std::string&) {
    // Later log lines return here, so the time of the first raise is not overwritten.
    if (abortFlag) return;
    // Taken before the flag is stored, so the measured delay covers the engine's whole reaction.
    raisedAt = std::chrono::steady_clock::now();
    std::atomic_ref<int>(abortFlag).store(1);  // read atomically by the engine's workers
  };
  EXPECT_NE(engine::DoBundle(params, nullptr, raiseOnFirstLine, &abortFlag), 0);
  // Shows that the callback really ran. Otherwise the bundle could have failed for another reason
  // and raisedAt would hold no useful time.
  ASSERT_EQ(abortFlag, 1);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - raisedAt).count(), 1.0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "block.bro"));
}

TEST(BundlerTest, PathListFormsGiveTheFilesOfTheCStyleForms) {
  pixolt::test::TempDir dir;
  CornerScene scene;
  const auto paths = scene.RenderAll(scene.MakeCameras(3, 20.0), dir.str());
  // Left empty on purpose: the call has to size it to one entry per image, as checked below.
  std::vector<int> counters;
  ASSERT_EQ(engine::FindFeatures_SIFT_Parallel(paths, counters, 2000000, nullptr, nullptr, nullptr), 3);
  ASSERT_EQ(counters.size(), 3u);
  for (int c : counters) EXPECT_GT(c, 100);

  CSIFTParams sift;
  const std::string typed = dir.str() + "/typed.mtc", cstyle = dir.str() + "/cstyle.mtc";
  // Positions for two of three images: refused before anything is written.
  EXPECT_NE(engine::MatchFeatures_SIFT_OrthoGPS_Parallel(paths, "", std::vector<double>(6, 0.0), typed,
                                                         scene.focal, sift, "key", nullptr, nullptr, nullptr),
            0);
  EXPECT_FALSE(std::filesystem::exists(typed));
  // An empty position list is accepted and stands for no positions, like the null pointer in the
  // other form; only a list of the wrong length is refused.
  ASSERT_EQ(engine::MatchFeatures_SIFT_OrthoGPS_Parallel(paths, "", {}, typed, scene.focal, sift, "key",
                                                         nullptr, nullptr, nullptr),
            0);
  std::vector<const char*> p;
  for (const auto& s : paths) p.push_back(s.c_str());
  ASSERT_EQ(engine::MatchFeatures_SIFT_OrthoGPS_Parallel(p.data(), "", nullptr, int(p.size()), cstyle.c_str(),
                                                         scene.focal, sift, "key", nullptr, nullptr, nullptr),
            0);
  // Both the match file and the image list beside it must be identical byte for byte.
  EXPECT_EQ(pixolt::test::ReadFile(typed), pixolt::test::ReadFile(cstyle));
  EXPECT_EQ(pixolt::test::ReadFile(ReplaceExtension(typed, "iml")),
            pixolt::test::ReadFile(ReplaceExtension(cstyle, "iml")));
}

// Raises the abort flag once a stage has made its first step.
class AbortingListener : public CBundlerListener {
 public:
  // The flag is borrowed and must outlive the listener. The base gets no widgets, as the override
  // never touches them.
  explicit AbortingListener(int* flag) : CBundlerListener(nullptr, nullptr, nullptr), m_flag(flag) {}
  // The engine's workers read the flag atomically while this runs: store it the same way.
  void Step(double, const std::string&) override { std::atomic_ref<int>(*m_flag).store(1); }

 private:
  int* m_flag;
};

// Starts each interrupted stage with the flag clear and lets the listener raise it from inside.
// The block must hold more images than are processed at once, or none would be left unstarted to
// count.
TEST(BundlerTest, AbortDuringDetectionAndMatchingStopsEarly) {
  pixolt::test::TempDir dir;
  CornerScene scene;
  const auto paths = scene.RenderAll(scene.MakeCameras(24, 80.0), dir.str());
  std::vector<const char*> p;
  for (const auto& s : paths) p.push_back(s.c_str());
  // Filled with 0, so a -1 found afterwards can only have been written by the engine.
  std::vector<int> counters(p.size(), 0);
  int abortFlag = 0;
  AbortingListener stopper(&abortFlag);
  EXPECT_LT(engine::FindFeatures_SIFT_Parallel(p.data(), int(p.size()), counters.data(), 2000000, 0, 0,
                                               &stopper, nullptr, &abortFlag),
            0);
  // Images in flight finish, the rest are never started.
  EXPECT_GT(std::count(counters.begin(), counters.end(), -1), 0);

  // Cleared, and run without the listener, so that detection completes and matching has its key
  // files.
  abortFlag = 0;
  ASSERT_GT(engine::FindFeatures_SIFT_Parallel(p.data(), int(p.size()), counters.data(), 2000000, 0, 0,
                                               nullptr, nullptr, &abortFlag),
            0);
  CSIFTParams sift;
  const std::string mtc = dir.str() + "/block.mtc";
  // The flag is still 0 on entry, so the failure has to come from the listener's first step during
  // matching. The same listener serves again because it stores 1 on each step.
  EXPECT_NE(
      engine::MatchFeatures_SIFT_OrthoGPS_Parallel(p.data(), "", nullptr, int(p.size()), mtc.c_str(),
                                                   scene.focal, sift, "key", &stopper, nullptr, &abortFlag),
      0);
  EXPECT_FALSE(std::filesystem::exists(mtc));
}

}  // namespace
}  // namespace engine

}  // namespace pixolt
