// The typed bundle: option checks, unreadable inputs, a run in memory on a rendered scene, and
// the runs from further initial pairs when a block does not come together.

#include "engine/bundle_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "engine/engine_test_scene.h"
#include "engine/result_writer.h"
#include "testing/test_env.h"

namespace pixolt::engine {
namespace {

namespace fs = std::filesystem;
using test::CornerScene;

// Shows Check and Problem agreeing: the defaults, from the options and from untouched caller
// parameters, have to pass first, otherwise the refusals further down would prove nothing about
// the one field each case spoils.
TEST(BundleRunTest, CheckNamesTheFirstProblemOfBadOptions) {
  EXPECT_TRUE(BundleOptions().Check());
  EXPECT_TRUE(BundleOptionsFrom(CDoBundleParams()).Check());
  // Two different, non-negative indices are enough here. The options hold no image count, so
  // whether image 5 exists can only be judged once an input is at hand, as RunBundle does.
  BundleOptions pair;
  pair.initImage1 = 3;
  pair.initImage2 = 5;
  EXPECT_TRUE(pair.Check());

  // The lambdas capture nothing, so they convert to plain function pointers and the table needs no
  // std::function. The text labels the case in a failure message.
  const struct {
    const char* what;
    void (*spoil)(BundleOptions&);
  } cases[] = {
      {"negative focal", [](BundleOptions& o) { o.focal = -1.0; }},
      {"focal not a number", [](BundleOptions& o) { o.focal = std::nan(""); }},
      {"negative prior weight", [](BundleOptions& o) { o.focalPriorWeight = -1.0; }},
      {"infinite outlier threshold", [](BundleOptions& o) { o.maxReprojError = INFINITY; }},
      {"merge threshold not a number", [](BundleOptions& o) { o.mergeMaxReprojError = std::nan(""); }},
      {"half an initial pair", [](BundleOptions& o) { o.initImage1 = 2; }},
      {"the other half", [](BundleOptions& o) { o.initImage2 = 2; }},
      {"same image twice", [](BundleOptions& o) { o.initImage1 = o.initImage2 = 4; }},
      {"no pose inliers", [](BundleOptions& o) { o.minPnPInliers = 0; }},
      {"no local images", [](BundleOptions& o) { o.localBundleImages = 0; }},
      {"no runs", [](BundleOptions& o) { o.initialPairRuns = 0; }},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, so that a field spoiled earlier cannot be the reason for a
    // later refusal.
    BundleOptions o;
    c.spoil(o);
    EXPECT_FALSE(o.Check()) << c.what;
    // ASSERT and not EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(o.Problem()) << c.what;
    EXPECT_FALSE(o.Problem()->empty()) << c.what;
  }
}

// Goes through the inputs in the order they are read, making one more of them readable at each
// stage. The status of the typed read and the return code of DoBundle are compared on the same
// files.
TEST(BundleRunTest, UnreadableInputsHaveTheirStatusAndDoBundlesCode) {
  pixolt::test::TempDir dir;
  const std::string iml = (dir / "b.iml").string(), mtc = (dir / "b.mtc").string();
  // Filled only through `run`, that is by the ReadEngineInput calls; the DoBundle calls get no
  // log. It is captured by reference and so has to outlive the last use of `run`.
  std::vector<std::string> lines;
  RunControl run(
      nullptr, [&](const std::string& l) { lines.push_back(l); }, nullptr);
  CDoBundleParams params;
  params.m_strImageList = iml;
  params.m_strMatchFile = mtc;
  params.m_strResultName = "b.bro";

  // Neither file exists yet. The image list is the one reported, which fixes the order of the two
  // reads.
  EXPECT_EQ(ReadEngineInput(iml, mtc, run).status, BundleStatus::ImageListUnreadable);
  EXPECT_EQ(engine::DoBundle(params, nullptr, nullptr, nullptr), 1);

  // The listed images are never created: reading the input needs the list itself, not the pictures
  // it names.
  ASSERT_TRUE(WriteImageList(iml, {(dir / "a.png").string(), (dir / "c.png").string()}));
  EXPECT_EQ(ReadEngineInput(iml, mtc, run).status, BundleStatus::MatchFileUnreadable);
  EXPECT_EQ(engine::DoBundle(params, nullptr, nullptr, nullptr), 2);
  // The count line promises 3 entries and a single one follows, so the file opens but cannot be
  // read to its end. It has to give the same status as a missing file.
  pixolt::test::WriteFile(mtc, "0 1\n3\n0 0\n");  // cut short
  EXPECT_EQ(ReadEngineInput(iml, mtc, run).status, BundleStatus::MatchFileUnreadable);
  EXPECT_EQ(engine::DoBundle(params, nullptr, nullptr, nullptr), 2);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Cannot read the match file " + mtc), lines.end());

  // Readable files whose images have no feature files: read, each image without features.
  ASSERT_TRUE(WriteMatchFile(mtc, {}));
  // An image without a feature file keeps an empty entry in `features`, so that the list still has
  // one entry per image and the indices of both lists agree.
  const EngineInputRead read = ReadEngineInput(iml, mtc, run);
  ASSERT_EQ(read.status, BundleStatus::Success);
  EXPECT_EQ(read.input.images.size(), 2u);
  ASSERT_EQ(read.input.features.size(), 2u);
  EXPECT_TRUE(read.input.features[1].keys.empty());

  // Options that cannot be run: nothing is read or written.
  params.m_dFocal = -5.0;
  // Both files are readable by now, so the code 5 can only come from the negative focal length.
  // The two checks for files also cover the failed calls before this one.
  EXPECT_EQ(engine::DoBundle(params, nullptr, nullptr, nullptr), 5);
  EXPECT_FALSE(fs::exists(dir / "b.bro"));
  EXPECT_FALSE(fs::exists(dir / "pairwise_scores.txt"));
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // The map sorts by path, so two snapshots compare equal whatever order the directory iterator
  // delivers the entries in.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().string()] = pixolt::test::ReadFile(e.path());
  return files;
}

// Eight rendered views of the room corner with their features and matches, made once.
class BundleRunSceneTest : public ::testing::Test {
 protected:
  // Rendering, detection and matching are done once for the suite, and the tests share the files.
  // Tests may add output to the folder but must leave the image list, match file and key files as
  // they are.
  static void SetUpTestSuite() {
    dir = std::make_unique<pixolt::test::TempDir>();
    CornerScene scene;
    const auto paths = scene.RenderAll(scene.MakeCameras(8, 60.0), dir->str());
    // The pointers refer to the strings in `paths`, which therefore must stay alive and unchanged
    // until both engine calls below have returned.
    std::vector<const char*> p;
    for (const auto& s : paths) p.push_back(s.c_str());
    std::vector<int> counters(p.size(), 0);
    ASSERT_GT(engine::FindFeatures_SIFT_Parallel(p.data(), int(p.size()), counters.data(), 2000000, 0, 0,
                                                 nullptr, nullptr, nullptr),
              0);
    CSIFTParams sift;
    // The empty extension leaves the image names as they are and the null positions mean unknown.
    // Besides block.mtc the call writes block.iml next to it, which Params() relies on.
    ASSERT_EQ(engine::MatchFeatures_SIFT_OrthoGPS_Parallel(p.data(), "", nullptr, int(p.size()),
                                                           (dir->str() + "/block.mtc").c_str(), scene.focal,
                                                           sift, "key", nullptr, nullptr, nullptr),
              0);
  }
  // Deletes the folder object when the suite ends, not in the destruction of statics at program
  // exit.
  static void TearDownTestSuite() { dir.reset(); }

