#include "reconstruction/rectification_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <opencv2/imgproc.hpp>

namespace pixolt {

namespace {

// Where one image lands on the plane.
struct Footprint {
  std::array<geometry::Point2, 4> pixels;       // raster corners, full resolution
  std::array<geometry::Point2, 4> destination;  // their rectified positions, working scale
  std::array<geometry::Point2, 4> rectified;    // their positions on the plane, full resolution
  double minX = 0.0;
  double minY = 0.0;
  double maxY = 0.0;
  double ratio = 1.0;  // full resolution / working scale
  cv::Size size;       // of the warped image
};

// The point where the line through `from` along `direction` meets the plane, when it meets
// it in front of `from` (a ray parallel to the plane or pointing away from it has no answer).
std::optional<geometry::Point3> IntersectPlane(const geometry::Point3& from,
                                               const geometry::Vector3& direction,
                                               const geometry::Point3& origin,
                                               const geometry::Vector3& normal) {
  const double denominator = normal.Dot(direction);
  const double numerator = normal.Dot(origin - from);
  // Scaling by both lengths makes this a test of the angle alone, whatever the vectors' size. The
  // negated comparison also turns away NaN, which would pass a plain "less than" test.
  if (!(std::abs(denominator) > 1e-12 * normal.Length() * direction.Length())) return std::nullopt;
  const double t = numerator / denominator;
  if (!(t > 0.0) || !std::isfinite(t)) return std::nullopt;
  return geometry::Point3(from + t * direction);
}

}  // namespace

bool reconstruction::RectificationContext::Init(const COrientation* master, const COrientation* slave) {
  m_pOrientations = {master, slave};
  // Cleared before the checks, so a failed Init cannot leave the previous pair's plane or
  // homographies in use.
  m_bValid = false;
  Release();
  if (!master || !slave || !master->HasInterior() || !slave->HasInterior()) return false;

  const geometry::Point3& c0 = master->GetN();
  const geometry::Point3& c1 = slave->GetN();
  const double focal0 = master->GetFocalPixels();
  const geometry::Vector3 axis0 = master->FidToVec3d(geometry::Point2(0.0, 0.0));

  const geometry::Vector3 baseline(c1 - c0);
  m_ptPlaneOrigin = geometry::Point3(c0 + focal0 * axis0);
  const geometry::Vector3 towardsPlane(m_ptPlaneOrigin - c0);
  // Both products are perpendicular to the baseline, which keeps the plane parallel to it. For a
  // baseline (1,0,0) and an axis vector (0,0,-800), y is (0,800,0) and the normal (0,0,800),
  // pointing back towards the cameras. With no baseline, or one along the axis, both are zero and
  // the pair is invalid.
  const geometry::Vector3 y = baseline.Cross(towardsPlane);
  m_vPlaneNormal = baseline.Cross(y);
  m_ucs = CUCS("rect", m_ptPlaneOrigin, baseline, y, m_vPlaneNormal);
  m_bValid = m_ucs.IsValid() && m_vPlaneNormal.Length() > 0.0;
  return m_bValid;
}

int reconstruction::RectificationContext::Rectify(const cv::Mat& master, const cv::Mat& slave,
                                                  cv::Mat& warpedMaster, cv::Mat& warpedSlave) {
  if (!m_bValid) return kRefused;
  const std::array<const cv::Mat*, 2> images{&master, &slave};
  std::array<Footprint, 2> footprints;

  for (int i = 0; i < 2; ++i) {
    const COrientation& orientation = *m_pOrientations[i];
    const cv::Mat& image = *images[i];
    if (image.empty()) return kRefused;
    const double W = orientation.GetWidth(), H = orientation.GetHeight();
    Footprint& f = footprints[i];
    f.ratio = W / image.cols;
    f.pixels = {geometry::Point2(0, 0), geometry::Point2(W - 1, 0), geometry::Point2(W - 1, H - 1),
                geometry::Point2(0, H - 1)};

    std::array<geometry::Point2, 4> rectified;
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (int k = 0; k < 4; ++k) {
      const auto hit = IntersectPlane(orientation.GetN(), orientation.PixToVec3d(f.pixels[k]),
                                      m_ptPlaneOrigin, m_vPlaneNormal);
      if (!hit) return kRefused;
      const geometry::Point3 inFrame = m_ucs.WCSToUCS(*hit);
      rectified[k] = geometry::Point2(inFrame.x(), -inFrame.y());  // rows grow downwards
      minX = std::min(minX, rectified[k].x());
      maxX = std::max(maxX, rectified[k].x());
      minY = std::min(minY, rectified[k].y());
      maxY = std::max(maxY, rectified[k].y());
    }
    const double wr = std::round(maxX - minX), hr = std::round(maxY - minY);
    if (!(wr <= kMaxExtent * W && hr <= kMaxExtent * H && wr >= kMinExtent * W && hr >= kMinExtent * H))
      return kRefused;

    f.rectified = rectified;
    f.minX = minX;
    f.minY = minY;
    f.maxY = maxY;
    f.size = cv::Size(static_cast<int>(wr / f.ratio), static_cast<int>(hr / f.ratio));
    if (f.size.width < 1 || f.size.height < 1) return kRefused;
  }

  // The slave's rows start a whole number of rows from the master's, so that the rows of the two
  // warped images are the same lines of the plane: a fraction of a row left between them would
  // show as disparity errors wherever the texture is oblique.
  const int offset =
      static_cast<int>(std::lround((footprints[0].minY - footprints[1].minY) / footprints[0].ratio));
  footprints[1].minY = footprints[0].minY - offset * footprints[0].ratio;
  footprints[1].size.height = std::max(
      1, static_cast<int>(std::ceil((footprints[1].maxY - footprints[1].minY) / footprints[1].ratio)));
  for (Footprint& f : footprints)
    for (int k = 0; k < 4; ++k)
      f.destination[k] =
          geometry::Point2((f.rectified[k].x() - f.minX) / f.ratio, (f.rectified[k].y() - f.minY) / f.ratio);

  std::array<std::unique_ptr<CHomography>, 2> forward, inverse;
  for (int i = 0; i < 2; ++i) {
    forward[i] = std::make_unique<CHomography>(footprints[i].pixels, footprints[i].destination);
    inverse[i] = std::make_unique<CHomography>(footprints[i].destination, footprints[i].pixels);
    if (!forward[i]->IsValid() || !inverse[i]->IsValid()) return kRefused;
  }

  m_pForward = std::move(forward);
  m_pInverse = std::move(inverse);

  // Both warps first: an output slot may be one of the inputs.
  std::array<cv::Mat, 2> warped;
  for (int i = 0; i < 2; ++i) {
    const cv::Mat& image = *images[i];
    const Footprint& f = footprints[i];
    // A working image samples the raster by area, at a scale that need not be whole: its pixel
    // centred on full-resolution (X, Y) is ((X + 0.5) / rx - 0.5, (Y + 0.5) / ry - 0.5), pixel
    // centres at integers. Pinning the first and last pixel centres to the raster's corners
    // instead magnifies the image by about 1 / w and every disparity with it.
    const double rx = double(m_pOrientations[i]->GetWidth()) / image.cols;
    const double ry = double(m_pOrientations[i]->GetHeight()) / image.rows;
    cv::Point2f from[4], to[4];
    for (int k = 0; k < 4; ++k) {
      from[k] = cv::Point2f(static_cast<float>((f.pixels[k].x() + 0.5) / rx - 0.5),
                            static_cast<float>((f.pixels[k].y() + 0.5) / ry - 0.5));
      to[k] = cv::Point2f(static_cast<float>(f.destination[k].x()), static_cast<float>(f.destination[k].y()));
    }
    const cv::Mat transform = cv::getPerspectiveTransform(from, to);
    warped[i].create(f.size, image.type());
    cv::warpPerspective(image, warped[i], transform, f.size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
  }
  warpedMaster = warped[0];
  warpedSlave = warped[1];
  return offset;
}

geometry::Point2 reconstruction::RectificationContext::ToRectified(int index,
                                                                   const geometry::Point2& pixel) const {
  // The range test comes first because it guards the array access; a point that the homography
  // cannot map gets the same marker as a missing homography.
  if (index < 0 || index > 1 || !m_pForward[index]) return Missing();
  geometry::Point2 result;
  if (!m_pForward[index]->Map(pixel, result)) return Missing();
  return result;
}

geometry::Point2 reconstruction::RectificationContext::FromRectifiedSlave(
    const geometry::Point2& rectified) const {
  if (!m_pInverse[1]) return Missing();
  geometry::Point2 result;
  if (!m_pInverse[1]->Map(rectified, result)) return Missing();
  return result;
}

// Plane, frame and validity stay, so Rectify can be called again without another Init.
void reconstruction::RectificationContext::Release() {
  for (auto& h : m_pForward) h.reset();
  for (auto& h : m_pInverse) h.reset();
}

}  // namespace pixolt
