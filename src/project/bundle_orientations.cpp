/*
 * Gives each image the orientation of the camera at the same index in the bundle result. Old
 * orientations go first, so an unreadable result or a different camera count leaves every image
 * unoriented.
 */
#include "project/bundle_orientations.h"

#include <memory>

#include "geometry/bundle_result.h"
#include "project/pixolt_doc.h"

namespace pixolt::project {

void ReadBundleOrientations(CPixoltDoc& doc, const std::string& resultPath) {
  for (auto& img : doc.m_arrImages) {
    img.m_bOriented = 0;
    img.m_pOrientation.reset();
    img.m_pOrientationT.reset();
  }
  const auto result = geometry::ReadBundleResult(resultPath, false);
  if (!result || result->cameras.size() != doc.m_arrImages.size()) return;
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i) {
    const geometry::BundleCamera& cam = result->cameras[i];
    if (!cam.IsOriented()) continue;
    auto& img = doc.m_arrImages[i];
    img.m_bOriented = 1;
    auto o = std::make_unique<COrientation>(1);
    // The interior orientation is the project's ideal camera, never the file's focal length.
    if (doc.m_pIdealPassport) o->BuildINTWithoutDistortion(*doc.m_pIdealPassport, 0);
    o->SetN(cam.position);
    o->SetRotMat(cam.R.Transposed());
    // A separate copy, equal at first: IsBlockScaled takes a later difference between the two
    // positions as a scaled block.
    img.m_pOrientationT = std::make_unique<COrientation>(*o);
    img.m_pOrientation = std::move(o);
  }
}

}  // namespace pixolt::project