  // The result name carries no folder, since the result goes beside the match file, while the
  // statistics get a folder of their own. The tests look for the files in these two places.
  static CDoBundleParams Params() {
    CDoBundleParams params;
    params.m_strImageList = dir->str() + "/block.iml";
    params.m_strMatchFile = dir->str() + "/block.mtc";
    params.m_dFocal = CornerScene().focal;
    params.m_strResultName = "block.bro";
    params.m_strOutputFolder = dir->str() + "/bundle";
    // Gives an outlier threshold of 2.4 pixels.
    params.m_dMaxReprojError = 0.00375 * 640;
    params.m_dMinTriAngle = 3.0;
    params.m_dInitMinAngle = 5.0;
    params.m_dMergeMaxReprojError = 5.0;
    return params;
  }

  // Reads the files anew on each call, so a test may cut or extend its input without touching that
  // of another.
  static EngineInput Input() {
    RunControl run(nullptr, nullptr, nullptr);
    EngineInputRead read = ReadEngineInput(Params().m_strImageList, Params().m_strMatchFile, run);
    // EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_EQ(read.status, BundleStatus::Success);
    return read.input;
  }

  static std::unique_ptr<pixolt::test::TempDir> dir;
};

std::unique_ptr<pixolt::test::TempDir> BundleRunSceneTest::dir;

TEST_F(BundleRunSceneTest, RunsInMemoryAndDoBundleWritesTheSameReconstruction) {
  const EngineInput input = Input();
  ASSERT_EQ(input.images.size(), 8u);
  // Taken after the input was read and right before the run, so any file that the run adds,
  // removes or alters makes the comparison fail.
  const auto before = Snapshot(dir->path());
  RunControl run(nullptr, nullptr, nullptr);
  const BundleOutcome outcome = RunBundle(input, BundleOptionsFrom(Params()), run);
  EXPECT_EQ(Snapshot(dir->path()), before);  // nothing written, nothing changed
  ASSERT_EQ(outcome.status, BundleStatus::Success) << StatusName(outcome.status);
  // One run means that the first initial pair already gave an accepted block and no retry took
  // part in the result.
  EXPECT_EQ(outcome.runs, 1);
  EXPECT_TRUE(outcome.scored);
  EXPECT_FALSE(outcome.pairScores.empty());
  EXPECT_EQ(outcome.reconstruction.RegisteredCount(), 8);
  EXPECT_GT(outcome.reconstruction.PointCount(), 300);
  double mean, rms;
  long long obs;
  outcome.reconstruction.ErrorStats(mean, rms, obs);
  EXPECT_LT(mean, 1.0);

  // The file entry is the read, this run and the write: the same result file, byte for byte.
  ASSERT_EQ(engine::DoBundle(Params(), nullptr, nullptr, nullptr), 0);
  // The in-memory result goes through the same writer under another name. Equal bytes require that
  // two separate runs over the same input give identical numbers, so any dependence on thread
  // timing in the engine would show up here.
  const fs::path mine = dir->path() / "memory.bro";
  ASSERT_TRUE(WriteResultFile(mine.string(), outcome.reconstruction));
  EXPECT_EQ(pixolt::test::ReadFile(mine), pixolt::test::ReadFile(dir->path() / "block.bro"));
  EXPECT_TRUE(fs::is_regular_file(dir->path() / "pairwise_scores.txt"));
  EXPECT_TRUE(fs::is_regular_file(dir->path() / "bundle" / "bundle_stats.txt"));
}

// The passport check: the true focal length gives no warning; one 6 % too long is found again
// by the trial and named in a warning, while the block itself keeps the passport's values.
TEST_F(BundleRunSceneTest, APassportWithAWrongFocalLengthIsWarnedAbout) {
  for (const double factor : {1.0, 1.06}) {
    std::vector<std::string> lines;
    RunControl run(
        nullptr, [&](const std::string& line) { lines.push_back(line); }, nullptr);
    BundleOptions options = BundleOptionsFrom(Params());
    options.focal = CornerScene().focal * factor;
    const BundleOutcome outcome = RunBundle(Input(), options, run);
    ASSERT_EQ(outcome.status, BundleStatus::Success) << factor;
    const PassportCheck& check = outcome.passportCheck;
    ASSERT_TRUE(check.run) << factor;
    EXPECT_DOUBLE_EQ(check.focal, options.focal);
    EXPECT_DOUBLE_EQ(outcome.reconstruction.intr.f, options.focal);
    const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind(kPassportWarningPrefix, 0) == 0 && l.find("Passport Extraction") != std::string::npos;
    });
    if (factor == 1.0) {
      EXPECT_FALSE(check.warning) << PassportWarningText(check) << " mean " << check.meanError << " -> "
                                  << check.trialMeanError << ", f " << check.trialFocal;
      EXPECT_FALSE(warned);
    } else {
      EXPECT_TRUE(check.warning) << "mean " << check.meanError << " -> " << check.trialMeanError << ", f "
                                 << check.trialFocal;
      EXPECT_TRUE(warned);
      EXPECT_NEAR(check.trialFocal, CornerScene().focal, 0.02 * CornerScene().focal);
    }
    // A quarter of the points, as a large block is judged, comes to the same verdict.
    const PassportCheck sampled =
        CheckPassport(outcome.reconstruction, 1.0, run, outcome.reconstruction.PointCount() / 4);
    ASSERT_TRUE(sampled.run) << factor;
    EXPECT_EQ(sampled.warning, check.warning) << factor << ": f " << sampled.trialFocal << ", mean "
                                              << sampled.meanError << " -> " << sampled.trialMeanError;
    EXPECT_NEAR(sampled.trialFocal, check.trialFocal, 0.01 * check.focal) << factor;
  }
  // Judging alone: a focal length that moves without lowering the error is not determined.
  PassportCheck flat{true, 1000.0, 1040.0, 0.0, 0.0, 0.50, 0.495, false};
  EXPECT_FALSE(PassportFitsBadly(flat));
  PassportCheck distortion{true, 1000.0, 1001.0, -0.16, 0.0, 0.82, 0.61, false};
  EXPECT_TRUE(PassportFitsBadly(distortion));
  PassportCheck focal{true, 1000.0, 1060.0, 0.0, 0.0, 0.50, 0.47, false};
  EXPECT_TRUE(PassportFitsBadly(focal));
}

