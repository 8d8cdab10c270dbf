/*
 * Builds a synthetic block whose true cameras are known, moves its bundle result into a turned,
 * scaled and shifted frame, and checks that the adjustment with control points brings it back.
 * SetUp writes that result to disk, reads it into the project and fills the control points. The
 * tests then compare the adjusted orientations, residuals, counts and report text with the truth.
 * Two tests block the report folder or take away the input to see which outputs stay untouched.
 */
#include "orientation/control_point_adjustment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <vtkNew.h>
#include <vtkTransform.h>

#include "geometry/ucs.h"
#include "orientation/bundle_test_block.h"
#include "platform/prompt.h"
#include "project/bundle_orientations.h"

namespace pixolt {

namespace orientation::test {
namespace {

namespace fs = std::filesystem;

// The block's bundle in a frame of its own: the control frame (the true local frame) is
// origin + 2.5 R(30 degrees about Z) times the bundle frame.
class ControlAdjustmentTest : public ::testing::Test {
 protected:
  // The order matters: the moved result must be on disk before ReadBundleOrientations reads it,
  // and the project origin is set afterwards because the bundle frame does not contain it.
  void SetUp() override {
    const double a = M_PI / 6;
    geometry::Matrix3 rotation;
    rotation << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = 2.5 * rotation;
    m.topRightCorner<3, 1>() = Eigen::Vector3d(10, 20, 5);
    // `frame` and `transform` hold the same matrix: the first takes the truth into the bundle
    // frame here, the second is handed to the adjustment to bring it back. Bundle point (2, 0, 0)
    // lies at (10 + 5 cos 30, 20 + 5 sin 30, 5) = (14.33, 22.5, 5) in the control frame.
    frame = CUCS::FromTransform("", m);
    vtkNew<vtkMatrix4x4> matrix;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) matrix->SetElement(r, c, m(r, c));
    transform->SetMatrix(matrix);

    geometry::BundleResult result = block.TrueResult();
    // A copy is moved, so block.cameras stays in the control frame as the truth for the checks.
    std::vector<COrientation> model = block.cameras;
    ASSERT_TRUE(frame.WCSToUCS(model));
    for (std::size_t c = 0; c < model.size(); ++c) {
      // The result file holds the rotation from world to camera, the transpose of what GetRotMat
      // gives.
      result.cameras[c].R = model[c].GetRotMat().Transposed();
      result.cameras[c].position = model[c].GetN();
    }
    // The bundle's camera 2 is a little off: the adjustment has something to do.
    result.cameras[2].position += geometry::Vector3(0.02, -0.01, 0.01);
    result.cameras[3].focal = 0.0;  // image 3 is not oriented
    // The points move with the cameras, so the image observations stay valid: turning, shifting
    // and uniform scaling of the whole scene do not change its projections.
    for (auto& pt : result.points) pt.position = frame.WCSToUCS(pt.position);
    block.WriteResult(result);
    project::ReadBundleOrientations(block.doc, block.ResultPath());
    block.doc.m_ptOrigin = geometry::Point3(1000, 2000, 100);

    // Control points on field points 2, 9, 20 and 33, seen by all four images; two more that
    // take no part: one not used, one with a single observation.
    const int ids[] = {2, 9, 20, 33, 5, 6};
    // Held here: a range-for over a member of a returned temporary would read freed memory.
    const geometry::BundleResult truth = block.TrueResult();
    // k picks the role and i the field point: k = 4 gives the unused point 105, k = 5 the point
    // 106 with one observation.
    for (int k = 0; k < 6; ++k) {
      const int i = ids[k];
      CGCPCollEx& cp = points[100 + i];
      // Ground coordinates carry the project origin, which the adjustment has to subtract again.
      cp.ptGround = geometry::Point3(block.field[static_cast<std::size_t>(i)] + block.doc.m_ptOrigin);
      cp.tiePoint.nId = 100 + i;
      cp.bUsed = k == 4 ? 0 : 1;
      for (const geometry::BundleView& v : truth.points[static_cast<std::size_t>(i)].views)
        cp.tiePoint.arrColl.push_back({v.image, -1, v.x, v.y});
      if (k == 5) cp.tiePoint.arrColl.resize(1);
    }
  }

  std::string ReportPath() const { return (block.dir / "Bundle" / "proj.atout_t").string(); }

