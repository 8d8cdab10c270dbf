/*
 * Exercises the scene's colours, legend, camera projection and picking through its public calls.
 * Each test builds its own CScene and attaches no render window, so results are read back from the
 * renderer, the lookup tables and the model's mapper instead of from pixels. The background and
 * perspective tests also write the user profile, and their later steps rely on what earlier steps
 * stored there.
 */
#include "view3d/scene.h"

#include <gtest/gtest.h>

#include <vtkCamera.h>
#include <vtkPointData.h>

#include "support/profile.h"
#include "testing/test_env.h"
#include "view3d/model_display_rules.h"
#include "view3d/view3d_test_fixture.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace {

// Takes one model from RGB to elevation and back. The grid's heights run from 10 to 20, so with an
// origin of 100 the legend must span 110 to 120.
TEST(SceneTest, ElevationLegendIsInProjectHeightsAndTogglesBack) {
  pixolt::test::TempDir dir;
  const std::string path = (dir / "target.vtp").string();
  ASSERT_TRUE(pixolt::test::WriteCloud(pixolt::test::MakeGridCloud(5, 10, 20), path));
  auto model = CVTKModel::LoadFromFile(path);
  ASSERT_TRUE(model);
  ASSERT_TRUE(model->SetRepresentation(CVTKModel::SurfaceRGB));
  CScene scene;

  EXPECT_TRUE(scene.ToggleColorByElevation(*model, 100.0));
  EXPECT_TRUE(CScene::IsColoredByElevation(*model));
  EXPECT_EQ(model->GetColorMap(), 2);
  EXPECT_TRUE(scene.IsLegendShown());
  EXPECT_STREQ(scene.GetScalarBarActor()->GetTitle(), "Elevation");
  // The pointer refers to the table's own range, so it is read before the next toggle.
  const double* range = scene.GetLegendLookupTable()->GetRange();
  EXPECT_DOUBLE_EQ(range[0], 110.0);
  EXPECT_DOUBLE_EQ(range[1], 120.0);
  // The legend shows low heights blue and high ones red, like the model: its top (elevation 0)
  // is red, its bottom (elevation 1) blue.
  double colour[3];
  scene.GetLegendLookupTable()->GetColor(120.0, colour);
  EXPECT_GT(colour[0], 0.95);
  EXPECT_LT(colour[2], 0.05);
  scene.GetLegendLookupTable()->GetColor(110.0, colour);
  EXPECT_GT(colour[2], 0.95);
  // Mapping the stored scalars of points 4 and 0 checks array and table together, so the test
  // holds whichever way the values run with height.
  vtkDataArray* elevation = model->GetPolyData()->GetPointData()->GetArray("Elevation");
  vtkScalarsToColors* modelColours = model->GetMapper()->GetLookupTable();
  const unsigned char* top = modelColours->MapValue(elevation->GetTuple1(4));     // z = 20
  const unsigned char* bottom = modelColours->MapValue(elevation->GetTuple1(0));  // z = 10
  EXPECT_GT(top[0], 240);
  EXPECT_LT(top[2], 15);
  EXPECT_GT(bottom[2], 240);
  EXPECT_LT(bottom[0], 15);

  EXPECT_FALSE(scene.ToggleColorByElevation(*model, 100.0));
  EXPECT_EQ(model->GetActiveScalars(), "RGB");
  EXPECT_FALSE(scene.IsLegendShown());
  // True colours again, not mapped through the red-to-blue table.
  EXPECT_EQ(model->GetMapper()->GetColorMode(), VTK_COLOR_MODE_DEFAULT);
}

