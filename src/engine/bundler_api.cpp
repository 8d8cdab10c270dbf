// The engine's entry points: argument handling, file I/O and the stage drivers.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include <malloc.h>

#include "engine/bundle_run.h"
#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "engine/engine_run.h"
#include "engine/feature_detector.h"
#include "engine/incremental_mapper.h"
#include "engine/pair_matcher.h"
#include "engine/remote_stages.h"
#include "engine/result_writer.h"
#include "support/text_case.h"

namespace pixolt {

using namespace pixolt::engine;

namespace {

// Detection holds a few full pyramids at once; fewer images in flight keeps the peak memory low,
// and the detector parallelises inside each image. `pixels` is the most an image is detected at.
int DetectionThreads(int threads, long long pixels) {
  const long long budget = 1'200'000'000;  // bytes for all images in flight
  const long long perImage = pixels * 4 /*upsampled base*/ * 4 /*float*/ * 9 /*layers*/ * 4 / 3 /*octaves*/;
  return std::clamp<int>(int(budget / std::max(1LL, perImage)), 1, threads);
}

// Rounds of partner-of-partner candidates above the exhaustive limit, and the verified partners
// two images must share to be tried.
constexpr int kPartnerRounds = 4;
constexpr int kSharedPartners = 2;

std::vector<std::string> Strings(const char* const* paths, int count) {
  std::vector<std::string> s(size_t(std::max(0, count)));
  for (int i = 0; i < count; ++i) s[size_t(i)] = paths[i] ? paths[i] : "";
  return s;
}

int FindFeaturesImpl(const char* const* paths, int count, int* counters, int maxPixels, int mode,
                     CBundlerListener* listener, const engine::BundlerLogCallback& log, int* abortFlag) {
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
  // Images smaller than the budget (a phone's VGA photographs) hold smaller pyramids, so more of
  // them fit in flight: the sizes come from the headers, read before any pixels.
  std::vector<long long> sizes(count, 0);
  ParallelFor(count, run.Threads(), [&](int i) {
    int w = 0, h = 0;
    if (paths[i] && ReadRasterSize(paths[i], w, h)) sizes[size_t(i)] = (long long)w * h;
  });
  long long largest = *std::max_element(sizes.begin(), sizes.end());
  if (largest <= 0) largest = 12'000'000;  // unreadable everywhere: each image reports below
  const long long pixels = maxPixels > 0 ? std::min<long long>(maxPixels, largest) : largest;
  std::atomic<int> done{0};
  DetectorOptions options;
  auto finished = [&](int i) {
    const int d = ++done;
    run.Step(double(d) / count, "finding features");
    if (result[i] < 0) run.Log(Format("Cannot read image %s", paths[i] ? paths[i] : "(null)"));
  };
  bool stopped = false;
  if (RemoteStages* remote = InstalledRemoteStages())
    stopped = !remote->FindFeatures(Strings(paths, count), maxPixels, options,
                                    DetectionThreads(run.Threads(), pixels), run, finished, result);
  else
    ParallelFor(
        count, DetectionThreads(run.Threads(), pixels),
        [&](int i) {
          result[i] = paths[i] ? DetectAndWriteFeatures(paths[i], maxPixels, options) : -1;
          finished(i);
        },
        [&] { return run.Aborted(); });
  int ok = 0;
  for (int i = 0; i < count; ++i) {
    if (counters) counters[i] = result[i];
    if (result[i] >= 0) ++ok;
  }
  if (stopped || run.Aborted()) {
    run.MarkAborted();
    run.Stop("aborted");
    return -1;
  }
  run.Stop("features found");
  return ok > 0 ? ok : -2;
}

// MatchPairs here, or over the processes of a cluster run that read the same feature files.
bool MatchCandidates(const std::vector<std::string>& keyFiles, const std::vector<FeatureSet>& features,
                     const std::vector<std::pair<int, int>>& candidates, const MatchOptions& options,
                     const RunControl& run, std::vector<PairMatches>& out) {
  if (RemoteStages* remote = InstalledRemoteStages())
    return remote->MatchPairs(keyFiles, candidates, options, run, out);
  return MatchPairs(features, candidates, options, run, out);
}

int MatchFeaturesImpl(const char* const* paths, const char* imageExt, const double* positions, int count,
                      const char* matchPath, double focal, const CSIFTParams& params, const char* featureExt,
                      CBundlerListener* listener, const engine::BundlerLogCallback& log, int* abortFlag) {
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
  std::vector<std::string> keyFiles(count);
  for (int i = 0; i < count; ++i) keyFiles[i] = ReplaceExtension(images[i], fext);
  std::vector<FeatureSet> features(count);
  ParallelFor(count, run.Threads(), [&](int i) {
    if (!ReadKeyFile(keyFiles[i], features[i])) features[i] = FeatureSet();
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
  options.sequenceNeighbours = std::max(0, params.m_nSequenceNeighbours);
  options.focal = focal;
  options.threads = run.Threads();
  const auto candidates = SelectPairs(features, pos, options);
  // Above the limit many preselected pairs share little: a first look on the strongest features
  // spares them the full matching, and guides the full matching of the others.
  if (count > options.exhaustiveLimit) {
    options.preemptiveFeatures = 1000;
    options.preemptiveMinMatches = 32;
  }
  run.Log(Format("Matching %d image pairs of %d images", int(candidates.size()), count));
  std::vector<PairMatches> pairs;
  bool matched = MatchCandidates(keyFiles, features, candidates, options, run, pairs);
  if (count > options.exhaustiveLimit) {
    // The words miss overlapping pairs; partners of partners find them, a few rounds until no
    // new pair shares enough verified partners.
    std::set<std::pair<int, int>> tried(candidates.begin(), candidates.end());
    for (int round = 0; matched && round < kPartnerRounds; ++round) {
      const auto more = SharedPartnerPairs(count, pairs, tried, kSharedPartners);
      if (more.empty()) break;
      run.Log(Format("Matching %d more image pairs that share verified partners", int(more.size())));
      std::vector<PairMatches> found;
      matched = MatchCandidates(keyFiles, features, more, options, run, found);
      tried.insert(more.begin(), more.end());
      for (PairMatches& p : found) pairs.push_back(std::move(p));
    }
    std::sort(pairs.begin(), pairs.end(), [](const PairMatches& a, const PairMatches& b) {
      return std::tie(a.i, a.j) < std::tie(b.i, b.j);
    });
  }
  if (!matched) {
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

}  // namespace

// snprintf cuts the text to fit and terminates it in any case: a size of 3 gives ".m". The whole
// extension needs a size of at least 5.
void engine::GetMTCExt(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  std::snprintf(buffer, size_t(size), "%s", ".mtc");
}

int engine::FindFeatures_SIFT_Parallel(const char* const* paths, int count, int* counters, int maxPixels,
                                       int reserved, int mode, CBundlerListener* listener,
                                       const engine::BundlerLogCallback& log, int* abortFlag) {
  (void)reserved;
  return FindFeaturesImpl(paths, count, counters, maxPixels, mode, listener, log, abortFlag);
}

int engine::FindFeatures_GPU_Ortho(const char* const* paths, int count, int* counters, const char* gpuPath,
                                   int maxPixels, int reserved, int mode, CBundlerListener* listener,
                                   const engine::BundlerLogCallback& log, int* abortFlag) {
  // No GPU detector is built in: the CPU detector serves both paths and the GPU working file
  // is not needed.
  (void)gpuPath;
  (void)reserved;
  return FindFeaturesImpl(paths, count, counters, maxPixels, mode, listener, log, abortFlag);
}

int engine::MatchFeatures_SIFT_OrthoGPS_Parallel(const char* const* paths, const char* imageExt,
                                                 const double* positions, int count, const char* matchPath,
                                                 double focal, CSIFTParams params, const char* featureExt,
                                                 CBundlerListener* listener,
                                                 const engine::BundlerLogCallback& log, int* abortFlag) {
  return MatchFeaturesImpl(paths, imageExt, positions, count, matchPath, focal, params, featureExt, listener,
                           log, abortFlag);
}

int engine::MatchFeatures_GPU_OrthoGPS(const char* const* paths, const char* imageExt,
                                       const double* positions, int count, const char* matchPath,
                                       double focal, CGPUParams params, const char* gpuPath,
                                       const char* featureExt, CBundlerListener* listener,
                                       const engine::BundlerLogCallback& log, int* abortFlag) {
  (void)gpuPath;
  // CGPUParams adds no members, so it binds to the base class reference and loses nothing.
  return MatchFeaturesImpl(paths, imageExt, positions, count, matchPath, focal, params, featureExt, listener,
                           log, abortFlag);
}

namespace {

// The result borrows the characters of the strings and is valid only while `paths` is neither
// changed nor destroyed. The callers below use it within a single call.
std::vector<const char*> Pointers(const std::vector<std::string>& paths) {
  std::vector<const char*> p;
  p.reserve(paths.size());
  for (const std::string& s : paths) p.push_back(s.c_str());
  return p;
}

// For 8 paths either no value or exactly 24 are accepted.
bool PositionsFit(const std::vector<std::string>& paths, const std::vector<double>& positions) {
  return positions.empty() || positions.size() == 3 * paths.size();
}

}  // namespace

int engine::FindFeatures_SIFT_Parallel(const std::vector<std::string>& paths, std::vector<int>& counters,
                                       int maxPixels, CBundlerListener* listener,
                                       const engine::BundlerLogCallback& log, int* abortFlag) {
  // Sizes the array that the detection then writes into by index, and drops what an earlier call
  // left there.
  counters.assign(paths.size(), -1);
  const std::vector<const char*> p = Pointers(paths);
  return FindFeaturesImpl(p.data(), int(p.size()), counters.data(), maxPixels, 0, listener, log, abortFlag);
}

int engine::FindFeatures_GPU_Ortho(const std::vector<std::string>& paths, std::vector<int>& counters,
                                   const std::string& gpuPath, int maxPixels, CBundlerListener* listener,
                                   const engine::BundlerLogCallback& log, int* abortFlag) {
  (void)gpuPath;  // the CPU detector serves the GPU path too (see the C-style form)
  // The vector form of the CPU call sets up `counters`, so nothing is left to prepare here.
  return engine::FindFeatures_SIFT_Parallel(paths, counters, maxPixels, listener, log, abortFlag);
}

int engine::MatchFeatures_SIFT_OrthoGPS_Parallel(
    const std::vector<std::string>& paths, const std::string& imageExt, const std::vector<double>& positions,
    const std::string& matchPath, double focal, CSIFTParams params, const std::string& featureExt,
    CBundlerListener* listener, const engine::BundlerLogCallback& log, int* abortFlag) {
  // The shared implementation gets a bare pointer and reads three values for each image, so this
  // is the last place where the length can be checked.
  if (!PositionsFit(paths, positions)) return 1;
  const std::vector<const char*> p = Pointers(paths);
  // An empty vector has to become a null pointer explicitly: data() may return something else for
  // it, and the implementation would then read positions that do not exist.
  return MatchFeaturesImpl(p.data(), imageExt.c_str(), positions.empty() ? nullptr : positions.data(),
                           int(p.size()), matchPath.c_str(), focal, params, featureExt.c_str(), listener, log,
                           abortFlag);
}

int engine::MatchFeatures_GPU_OrthoGPS(const std::vector<std::string>& paths, const std::string& imageExt,
                                       const std::vector<double>& positions, const std::string& matchPath,
                                       double focal, CGPUParams params, const std::string& gpuPath,
                                       const std::string& featureExt, CBundlerListener* listener,
                                       const engine::BundlerLogCallback& log, int* abortFlag) {
  (void)gpuPath;
  // Passing `params` by value copies its CSIFTParams part, which is all there is in it.
  return engine::MatchFeatures_SIFT_OrthoGPS_Parallel(paths, imageExt, positions, matchPath, focal, params,
                                                      featureExt, listener, log, abortFlag);
}

// Runs the steps options, read, bundle and write, each working on the result of the one before,
// and turns the status reached into the return code.
int engine::DoBundle(const CDoBundleParams& params, CBundlerListener* listener,
                     const engine::BundlerLogCallback& log, int* abortFlag) {
  RunControl run(listener, log, abortFlag, params.m_nThreads);
  run.Start(100, "Run bundle");
  const BundleOptions options = BundleOptionsFrom(params);
  // Checked before any file is opened, so settings that cannot be run give 5 even when the inputs
  // are missing too.
  if (const auto problem = options.Problem()) {
    run.Log("Bundle not run: " + *problem);
    return BundleReturnCode(BundleStatus::InvalidOptions);
  }
  // Not const, so that the input can be moved into the run instead of being copied with all its
  // features.
  EngineInputRead read = ReadEngineInput(params.m_strImageList, params.m_strMatchFile, run);
  if (read.status != BundleStatus::Success) return BundleReturnCode(read.status);
  // The status is not looked at here. Outcomes other than success go on to WriteBundleFiles too,
  // and the status it returns decides the code; a block that was not accepted counts as 0.
  const BundleOutcome outcome = RunBundle(std::move(read.input), options, run);
  return BundleReturnCode(WriteBundleFiles(outcome, BundleFilesFor(params), run));
}

}  // namespace pixolt
