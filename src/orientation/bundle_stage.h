#pragma once
// The bundle stage of a project: the
// engine's bundle adjustment over the match file, judged by its result file. The engine itself
// runs again from its second and third best initial pairs when the block did not come together.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/bundler.h"

namespace pixolt {

class CCameraPassport;
class CPixoltDoc;

namespace orientation {

// The bundle stage: true when a run was accepted and its orientations are loaded. When the
// engine found that the photographs do not fit the passport, its warning line goes to
// `passportWarning` (left as it is otherwise).
bool RunBundle(CPixoltDoc& doc, std::string* passportWarning = nullptr);

// Observations farther than this from their point's projection are outliers: 0.00375 times the
// longer side of the passport's raster, in pixels.
double MaxReprojectionErrorFor(const CCameraPassport& passport);

// The engine's bundle settings for a project (initial pair -1, -1: the engine chooses).
CDoBundleParams ProjectBundleParams(const CPixoltDoc& doc);

enum class BundleVerdict {
  Accepted,  // the result file names points and at least half of its cameras are oriented
  Rejected,  // readable, but the block did not come together
  Failed     // no result file, or one that cannot be read
};

// Judges a result file: accepted when it names more than zero points and at least half of
// its cameras (integer half) have a focal length other than 0.
BundleVerdict JudgeBundleResult(const std::string& resultPath);

// Where a bundle run writes its result before it is accepted: ".<result name>.new" beside it.
std::string PendingResultPath(const std::string& resultPath);

// The bundle run of one stage: `run` is called once with `params`, whose result name is changed
// to the pending result beside `resultPath` (PendingResultPath), and returns the engine's result
// code; nonzero is a failure. True when the result is accepted (JudgeBundleResult); only then
// does it replace `resultPath`, which otherwise stays as the earlier run left it.
bool RunJudgedBundle(const CDoBundleParams& params, const std::string& resultPath,
                     const std::function<int(const CDoBundleParams&)>& run);

}  // namespace orientation

}  // namespace pixolt
