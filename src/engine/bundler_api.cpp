// The engine's entry points: argument handling, file I/O and the stage drivers.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <malloc.h>

#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "engine/engine_run.h"
#include "engine/feature_detector.h"
#include "engine/incremental_mapper.h"
#include "engine/pair_matcher.h"
#include "engine/result_writer.h"
#include "support/text_case.h"

namespace pixolt {

using namespace pixolt::engine;

namespace {

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Detection holds a few full pyramids at once; fewer images in flight keeps the peak memory low,
// and the detector parallelises inside each image.
int DetectionThreads(int threads, long long maxPixels) {
  const long long pixels = maxPixels > 0 ? maxPixels : 12'000'000;
  const long long budget = 1'200'000'000;  // bytes for all images in flight
  const long long perImage = pixels * 4 /*upsampled base*/ * 4 /*float*/ * 9 /*layers*/ * 4 / 3 /*octaves*/;
  return std::clamp<int>(int(budget / std::max(1LL, perImage)), 1, threads);
}

int FindFeaturesImpl(const char* const* paths, int count, int* counters, int maxPixels, int mode,
                     CBundlerListener* listener, const BundlerLogCallback& log, int* abortFlag) {
  (void)mode;  // both modes detect alike: the images are read as they are
  RunControl run(listener, log, abortFlag);
  if (count <= 0) return 0;
  if (!paths) return -1;
  run.Start(count, "finding features");
  // The detector's pyramids are a few hundred megabytes per image. Kept in the heap between
  // images instead of mapped and unmapped each time, they cost no fresh page faults, which
  // otherwise take as long as the detection itself; the memory goes back to the system at the
  // end, and the allocator's defaults return.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  struct RestoreAllocator {
    ~RestoreAllocator() {
      mallopt(M_MMAP_THRESHOLD, 128 << 10);
      mallopt(M_TRIM_THRESHOLD, 128 << 10);
      malloc_trim(0);
    }
  } restore;
  std::vector<int> result(count, -1);
  std::atomic<int> done{0};
  DetectorOptions options;
  ParallelFor(
      count, DetectionThreads(run.Threads(), maxPixels),
      [&](int i) {
        result[i] = paths[i] ? DetectAndWriteFeatures(paths[i], maxPixels, options) : -1;
        const int d = ++done;
        run.Step(double(d) / count, "finding features");
        if (result[i] < 0) run.Log(Format("Cannot read image %s", paths[i] ? paths[i] : "(null)"));
      },
      [&] { return run.Aborted(); });
  int ok = 0;
  for (int i = 0; i < count; ++i) {
    if (counters) counters[i] = result[i];
    if (result[i] >= 0) ++ok;
  }
  if (run.Aborted()) {
    run.MarkAborted();
    run.Stop("aborted");
    return -1;
  }
  run.Stop("features found");
  return ok > 0 ? ok : -2;
}

int MatchFeaturesImpl(const char* const* paths, const char* imageExt, const double* positions, int count,
                      const char* matchPath, double focal, const CSIFTParams& params, const char* featureExt,
                      CBundlerListener* listener, const BundlerLogCallback& log, int* abortFlag) {
  RunControl run(listener, log, abortFlag, params.m_nThreads);
  if (!paths || !matchPath || count < 0) return 1;
  const std::string ext = imageExt ? imageExt : "";
  const std::string fext = (featureExt && *featureExt) ? featureExt : "key";
  std::vector<std::string> images(count);
  for (int i = 0; i < count; ++i) {
    images[i] = paths[i] ? paths[i] : "";
    if (!ext.empty() && !support::EndsWithNoCase(images[i], ext)) images[i] += ext;
  }
  run.Start(count, "matching features");
  std::vector<FeatureSet> features(count);
  ParallelFor(count, run.Threads(), [&](int i) {
    if (!ReadKeyFile(ReplaceExtension(images[i], fext), features[i])) features[i] = FeatureSet();
  });
  std::vector<std::array<double, 3>> pos(count, {0.0, 0.0, 0.0});
  if (positions)
    for (int i = 0; i < count; ++i) pos[i] = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};

