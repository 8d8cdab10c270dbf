#include "synth/facade.h"

#include <cmath>

#include "synth/noise.h"

namespace pixolt {

namespace synth {

namespace {
// Position within a repeating period, in [0, period).
double Wrap(double x, double period) {
  const double r = std::fmod(x, period);
  return r < 0.0 ? r + period : r;
}
}  // namespace

FacadeDesign::Zone FacadeDesign::ZoneAt(double u, double v) const {
  if (v < plinthHeight) return Zone::Plinth;
  const double su = Wrap(u, bay);  // bay starts at the pilaster's centre
  if (su < 0.5 * pilasterWidth || su > bay - 0.5 * pilasterWidth) return Zone::Pilaster;
  const double sv = Wrap(v, storey);
  const int floor = int(std::floor(v / storey));
  if (floor >= 1 && sv < ledgeHeight) return Zone::Ledge;
  // The ground floor's windows start above the plinth as on any other floor.
  const double wu0 = 0.5 * (bay - windowWidth), wu1 = wu0 + windowWidth;
  const double wv0 = sill, wv1 = sill + windowHeight;
  if (su >= wu0 && su < wu1 && sv >= wv0 && sv < wv1 && v < height - 0.5) {
    if (su < wu0 + frameWidth || su >= wu1 - frameWidth || sv < wv0 + frameWidth || sv >= wv1 - frameWidth) {
      return Zone::Frame;
    }
    // A glazing bar across the middle.
    const double mid = 0.5 * (wu0 + wu1);
    if (std::abs(su - mid) < 0.5 * frameWidth) return Zone::Frame;
    return Zone::Glass;
  }
  return Zone::Plaster;
}

double FacadeDesign::Depth(double u, double v) const {
  // Quantise to the grid so that the relief's edges fall on grid lines.
  const double qu = (std::floor(u / step) + 0.5) * step, qv = (std::floor(v / step) + 0.5) * step;
  double depth = 0.0;
  switch (ZoneAt(qu, qv)) {
    case Zone::Plinth:
      depth = plinthDepth;
      break;
    case Zone::Pilaster:
      depth = pilasterDepth;
      break;
    case Zone::Ledge:
      depth = ledgeDepth;
      break;
    case Zone::Frame:
      depth = -recess + 0.04;
      break;
    case Zone::Glass:
      depth = -recess;
      break;
    case Zone::Plaster:
      break;
  }
  // Slight unevenness of the rendering, a few millimetres.
  return depth + 0.002 * Fbm(u, v, seed + 3u, 1.5, 3, 0.0);
}

bool FacadeDesign::IsPlainWall(double u, double v, double r) const {
  const int n = 8;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double su = u - r + 2.0 * r * i / n, sv = v - r + 2.0 * r * j / n;
      if (su < 0.0 || su > length || sv < 0.0 || sv > height) return false;
      if (ZoneAt(su, sv) != Zone::Plaster) return false;
    }
  }
  return true;
}

}  // namespace synth

}  // namespace pixolt
