#include "engine/passport_check.h"

#include <algorithm>
#include <cmath>

#include "engine/bundle_adjuster.h"

namespace pixolt::engine {

PassportCheck CheckPassport(const Reconstruction& rec, double lossScale, const RunControl& run,
                            int maxPoints) {
  PassportCheck check;
  if (rec.RegisteredCount() < 3 || run.Aborted()) return check;
  // The gauge: the best-observed view stays where it is.
  std::vector<int> observations(rec.views.size(), 0);
  for (const Point& p : rec.points)
    if (p.alive)
      for (const Obs& o : p.obs) ++observations[o.image];
  int fixed = -1;
  for (int v = 0; v < int(rec.views.size()); ++v)
    if (rec.views[v].registered && (fixed < 0 || observations[v] > observations[fixed])) fixed = v;
  // The trial needs the poses, the features' pixels and the sampled points only: colours, tracks
  // and the other points, most of a large block, stay out of the copy.
  Reconstruction trial;
  trial.intr = rec.intr;
  trial.views.reserve(rec.views.size());
  for (const View& view : rec.views) {
    View& copy = trial.views.emplace_back(view);
    std::vector<Rgb>().swap(copy.colours);
    std::vector<int>().swap(copy.track);
    std::vector<int>().swap(copy.point);
  }
  int alive = 0;
  for (const Point& p : rec.points) alive += p.alive;
  const int limit = std::max(1, maxPoints);
  const int stride = std::max(1, (alive + limit - 1) / limit);
  trial.points.reserve(alive / stride + 1);
  // Every stride-th point, so the sample is the same on every run.
  int k = 0;
  for (const Point& p : rec.points)
    if (p.alive && k++ % stride == 0) trial.points.push_back(p);
  long long n = 0;
  double rms = 0.0;
  check.focal = rec.intr.f;
  // Both errors over the same points, so the judgement compares like with like.
  trial.ErrorStats(check.meanError, rms, n);
  AdjustmentOptions options;
  options.lossScale = lossScale;
  options.maxIterations = 50;
  options.refineFocal = true;
  options.refineDistortion = true;
  options.fixedView = fixed;
  options.threads = run.Threads();
  if (!AdjustBundle(trial, options, run)) return check;
  trial.ErrorStats(check.trialMeanError, rms, n);
  check.trialFocal = trial.intr.f;
  check.trialK1 = trial.intr.k1;
  check.trialK2 = trial.intr.k2;
  check.run = std::isfinite(check.trialMeanError) && std::isfinite(check.trialFocal);
  check.warning = check.run && PassportFitsBadly(check);
  return check;
}

bool PassportFitsBadly(const PassportCheck& check) {
  if (!check.run || check.meanError <= 0.0 || check.focal <= 0.0) return false;
  // Negative when the trial fits worse, in which case neither test below can pass.
  const double drop = check.meanError - check.trialMeanError;
  const double relativeDrop = drop / check.meanError;
  const double focalMove = std::abs(check.trialFocal - check.focal) / check.focal;
  // Marked: a tenth of the error and more than measuring noise of a few hundredths of a pixel.
  if (relativeDrop >= 0.10 && drop >= 0.03) return true;
  // A smaller gain counts only together with a shifted focal length: a drop from 1.00 to 0.97 px
  // (3 %) warns if the focal goes from 3000 to 3040 px (1.3 %), but not at 3020 px (0.7 %).
  return focalMove > 0.01 && relativeDrop >= 0.02;
}

std::string PassportWarningText(const PassportCheck& check) {
  if (!check.warning) return "";
  return Format(
      "%s the photographs fit focal %.1f px (passport %.1f px, %+.1f %%), k1 %.4f, k2 %.4f: mean "
      "reprojection error %.3f px instead of %.3f px. Check the camera passport (Passport Extraction).",
      kPassportWarningPrefix, check.trialFocal, check.focal,
      100.0 * (check.trialFocal - check.focal) / check.focal, check.trialK1, check.trialK2,
      check.trialMeanError, check.meanError);
}

}  // namespace pixolt::engine
