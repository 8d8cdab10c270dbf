// The project's mean ground sample distance: the ground size of a pixel at the tie points,
// measured in the bundle frame and carried into the scaled frame.

#include "orientation/mean_gsd.h"

#include <vector>

#include "orientation/open_bro_iml.h"
#include "project/pixolt_doc.h"

namespace pixolt {

void orientation::ComputeMeanGSD(CPixoltDoc& doc) {
  if (!doc.m_pIdealPassport) return;
  doc.m_dMeanGSD = 0.0;
  orientation::BundleFiles files;
  if (!orientation::Open_BRO_IML(doc.GetProjectFilePath("", "bro"), doc.GetProjectFilePath("", "iml"),
                                 *doc.m_pIdealPassport, files))
    return;

  // Scale between the frames: the mean ratio of camera distances, scaled over bundle.
  double ratios = 0.0;
  int pairs = 0;
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i) {
    const CPixoltImage& a = doc.m_arrImages[i];
    if (!a.m_bOriented || !a.m_pOrientation || !a.m_pOrientationT) continue;
    for (std::size_t j = i + 1; j < doc.m_arrImages.size(); ++j) {
      const CPixoltImage& b = doc.m_arrImages[j];
      if (!b.m_bOriented || !b.m_pOrientation || !b.m_pOrientationT) continue;
      const double model = (a.m_pOrientation->GetN() - b.m_pOrientation->GetN()).norm();
      if (!(model > 0.0)) continue;  // two cameras in one place give no ratio
      ratios += (a.m_pOrientationT->GetN() - b.m_pOrientationT->GetN()).norm() / model;
      ++pairs;
    }
  }
  if (pairs == 0 || !(doc.m_pIdealPassport->m_dFocal > 0.0)) return;
  const double scale = ratios / pairs;
  const double pixelPerFocal = doc.m_pIdealPassport->m_dPixelSize / doc.m_pIdealPassport->m_dFocal;

  // Every tenth tie point of each oriented image.
  double sum = 0.0;
  int images = 0;
  for (std::size_t k = 0; k < files.arrOrientations.size(); ++k) {
    const auto& orientation = files.arrOrientations[k];
    const std::vector<int>& list = files.arrImageTiePoints[k];
    if (!orientation || list.empty()) continue;
    double imageSum = 0.0;
    int samples = 0;
    for (std::size_t e = 0; e < list.size(); e += 10) {
      const double distance =
          (files.arrTiePoints[static_cast<std::size_t>(list[e])].pt - orientation->GetN()).norm();
      imageSum += distance * pixelPerFocal * scale;
      ++samples;
    }
    sum += imageSum / samples;
    ++images;
  }
  if (images > 0) doc.m_dMeanGSD = sum / images;
}

}  // namespace pixolt
