#include "synth/lens.h"

#include <algorithm>
#include <cmath>

namespace pixolt {

namespace synth {

Lens::Lens(int width, int height, double focalPx, double ppx, double ppy,
           const std::array<double, 5>& distortion)
    : m_width(width), m_height(height), m_f(focalPx), m_ppx(ppx), m_ppy(ppy), m_k(distortion) {
  m_hasDistortion = std::any_of(m_k.begin(), m_k.end(), [](double v) { return v != 0.0; });
}

void Lens::Distort(double x, double y, double& xd, double& yd) const {
  const double k1 = m_k[0], k2 = m_k[1], p1 = m_k[2], p2 = m_k[3], k3 = m_k[4];
  const double r2 = x * x + y * y;
  const double radial = 1.0 + r2 * (k1 + r2 * (k2 + r2 * k3));
  xd = x * radial + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
  yd = y * radial + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y;
}

namespace {
// Jacobian of Distort at (x, y).
void DistortJacobian(const std::array<double, 5>& k, double x, double y, double j[4]) {
  const double k1 = k[0], k2 = k[1], p1 = k[2], p2 = k[3], k3 = k[4];
  const double r2 = x * x + y * y;
  const double radial = 1.0 + r2 * (k1 + r2 * (k2 + r2 * k3));
  const double dRadial =
      2.0 * k1 + r2 * (4.0 * k2 + 6.0 * k3 * r2);  // d radial / d(x or y) = dRadial * (x or y)
  j[0] = radial + dRadial * x * x + 2.0 * p1 * y + 6.0 * p2 * x;
  j[1] = dRadial * x * y + 2.0 * p1 * x + 2.0 * p2 * y;
  j[2] = dRadial * x * y + 2.0 * p1 * x + 2.0 * p2 * y;
  j[3] = radial + dRadial * y * y + 6.0 * p1 * y + 2.0 * p2 * x;
}
}  // namespace

bool Lens::Undistort(double xd, double yd, double& x, double& y) const {
  if (!m_hasDistortion) {
    x = xd;
    y = yd;
    return true;
  }
  double u = xd, v = yd;
  for (int it = 0; it < 60; ++it) {
    double fx, fy;
    Distort(u, v, fx, fy);
    const double ex = fx - xd, ey = fy - yd;
    if (std::abs(ex) < 1e-15 && std::abs(ey) < 1e-15) break;
    double j[4];
    DistortJacobian(m_k, u, v, j);
    const double det = j[0] * j[3] - j[1] * j[2];
    if (!(std::abs(det) > 1e-12)) return false;
    double du = (j[3] * ex - j[1] * ey) / det;
    double dv = (-j[2] * ex + j[0] * ey) / det;
    // Damped when a step is wild (far from the centre of a strong lens); the model is smooth
    // and the start close, so ordinary steps are small.
    const double step2 = du * du + dv * dv;
    if (step2 > 0.0625) {
      const double limit = 0.25 * (1.0 + std::sqrt(u * u + v * v));
      const double step = std::sqrt(step2);
      if (step > limit) {
        du *= limit / step;
        dv *= limit / step;
      }
    }
    u -= du;
    v -= dv;
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
  }
  double fx, fy;
  Distort(u, v, fx, fy);
  if (std::abs(fx - xd) > 1e-10 || std::abs(fy - yd) > 1e-10) return false;
  x = u;
  y = v;
  return true;
}

bool Lens::PixelToIdeal(double px, double py, double& ix, double& iy) const {
  double x, y;
  if (!Undistort((px - m_ppx) / m_f, (py - m_ppy) / m_f, x, y)) return false;
  ix = m_ppx + m_f * x;
  iy = m_ppy + m_f * y;
  return true;
}

void Lens::IdealToPixel(double ix, double iy, double& px, double& py) const {
  double xd, yd;
  Distort((ix - m_ppx) / m_f, (iy - m_ppy) / m_f, xd, yd);
  px = m_ppx + m_f * xd;
  py = m_ppy + m_f * yd;
}

bool Lens::IsInvertibleOverImage() const {
  if (!m_hasDistortion) return true;
  // Every pixel of a fine grid over the photograph (border included) must have an ideal ray
  // where the model is locally one-to-one.
  const int steps = 48;
  double maxR2 = 0.0;
  for (int j = 0; j <= steps; ++j) {
    for (int i = 0; i <= steps; ++i) {
      const double px = -0.5 + (m_width)*i / double(steps);
      const double py = -0.5 + (m_height)*j / double(steps);
      double x, y;
      if (!Undistort((px - m_ppx) / m_f, (py - m_ppy) / m_f, x, y)) return false;
      double jac[4];
      DistortJacobian(m_k, x, y, jac);
      if (!(jac[0] * jac[3] - jac[1] * jac[2] > 0.0)) return false;
      maxR2 = std::max(maxR2, x * x + y * y);
    }
  }
  // The radial part alone must grow with the radius up to the farthest ray, or distinct rays
  // between the grid points would land on the same pixel.
  const double rMax = 1.05 * std::sqrt(maxR2);
  for (int i = 0; i <= 400; ++i) {
    const double r = rMax * i / 400.0;
    const double r2 = r * r;
    const double slope = 1.0 + r2 * (3.0 * m_k[0] + r2 * (5.0 * m_k[1] + r2 * 7.0 * m_k[4]));
    if (!(slope > 0.0)) return false;
  }
  return true;
}

}  // namespace synth

}  // namespace pixolt