  TestBlock block;
  CUCS frame;
  vtkNew<vtkTransform> transform;
  CGCPCollExMap points;
};

TEST_F(ControlAdjustmentTest, TheBlockComesIntoTheControlFrameWithItsResidualsAndReport) {
  // The size of 2 is wrong on purpose: the call has to bring the vector to one entry per image.
  std::vector<COrientation> adjusted(2);
  int tiePoints = -1, controlPoints = -1;
  double mean = -1.0;
  const double result = orientation::AdjustWithControlPoints(points, adjusted, block.doc, transform,
                                                             &tiePoints, &controlPoints, &mean);
  ASSERT_GE(result, 0.0);
  EXPECT_LT(result, 1e-3);
  EXPECT_EQ(tiePoints, static_cast<int>(block.field.size()));
  EXPECT_EQ(controlPoints, 4);
  EXPECT_GE(mean, 0.0);
  EXPECT_LT(mean, 0.01);  // micrometres

  ASSERT_EQ(adjusted.size(), 4u);
  // Image 3 has no orientation to compare. Camera 2 started about 0.0245 off in the bundle frame,
  // which is 0.061 after scaling by 2.5, so the limit of 1e-4 is met only if the adjustment really
  // moved it.
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT((adjusted[c].GetN() - block.cameras[c].GetN()).norm(), 1e-4) << c;
    EXPECT_LT((adjusted[c].GetRotMat() - block.cameras[c].GetRotMat()).norm(), 1e-5) << c;
    EXPECT_DOUBLE_EQ(adjusted[c].GetFocalPixels(), 800.0);
  }
  EXPECT_FALSE(adjusted[3].HasInterior());
  for (const int id : {102, 109, 120, 133}) EXPECT_LT(points[id].vResidual.norm(), 1e-4) << id;
  // Points that take no part keep their zero residual; they do not become NaN.
  EXPECT_EQ(points[105].vResidual, geometry::Vector3(0, 0, 0));
  EXPECT_EQ(points[106].vResidual, geometry::Vector3(0, 0, 0));
  // The project's orientations are the caller's to replace.
  EXPECT_LT(
      (block.doc.m_arrImages[0].m_pOrientation->GetN() - frame.WCSToUCS(block.cameras[0].GetN())).norm(),
      1e-9);

  const std::string report = pixolt::test::ReadFile(ReportPath());
  // The count covers the images of the project, including image 3, which is not oriented.
  EXPECT_NE(report.find("Images                : 4\n"), std::string::npos);
  EXPECT_NE(report.find("Control points        : 4\n"), std::string::npos);
  EXPECT_NE(report.find("\nImage ID: img3\n"), std::string::npos);
  // The padding is part of the search text, so the same digits inside another number do not match.
  EXPECT_EQ(report.find("             105 "), std::string::npos);
  EXPECT_EQ(report.find("             106 "), std::string::npos);
  // Image 3 is not in the adjustment: none of its observations count.
  EXPECT_NE(report.find("            img3: 0\n"), std::string::npos);
  // Adjusted positions carry the origin: camera 0 at (-8, -6, 30) + (1000, 2000, 100).
  EXPECT_NE(report.find("   Xo         "), std::string::npos);
  EXPECT_NE(report.find("       992.000000\n   Yo"), std::string::npos);
  EXPECT_NE(report.find("Control point residuals"), std::string::npos);
  if (std::getenv("PIXOLT_SHOW_REPORT")) std::printf("%s", report.c_str());
}

TEST_F(ControlAdjustmentTest, AReportThatCannotBeWrittenLeavesTheResultsStanding) {
  auto prompt = std::make_shared<platform::ScriptedPrompt>();
  auto previous = platform::SetPrompt(prompt);
  // A plain file under the folder's name keeps the folder from being created, whatever rights the
  // test runs with.
  pixolt::test::WriteFile(block.dir / "Bundle", "not a folder");
  std::vector<COrientation> adjusted;
  const double result = orientation::AdjustWithControlPoints(points, adjusted, block.doc, transform);
  platform::SetPrompt(previous);
  EXPECT_GE(result, 0.0);
  EXPECT_TRUE(prompt->Saw("Unable to write output files!"));
  EXPECT_EQ(adjusted.size(), 4u);
  EXPECT_LT(points[102].vResidual.norm(), 1e-4);
}

// The starting values, one orientation and a count of -1, must survive both failures, which shows
// that the outputs are not touched.
TEST_F(ControlAdjustmentTest, FewerThanTwoImagesOrNoTiePointsFailWithoutWriting) {
  std::vector<COrientation> adjusted(1);
  int tiePoints = -1;
  {
    TestBlock one;
    one.doc.m_arrImages.resize(1);
    EXPECT_EQ(orientation::AdjustWithControlPoints(points, adjusted, one.doc, transform, &tiePoints), -1.0);
    EXPECT_FALSE(fs::exists(one.dir / "Bundle"));
  }
  // The project keeps the orientations read in SetUp; only the file with the tie points is gone.
  fs::remove(block.ResultPath());
  EXPECT_EQ(orientation::AdjustWithControlPoints(points, adjusted, block.doc, transform, &tiePoints), -1.0);
  EXPECT_EQ(adjusted.size(), 1u);
  EXPECT_EQ(tiePoints, -1);
  EXPECT_FALSE(fs::exists(ReportPath()));
}

}  // namespace
}  // namespace orientation::test

}  // namespace pixolt
