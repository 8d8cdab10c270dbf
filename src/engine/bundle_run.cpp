/*
 * Runs a bundle from input files to result files. An image list and a match file are read into an
 * input, the options are validated, the pairs are cleaned, and a starting reconstruction is built
 * and its candidate initial pairs scored. The incremental mapper then runs from one pair after
 * another until a block is accepted, the run is aborted or the allowed runs are used up. Problems
 * travel as a status rather than as exceptions of this code's own, and writing is a separate step
 * that takes the finished outcome. The attempts share the starting reconstruction and the pair
 * scores, so both must be complete before the first one.
 */
#include "engine/bundle_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/incremental_mapper.h"
#include "engine/result_writer.h"
#include "support/atomic_file.h"

namespace pixolt::engine {
namespace {

// The mean track length is observations over points, so 300 observations of 100 points give
// 3.0000; with no points it is written as 0 instead of dividing by zero. The writer callback
// reports failure as soon as one of the two prints does.
bool WriteStatistics(const std::string& path, const Reconstruction& rec) {
  double mean, rms;
  long long obs;
  rec.ErrorStats(mean, rms, obs);
  const ClassicNumbers classic;
  return WriteFileAtomically(path, "w", [&](std::FILE* f) {
    return std::fprintf(f, "images %d\nregistered %d\npoints %d\nobservations %lld\nmean_track_length %.4f\n",
                        int(rec.views.size()), rec.RegisteredCount(), rec.PointCount(), obs,
                        rec.PointCount() ? double(obs) / rec.PointCount() : 0.0) > 0 &&
           std::fprintf(f,
                        "mean_reprojection_error %.6f\nrms_reprojection_error %.6f\nfocal %.6f\nk1 %.8g\nk2 "
                        "%.8g\n",
                        mean, rms, rec.intr.f, rec.intr.k1, rec.intr.k2) > 0;
  });
}

// Matches naming images or features that are not there are dropped, not trusted; each pair is
// put in the order (lower, higher image).
void NormalisePairs(const std::vector<FeatureSet>& features, std::vector<PairMatches>& pairs) {
  const int n = int(features.size());
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                             [&](const PairMatches& p) {
                               // The image indices are tested first because the next line uses
                               // them to index the features.
                               if (p.i < 0 || p.j < 0 || p.i >= n || p.j >= n) return true;
                               const auto ni = features[p.i].keys.size(), nj = features[p.j].keys.size();
                               // One bad match condemns the whole pair, not just that match.
                               // Indices start at zero, so with 500 keypoints 499 is the last one
                               // accepted.
                               return std::any_of(p.matches.begin(), p.matches.end(), [&](const auto& m) {
                                 return m.first < 0 || m.second < 0 || size_t(m.first) >= ni ||
                                        size_t(m.second) >= nj;
                               });
                             }),
              pairs.end());
  for (PairMatches& p : pairs)
    if (p.i > p.j) {
      // The matches have to turn round with the images: pair (5, 2) with match (10, 20) becomes
      // pair (2, 5) with match (20, 10). Swapping the images alone would make each index refer to
      // the other image's keypoints.
      std::swap(p.i, p.j);
      for (auto& m : p.matches) std::swap(m.first, m.second);
    }
}

void LogSummary(const Reconstruction& rec, const RunControl& run) {
  double mean, rms;
  long long obs;
  rec.ErrorStats(mean, rms, obs);
  run.Log(Format("Bundle: %d of %d images oriented, %d points, mean reprojection error %.3f px",
                 rec.RegisteredCount(), int(rec.views.size()), rec.PointCount(), mean));
}

bool Finite(double v) {
  return std::isfinite(v);
}

}  // namespace

const char* StatusName(BundleStatus status) {
  switch (status) {
    case BundleStatus::Success:
      return "success";
    case BundleStatus::NotAccepted:
      return "not accepted";
    case BundleStatus::NoInitialPair:
      return "no initial pair";
    case BundleStatus::ImageListUnreadable:
      return "image list unreadable";
    case BundleStatus::MatchFileUnreadable:
      return "match file unreadable";
    case BundleStatus::Aborted:
      return "aborted";
    case BundleStatus::ResultNotWritten:
      return "result not written";
    case BundleStatus::InvalidOptions:
      return "invalid options";
  }
  return "unknown";
}

