#include "orientation/tie_points.h"

#include "geometry/bundle_result.h"
#include "project/pixolt_doc.h"

namespace pixolt::orientation {

int LoadTiePoints(CPixoltDoc& doc) {
  const auto result = geometry::ReadBundleResult(doc.GetProjectFilePath("", "bro"), true);
  if (!result) return -1;
  if (result->cameras.size() != doc.m_arrImages.size()) return 0;
  doc.m_arrTiePoints = geometry::MakeTiePoints(*result);
  // Emptied first: entries of an earlier load would count each tie point twice.
  for (auto& img : doc.m_arrImages) img.m_arrFeatures.clear();
  for (const CSIFTPoint& tp : doc.m_arrTiePoints)
    for (std::size_t k = 0; k < tp.arrColl.size(); ++k)
      doc.m_arrImages[static_cast<std::size_t>(tp.arrColl[k].nImage)].m_arrFeatures.push_back(
          {static_cast<int>(k), tp.nId});
  return 1;
}

}  // namespace pixolt::orientation
