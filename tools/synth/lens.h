#pragma once
// The photograph's interior: a pinhole of focal length f (pixels) and principal point (ppx, ppy),
// with OpenCV's lens distortion (k1, k2, p1, p2, k3) applied to normalised coordinates
// (x right, y down, divided by the depth). Pixel centres sit at integer coordinates, as in
// OpenCV, so that the passport's undistortion (an OpenCV remap) inverts the rendering exactly.
//
// "Ideal" pixels are those of the same camera without distortion (same f and principal point).

#include <array>

namespace pixolt {

namespace synth {

class Lens {
 public:
  Lens(int width, int height, double focalPx, double ppx, double ppy,
       const std::array<double, 5>& distortion);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  double FocalPx() const { return m_f; }
  double Ppx() const { return m_ppx; }
  double Ppy() const { return m_ppy; }
  const std::array<double, 5>& Distortion() const { return m_k; }
  bool HasDistortion() const { return m_hasDistortion; }

  // Normalised coordinates: ideal -> distorted (OpenCV's model, closed form).
  void Distort(double x, double y, double& xd, double& yd) const;
  // Distorted -> ideal by Newton's method; false when it does not converge.
  bool Undistort(double xd, double yd, double& x, double& y) const;

  // Pixel of the photograph -> pixel of the ideal camera; false where the model cannot be inverted.
  bool PixelToIdeal(double px, double py, double& ix, double& iy) const;
  // Pixel of the ideal camera -> pixel of the photograph.
  void IdealToPixel(double ix, double iy, double& px, double& py) const;

  // True when every pixel of the photograph has exactly one ideal ray, i.e. the distortion does
  // not fold over within the image.
  bool IsInvertibleOverImage() const;

 private:
  int m_width;
  int m_height;
  double m_f;
  double m_ppx;
  double m_ppy;
  std::array<double, 5> m_k;
  bool m_hasDistortion;
};

}  // namespace synth

}  // namespace pixolt