// The three outcomes of a run that went to its end share code 0, and they are the same three for
// which WriteBundleFiles writes a result. A caller that must tell an accepted block from a
// rejected one needs the status itself.
int BundleReturnCode(BundleStatus status) {
  switch (status) {
    case BundleStatus::Success:
    case BundleStatus::NotAccepted:
    case BundleStatus::NoInitialPair:
      return 0;
    case BundleStatus::ImageListUnreadable:
      return 1;
    case BundleStatus::MatchFileUnreadable:
      return 2;
    case BundleStatus::Aborted:
      return 3;
    case BundleStatus::ResultNotWritten:
      return 4;
    case BundleStatus::InvalidOptions:
      return 5;
  }
  return 5;
}

// Returns the first problem found, or nothing when the options can be used. It knows nothing of
// the input, so the upper bound of the initial pair's indices is checked in RunBundle.
std::optional<std::string> BundleOptions::Problem() const {
  if (!Finite(focal) || focal < 0.0) return "the focal length is negative or not a number";
  if (!Finite(focalPriorWeight) || focalPriorWeight < 0.0)
    return "the focal length prior weight is negative or not a number";
  const struct {
    double value;
    const char* name;
  } thresholds[] = {{pnpThreshold, "pose threshold"},
                    {maxReprojError, "outlier threshold"},
                    {minTriAngleDeg, "triangulation angle"},
                    {initMinAngleDeg, "initial pair angle"},
                    {mergeMaxReprojError, "merge threshold"}};
  // Zero and negative thresholds pass on purpose: RunBundle takes them as a request for its own
  // preset. NaN and infinity are what must be stopped here.
  for (const auto& t : thresholds)
    if (!Finite(t.value)) return std::string("the ") + t.name + " is not a number";
  // Both indices negative means no pair was chosen. (-1, -1) and (3, 7) pass, while (3, -1) is
  // refused.
  if ((initImage1 < 0) != (initImage2 < 0)) return "the initial pair names only one image";
  if (initImage1 >= 0 && initImage1 == initImage2) return "the initial pair names the same image twice";
  if (minPnPInliers < 1) return "fewer than one pose inlier asked for";
  if (localBundleImages < 1) return "the local adjustment has no images";
  if (initialPairRuns < 1) return "no run from an initial pair allowed";
  return std::nullopt;
}

// Carries the values over unchecked; Problem() judges them later. The number of initial pair runs
// and the passport check are not set from the parameters and keep the defaults of BundleOptions.
BundleOptions BundleOptionsFrom(const CDoBundleParams& params) {
  BundleOptions o;
  o.focal = params.m_dFocal;
  o.fixedInterior = params.m_bFixedInterior != 0;
  o.refineFocal = params.m_bRefineFocal != 0;
  o.refineDistortion = params.m_bRefineDistortion != 0;
  o.focalPriorWeight = params.m_dFocalPriorWeight;
  o.initImage1 = params.m_nInitImage1;
  o.initImage2 = params.m_nInitImage2;
  o.pnpThreshold = params.m_dPnPThreshold;
  o.maxReprojError = params.m_dMaxReprojError;
  o.minTriAngleDeg = params.m_dMinTriAngle;
  o.initMinAngleDeg = params.m_dInitMinAngle;
  o.mergeMaxReprojError = params.m_dMergeMaxReprojError;
  o.minPnPInliers = params.m_nMinPnPInliers;
  o.localBundleImages = params.m_nLocalBundleImages;
  o.verbose = params.m_bVerbose;
  return o;
}

EngineInputRead ReadEngineInput(const std::string& imageList, const std::string& matchFile,
                                const RunControl& run) {
  EngineInputRead read;
  EngineInput& in = read.input;
  if (!ReadImageList(imageList, in.images)) {
    run.Log(Format("Cannot read the image list %s", imageList.c_str()));
    read.status = BundleStatus::ImageListUnreadable;
    return read;
  }
  if (!ReadMatchFile(matchFile, in.pairs)) {
    run.Log(Format("Cannot read the match file %s", matchFile.c_str()));
    read.status = BundleStatus::MatchFileUnreadable;
    return read;
  }
  const int n = int(in.images.size());
  // Sized before the parallel loop, so that an iteration writes to its own slot and no vector
  // grows while other threads use it.
  in.features.resize(n);
  in.colours.resize(n);
  ParallelFor(n, run.Threads(), [&](int i) {
    // An unreadable key file does not fail the read: the image keeps its index with an empty
    // feature set, and pairs with matches into it are dropped later by NormalisePairs. Resetting
    // the slot discards whatever a failed read left there.
    if (!ReadKeyFile(ReplaceExtension(in.images[i], "key"), in.features[i], false))
      in.features[i] = FeatureSet();
    if (!ReadRgbFile(ReplaceExtension(in.images[i], "keyRGB"), in.colours[i])) in.colours[i].clear();
  });
  return read;
}

