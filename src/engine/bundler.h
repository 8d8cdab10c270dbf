#pragma once
// The feature and bundle engine: SIFT features, pairwise matching with geometric verification
// and incremental structure from motion with bundle adjustment. These entries exchange
// everything with the caller through files beside the images and the match file (layouts in
// engine_files.h); bundle_run.h has the bundle over inputs in memory.
//
// Threads: every entry point blocks the calling thread and uses all cores internally. Listener
// and log calls never overlap, but they may come from the engine's worker threads. The abort
// flag is polled between work items (an image, an image pair, an adjustment iteration), so a run
// asked to stop returns once the items in flight are done: about a second for detection at 2
// megapixels, less for the other stages.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace pixolt {

// Progress reporting of one engine call.
class CBundlerListener {
 public:
  // What the default listener drives: a progress bar and two texts (status, percent).
  class ProgressBar {
   public:
    virtual ~ProgressBar() = default;
    virtual void SetRange(int lower, int upper) = 0;
    virtual void SetPos(int pos) = 0;
  };
  class TextLabel {
   public:
    virtual ~TextLabel() = default;
    virtual void SetText(const std::string& text) = 0;
  };

  // Any of the three may be null.
  CBundlerListener(ProgressBar* bar, TextLabel* status, TextLabel* percent);
  virtual ~CBundlerListener() = default;

  // A stage of `steps` units begins.
  virtual void Start(int steps, const std::string& text);
  // `fraction` (0..1) of the current stage is done.
  virtual void Step(double fraction, const std::string& text);
  virtual void Stop(const std::string& text);
  // True once the caller asked to stop (Abort) or the engine stopped on the abort flag. The
  // engine polls it from its worker threads.
  virtual bool IsAborted() const { return m_bAborted.load(std::memory_order_relaxed); }
  void Abort() { m_bAborted.store(true, std::memory_order_relaxed); }

 private:
  ProgressBar* m_pBar;
  TextLabel* m_pStatus;
  TextLabel* m_pPercent;
  int m_nSteps = 0;
  std::atomic<bool> m_bAborted{false};
};

namespace engine {
// One text line for the caller's output log.
using BundlerLogCallback = std::function<void(const std::string&)>;
}  // namespace engine

// Matcher settings. The caller sets the first three; the others are the engine's presets.
class CSIFTParams {
 public:
  // Partner images kept per image when the pairs are preselected (large projects).
  int m_nNeighbours = 32;
  // Fewest geometrically verified matches for a pair to be written.
  int m_nMinInliers = 20;
  // Geometric verification threshold in pixels of the reduced image the features came from.
  double m_dThreshold = 1.0;
  // Lowe's ratio of best to second-best descriptor distance.
  double m_dRatio = 0.8;
  // Up to this many images every pair is matched; above it the pairs are preselected.
  int m_nExhaustiveLimit = 100;
  // Following images in the list always matched when the pairs are preselected.
  int m_nSequenceNeighbours = 3;
  // Worker threads (0: all cores).
  int m_nThreads = 0;
};

// The GPU matcher takes the same settings; without a usable GPU it runs the CPU matcher.
class CGPUParams : public CSIFTParams {};

// Bundle settings; the first members in the order the callers fill them.
class CDoBundleParams {
 public:
  std::string m_strImageList;  // image list (".iml") written by the matcher
  std::string m_strMatchFile;  // match file
  double m_dFocal = 0.0;       // initial focal length, pixels of the full-resolution images
  // Interior orientation held fixed (project images: undistorted, principal point centred).
  unsigned char m_bFixedInterior = 1;
  // The focal length is refined with the exterior orientations (self-calibration).
  unsigned char m_bRefineFocal = 0;
  // Weight of the prior tying the focal length to m_dFocal, shared over all observations.
  double m_dFocalPriorWeight = 1e9;
  int m_nInitImage1 = -1;  // initial pair; -1, -1 lets the engine choose from the pair scores
  int m_nInitImage2 = -1;
  unsigned char m_bRefineDistortion = 0;  // two radial terms refined (self-calibration)
  double m_dPnPThreshold = -1.0;          // pose RANSAC threshold, pixels (<= 0: preset)
  double m_dMaxReprojError = -1.0;        // observations above this are outliers, pixels (<= 0: preset)
  double m_dMinTriAngle = -1.0;           // least triangulation angle of a point, degrees (<= 0: preset)
  double m_dInitMinAngle = -1.0;          // least median angle of the initial pair, degrees (<= 0: preset)
  std::string m_strResultName;            // result file name, written beside the match file
  std::string m_strOutputFolder;          // the engine's own folder (statistics)
  double m_dMergeMaxReprojError = -1.0;   // observations joined to existing points, pixels (<= 0: preset)

