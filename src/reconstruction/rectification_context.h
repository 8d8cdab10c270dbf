#pragma once
// Rectification of a stereo pair: both images are reprojected onto one plane, parallel to the
// baseline, so that corresponding points lie on the same row.
//
// The plane passes through the point one focal length (in pixels) along the master's axis, so
// a rectified image has about the raster's size in full-resolution units whatever the scale of
// the world. Rectified coordinates are at the scale of the warped (working-scale) images, with
// the origin at the top-left corner of each image's own warped extent and y down.

#include <array>
#include <memory>

#include <opencv2/core.hpp>

#include "geometry/homography.h"
#include "geometry/math_types.h"
#include "geometry/orientation.h"
#include "geometry/ucs.h"

namespace pixolt {

namespace reconstruction {
class RectificationContext {
 public:
  // Rectify's answer when the pair cannot be rectified.
  static constexpr int kRefused = 100000;
  // Both coordinates of a point mapped through a missing homography.
  static constexpr double kMissing = -1234567890.0;
  // A rectified extent must lie within these multiples of the raster.
  static constexpr double kMinExtent = 0.4;
  static constexpr double kMaxExtent = 2.5;

  // Keeps the two orientations (master 0, slave 1; they must outlive the context) and builds
  // the plane and its frame. False when the geometry gives no plane (missing orientation or
  // interior, no baseline, baseline along the master's axis); Rectify then refuses.
  bool Init(const COrientation* master, const COrientation* slave);

  // Warps the two working-scale images onto the plane. Returns the vertical offset in rows
  // between the warped images (master row = slave row - offset), or kRefused with the outputs
  // and the homographies untouched when an image is empty, a corner ray misses the plane in
  // front of its camera, or a rectified extent lies outside 0.4 .. 2.5 times the raster.
  int Rectify(const cv::Mat& master, const cv::Mat& slave, cv::Mat& warpedMaster, cv::Mat& warpedSlave);

  // A full-resolution pixel of image 0 or 1 in rectified coordinates; kMissing in both
  // coordinates when that homography is missing.
  geometry::Point2 ToRectified(int index, const geometry::Point2& pixel) const;
  // A rectified point of the slave as a full-resolution slave pixel (kMissing when missing).
  geometry::Point2 FromRectifiedSlave(const geometry::Point2& rectified) const;

  // Drops the four homographies.
  void Release();

  const geometry::Point3& GetPlaneOrigin() const { return m_ptPlaneOrigin; }
  const geometry::Vector3& GetPlaneNormal() const { return m_vPlaneNormal; }
  const CUCS& GetFrame() const { return m_ucs; }

 private:
  static geometry::Point2 Missing() { return geometry::Point2(kMissing, kMissing); }

  std::array<const COrientation*, 2> m_pOrientations{nullptr, nullptr};
  bool m_bValid = false;
  CUCS m_ucs;
  geometry::Point3 m_ptPlaneOrigin;
  geometry::Vector3 m_vPlaneNormal;
  std::array<std::unique_ptr<CHomography>, 2> m_pForward;  // full resolution -> rectified
  std::array<std::unique_ptr<CHomography>, 2> m_pInverse;  // rectified -> full resolution
};
}  // namespace reconstruction

}  // namespace pixolt