// The half is an integer division, so it rounds down: of 7 images 3 oriented ones are enough. A
// block without points is refused however many images are oriented.
bool IsAcceptedBlock(std::size_t points, std::size_t oriented, std::size_t images) {
  return points > 0 && oriented >= images / 2;
}

bool IsAccepted(const Reconstruction& rec) {
  // Counted as the result file lists them, so that a reader of the file judges alike.
  const auto points = std::count_if(rec.points.begin(), rec.points.end(),
                                    [](const Point& p) { return p.alive && p.obs.size() >= 2; });
  return IsAcceptedBlock(std::size_t(points), std::size_t(rec.RegisteredCount()), rec.views.size());
}

// Returns the verdict of the last attempt made. Accepted and Stop both end the loop, so an abort
// is not followed by a retry.
RunVerdict RunFromRankedPairs(std::pair<int, int> first, const std::vector<PairScore>& ranked, int maxRuns,
                              const std::function<RunVerdict(int, int)>& attempt,
                              const std::function<void(int, int)>& retried) {
  // Rank 0 is the pair the engine starts from by itself; the retries take the next ones.
  RunVerdict verdict = attempt(first.first, first.second);
  // The first attempt counts towards maxRuns: with maxRuns 3 and ten ranked pairs, the retries
  // take ranks 1 and 2. Rank 0 is passed over even when the caller named a first pair of its own.
  for (int rank = 1; verdict == RunVerdict::Rejected && rank < maxRuns && rank < int(ranked.size()); ++rank) {
    const PairScore& next = ranked[std::size_t(rank)];
    if (retried) retried(next.i, next.j);
    verdict = attempt(next.i, next.j);
  }
  return verdict;
}

