/*
 * Detects whether georeferencing moved the bundle's orientations and, for that case, recomputes
 * tie points by intersecting their observation rays.
 */
#include "reconstruction/tie_point_frame.h"

#include <cmath>
#include <optional>

#include "geometry/multi_image_intersection.h"

namespace pixolt {

namespace reconstruction {

bool IsGeoreferenced(const std::vector<std::pair<const COrientation*, const COrientation*>>& orientations) {
  for (const auto& [bundle, georeferenced] : orientations) {
    if (!bundle) continue;
    // The first image with a bundle orientation decides alone; later pairs are not looked at.
    if (!georeferenced) return false;
    const geometry::Vector3 d(bundle->GetN() - georeferenced->GetN());
    return std::abs(d.x()) >= 1e-9 || std::abs(d.y()) >= 1e-9 || std::abs(d.z()) >= 1e-9;
  }
  return false;
}

bool IntersectTiePoints(std::vector<CSIFTPoint>& tiePoints, const std::vector<COrientation>& orientations,
                        int width, int height, const std::function<bool()>& aborted) {
  const CMultiImageIntersection intersection(orientations);
  for (CSIFTPoint& tp : tiePoints) {
    if (aborted && aborted()) return false;
    if (tp.arrColl.size() < 2) continue;
    // The slot number is the image number, and an empty slot means no observation there.
    std::vector<std::optional<geometry::Point2>> pixels(orientations.size());
    // Centred coordinates with y up become pixels from the top left: on 800 x 600, (-400, 300)
    // gives (0, 0).
    for (const CSIFTColl& c : tp.arrColl)
      if (c.nImage >= 0 && c.nImage < int(pixels.size()))
        pixels[c.nImage] = geometry::Point2(c.x + width / 2.0, height / 2.0 - c.y);
    geometry::Point3 p;
    if (intersection.Intersect(pixels, p)) tp.pt = p;
  }
  return true;
}

}  // namespace reconstruction

}  // namespace pixolt