TEST_F(BundleRunSceneTest, InputsThatDoNotFitTheOptionsAreRefused) {
  RunControl run(nullptr, nullptr, nullptr);
  BundleOptions options = BundleOptionsFrom(Params());
  // The pair 2 and 8 passes the options' own check, being distinct and non-negative. It is wrong
  // only against this input, whose indices end at 7.
  options.initImage1 = 2;
  options.initImage2 = 8;  // one past the last image
  EXPECT_EQ(RunBundle(Input(), options, run).status, BundleStatus::InvalidOptions);

  EngineInput short_ = Input();
  // Leaves 7 feature sets for 8 images. The options are valid here, so the refusal comes from the
  // mismatch of the lists.
  short_.features.pop_back();
  EXPECT_EQ(RunBundle(short_, BundleOptionsFrom(Params()), run).status, BundleStatus::InvalidOptions);
}

// Images without any match can never be oriented: with more of them than of the scene's views,
// no initial pair gives an accepted block, and the runs go on from the pairs ranked 1 and 2.
TEST_F(BundleRunSceneTest, ABlockThatDoesNotComeTogetherIsRunFromTheNextRankedPairs) {
  // Images, features and colours run in parallel and are cut and extended together. Were one left
  // out, the input would be refused as in the test above before any run started. The result is 4
  // views of the scene and 6 strangers.
  EngineInput input = Input();
  input.images.resize(4);
  input.features.resize(4);
  input.colours.resize(4);
  for (int k = 0; k < 6; ++k) {
    input.images.push_back("unmatched" + std::to_string(k) + ".png");
    input.features.emplace_back();
    input.colours.emplace_back();
  }
  std::vector<std::string> lines;
  RunControl run(
      nullptr, [&](const std::string& l) { lines.push_back(l); }, nullptr);
  const BundleOutcome outcome = RunBundle(input, BundleOptionsFrom(Params()), run);
  EXPECT_EQ(outcome.status, BundleStatus::NotAccepted) << StatusName(outcome.status);
  EXPECT_EQ(outcome.runs, 3);
  // Guards the lambda below, which indexes the scores up to rank 2.
  ASSERT_GE(outcome.pairScores.size(), 3u);
  std::vector<std::string> retries;
  for (const std::string& l : lines)
    if (l.rfind("Bundle retried", 0) == 0) retries.push_back(l);
  // The expected text is built from the ranking the run itself returned, so the test does not
  // depend on which pairs score best.
  const auto line = [&](std::size_t rank) {
    return "Bundle retried from the image pair " + std::to_string(outcome.pairScores[rank].i) + " - " +
           std::to_string(outcome.pairScores[rank].j);
  };
  // Comparing the whole list fixes the order of the retries and also rules out a further one.
  EXPECT_EQ(retries, (std::vector<std::string>{line(1), line(2)}));
  // The last run's reconstruction is returned as it is, four of ten images oriented.
  EXPECT_EQ(outcome.reconstruction.views.size(), 10u);
  EXPECT_EQ(outcome.reconstruction.RegisteredCount(), 4);
  EXPECT_FALSE(IsAccepted(outcome.reconstruction));
  EXPECT_EQ(BundleReturnCode(outcome.status), 0);  // DoBundle writes it and its caller judges it
}

