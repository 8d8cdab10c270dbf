/*
 * Joins the engine's image list and its bundle result by position: entry i of every per-image
 * array belongs to name i and camera i. The data is gathered in a local struct and moved to the
 * caller only at the end, so a failed read changes nothing there.
 */
#include "orientation/open_bro_iml.h"

#include "engine/engine_files.h"
#include "geometry/bundle_result.h"

namespace pixolt {

namespace orientation {
bool Open_BRO_IML(const std::string& resultPath, const std::string& imageListPath,
                  const CCameraPassport& passport, BundleFiles& files) {
  std::vector<std::string> names;
  if (!pixolt::engine::ReadImageList(imageListPath, names)) return false;
  const auto result = geometry::ReadBundleResult(resultPath, true);
  if (!result || result->cameras.size() != names.size()) return false;

  BundleFiles read;
  read.arrImageNames = std::move(names);
  read.arrTiePoints = geometry::MakeTiePoints(*result);
  read.arrImageTiePoints.resize(result->cameras.size());
  // Turns the views of each point into a list per image; t only grows, so each list is in
  // ascending order.
  for (std::size_t t = 0; t < read.arrTiePoints.size(); ++t)
    for (const CSIFTColl& obs : read.arrTiePoints[t].arrColl)
      read.arrImageTiePoints[static_cast<std::size_t>(obs.nImage)].push_back(static_cast<int>(t));
  for (const geometry::BundleCamera& cam : result->cameras) {
    read.arrPassports.push_back(CCameraPassport::New(passport));
    // The empty entry keeps later cameras at their own index.
    if (!cam.IsOriented()) {
      read.arrOrientations.emplace_back();
      continue;
    }
    COrientation& o = read.arrOrientations.emplace_back(std::in_place, 1).value();
    o.BuildINTWithoutDistortion(passport, 0);
    o.SetN(cam.position);
    // The file holds world to camera; the transpose is the inverse rotation.
    o.SetRotMat(cam.R.Transposed());
  }
  files = std::move(read);
  return true;
}
}  // namespace orientation

}  // namespace pixolt
