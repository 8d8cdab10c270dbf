/*
 * Writes bundle results, sound and damaged, and checks what the readers make of them. The same
 * file feeds the orientations, the tie points, the cloud file and the model, and each reader has
 * its own rule for what to keep. Orientations depend on the focal length, while tie points and
 * model need two views per point and the cloud takes every point. Each test builds its own block,
 * so no state carries over, and an altered result must be written before a reader is called.
 */
#include "geometry/bundle_result.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include "orientation/bundle_test_block.h"

#include "geometry/vtp_io.h"
#include "orientation/bundle_model.h"
#include "orientation/tie_points.h"
#include "project/bundle_orientations.h"

namespace pixolt {

namespace orientation::test {
namespace {

namespace fs = std::filesystem;

TEST(BundleResultTest, OrientationsTakeTheTransposedRotationThePositionAndTheIdealCamera) {
  TestBlock block;
  geometry::BundleResult result = block.TrueResult();
  result.cameras[1].focal = 1234.0;  // the file's focal length is not the project's camera
  // The matrix is not symmetric, so a missing transposition would show. Its first column 0, -1, 0
  // has to come back as the first row of the orientation.
  result.cameras[1].R << 0, 1, 0, -1, 0, 0, 0, 0, 1;
  result.cameras[1].position = geometry::Point3(1, 2, 3);
  result.cameras[2].focal = 0.0;
  block.WriteResult(result);
  // Image 2 is given an orientation beforehand, so the test can tell clearing it from merely not
  // setting it.
  block.doc.m_arrImages[2].m_bOriented = 1;
  block.doc.m_arrImages[2].m_pOrientation = std::make_unique<COrientation>(block.cameras[2]);

  project::ReadBundleOrientations(block.doc, block.ResultPath());
  const auto& images = block.doc.m_arrImages;
  const CPixoltImage& one = images[1];
  ASSERT_TRUE(one.m_bOriented);
  ASSERT_TRUE(one.m_pOrientation && one.m_pOrientationT);
  EXPECT_EQ(one.m_pOrientation->GetRotMat().GetRow(0), geometry::Vector3(0, -1, 0));
  EXPECT_EQ(one.m_pOrientation->GetRotMat().GetRow(1), geometry::Vector3(1, 0, 0));
  EXPECT_EQ(one.m_pOrientation->GetN(), geometry::Point3(1, 2, 3));
  // 800 is the focal length of the project's camera; the 1234 from the file must not appear here.
  EXPECT_DOUBLE_EQ(one.m_pOrientation->GetFocalPixels(), 800.0);
  EXPECT_EQ(one.m_pOrientation->GetPrincipalPoint(), geometry::Point2(320, 240));
  EXPECT_EQ(one.m_pOrientationT->GetN(), one.m_pOrientation->GetN());
  EXPECT_EQ(one.m_pOrientationT->GetRotMat(), one.m_pOrientation->GetRotMat());
  // Focal length 0: the bundle did not orient the image, whatever it held before.
  EXPECT_FALSE(images[2].m_bOriented);
  EXPECT_FALSE(images[2].m_pOrientation);
  EXPECT_FALSE(images[2].m_pOrientationT);
  EXPECT_TRUE(images[0].m_bOriented && images[3].m_bOriented);
  // The true cameras come back as they were (R world to camera, line 5 the position).
  EXPECT_LT((images[3].m_pOrientation->GetRotMat() - block.cameras[3].GetRotMat()).norm(), 1e-15);
  EXPECT_LT((images[3].m_pOrientation->GetN() - block.cameras[3].GetN()).norm(), 1e-12);
}

// Each case first loads a good result and then swaps the file. LoadTiePoints tells the failures
// apart: 0 for a readable file with the wrong number of cameras, -1 for one that is missing or
// cannot be read.
TEST(BundleResultTest, DamagedOrMismatchedResultsChangeNothingAndWriteNothing) {
  TestBlock probe;
  const std::string good = ComposeResultText(probe.TrueResult().cameras, probe.TrueResult().points);
  geometry::BundleResult three = probe.TrueResult();
  // The views of camera 3 go along with the camera. Otherwise they would point outside the block
  // and the case would give -1 instead of 0.
  three.cameras.pop_back();
  for (auto& pt : three.points)
    std::erase_if(pt.views, [](const geometry::BundleView& v) { return v.image == 3; });
  geometry::BundleResult outside = probe.TrueResult();
  outside.points[5].views[1].image = 4;  // one camera more than the block has
  // This marks the start of the last view list: a line break, the view count and a space. One case
  // cuts the text 4 characters after it, another replaces the digit of the count, which therefore
  // must be a single digit.
  const std::string lastPoint = "\n" + std::to_string(probe.TrueResult().points.back().views.size()) + " ";
  const struct {
    const char* what;
    std::string text;  // nothing: no file
    int tiePoints;     // what LoadTiePoints returns
  } cases[] = {
      {"missing file", "", -1},
      {"camera count", ComposeResultText(three.cameras, three.points), 0},
      {"view outside the block", ComposeResultText(outside.cameras, outside.points), -1},
      {"cut in the cameras", good.substr(0, good.size() / 10), -1},
      {"cut in the last view list", good.substr(0, good.rfind(lastPoint) + lastPoint.size() + 4), -1},
      {"not a number", std::string(good).replace(good.find("800 0 0"), 7, "800 x 0"), -1},
      {"not finite", std::string(good).replace(good.find("800 0 0"), 3, "nan"), -1},
      {"infinite", std::string(good).replace(good.find("800 0 0"), 3, "-inf"), -1},
      {"negative view count", std::string(good).replace(good.rfind(lastPoint) + 1, 1, "-4"), -1},
  };
  for (const auto& c : cases) {
    TestBlock block;
    block.Orient();
    ASSERT_EQ(orientation::LoadTiePoints(block.doc), 1);
    // The number from the good load is the reference: a failed load has to leave the earlier tie
    // points in place.
    const std::size_t tiePoints = block.doc.m_arrTiePoints.size();
    // The good file goes first, so the case without text really has no file.
    fs::remove(block.ResultPath());
    if (!c.text.empty()) pixolt::test::WriteFile(block.ResultPath(), c.text);

    EXPECT_EQ(orientation::LoadTiePoints(block.doc), c.tiePoints) << c.what;
    EXPECT_EQ(block.doc.m_arrTiePoints.size(), tiePoints) << c.what;
    EXPECT_FALSE(orientation::WriteBundleCloud(block.doc)) << c.what;
    EXPECT_FALSE(fs::exists(block.doc.GetProjectFilePath("", "vtp"))) << c.what;
    EXPECT_FALSE(orientation::LoadBundleModel(block.doc)) << c.what;
    EXPECT_TRUE(block.doc.m_mapModels.empty()) << c.what;
    // Orientations are treated differently from tie points: a bad file clears them. This call
    // comes last so that the readers above still meet an oriented block and fail because of the
    // file alone.
    project::ReadBundleOrientations(block.doc, block.ResultPath());
    for (const CPixoltImage& img : block.doc.m_arrImages) {
      EXPECT_FALSE(img.m_bOriented) << c.what;
      EXPECT_FALSE(img.m_pOrientation || img.m_pOrientationT) << c.what;
    }
  }
}

TEST(BundleResultTest, TiePointsAreThePointsOfTwoViewsWithConsecutiveIds) {
  TestBlock block;
  geometry::BundleResult result = block.TrueResult();
  // Of the four points the second is dropped, so the ids 0, 1 and 2 belong to the file's points 0,
  // 2 and 3.
  result.points.resize(4);
  result.points[1].views.resize(1);  // dropped, uses no id
  // A view holds image, feature, x and y. Image 3 stands before image 1 on purpose: the order of
  // the file must survive in the tie point's list.
  result.points[2].views = {{3, 17, 1.5, -2.5}, {1, 9, -4.0, 8.0}};
  block.WriteResult(result);
  // Nine stale entries must be replaced, not added to.
  block.doc.m_arrTiePoints.resize(9);

  for (int run = 0; run < 2; ++run) {  // loading again gives the same lists, not twice as long
    ASSERT_EQ(orientation::LoadTiePoints(block.doc), 1);
    const auto& tps = block.doc.m_arrTiePoints;
    ASSERT_EQ(tps.size(), 3u);
    EXPECT_EQ(tps[0].nId, 0);
    EXPECT_EQ(tps[1].nId, 1);
    EXPECT_EQ(tps[2].nId, 2);
    EXPECT_EQ(tps[1].pt, result.points[2].position);
    EXPECT_EQ(tps[2].rgb[1], 6);
    ASSERT_EQ(tps[1].arrColl.size(), 2u);
    EXPECT_EQ(tps[1].arrColl[0].nImage, 3);
    EXPECT_EQ(tps[1].arrColl[0].nFeature, 17);
    EXPECT_EQ(tps[1].arrColl[0].x, 1.5);
    EXPECT_EQ(tps[1].arrColl[0].y, -2.5);
    // Per image one entry per observation: its position in the point's list, and the point id.
    const auto& features = block.doc.m_arrImages[1].m_arrFeatures;
    // Image 1 is seen in the points 0, 2 and 3 of the file. In the rewritten point it is the
    // second view, so its position is 1 and its value is tie point id 1.
    ASSERT_EQ(features.size(), 3u);
    EXPECT_EQ(features[0].nIndex, 1);
    EXPECT_EQ(features[0].nValue, 0);
    EXPECT_EQ(features[1].nIndex, 1);
    EXPECT_EQ(features[1].nValue, 1);
    EXPECT_EQ(features[2].nValue, 2);
    EXPECT_EQ(block.doc.m_arrImages[3].m_arrFeatures.size(), 3u);
  }
}

TEST(BundleResultTest, PointsOfOneViewGiveNoTiePointsNoModelButAFullCloud) {
  TestBlock block;
  block.Orient();
  geometry::BundleResult result = block.TrueResult();
  for (auto& pt : result.points) pt.views.resize(1);
  block.WriteResult(result);

  // A readable file counts as success even when no point qualifies; the empty list is a valid
  // result.
  EXPECT_EQ(orientation::LoadTiePoints(block.doc), 1);
  EXPECT_TRUE(block.doc.m_arrTiePoints.empty());
  // The model loader differs: without a point to show it returns false and adds nothing.
  EXPECT_FALSE(orientation::LoadBundleModel(block.doc));
  EXPECT_FALSE(block.doc.m_bBundleModelLoaded);
  EXPECT_TRUE(block.doc.m_mapModels.empty());

  // The cloud does not ask for a number of views, so points seen once are written as well.
  ASSERT_TRUE(orientation::WriteBundleCloud(block.doc));
  geometry::VtpFileContent cloud;
  ASSERT_TRUE(geometry::ReadVtpPolyData(block.doc.GetProjectFilePath("", "vtp"), cloud));
  ASSERT_EQ(cloud.polyData->GetNumberOfPoints(), static_cast<vtkIdType>(result.points.size()));
  EXPECT_EQ(cloud.polyData->GetNumberOfVerts(), cloud.polyData->GetNumberOfPoints());
  vtkDataArray* rgb = cloud.polyData->GetPointData()->GetArray("RGB");
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->GetDataType(), VTK_UNSIGNED_CHAR);
  ASSERT_EQ(rgb->GetNumberOfComponents(), 3);
  // The last point is checked because it proves that positions and colours stay in step through
  // the whole file.
  const vtkIdType last = cloud.polyData->GetNumberOfPoints() - 1;
  EXPECT_EQ(rgb->GetComponent(last, 2), static_cast<double>(result.points.back().rgb[2]));
  double p[3];
  cloud.polyData->GetPoint(last, p);
  // The tolerance leaves room for coordinates stored in single precision.
  EXPECT_LT((geometry::Point3(p[0], p[1], p[2]) - result.points.back().position).norm(), 1e-5);
}

}  // namespace
}  // namespace orientation::test

}  // namespace pixolt