// Packed values keep red in the lowest byte: grey 64 is 64 + 64 * 256 + 64 * 65536 = 4210752. The
// top colour is stored both as components and as one packed number; the steps below make the two
// differ to show which one each call uses.
TEST(SceneTest, GradientOnlyWhenTheColoursDifferAndTheyAreRemembered) {
  CScene scene;
  scene.SetBackgroundColors(view3d::kColorGrey64, view3d::PackColor(10, 20, 30));
  EXPECT_TRUE(scene.GetRenderer()->GetGradientBackground());
  const double* top = scene.GetRenderer()->GetBackground2();
  EXPECT_NEAR(top[0], 10 / 255.0, 1e-12);
  EXPECT_NEAR(top[2], 30 / 255.0, 1e-12);
  EXPECT_EQ(support::GetUserProfileString("BackgroundColor", "color2_g", ""), "20");
  EXPECT_EQ(support::GetUserProfileString("3DModelWindow", "BackgroundColor1", ""), "4210752");
  EXPECT_EQ(support::GetUserProfileString("3DModelWindow", "BackgroundColor2", ""),
            std::to_string(view3d::PackColor(10, 20, 30)));

  // Equal colours switch the gradient off but are still remembered, so 123456 is the packed colour
  // that the later steps find.
  scene.SetBackgroundColors(123456, 123456);
  EXPECT_FALSE(scene.GetRenderer()->GetGradientBackground());

  // Not remembered: the profile keeps the earlier colours.
  scene.SetBackgroundColors(1, 2, false);
  EXPECT_EQ(support::GetUserProfileString("3DModelWindow", "BackgroundColor2", ""), "123456");

  // The project window's colours: grey below, the remembered components above.
  ASSERT_TRUE(support::WriteUserProfileString("BackgroundColor", "color2_r", "200"));
  // The top red must come from the component just changed to 200, not from the packed 123456,
  // whose low byte is 64.
  scene.ApplyProjectBackground(false);
  EXPECT_NEAR(scene.GetRenderer()->GetBackground()[0], 64 / 255.0, 1e-12);
  EXPECT_NEAR(scene.GetRenderer()->GetBackground2()[0], 200 / 255.0, 1e-12);

  // A picture without a window shows what the window would: the stored top colour.
  scene.ApplyBackgroundAsProjectWindow();
  // 123456 is 0x01E240, so its red is 0x40 = 64. The component still reads 200 afterwards, which
  // shows that the profile was not written.
  EXPECT_NEAR(scene.GetRenderer()->GetBackground2()[0], (123456 & 0xFF) / 255.0, 1e-12);
  EXPECT_NEAR(scene.GetRenderer()->GetBackground()[1], 64 / 255.0, 1e-12);
  EXPECT_EQ(support::GetUserProfileString("BackgroundColor", "color2_r", ""), "200");
}

// The value 2 stands for a setting other than 0 and 1. It is applied after each of them to show
// that it keeps parallel as well as perspective projection.
TEST(SceneTest, PerspectiveSetting) {
  CScene scene;
  vtkCamera* camera = scene.GetRenderer()->GetActiveCamera();
  EXPECT_EQ(CScene::ReadPerspectiveSetting(), 1);  // default
  scene.ApplyPerspective(1);
  EXPECT_TRUE(camera->GetParallelProjection());
  scene.ApplyPerspective(2);
  EXPECT_TRUE(camera->GetParallelProjection());
  scene.ApplyPerspective(0);
  EXPECT_FALSE(camera->GetParallelProjection());
  scene.ApplyPerspective(2);
  EXPECT_FALSE(camera->GetParallelProjection());
  ASSERT_TRUE(support::WriteUserProfileString("3DModelWindow", "PerspectiveView", "0"));
  EXPECT_EQ(CScene::ReadPerspectiveSetting(), 0);
  // Puts back the value that equals the default, so the 0 written above does not stay in the
  // profile.
  ASSERT_TRUE(support::WriteUserProfileString("3DModelWindow", "PerspectiveView", "1"));
}

// VTK's warning display is one switch for the whole process, so a scene that turned it off would
// affect the file readers too.
TEST(SceneTest, ReadersStillNoticeDamagedFilesOnceASceneExists) {
  CScene scene;
  EXPECT_TRUE(vtkObject::GetGlobalWarningDisplay());
  pixolt::test::TempDir dir;
  const std::string path = (dir / "cloud.vtp").string();
  ASSERT_TRUE(pixolt::test::WriteCloud(pixolt::test::MakeGridCloud(20, 0, 1), path));
  const std::string bytes = pixolt::test::ReadFile(path);
  // Cuts at one and two thirds give files that begin correctly but stop early; both the plain
  // reader and the model loader must refuse them.
  for (std::size_t cut : {bytes.size() / 3, bytes.size() * 2 / 3}) {
    pixolt::test::WriteFile(dir / "cut.vtp", bytes.substr(0, cut));
    geometry::VtpFileContent content;
    EXPECT_FALSE(geometry::ReadVtpPolyData((dir / "cut.vtp").string(), content)) << cut;
    EXPECT_FALSE(CVTKModel::LoadFromFile((dir / "cut.vtp").string())) << cut;
  }
}

TEST(SceneTest, WithoutAWindowNothingIsPickedOrScaled) {
  CScene scene;
  scene.Render();
  geometry::Point3 p;
  EXPECT_FALSE(scene.PickWorldPoint(0, 0, p));
  EXPECT_FALSE(scene.ScreenScaleDistance());
  EXPECT_FALSE(scene.IsAnaglyphOn());
  scene.ToggleAnaglyph();
  EXPECT_FALSE(scene.IsAnaglyphOn());
}

}  // namespace

}  // namespace pixolt
