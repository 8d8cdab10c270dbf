#include <gtest/gtest.h>

#include "orientation/bundle_test_block.h"
#include "orientation/mean_gsd.h"
#include "project/bundle_orientations.h"

namespace pixolt {

namespace orientation::test {
namespace {

// The bundle frame scaled by `scale` about the origin into the scaled orientations.
void ScaleBlock(CPixoltDoc& doc, double scale) {
  for (CPixoltImage& img : doc.m_arrImages)
    if (img.m_pOrientationT) img.m_pOrientationT->SetN(geometry::Point3(img.m_pOrientationT->GetN() * scale));
}

TEST(MeanGsdTest, EveryTenthTiePointOfEachOrientedImageInTheScaledFrame) {
  TestBlock block;
  block.Orient();
  // Eleven tie points seen by cameras 0 and 1 only: each image samples its entries 0 and 10.
  geometry::BundleResult result = block.TrueResult();
  result.cameras[2].focal = result.cameras[3].focal = 0.0;
  result.points.resize(11);
  for (auto& pt : result.points) pt.views.resize(2);
  block.WriteResult(result);
  project::ReadBundleOrientations(block.doc, block.ResultPath());
  ScaleBlock(block.doc, 3.0);

  orientation::ComputeMeanGSD(block.doc);
  auto sampled = [&](int camera) {
    const geometry::Point3& c = block.cameras[static_cast<std::size_t>(camera)].GetN();
    return ((block.field[0] - c).norm() + (block.field[10] - c).norm()) / 2.0;
  };
  // distance / focal length (8 mm) * pixel size (0.01 mm) * scale 3
  const double expected = (sampled(0) + sampled(1)) / 2.0 / 8.0 * 0.01 * 3.0;
  EXPECT_NEAR(block.doc.m_dMeanGSD, expected, 1e-12);
  EXPECT_NEAR(block.doc.m_dMeanGSD, 0.12, 0.01);  // 4 cm a pixel at 30 to 35 m, times 3
}

TEST(MeanGsdTest, NothingToMeasureGivesZero) {
  {  // no pair of images oriented in both frames
    TestBlock block;
    block.Orient();
    for (std::size_t i = 1; i < block.doc.m_arrImages.size(); ++i) block.doc.m_arrImages[i].m_bOriented = 0;
    block.doc.m_dMeanGSD = 5.0;
    orientation::ComputeMeanGSD(block.doc);
    EXPECT_EQ(block.doc.m_dMeanGSD, 0.0);
  }
  {  // bundle files missing
    TestBlock block;
    block.Orient();
    std::filesystem::remove(block.ImageListPath());
    block.doc.m_dMeanGSD = 5.0;
    orientation::ComputeMeanGSD(block.doc);
    EXPECT_EQ(block.doc.m_dMeanGSD, 0.0);
  }
  {  // without the ideal passport nothing runs
    TestBlock block;
    block.Orient();
    block.doc.m_pIdealPassport.reset();
    block.doc.m_dMeanGSD = 5.0;
    orientation::ComputeMeanGSD(block.doc);
    EXPECT_EQ(block.doc.m_dMeanGSD, 5.0);
  }
}

}  // namespace
}  // namespace orientation::test

}  // namespace pixolt
