/*
 * Loads the bundle model from a synthetic block and compares its points with the known field. One
 * test leaves the orientations as bundled, where positions are copied from the file. The others
 * move the scaled orientations, which makes the loader intersect the views again. Tests that alter
 * the result must write it before loading, because the loader reads the file afresh. The model is
 * then fetched from the document by its file path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "geometry/ucs.h"
#include "orientation/bundle_model.h"
#include "orientation/bundle_test_block.h"
#include "process/status_progress.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace orientation::test {
namespace {

// The loader clears the bar's text before it returns, so only an observer can tell that the text
// was shown in between.
class RecordingObserver : public process::ProgressBar::Observer {
 public:
  // The callback carries no data, so the text is read from the shared bar. The set keeps repeated
  // notifications as one entry.
  void ProgressBarChanged() override { texts.insert(process::StatusProgressBar().Get().text); }
  std::set<std::string> texts;
};

// Without a model the list is empty, so a missing model shows up in the callers' comparison of
// sizes.
std::vector<geometry::Point3> ModelPoints(const CPixoltDoc& doc) {
  std::vector<geometry::Point3> points;
  const CVTKModel* model = doc.FindModel(doc.GetProjectFilePath("", "vtp"));
  if (!model || !model->GetPolyData()) return points;
  for (vtkIdType i = 0; i < model->GetPolyData()->GetNumberOfPoints(); ++i) {
    double p[3];
    model->GetPolyData()->GetPoint(i, p);
    points.emplace_back(p[0], p[1], p[2]);
  }
  return points;
}

TEST(BundleModelTest, AnUntransformedBlockShowsTheTiePointsWhereTheFileHasThem) {
  TestBlock block;
  block.Orient();
  geometry::BundleResult result = block.TrueResult();
  result.points[7].views.resize(1);  // seen once: not part of the model
  block.WriteResult(result);
  // Image 0 keeps its scaled orientation. It is the first oriented image, and the loader compares
  // only that one to decide whether the block was moved.
  block.doc.m_arrImages[1].m_pOrientationT.reset();
  RecordingObserver observer;
  process::StatusProgressBar().SetObserver(&observer);

  const bool loaded = orientation::LoadBundleModel(block.doc);
  // The observer is taken off before the first assertion, because a failed ASSERT leaves the test
  // and the shared bar would keep a pointer to a dead local.
  process::StatusProgressBar().SetObserver(nullptr);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(block.doc.m_bBundleModelLoaded);
  EXPECT_TRUE(observer.texts.count("Loading bundle model"));
  EXPECT_EQ(process::StatusProgressBar().Get().position, 0);
  EXPECT_EQ(process::StatusProgressBar().Get().text, "");
  // An image without scaled orientation gets a copy of its bundle orientation.
  ASSERT_TRUE(block.doc.m_arrImages[1].m_pOrientationT);
  EXPECT_EQ(block.doc.m_arrImages[1].m_pOrientationT->GetN(),
            block.doc.m_arrImages[1].m_pOrientation->GetN());

  const auto points = ModelPoints(block.doc);
  ASSERT_EQ(points.size(), block.field.size() - 1);
  // The index k falls one behind after the dropped point: field point 8 is compared with model
  // point 7.
  for (std::size_t i = 0, k = 0; i < block.field.size(); ++i) {
    if (i == 7) continue;
    // VTK points are stored in single precision by default, hence a tolerance far above double
    // rounding.
    EXPECT_LT((points[k++] - block.field[i]).norm(), 1e-5) << i;
  }
  const CVTKModel* model = block.doc.FindModel(block.doc.GetProjectFilePath("", "vtp"));
  EXPECT_EQ(model->GetPolyData()->GetNumberOfVerts(), static_cast<vtkIdType>(points.size()));
  ASSERT_TRUE(model->GetPolyData()->GetPointData()->GetArray("RGB"));

  // Loading again replaces the model: one model, the same points.
  ASSERT_TRUE(orientation::LoadBundleModel(block.doc));
  // Models are found by path, and the loader unloads the earlier one before adding its own.
  EXPECT_EQ(block.doc.m_mapModels.size(), 1u);
  EXPECT_EQ(ModelPoints(block.doc).size(), points.size());
}

TEST(BundleModelTest, ATransformedBlockIntersectsTheViewsInTheScaledFrame) {
  TestBlock block;
  block.Orient();
  // Scaled by 2.5, turned by 30 degrees about Z and moved.
  const double a = M_PI / 6;
  geometry::Matrix3 axes;
  axes << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
  // The scale sits in the axes, so a distance of 1 in the block becomes 2.5 in the new frame.
  const CUCS frame("", geometry::Point3(100, 200, 5), geometry::Matrix3(2.5 * axes));
  std::vector<COrientation*> scaled;
  for (CPixoltImage& img : block.doc.m_arrImages) scaled.push_back(img.m_pOrientationT.get());
  // The images still own these orientations and the frame changes them in place. The bundle
  // orientations stay put, and that difference triggers the intersection.
  ASSERT_TRUE(frame.UCSToWCS(scaled));

  // The first point is straight below camera 0: its view there is the image centre.
  const geometry::BundleResult result = block.TrueResult();
  // An offset of 0, 0 from the centre becomes the pixel at half width and half height, so this
  // point checks the origin used by the conversion.
  ASSERT_EQ(result.points[0].views[0].image, 0);
  EXPECT_NEAR(result.points[0].views[0].x, 0.0, 1e-9);
  EXPECT_NEAR(result.points[0].views[0].y, 0.0, 1e-9);

  ASSERT_TRUE(orientation::LoadBundleModel(block.doc));
  const auto points = ModelPoints(block.doc);
  ASSERT_EQ(points.size(), block.field.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_LT((points[i] - frame.UCSToWCS(block.field[i])).norm(), 1e-4) << i;
}

// The shift by 1 in Z matters: in an unmoved block the loader would copy point 3 from the file and
// keep it.
TEST(BundleModelTest, PointsWhoseRaysDoNotMeetInTheNewFrameAreLeftOut) {
  TestBlock block;
  block.Orient();
  for (CPixoltImage& img : block.doc.m_arrImages)
    img.m_pOrientationT->SetN(geometry::Point3(img.m_pOrientationT->GetN() + geometry::Vector3(0, 0, 1)));
  // Two views satisfy the loader's minimum, but both land in the slot of image 2, so the
  // intersection gets a single image and cannot fix a position.
  geometry::BundleResult result = block.TrueResult();
  // Both views of point 3 in one camera give parallel rays.
  result.points[3].views = {{2, 1, 10.0, 20.0}, {2, 2, 10.0, 20.0}};
  block.WriteResult(result);
  ASSERT_TRUE(orientation::LoadBundleModel(block.doc));
  EXPECT_EQ(ModelPoints(block.doc).size(), block.field.size() - 1);
}

}  // namespace
}  // namespace orientation::test

}  // namespace pixolt
