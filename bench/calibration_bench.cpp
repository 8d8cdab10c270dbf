// Compares a calibrated camera with the true one of a synthesised block: focal length,
// principal point and the lens distortion curve over the whole image. One line per figure:
//   <label> <name> <figure> <value>
//
// usage: calibration_bench LABEL NAME TRUTH.cvc PASSPORT        (a passport file of ours)
//        calibration_bench LABEL NAME TRUTH.cvc --opencv FX FY CX CY K1 K2 P1 P2
//                                                             (a peer's OPENCV camera)

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "passport/camera_passport.h"

using namespace pixolt;

namespace {

struct Camera {
  double fx = 0, fy = 0, cx = 0, cy = 0;
  std::array<double, 4> d{};  // k1, k2, p1, p2
};

bool FromPassport(const std::string& path, Camera& cam, int& width, int& height) {
  const std::unique_ptr<CCameraPassport> p = CCameraPassport::New(path);
  if (!p) return false;
  const auto* cvc = dynamic_cast<const CCVCCameraPassport*>(p.get());
  cam.fx = cvc && cvc->m_dCx > 0 ? cvc->m_dCx : p->GetFocalPixels();
  cam.fy = cvc && cvc->m_dCy > 0 ? cvc->m_dCy : p->GetFocalPixels();
  cam.cx = p->m_dPPX;
  cam.cy = p->m_dPPY;
  const auto d = p->GetOpenCVDistortion();
  cam.d = {d[0], d[1], d[2], d[3]};
  width = p->m_nWidth;
  height = p->m_nHeight;
  return true;
}

// The shift the lens applies at pixel (u, v): the distorted pixel of the ray that the ideal
// camera (same focal lengths and principal point) sees there, minus (u, v).
void Shift(const Camera& c, double u, double v, double& du, double& dv) {
  const double x = (u - c.cx) / c.fx, y = (v - c.cy) / c.fy;
  const double r2 = x * x + y * y;
  const double radial = 1.0 + c.d[0] * r2 + c.d[1] * r2 * r2;
  const double xd = x * radial + 2.0 * c.d[2] * x * y + c.d[3] * (r2 + 2.0 * x * x);
  const double yd = y * radial + c.d[2] * (r2 + 2.0 * y * y) + 2.0 * c.d[3] * x * y;
  du = c.cx + c.fx * xd - u;
  dv = c.cy + c.fy * yd - v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 13) {
    std::fprintf(
        stderr,
        "usage: %s LABEL NAME TRUTH.cvc PASSPORT | LABEL NAME TRUTH.cvc --opencv FX FY CX CY K1 K2 P1 P2\n",
        argv[0]);
    return 2;
  }
  const std::string label = argv[1], name = argv[2];
  Camera truth, cam;
  int width = 0, height = 0, w2 = 0, h2 = 0;
  if (!FromPassport(argv[3], truth, width, height)) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }
  if (argc == 5) {
    if (!FromPassport(argv[4], cam, w2, h2)) {
      std::fprintf(stderr, "cannot read %s\n", argv[4]);
      return 1;
    }
  } else {
    double v[8];
    for (int i = 0; i < 8; ++i) v[i] = std::atof(argv[5 + i]);
    cam = {v[0], v[1], v[2], v[3], {v[4], v[5], v[6], v[7]}};
  }
  const double focalTruth = (truth.fx + truth.fy) / 2.0, focal = (cam.fx + cam.fy) / 2.0;
  double worst = 0.0, sum = 0.0;
  int n = 0;
  for (int gy = 0; gy <= 48; ++gy)
    for (int gx = 0; gx <= 64; ++gx) {
      const double u = gx * (width - 1) / 64.0, v = gy * (height - 1) / 48.0;
      double tu, tv, cu, cv;
      Shift(truth, u, v, tu, tv);
      Shift(cam, u, v, cu, cv);
      const double e = std::hypot(tu - cu, tv - cv);
      worst = std::max(worst, e);
      sum += e;
      ++n;
    }
  std::printf("%s %s focal_px %.3f\n", label.c_str(), name.c_str(), focal);
  std::printf("%s %s focal_true_px %.3f\n", label.c_str(), name.c_str(), focalTruth);
  std::printf("%s %s focal_error_pct %.4f\n", label.c_str(), name.c_str(),
              100.0 * (focal - focalTruth) / focalTruth);
  std::printf("%s %s principal_point_error_px %.3f\n", label.c_str(), name.c_str(),
              std::hypot(cam.cx - truth.cx, cam.cy - truth.cy));
  std::printf("%s %s distortion_curve_max_px %.3f\n", label.c_str(), name.c_str(), worst);
  std::printf("%s %s distortion_curve_mean_px %.3f\n", label.c_str(), name.c_str(), sum / n);
  return 0;
}