// The initial-pair policy with a stand-in for the mapper that gives the listed verdicts in turn.
TEST(BundleRunTest, RunsFromTheSecondAndThirdRankedPairsThenGivesUp) {
  // Ordered best first, as the falling third values 9, 7, 5, 1 show. The pair 6, 7 lies beyond the
  // limit of three runs and must not be tried.
  const std::vector<PairScore> ranked = {{2, 3, 9}, {4, 5, 7}, {0, 1, 5}, {6, 7, 1}};
  using V = RunVerdict;
  // `tried` lists the expected calls, beginning with the pair handed in, here -1, -1. Several
  // cases hold one verdict more than they should use, an Accepted, so that a run too many changes
  // the final verdict and is noticed.
  const struct {
    std::vector<PairScore> ranked;
    std::vector<V> verdicts;
    V last;
    std::vector<std::pair<int, int>> tried;
  } cases[] = {
      {ranked, {V::Accepted}, V::Accepted, {{-1, -1}}},
      {ranked, {V::Rejected, V::Rejected, V::Accepted}, V::Accepted, {{-1, -1}, {4, 5}, {0, 1}}},
      {ranked, {V::Rejected, V::Rejected, V::Rejected, V::Accepted}, V::Rejected, {{-1, -1}, {4, 5}, {0, 1}}},
      {{}, {V::Rejected, V::Accepted}, V::Rejected, {{-1, -1}}},                   // no ranked pairs
      {{{2, 3, 9}}, {V::Rejected, V::Accepted}, V::Rejected, {{-1, -1}}},          // only rank 0
      {ranked, {V::Rejected, V::Stop, V::Accepted}, V::Stop, {{-1, -1}, {4, 5}}},  // aborted on the retry
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> tried, announced;
    const V last = RunFromRankedPairs(
        {-1, -1}, c.ranked, 3,
        [&](int i, int j) {
          // The pair is recorded first, so the size minus one is the index of the current call and
          // the n-th run gets the n-th verdict.
          tried.emplace_back(i, j);
          return c.verdicts[tried.size() - 1];
        },
        [&](int i, int j) { announced.emplace_back(i, j); });
    EXPECT_EQ(last, c.last) << c.verdicts.size() << " verdicts";
    EXPECT_EQ(tried, c.tried);
    // The first run is not a retry and must not be announced, hence the list without its first
    // entry.
    const std::vector<std::pair<int, int>> retries(c.tried.begin() + 1, c.tried.end());
    EXPECT_EQ(announced, retries);
  }
}

}  // namespace
}  // namespace pixolt::engine