  // Presets the callers leave alone.
  int m_nThreads = 0;         // worker threads (0: all cores)
  int m_nMinPnPInliers = 15;  // fewest pose inliers to register an image
  int m_nLocalBundleImages = 6;
  bool m_bVerbose = false;  // per-image log lines
};

namespace engine {
// Fills `buffer` with the match file extension (".mtc").
void GetMTCExt(char* buffer, int size);

// Features of every image: files "key" and "keyRGB" beside it (extension replaced). The image
// is reduced to at most `maxPixels` pixels first. `counters[i]` receives the feature count of
// image i (-1 when it could not be read). Returns the number of images done, or a negative
// value when the run was aborted or no image could be read.
int FindFeatures_SIFT_Parallel(const char* const* paths, int count, int* counters, int maxPixels,
                               int reserved, int mode, CBundlerListener* listener,
                               const BundlerLogCallback& log, int* abortFlag);
int FindFeatures_GPU_Ortho(const char* const* paths, int count, int* counters, const char* gpuPath,
                           int maxPixels, int reserved, int mode, CBundlerListener* listener,
                           const BundlerLogCallback& log, int* abortFlag);

// Matches the images' features and writes the match file and, beside it, the image list
// (extension "iml"). An image path that does not end in `imageExt` gets it appended; its
// features are read from the path with the extension replaced by `featureExt`. `positions`
// holds one (x, y, z) triple per image; all zero means unknown. A focal length > 0 (pixels)
// verifies pairs by the essential matrix, otherwise by the fundamental matrix. Returns 0 when
// done, nonzero when interrupted or failed.
int MatchFeatures_SIFT_OrthoGPS_Parallel(const char* const* paths, const char* imageExt,
                                         const double* positions, int count, const char* matchPath,
                                         double focal, CSIFTParams params, const char* featureExt,
                                         CBundlerListener* listener, const BundlerLogCallback& log,
                                         int* abortFlag);
int MatchFeatures_GPU_OrthoGPS(const char* const* paths, const char* imageExt, const double* positions,
                               int count, const char* matchPath, double focal, CGPUParams params,
                               const char* gpuPath, const char* featureExt, CBundlerListener* listener,
                               const BundlerLogCallback& log, int* abortFlag);

// The same four calls over lists of paths, of any length. `counters` gets one entry per path;
// `positions` holds one (x, y, z) triple per path or is empty (unknown). A `positions` of another
// size fails the call (negative, resp. nonzero) before anything is read.
int FindFeatures_SIFT_Parallel(const std::vector<std::string>& paths, std::vector<int>& counters,
                               int maxPixels, CBundlerListener* listener, const BundlerLogCallback& log,
                               int* abortFlag);
int FindFeatures_GPU_Ortho(const std::vector<std::string>& paths, std::vector<int>& counters,
                           const std::string& gpuPath, int maxPixels, CBundlerListener* listener,
                           const BundlerLogCallback& log, int* abortFlag);
int MatchFeatures_SIFT_OrthoGPS_Parallel(const std::vector<std::string>& paths, const std::string& imageExt,
                                         const std::vector<double>& positions, const std::string& matchPath,
                                         double focal, CSIFTParams params, const std::string& featureExt,
                                         CBundlerListener* listener, const BundlerLogCallback& log,
                                         int* abortFlag);
int MatchFeatures_GPU_OrthoGPS(const std::vector<std::string>& paths, const std::string& imageExt,
                               const std::vector<double>& positions, const std::string& matchPath,
                               double focal, CGPUParams params, const std::string& gpuPath,
                               const std::string& featureExt, CBundlerListener* listener,
                               const BundlerLogCallback& log, int* abortFlag);

// Incremental structure from motion over the image list and match file of `params`. Writes
// "pairwise_scores.txt" in the match file's folder, then the result file beside the match file.
// A block that does not come together is run again from the second and third best initial
// pairs (bundle_run.h, which also has the typed form of this call). Returns 0 when a result file
// was written (even when not every image was oriented: the caller judges it), 1 when the image
// list cannot be read, 2 the match file, 3 on abort, 4 when the result cannot be written and 5
// for settings that cannot be run.
int DoBundle(const CDoBundleParams& params, CBundlerListener* listener, const BundlerLogCallback& log,
             int* abortFlag);
}  // namespace engine

}  // namespace pixolt