// Takes the input by value because it reorders the pairs and resizes the colours. Apart from the
// abort right after scoring, an outcome with a reconstruction holds that of the last attempt, not
// the best of several.
BundleOutcome RunBundle(EngineInput input, const BundleOptions& options, RunControl& run) {
  BundleOutcome out;
  const int n = int(input.images.size());
  std::optional<std::string> problem = options.Problem();
  if (!problem &&
      (int(input.features.size()) != n || (!input.colours.empty() && int(input.colours.size()) != n)))
    problem = Format("%d feature sets and %d colour sets for %d images", int(input.features.size()),
                     int(input.colours.size()), n);
  if (!problem && (options.initImage1 >= n || options.initImage2 >= n))
    problem =
        Format("the initial pair %d - %d is not in the %d images", options.initImage1, options.initImage2, n);
  if (problem) {
    run.Log("Bundle not run: " + *problem);
    out.status = BundleStatus::InvalidOptions;
    return out;
  }
  // Colours may be left out altogether; this gives each image an entry, empty if need be, before
  // the reconstruction is built.
  input.colours.resize(n);
  NormalisePairs(input.features, input.pairs);
  const std::vector<PairMatches>& pairs = input.pairs;

  // The common starting point of the attempts. It is built after NormalisePairs, so the indices in
  // the pairs are known to fit the features.
  Reconstruction start;
  BuildReconstruction(input.features, input.colours, pairs, start);
  double scale = 0.0;
  int maxSide = 0, withFeatures = 0;
  for (const FeatureSet& f : input.features) {
    if (f.keys.empty()) continue;
    scale += f.scale;
    maxSide = std::max({maxSide, f.width, f.height});
    ++withFeatures;
  }
  // The mean runs over images that have keypoints, so empty sets do not distort it; with none at
  // all it falls back to 1.
  scale = withFeatures ? scale / withFeatures : 1.0;
  start.intr.f = options.focal > 0.0 ? options.focal : 1.2 * maxSide;

  // Thresholds are full-resolution pixels; the presets are a few pixels at the feature scale.
  const double px = 1.0 / std::max(1e-3, scale);
  // With a mean feature scale of 0.5, px is 2, and the presets become 6 px for the pose and 8 px
  // for outliers and merging. The floor of 0.001 under the scale keeps the division finite.
  MapperOptions mapper;
  mapper.focal = start.intr.f;
  mapper.refineFocal = !options.fixedInterior && options.refineFocal;
  mapper.refineDistortion = !options.fixedInterior && options.refineDistortion;
  mapper.focalPriorWeight = options.focalPriorWeight;
  mapper.pnpThreshold = options.pnpThreshold > 0.0 ? options.pnpThreshold : 3.0 * px;
  mapper.maxError = options.maxReprojError > 0.0 ? options.maxReprojError : 4.0 * px;
  mapper.mergeError = options.mergeMaxReprojError > 0.0 ? options.mergeMaxReprojError : 4.0 * px;
  // Merging is never looser than the outlier limit: an outlier threshold of 2 with a merge preset
  // of 4 gives 2 for both.
  mapper.mergeError = std::min(mapper.mergeError, mapper.maxError);
  mapper.minTriAngleDeg = options.minTriAngleDeg > 0.0 ? options.minTriAngleDeg : 1.5;
  mapper.initMinAngleDeg = options.initMinAngleDeg > 0.0 ? options.initMinAngleDeg : 4.0;
  // Problem() lets values from 1 upwards through, but anything below 6 is raised to 6 here.
  mapper.minPnPInliers = std::max(6, options.minPnPInliers);
  mapper.localImages = std::max(1, options.localBundleImages);
  mapper.lossScale = px;
  mapper.extension.radius = 3.0 * px;
  mapper.extension.maxRadius = 3.0 * px;
  // ReadEngineInput loads the features without descriptors, so they are fetched from the key file
  // when asked for and not kept afterwards. The keypoint count must equal the one in memory, since
  // `wanted` indexes those keypoints; on a mismatch the call returns false. The lambda refers to
  // `input`, so it must not be used after RunBundle returns.
  mapper.descriptors = [&input](int v, const std::vector<int>& wanted, std::vector<std::uint8_t>& out) {
    FeatureSet read;
    const FeatureSet* fs = &input.features[std::size_t(v)];
    if (fs->descriptors.size() != fs->keys.size() * kDescriptorSize) {
      if (std::size_t(v) >= input.images.size() ||
          !ReadKeyFile(ReplaceExtension(input.images[std::size_t(v)], "key"), read, true) ||
          read.keys.size() != fs->keys.size())
        return false;
      fs = &read;
    }
    out.resize(wanted.size() * kDescriptorSize);
    for (std::size_t k = 0; k < wanted.size(); ++k)
      std::copy_n(fs->descriptors.begin() + std::ptrdiff_t(wanted[k]) * kDescriptorSize, kDescriptorSize,
                  out.begin() + std::ptrdiff_t(k) * kDescriptorSize);
    return true;
  };
  mapper.verbose = options.verbose;
  run.Log(Format("Bundle of %d images, %d verified pairs, %d tracks, focal %.2f px", n, int(pairs.size()),
                 int(start.tracks.size()), start.intr.f));

  out.pairScores = ScoreInitialPairs(start, pairs, mapper, run);
  // Set before the abort test, so WriteBundleFiles writes the scores of an aborted run too.
  out.scored = true;
  if (run.Aborted()) {
    run.MarkAborted();
    out.status = BundleStatus::Aborted;
    return out;
  }

  bool lastStarted = true;
  const auto attempt = [&](int first, int second) {
    mapper.initImage1 = first;
    mapper.initImage2 = second;
    // A fresh copy for each attempt, so nothing a rejected run changed, the interior included,
    // leaks into the next.
    out.reconstruction = start;
    ++out.runs;
    lastStarted = RunIncrementalMapper(out.reconstruction, pairs, out.pairScores, mapper, run);
    // Tested before lastStarted, so that an abort is not reported as a missing initial pair.
    if (run.Aborted()) return RunVerdict::Stop;
    if (!lastStarted) {
      // Rebuilt from the images with an empty pair list, which leaves a defined reconstruction to
      // judge and to write.
      BuildReconstruction(input.features, input.colours, {}, out.reconstruction);
      run.Log("No initial image pair could be reconstructed");
    }
    LogSummary(out.reconstruction, run);
    return IsAccepted(out.reconstruction) ? RunVerdict::Accepted : RunVerdict::Rejected;
  };
  const auto retried = [&](int first, int second) {
    run.Log("Bundle retried from the image pair " + std::to_string(first) + " - " + std::to_string(second));
    run.Start(100, "Run bundle");
  };
  const RunVerdict verdict = RunFromRankedPairs({options.initImage1, options.initImage2}, out.pairScores,
                                                options.initialPairRuns, attempt, retried);
  if (verdict == RunVerdict::Stop) {
    run.MarkAborted();
    run.Stop("aborted");
    out.status = BundleStatus::Aborted;
    return out;
  }
  // lastStarted describes the last attempt alone: if an earlier pair started but was rejected and
  // the last could not start, the status is NoInitialPair.
  out.status = verdict == RunVerdict::Accepted
                   ? BundleStatus::Success
                   : (lastStarted ? BundleStatus::NotAccepted : BundleStatus::NoInitialPair);
  // The check compares the given interior with a freed one, so it is skipped when the mapper was
  // allowed to refine it. A warning is logged and kept in the outcome, but the status stays
  // Success.
  if (out.status == BundleStatus::Success && options.checkPassport && !mapper.refineFocal &&
      !mapper.refineDistortion) {
    run.Step(1.0, "checking the camera passport");
    out.passportCheck = CheckPassport(out.reconstruction, mapper.lossScale, run);
    if (run.Aborted()) {
      run.MarkAborted();
      run.Stop("aborted");
      out.status = BundleStatus::Aborted;
      return out;
    }
    const PassportCheck& check = out.passportCheck;
    if (check.warning)
      run.Log(PassportWarningText(check));
    else if (check.run)
      run.Log(
          Format("Passport fits: focal %.1f px with the interior free (passport %.1f px), mean reprojection "
                 "error %.3f px (%.3f px with the passport)",
                 check.trialFocal, check.focal, check.trialMeanError, check.meanError));
  }
  run.Stop("bundle done");
  return out;
}

