/*
 * Checks the joint reading of result file and image list on the four-camera test block, written to
 * a temporary folder. One test edits the true result so that an unoriented camera and a point seen
 * once must be handled, the other breaks one file at a time and expects a refusal.
 */
#include "orientation/open_bro_iml.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "orientation/bundle_test_block.h"

namespace pixolt {

namespace orientation::test {
namespace {

TEST(OpenBroImlTest, ReadsNamesTiePointsPerImageListsPassportsAndOrientations) {
  TestBlock block;
  geometry::BundleResult result = block.TrueResult();
  // A focal length of zero marks camera 2 as not oriented; its slot must stay, empty, between its
  // neighbours.
  result.cameras[2].focal = 0.0;
  result.points.resize(3);
  result.points[1].views = {{3, 5, 1.0, 2.0}};  // seen once: no tie point
  result.points[2].views = {{1, 5, 1.0, 2.0}, {3, 6, 3.0, 4.0}};
  block.WriteResult(result);
  block.WriteImageList();

  orientation::BundleFiles files;
  ASSERT_TRUE(orientation::Open_BRO_IML(block.ResultPath(), block.ImageListPath(),
                                        *block.doc.m_pIdealPassport, files));
  ASSERT_EQ(files.arrImageNames.size(), 4u);
  EXPECT_EQ(files.arrImageNames[3], block.doc.m_arrImages[3].GetPath());
  ASSERT_EQ(files.arrTiePoints.size(), 2u);
  // Result point 1 is dropped, so result point 2 becomes tie point 1: ids count the kept points.
  EXPECT_EQ(files.arrTiePoints[1].nId, 1);
  ASSERT_EQ(files.arrImageTiePoints.size(), 4u);
  EXPECT_EQ(files.arrImageTiePoints[0], std::vector<int>({0}));
  EXPECT_EQ(files.arrImageTiePoints[1], std::vector<int>({0, 1}));
  EXPECT_EQ(files.arrImageTiePoints[3], std::vector<int>({0, 1}));
  ASSERT_EQ(files.arrPassports.size(), 4u);
  ASSERT_TRUE(files.arrPassports[1]);
  EXPECT_EQ(files.arrPassports[1]->m_nWidth, TestBlock::kWidth);
  ASSERT_EQ(files.arrOrientations.size(), 4u);
  EXPECT_FALSE(files.arrOrientations[2]);
  ASSERT_TRUE(files.arrOrientations[1]);
  EXPECT_LT((files.arrOrientations[1]->GetRotMat() - block.cameras[1].GetRotMat()).norm(), 1e-15);
  // Exact equality holds because the file is written with 17 significant digits, which bring a
  // double back unchanged.
  EXPECT_EQ(files.arrOrientations[1]->GetN(), block.cameras[1].GetN());
  // The passport's focal length over its pixel size: 8.0 / 0.01 = 800.
  EXPECT_DOUBLE_EQ(files.arrOrientations[1]->GetFocalPixels(), 800.0);
}

TEST(OpenBroImlTest, MissingDamagedOrMismatchedFilesReadNothing) {
  TestBlock block;
  block.WriteResult(block.TrueResult());
  block.WriteImageList();
  const std::string list = pixolt::test::ReadFile(block.ImageListPath());
  orientation::BundleFiles files;
  // A marker: it must survive all four failing calls below.
  files.arrImageNames = {"kept"};
  const CCameraPassport& passport = *block.doc.m_pIdealPassport;

  EXPECT_FALSE(orientation::Open_BRO_IML(block.ResultPath(), block.ImageListPath() + "x", passport, files));
  EXPECT_FALSE(orientation::Open_BRO_IML(block.ResultPath() + "x", block.ImageListPath(), passport, files));
  // The last name missing.
  pixolt::test::WriteFile(block.ImageListPath(), list.substr(0, list.rfind('\n', list.size() - 2) + 1));
  // The count at the head still says 4 while three paths remain.
  EXPECT_FALSE(orientation::Open_BRO_IML(block.ResultPath(), block.ImageListPath(), passport, files));
  // Five names for four cameras.
  pixolt::test::WriteFile(block.ImageListPath(), "5" + list.substr(1) + "/extra.tif\n");
  // This list agrees with itself, so only the comparison with the number of cameras can refuse it.
  EXPECT_FALSE(orientation::Open_BRO_IML(block.ResultPath(), block.ImageListPath(), passport, files));
  EXPECT_EQ(files.arrImageNames, std::vector<std::string>({"kept"}));
}

}  // namespace
}  // namespace orientation::test

}  // namespace pixolt
