#pragma once
// Evaluate: the similarity from the bundle frame into the control frame, fitted to the
// collimated points, then the adjustment of the block with the control points and its report.
// Scale mode: points 0 and 1 take the typed distance, and the block is only scaled about
// point 0 (no adjustment: the block keeps its shape, position and orientation).

#include <string>

#include "adjustment/tssba.h"
#include "georef/collimation.h"

namespace pixolt {

namespace georef {

struct EvaluateOptions {
  double dReferenceDistance = 0.0;  // scale mode only
  // An adjustment whose image residuals reach this root mean square (pixels) has not converged.
  double dDivergedResidualPixels = 10.0;

  enum class Problem { None, InvalidReferenceDistance, SmallReferenceDistance };
  // SmallReferenceDistance is a question for the user, not a refusal.
  Problem Check(CollimationMode mode) const;
};

enum class EvaluateStatus {
  Done,
  InvalidReferenceDistance,  // "Invalid reference distance!"
  ScalePointsIncomplete,     // "Both points must be picked"
  TooFewPoints,              // "need at least 2 valid points"
  WriteFailed,               // the point files could not be written
  AdjustmentFailed,          // "Process error"
  Diverged,                  // the adjustment did not converge; Apply is refused
};
std::string EvaluateStatusMessage(EvaluateStatus status);

struct EvaluateResult {
  int nFitted = 0;             // points of the similarity
  int nTiePoints = 0;          // of the adjustment
  int nControlPoints = 0;      // of the adjustment
  double dMeanResidual = 0.0;  // image residual, micrometres
  double dScale = 0.0;         // of the similarity
};

// `progress` follows the adjustment's iterations; it is called on the thread that evaluates.
EvaluateStatus Evaluate(CCollimation& collimation, const EvaluateOptions& options,
                        EvaluateResult* result = nullptr, const adjustment::Progress& progress = {});

}  // namespace georef

}  // namespace pixolt
