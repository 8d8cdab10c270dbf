#pragma once
// The bundle as a typed call. Reading the engine's files, the run itself and writing its results
// are three steps: a caller that already holds the inputs (or a test) runs the bundle in memory
// and gets the reconstruction back without touching the disk. DoBundle is the three in a row.
//
// The run judges its own reconstruction and, when the block did not come together, runs again
// from the next ranked initial pairs, so that the inputs are read and scored once.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "engine/engine_run.h"
#include "engine/passport_check.h"
#include "engine/reconstruction.h"

namespace pixolt::engine {

enum class BundleStatus {
  Success,              // accepted: points, and at least half of the images oriented
  NotAccepted,          // every allowed initial pair was run; the last reconstruction falls short
  NoInitialPair,        // the last run could not start from any initial pair (empty reconstruction)
  ImageListUnreadable,  // the image list cannot be read
  MatchFileUnreadable,  // the match file cannot be read or is malformed
  Aborted,              // stopped on the abort flag or the listener
  ResultNotWritten,     // the result file or the pair scores cannot be written
  InvalidOptions,       // the options or the initial pair do not fit (BundleOptions::Problem)
};

// A short English name of the status, for log lines and test messages.
const char* StatusName(BundleStatus status);

// The number DoBundle returns for a status. NotAccepted and NoInitialPair give 0 like Success:
// a result file is written in all three cases and the caller judges it (as it always has).
//   Success, NotAccepted, NoInitialPair -> 0   ImageListUnreadable -> 1   MatchFileUnreadable -> 2
//   Aborted -> 3   ResultNotWritten -> 4   InvalidOptions -> 5
int BundleReturnCode(BundleStatus status);

// The bundle settings of one run. Thresholds <= 0 take the engine's presets, which scale with
// the features' detection scale.
struct BundleOptions {
  double focal = 0.0;  // initial focal length, full-resolution pixels (0: 1.2 x the longer side)
  bool fixedInterior = true;
  bool refineFocal = false;       // only with the interior free
  bool refineDistortion = false;  // only with the interior free
  double focalPriorWeight = 1e9;
  int initImage1 = -1;  // initial pair; both -1: the best ranked pair
  int initImage2 = -1;
  double pnpThreshold = -1.0;         // pixels
  double maxReprojError = -1.0;       // pixels
  double minTriAngleDeg = -1.0;       // degrees
  double initMinAngleDeg = -1.0;      // degrees
  double mergeMaxReprojError = -1.0;  // pixels
  int minPnPInliers = 15;             // at least 6 are asked for whatever the value
  int localBundleImages = 6;
  bool verbose = false;
  // Runs from different initial pairs: the given (or the engine's own) pair, then the pairs
  // ranked 1, 2, ... by the pair scores while the reconstruction is not accepted.
  int initialPairRuns = 3;
  // After a successful run with a fixed interior, a trial adjustment with the interior free
  // tells whether the passport fits (PassportCheck).
  bool checkPassport = true;

  // The first problem found ("" never), or nothing when the options can be run. The initial
  // pair is checked against the image count by RunBundle.
  std::optional<std::string> Problem() const;
  bool Check() const { return !Problem(); }
};

// The options a C-style parameter block carries (its file names are for ReadEngineInput and
// BundleFilesFor).
BundleOptions BundleOptionsFrom(const CDoBundleParams& params);

// What the bundle works on, one entry per image in the image list's order.
struct EngineInput {
  std::vector<std::string> images;
  std::vector<PairMatches> pairs;         // verified matches
  std::vector<FeatureSet> features;       // positions (descriptors are not needed)
  std::vector<std::vector<Rgb>> colours;  // per feature; empty when unknown
};

struct EngineInputRead {
  BundleStatus status = BundleStatus::Success;  // Success, ImageListUnreadable or MatchFileUnreadable
  EngineInput input;
};

// Reads the image list, the match file and every image's "key" and "keyRGB" files. An image
// whose feature files cannot be read has no features (its matches are dropped by the run).
EngineInputRead ReadEngineInput(const std::string& imageList, const std::string& matchFile,
                                const RunControl& run);

struct BundleOutcome {
  BundleStatus status = BundleStatus::InvalidOptions;
  // The accepted reconstruction, or that of the last run; empty before the first run.
  Reconstruction reconstruction;
  std::vector<PairScore> pairScores;  // candidate initial pairs, best first
  bool scored = false;                // pairScores were computed (also when aborted later)
  int runs = 0;                       // mapper runs from an initial pair
  PassportCheck passportCheck;        // after a successful run with a fixed interior
};

// The rule by which a block is kept: it has points and at least half of its images (integer
// half) are oriented. One rule for the engine's retries and for the reader of a result file.
bool IsAcceptedBlock(std::size_t points, std::size_t oriented, std::size_t images);
// The rule over a reconstruction, counting its points as the result file lists them.
bool IsAccepted(const Reconstruction& rec);

// The bundle over inputs in memory (taken by value: the matches are cleaned in place, so move
// them in when they are not needed afterwards). Logs and reports progress through `run`, which
// records an abort; writes nothing.
BundleOutcome RunBundle(EngineInput input, const BundleOptions& options, RunControl& run);

enum class RunVerdict { Accepted, Rejected, Stop };

// The initial-pair policy of RunBundle: `attempt` runs from `first` (-1, -1: the engine's own
// choice), and after each rejected run from the pair at the next rank of `ranked` (ranks 1, 2,
// ...), at most `maxRuns` runs and never beyond the ranked pairs. `retried(i, j)` is called
// before each retry. Returns the last run's verdict.
RunVerdict RunFromRankedPairs(std::pair<int, int> first, const std::vector<PairScore>& ranked, int maxRuns,
                              const std::function<RunVerdict(int, int)>& attempt,
                              const std::function<void(int, int)>& retried);

// Where the results of a bundle go.
struct BundleFiles {
  std::string result;      // result file (layout in result_writer.h)
  std::string pairScores;  // "pairwise_scores.txt"
  std::string statistics;  // folder of "bundle_stats.txt"; "" for none
};

// The files of a C-style parameter block: result and pair scores in the match file's folder.
BundleFiles BundleFilesFor(const CDoBundleParams& params);

// Writes the pair scores once they were computed, and the result file and statistics of a run
// that finished (Success, NotAccepted, NoInitialPair). Returns the outcome's status, or
// ResultNotWritten when the result file or the pair scores cannot be written (a statistics file
// that cannot be written is only logged: nothing reads it back).
BundleStatus WriteBundleFiles(const BundleOutcome& outcome, const BundleFiles& files, const RunControl& run);

}  // namespace pixolt::engine
