#pragma once
// The check of a fixed camera passport after a successful bundle: a trial adjustment of a copy of
// the block, on the same observations, with the focal length and two radial terms free. When the
// photographs ask for another interior orientation the user is told; the block is not changed.

#include <string>

#include "engine/engine_run.h"
#include "engine/reconstruction.h"

namespace pixolt::engine {

struct PassportCheck {
  bool run = false;         // a trial adjustment was made
  double focal = 0.0;       // the passport's focal length, pixels
  double trialFocal = 0.0;  // found by the trial, pixels
  double trialK1 = 0.0;
  double trialK2 = 0.0;
  double meanError = 0.0;  // mean reprojection error of the block, pixels (both errors over an
                           // even sample of the points in a large block)
  double trialMeanError = 0.0;
  bool warning = false;  // the passport does not fit the photographs
};

// The first words of the log line of a passport warning (PassportWarningText).
inline constexpr char kPassportWarningPrefix[] = "Passport check:";

// Enough points to determine three interior parameters many times over: a larger block is judged
// on an even sample of its points, whose trial then costs what a block of this size costs.
inline constexpr int kPassportTrialPoints = 25000;

// Runs the trial on a copy of `rec` holding at most `maxPoints` of its points (residuals beyond
// `lossScale` pixels down-weighted, as in the bundle). Nothing is run (run false) for a block of
// fewer than three oriented images or on abort.
PassportCheck CheckPassport(const Reconstruction& rec, double lossScale, const RunControl& run,
                            int maxPoints = kPassportTrialPoints);

// Judges a trial: a marked drop of the mean reprojection error, or a focal length more than 1 %
// away while the error drops too (a focal length that changes nothing, as over flat ground seen
// from above, is not determined by the photographs and is no reason to warn).
bool PassportFitsBadly(const PassportCheck& check);

// "Passport check: the photographs fit focal X px (passport Y px, +Z %), k1 A, k2 B: mean
// reprojection error C px instead of D px. Check the camera passport (Passport Extraction)."
// "" when there is no warning.
std::string PassportWarningText(const PassportCheck& check);

}  // namespace pixolt::engine