// The result and the pair scores go beside the match file, the statistics to the output folder.
// The names are appended directly, so FolderOf has to supply the trailing separator.
BundleFiles BundleFilesFor(const CDoBundleParams& params) {
  const std::string folder = FolderOf(params.m_strMatchFile);
  return {folder + params.m_strResultName, folder + "pairwise_scores.txt", params.m_strOutputFolder};
}

// Failing to write the scores turns the status into ResultNotWritten and skips the result file,
// except after an abort, which keeps its own status. Statistics are a by-product: an empty folder
// turns them off, and a failure there is logged without changing the status.
BundleStatus WriteBundleFiles(const BundleOutcome& outcome, const BundleFiles& files, const RunControl& run) {
  BundleStatus status = outcome.status;
  if (outcome.scored && !WritePairScores(files.pairScores, outcome.pairScores)) {
    run.Log(support::WriteFailureText(files.pairScores));
    if (status != BundleStatus::Aborted) status = BundleStatus::ResultNotWritten;
  }
  const bool finished = outcome.status == BundleStatus::Success ||
                        outcome.status == BundleStatus::NotAccepted ||
                        outcome.status == BundleStatus::NoInitialPair;
  if (!finished || status == BundleStatus::ResultNotWritten) return status;
  if (!WriteResultFile(files.result, outcome.reconstruction)) {
    run.Log(support::WriteFailureText(files.result));
    return BundleStatus::ResultNotWritten;
  }
  if (!files.statistics.empty()) {
    std::error_code ec;
    // The error code overload reports failure without throwing. The code is not examined, because
    // a folder that could not be made shows up as a failed write just below.
    std::filesystem::create_directories(files.statistics, ec);
    const std::string path = (std::filesystem::path(files.statistics) / "bundle_stats.txt").string();
    if (!WriteStatistics(path, outcome.reconstruction)) run.Log(support::WriteFailureText(path));
  }
  return status;
}

}  // namespace pixolt::engine