  MatchOptions options;
  options.ratio = params.m_dRatio;
  options.threshold = params.m_dThreshold > 0.0 ? params.m_dThreshold : 1.0;
  options.minInliers = std::max(8, params.m_nMinInliers);
  options.neighbours = std::max(1, params.m_nNeighbours);
  options.exhaustiveLimit = params.m_nExhaustiveLimit;
  options.focal = focal;
  options.threads = run.Threads();
  const auto candidates = SelectPairs(features, pos, options);
  run.Log(Format("Matching %d image pairs of %d images", int(candidates.size()), count));
  std::vector<PairMatches> pairs;
  if (!MatchPairs(features, candidates, options, run, pairs)) {
    run.MarkAborted();
    run.Stop("aborted");
    return 1;
  }
  if (!WriteImageList(ReplaceExtension(matchPath, "iml"), images) || !WriteMatchFile(matchPath, pairs)) {
    run.Log(Format("Cannot write %s", matchPath));
    run.Stop("failed");
    return 2;
  }
  run.Log(Format("%d verified image pairs", int(pairs.size())));
  run.Stop("features matched");
  return 0;
}

void WriteStatistics(const std::string& folder, const Reconstruction& rec) {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const ClassicNumbers classic;
  std::FILE* f = std::fopen((std::filesystem::path(folder) / "bundle_stats.txt").c_str(), "w");
  if (!f) return;
  double mean, rms;
  long long obs;
  rec.ErrorStats(mean, rms, obs);
  std::fprintf(f, "images %d\nregistered %d\npoints %d\nobservations %lld\nmean_track_length %.4f\n",
               int(rec.views.size()), rec.RegisteredCount(), rec.PointCount(), obs,
               rec.PointCount() ? double(obs) / rec.PointCount() : 0.0);
  std::fprintf(f, "mean_reprojection_error %.6f\nrms_reprojection_error %.6f\nfocal %.6f\nk1 %.8g\nk2 %.8g\n",
               mean, rms, rec.intr.f, rec.intr.k1, rec.intr.k2);
  std::fclose(f);
}

}  // namespace

void GetMTCExt(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  std::snprintf(buffer, size_t(size), "%s", ".mtc");
}

int FindFeatures_SIFT_Parallel(const char* const* paths, int count, int* counters, int maxPixels,
                               int reserved, int mode, CBundlerListener* listener,
                               const BundlerLogCallback& log, int* abortFlag) {
  (void)reserved;
  return FindFeaturesImpl(paths, count, counters, maxPixels, mode, listener, log, abortFlag);
}

int FindFeatures_GPU_Ortho(const char* const* paths, int count, int* counters, const char* gpuPath,
                           int maxPixels, int reserved, int mode, CBundlerListener* listener,
                           const BundlerLogCallback& log, int* abortFlag) {
  // No GPU detector is built in: the CPU detector serves both paths and the GPU working file
  // is not needed.
  (void)gpuPath;
  (void)reserved;
  return FindFeaturesImpl(paths, count, counters, maxPixels, mode, listener, log, abortFlag);
}

int MatchFeatures_SIFT_OrthoGPS_Parallel(const char* const* paths, const char* imageExt,
                                         const double* positions, int count, const char* matchPath,
                                         double focal, CSIFTParams params, const char* featureExt,
                                         CBundlerListener* listener, const BundlerLogCallback& log,
                                         int* abortFlag) {
  return MatchFeaturesImpl(paths, imageExt, positions, count, matchPath, focal, params, featureExt, listener,
                           log, abortFlag);
}

int MatchFeatures_GPU_OrthoGPS(const char* const* paths, const char* imageExt, const double* positions,
                               int count, const char* matchPath, double focal, CGPUParams params,
                               const char* gpuPath, const char* featureExt, CBundlerListener* listener,
                               const BundlerLogCallback& log, int* abortFlag) {
  (void)gpuPath;
  return MatchFeaturesImpl(paths, imageExt, positions, count, matchPath, focal, params, featureExt, listener,
                           log, abortFlag);
}

int DoBundle(const CDoBundleParams& params, CBundlerListener* listener, const BundlerLogCallback& log,
             int* abortFlag) {
  RunControl run(listener, log, abortFlag, params.m_nThreads);
  run.Start(100, "Run bundle");
  std::vector<std::string> images;
  if (!ReadImageList(params.m_strImageList, images)) {
    run.Log(Format("Cannot read the image list %s", params.m_strImageList.c_str()));
    return 1;
  }
  std::vector<PairMatches> pairs;
  if (!ReadMatchFile(params.m_strMatchFile, pairs)) {
    run.Log(Format("Cannot read the match file %s", params.m_strMatchFile.c_str()));
    return 2;
  }
  const int n = int(images.size());
  std::vector<FeatureSet> features(n);
  std::vector<std::vector<Rgb>> colours(n);
  ParallelFor(n, run.Threads(), [&](int i) {
    if (!ReadKeyFile(ReplaceExtension(images[i], "key"), features[i], false)) features[i] = FeatureSet();
    if (!ReadRgbFile(ReplaceExtension(images[i], "keyRGB"), colours[i])) colours[i].clear();
  });
  // Matches naming images or features that are not there are dropped, not trusted.
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                             [&](const PairMatches& p) {
                               if (p.i >= n || p.j >= n) return true;
                               const auto ni = features[p.i].keys.size(), nj = features[p.j].keys.size();
                               return std::any_of(p.matches.begin(), p.matches.end(), [&](const auto& m) {
                                 return size_t(m.first) >= ni || size_t(m.second) >= nj;
                               });
                             }),
              pairs.end());
  for (PairMatches& p : pairs)
    if (p.i > p.j) {
      std::swap(p.i, p.j);
      for (auto& m : p.matches) std::swap(m.first, m.second);
    }

  Reconstruction rec;
  BuildReconstruction(features, colours, pairs, rec);
  double scale = 0.0;
  int maxSide = 0, withFeatures = 0;
  for (const FeatureSet& f : features) {
    if (f.keys.empty()) continue;
    scale += f.scale;
    maxSide = std::max({maxSide, f.width, f.height});
    ++withFeatures;
  }
  scale = withFeatures ? scale / withFeatures : 1.0;
  rec.intr.f = params.m_dFocal > 0.0 ? params.m_dFocal : 1.2 * maxSide;

  // Thresholds are full-resolution pixels; the presets are a few pixels at the feature scale.
  const double px = 1.0 / std::max(1e-3, scale);
  MapperOptions options;
  options.focal = rec.intr.f;
  options.refineFocal = !params.m_bFixedInterior && params.m_bRefineFocal;
  options.refineDistortion = !params.m_bFixedInterior && params.m_bRefineDistortion;
  options.focalPriorWeight = params.m_dFocalPriorWeight;
  options.initImage1 = params.m_nInitImage1;
  options.initImage2 = params.m_nInitImage2;
  options.pnpThreshold = params.m_dPnPThreshold > 0.0 ? params.m_dPnPThreshold : 3.0 * px;
  options.maxError = params.m_dMaxReprojError > 0.0 ? params.m_dMaxReprojError : 4.0 * px;
  options.mergeError = params.m_dMergeMaxReprojError > 0.0 ? params.m_dMergeMaxReprojError : 4.0 * px;
  options.mergeError = std::min(options.mergeError, options.maxError);
  options.minTriAngleDeg = params.m_dMinTriAngle > 0.0 ? params.m_dMinTriAngle : 1.5;
  options.initMinAngleDeg = params.m_dInitMinAngle > 0.0 ? params.m_dInitMinAngle : 4.0;
  options.minPnPInliers = std::max(6, params.m_nMinPnPInliers);
  options.localImages = std::max(1, params.m_nLocalBundleImages);
  options.lossScale = px;
  options.verbose = params.m_bVerbose;
  run.Log(Format("Bundle of %d images, %d verified pairs, %d tracks, focal %.2f px", n, int(pairs.size()),
                 int(rec.tracks.size()), rec.intr.f));

  const std::vector<PairScore> scores = ScoreInitialPairs(rec, pairs, options, run);
  const std::string folder = FolderOf(params.m_strMatchFile);
  WritePairScores(folder + "pairwise_scores.txt", scores);
  if (run.Aborted()) {
    run.MarkAborted();
    return 3;
  }
  const bool ok = RunIncrementalMapper(rec, pairs, scores, options, run);
  if (run.Aborted()) {
    run.MarkAborted();
    run.Stop("aborted");
    return 3;
  }
  if (!ok) {
    // An empty result lets the caller retry from another initial pair.
    BuildReconstruction(features, colours, {}, rec);
    run.Log("No initial image pair could be reconstructed");
  }
  if (!WriteResultFile(folder + params.m_strResultName, rec)) {
    run.Log(Format("Cannot write %s", (folder + params.m_strResultName).c_str()));
    return 4;
  }
  WriteStatistics(params.m_strOutputFolder, rec);
  double mean, rms;
  long long obs;
  rec.ErrorStats(mean, rms, obs);
  run.Log(Format("Bundle: %d of %d images oriented, %d points, mean reprojection error %.3f px",
                 rec.RegisteredCount(), n, rec.PointCount(), mean));
  run.Stop("bundle done");
  return 0;
}

}  // namespace pixolt
