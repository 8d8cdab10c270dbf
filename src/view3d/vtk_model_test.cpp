/*
 * Checks that models read from a file, posed as glyphs or built from points in memory come out
 * with the expected name, colouring, representation and placement. The file cases share one path:
 * a grid cloud is made, given named arrays, written into the fixture's folder, loaded, and then
 * queried through the model and its VTK actor, mapper and lookup table. Colouring is chosen while
 * loading, so arrays have to be added before the cloud is written. The glyph and point-set cases
 * work in memory and need no folder.
 */
#include "view3d/vtk_model.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkProperty.h>
#include <vtkUnsignedCharArray.h>

#include "geometry/orientation.h"
#include "support/profile.h"
#include "support/text_case.h"
#include "testing/test_env.h"
#include "view3d/model_display_rules.h"
#include "view3d/view3d_test_fixture.h"

namespace pixolt {

using pixolt::test::AddPointArray;
using pixolt::test::MakeGridCloud;
using pixolt::test::TempDir;

namespace {

// GoogleTest constructs a new fixture object for each test, so a file name used in one test does
// not meet the same name in another.
class VTKModelTest : public ::testing::Test {
 protected:
  // Returns the full path even when writing fails. The check inside has to be an EXPECT, because a
  // fatal ASSERT can only be used in a function returning void; a failed write then shows up again
  // as a failed load in the caller.
  std::string Write(vtkPolyData* data, const std::string& name) {
    std::string path = (dir / name).string();
    EXPECT_TRUE(pixolt::test::WriteCloud(data, path));
    return path;
  }
  TempDir dir;
};

// The name is the whole path in lower case, not just the file name. A grid of side 5 gives 5 x 5 =
// 25 points. Since the copies hold the bytes that loaded well as ".vtp", their refusal can only
// come from the name: ".VTP" does not match ".vtp".
TEST_F(VTKModelTest, LoadsByExactExtensionAndNamesTheModelLowerCase) {
  auto cloud = MakeGridCloud(5, 0, 1);
  const std::string path = Write(cloud, "Cloud_A.vtp");
  auto model = CVTKModel::LoadFromFile(path);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetName(), support::ToLower(path));
  EXPECT_EQ(model->GetNumberOfPoints(), 25);
  EXPECT_EQ(model->GetActiveScalars(), "RGB");
  EXPECT_FALSE(model->IsGlyph());

  // The same bytes under other names.
  std::filesystem::copy_file(path, dir / "upper.VTP");
  std::filesystem::copy_file(path, dir / "cloud.txt");
  EXPECT_FALSE(CVTKModel::LoadFromFile((dir / "upper.VTP").string()));
  EXPECT_FALSE(CVTKModel::LoadFromFile((dir / "cloud.txt").string()));
  EXPECT_FALSE(CVTKModel::LoadFromFile((dir / "missing.vtp").string()));
  // A truncated file and a file of another format under ".vtp" or ".vtk".
  const std::string bytes = pixolt::test::ReadFile(path);
  // Half the bytes keep a valid beginning, so this covers a reader that starts well and fails
  // later, while the junk file below fails from its first line.
  pixolt::test::WriteFile(dir / "cut.vtp", bytes.substr(0, bytes.size() / 2));
  pixolt::test::WriteFile(dir / "junk.vtk", "not a VTK file\n");
  EXPECT_FALSE(CVTKModel::LoadFromFile((dir / "cut.vtp").string()));
  EXPECT_FALSE(CVTKModel::LoadFromFile((dir / "junk.vtk").string()));
}

// The elevation scalar runs against z: with z from 10 to 20, the lowest point gets 1 and the
// highest gets 0. Code that colours by this array has to expect that direction.
TEST_F(VTKModelTest, ElevationRunsFromZeroAtTheTopToOneAtTheBottom) {
  auto model = CVTKModel::LoadFromFile(Write(MakeGridCloud(3, 10, 20), "e.vtp"));
  ASSERT_TRUE(model);
  vtkDataArray* elevation = model->GetPolyData()->GetPointData()->GetArray("Elevation");
  ASSERT_NE(elevation, nullptr);
  // Point 0 is at z = 10 (bottom), point 2 at z = 20 (top).
  EXPECT_NEAR(elevation->GetTuple1(0), 1.0, 1e-6);
  EXPECT_NEAR(elevation->GetTuple1(2), 0.0, 1e-6);
  EXPECT_NE(model->GetPolyData()->GetPointData()->GetArray("RGB"), nullptr);  // file arrays kept
}

// One row of the colouring table: the arrays put into the cloud, then the display expected after
// loading. An empty active name means that no array is shown and the solid colour applies.
struct ColouringCase {
  const char* what;
  std::vector<std::string> varying;   // arrays with values 0..n-1
  std::vector<std::string> constant;  // arrays with one value
  bool rgb;
  std::string active;
  int colorMap;
  unsigned solidColor;
};

// The rows fix an order of preference: "RGB" before an intensity array, and "gray" before
// "intensity". An intensity array with one single value counts as absent, and names that are not
// recognised leave the model solid white. The match accepts both "Intensity_8" and "intensity_16",
// and the active name keeps the spelling of the file.
TEST_F(VTKModelTest, ColouringFollowsTheArrayNames) {
  const ColouringCase cases[] = {
      {"rgb wins over intensity", {"Intensity"}, {}, true, "RGB", 0, view3d::kColorWhite},
      {"intensity in grey", {"Intensity"}, {}, false, "Intensity", 1, view3d::kColorWhite},
      {"intensity_8 in grey", {"Intensity_8"}, {}, false, "Intensity_8", 1, view3d::kColorWhite},
      {"intensity_16 in grey", {"intensity_16"}, {}, false, "intensity_16", 1, view3d::kColorWhite},
      {"gray as it is", {"gray", "intensity"}, {}, false, "gray", 0, view3d::kColorWhite},
      {"constant intensity is ignored", {}, {"Intensity"}, false, "", 0, view3d::kColorWhite},
      {"constant intensity with rgb", {}, {"Intensity"}, true, "RGB", 0, view3d::kColorWhite},
      {"unknown arrays: white", {"Height", "scanpos"}, {}, false, "", 0, view3d::kColorWhite},
      {"nothing: white", {}, {}, false, "", 0, view3d::kColorWhite},
  };
  int k = 0;
  for (const ColouringCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto cloud = MakeGridCloud(4, 0, 1, c.rgb);
    for (const auto& name : c.varying)
      AddPointArray(cloud, name, [](vtkIdType i) { return static_cast<double>(i); });
    for (const auto& name : c.constant) AddPointArray(cloud, name, [](vtkIdType) { return 7.0; });
    // The counter gives each row its own file, c0.vtp, c1.vtp and so on, since all rows share one
    // folder.
    auto model = CVTKModel::LoadFromFile(Write(cloud, "c" + std::to_string(k++) + ".vtp"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->GetActiveScalars(), c.active);
    EXPECT_EQ(model->GetColorMap(), c.colorMap);
    // Scalar visibility has to follow the active name: if it stayed on without an array, the
    // mapper could colour by scalars instead of using the actor's colour.
    EXPECT_EQ(model->GetMapper()->GetScalarVisibility(), c.active.empty() ? 0 : 1);
    EXPECT_EQ(view3d::PackColor(model->GetActor()->GetProperty()->GetColor()), c.solidColor);
  }
}

// A grid of side 3 has points 0 to 8, so the values run from 100 to 100 + 10 * 8 = 180. Both the
// model's own range and the mapper's are checked, because the mapper keeps a separate copy that
// has to agree.
TEST_F(VTKModelTest, IntensityRangeComesFromTheArray) {
  auto cloud = MakeGridCloud(3, 0, 1, false);
  AddPointArray(cloud, "Intensity", [](vtkIdType i) { return 100.0 + 10.0 * i; });
  auto model = CVTKModel::LoadFromFile(Write(cloud, "i.vtp"));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetScalarRange()[0], 100.0);
  EXPECT_EQ(model->GetScalarRange()[1], 180.0);
  const double* mapperRange = model->GetMapper()->GetScalarRange();
  EXPECT_EQ(mapperRange[0], 100.0);
  EXPECT_EQ(mapperRange[1], 180.0);
  // Grey map: black at the low end, white at the high end.
  double low[3], high[3];
  model->GetLookupTable()->GetColor(100.0, low);
  model->GetLookupTable()->GetColor(180.0, high);
  // The three channels are summed, so black is 0 and white is 3. One step of a 256-entry table is
  // about 0.004 per channel, or 0.012 over three, which stays inside the tolerance.
  EXPECT_NEAR(low[0] + low[1] + low[2], 0.0, 0.02);
  EXPECT_NEAR(high[0] + high[1] + high[2], 3.0, 0.02);
}

// Requirement per mode for a model with "RGB" and one with "Intensity".
TEST_F(VTKModelTest, RepresentationModesAndTheirRequirements) {
  auto rgbCloud = MakeGridCloud(3, 0, 1, true);
  auto intensityCloud = MakeGridCloud(3, 0, 1, false);
  AddPointArray(intensityCloud, "Intensity", [](vtkIdType i) { return static_cast<double>(i); });
  auto rgbModel = CVTKModel::LoadFromFile(Write(rgbCloud, "rgb.vtp"));
  auto intensityModel = CVTKModel::LoadFromFile(Write(intensityCloud, "int.vtp"));
  ASSERT_TRUE(rgbModel && intensityModel);
  // Indexed by mode: five point modes, five wireframe modes, five surface modes, and the textured
  // surface at 15.
  const int representation[16] = {VTK_POINTS,    VTK_POINTS,    VTK_POINTS,    VTK_POINTS,
                                  VTK_POINTS,    VTK_WIREFRAME, VTK_WIREFRAME, VTK_WIREFRAME,
                                  VTK_WIREFRAME, VTK_WIREFRAME, VTK_SURFACE,   VTK_SURFACE,
                                  VTK_SURFACE,   VTK_SURFACE,   VTK_SURFACE,   VTK_SURFACE};
  for (int mode = 0; mode < 16; ++mode) {
    SCOPED_TRACE(mode);
    // The remainder gives the colouring within a group of five. Mode 7 has row 2, a wireframe in
    // the red-to-blue map; mode 12 has the same row as a surface. Mode 15 would fall on row 0, so
    // the conditions below exclude it, and it is expected to be refused for both models, which
    // have no texture.
    const int row = mode % 5;
    const bool rgbRow = mode < 15 && row == 0;
    const bool intensityRow = mode < 15 && row >= 1 && row <= 3;
    const bool solidRow = mode < 15 && row == 4;
    for (CVTKModel* model : {rgbModel.get(), intensityModel.get()}) {
      const bool isRgb = model == rgbModel.get();
      // Start from a known display: solid points.
      ASSERT_TRUE(model->SetRepresentation(CVTKModel::PointsSolid));
      // Wireframe is set behind the model's back as a marker. Solid points would otherwise show
      // VTK_POINTS, and a refused point mode that still touched the actor could not be told from
      // one that left it alone.
      model->GetActor()->GetProperty()->SetRepresentation(VTK_WIREFRAME);
      const bool expected = solidRow || (rgbRow && isRgb) || (intensityRow && !isRgb);
      EXPECT_EQ(model->SetRepresentation(mode), expected) << (isRgb ? "rgb" : "intensity");
      EXPECT_EQ(model->GetRepresentation(), mode);  // recorded even when refused
      if (!expected) {
        EXPECT_EQ(model->GetActor()->GetProperty()->GetRepresentation(), VTK_WIREFRAME);
        EXPECT_EQ(model->GetActiveScalars(), "");
        continue;
      }
      EXPECT_EQ(model->GetActor()->GetProperty()->GetRepresentation(), representation[mode]);
      EXPECT_EQ(model->GetActiveScalars(), rgbRow ? "RGB" : intensityRow ? "Intensity" : "");
      // Rows 1 to 3 are also the colour map numbers, so the row can be compared directly; the RGB
      // and solid rows reset the map to 0.
      EXPECT_EQ(model->GetColorMap(), intensityRow ? row : 0);
      if (intensityRow) {
        EXPECT_EQ(model->GetMapper()->GetLookupTable(), model->GetLookupTable());
        EXPECT_EQ(model->GetMapper()->GetColorMode(), VTK_COLOR_MODE_MAP_SCALARS);
      }
    }
  }
  // Outside 0..15 nothing changes.
  ASSERT_TRUE(rgbModel->SetRepresentation(CVTKModel::SurfaceRGB));
  // True here does not mean that the mode was applied, so the recorded mode and the active array
  // are read back to show that they kept their values.
  EXPECT_TRUE(rgbModel->SetRepresentation(16));
  EXPECT_TRUE(rgbModel->SetRepresentation(-1));
  EXPECT_EQ(rgbModel->GetRepresentation(), CVTKModel::SurfaceRGB);
  EXPECT_EQ(rgbModel->GetActiveScalars(), "RGB");
}

TEST_F(VTKModelTest, ColourMapsSpanTheirHues) {
  auto cloud = MakeGridCloud(3, 0, 1, false);
  AddPointArray(cloud, "Intensity", [](vtkIdType i) { return static_cast<double>(i); });
  auto model = CVTKModel::LoadFromFile(Write(cloud, "maps.vtp"));
  ASSERT_TRUE(model);
  struct {
    int mode;
    double low[3], high[3];
  } cases[] = {{1, {0, 0, 0}, {1, 1, 1}}, {2, {1, 0, 0}, {0, 0, 1}}, {3, {0, 0, 1}, {1, 0, 0}}};
  // The nine points carry the values 0 to 8, so 0.0 and 8.0 are the two ends of the range. Modes 1
  // to 3 are the point modes for colour maps 1 to 3; maps 2 and 3 hold the same end colours in
  // opposite order.
  for (const auto& c : cases) {
    ASSERT_TRUE(model->SetRepresentation(c.mode));
    double low[3], high[3];
    model->GetLookupTable()->GetColor(0.0, low);
    model->GetLookupTable()->GetColor(8.0, high);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(low[i], c.low[i], 0.02) << c.mode;
      EXPECT_NEAR(high[i], c.high[i], 0.02) << c.mode;
    }
  }
}

// The stored slider position counts from 0 and the size from 1, so position 2 gives size 3. The
// position is read while the model is built; a later SetPointSize overrides it for that model.
TEST_F(VTKModelTest, PointSizeComesFromTheLastSliderPosition) {
  ASSERT_TRUE(support::WriteUserProfileString("PointSize", "LastPos", "2"));
  auto model = CVTKModel::LoadFromFile(Write(MakeGridCloud(2, 0, 1), "p.vtp"));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetPointSize(), 3.0);
  EXPECT_TRUE(model->SetPointSize(5));
  EXPECT_EQ(model->GetPointSize(), 5.0);
  // The position lives in the user profile, outside the model, so it is put back to 0 rather than
  // carried over into models built later.
  ASSERT_TRUE(support::WriteUserProfileString("PointSize", "LastPos", "0"));
  // After Clear there is no actor, so even solid colour, which needs no array, is refused. The
  // solid colour reads as white.
  model->Clear();
  EXPECT_FALSE(model->SetPointSize(2));
  EXPECT_EQ(model->GetActor(), nullptr);
  EXPECT_EQ(model->GetSolidColor(), view3d::kColorWhite);
  EXPECT_FALSE(model->SetRepresentation(CVTKModel::PointsSolid));
}

// The actor's matrix columns are the glyph's axes in the world: x goes to minus the third column
// of R, y to the second and z to the first. The minus sign keeps the frame right-handed, as y
// cross z must give x. Three different angles are used so that swapped axes or a transposed matrix
// cannot pass by symmetry.
TEST(GlyphTest, PoseFollowsTheOrientation) {
  COrientation orientation(1);
  orientation.SetN(geometry::Point3(10, -4, 7));
  orientation.SetRotMat(geometry::Matrix3::FromEulerAnglesXYZ(0.3, -0.5, 1.1));
  const geometry::Matrix3& R = orientation.GetRotMat();
  auto glyph = CVTKModel::CreateGlyph(CVTKModel::GlyphCamera, orientation.GetN(), R, nullptr, "IMG_0001");
  ASSERT_TRUE(glyph);
  EXPECT_EQ(glyph->GetName(), "img_0001");
  EXPECT_TRUE(glyph->IsGlyph());
  vtkMatrix4x4* m = glyph->GetActor()->GetMatrix();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(m->GetElement(i, 0), -R(i, 2), 1e-12);
    EXPECT_NEAR(m->GetElement(i, 1), R(i, 1), 1e-12);
    EXPECT_NEAR(m->GetElement(i, 2), R(i, 0), 1e-12);
    EXPECT_NEAR(m->GetElement(i, 3), orientation.GetN()[i], 1e-12);
  }
  // The lens (glyph x from 0 to 1) points where the camera looks: minus its z axis.
  double tip[4] = {1, 0, 0, 1}, world[4];
  m->MultiplyPoint(tip, world);
  const geometry::Vector3 look = -R.GetColumn(2);
  EXPECT_NEAR((geometry::Vector3(world[0], world[1], world[2]) - (orientation.GetN() + look)).norm(), 0.0,
              1e-12);
  // A glyph's scale applies in its own frame, before the pose.
  glyph->GetActor()->SetScale(2, 2, 2);
  // The matrix is fetched again so that the actor brings it up to date with the new scale. The
  // glyph's origin has to stay at (10, -4, 7); scaling after the pose would move it to (20, -8,
  // 14).
  glyph->GetActor()->GetMatrix()->MultiplyPoint(tip, world);
  EXPECT_NEAR((geometry::Vector3(world[0], world[1], world[2]) - (orientation.GetN() + 2 * look)).norm(), 0.0,
              1e-12);

  EXPECT_EQ(glyph->GetSolidColor(), view3d::kColorYellow);
  EXPECT_EQ(glyph->GetRepresentation(), CVTKModel::PointsSolid);
  EXPECT_EQ(glyph->GetPointSize(), 5.0);
  EXPECT_FALSE(glyph->SetRepresentation(CVTKModel::SurfaceRGB));  // no colours of its own
  EXPECT_TRUE(glyph->SetRepresentation(CVTKModel::SurfaceSolid));
  EXPECT_EQ(view3d::PackColor(glyph->GetActor()->GetProperty()->GetColor()), view3d::kColorYellow);
}

TEST(GlyphTest, Kinds) {
  const geometry::Matrix3 identity;
  auto point = CVTKModel::CreateGlyph(CVTKModel::GlyphPoint, geometry::Point3(), identity, nullptr, "a");
  ASSERT_TRUE(point);
  EXPECT_EQ(point->GetNumberOfPoints(), 1);
  // Double storage matters for large coordinates: near 1,000,000 a float can only step by 0.0625.
  EXPECT_EQ(point->GetPolyData()->GetPoints()->GetDataType(), VTK_DOUBLE);
  auto sphere = CVTKModel::CreateGlyph(CVTKModel::GlyphSphere, geometry::Point3(), identity, nullptr, "b");
  ASSERT_TRUE(sphere);
  double b[6];
  // Bounds are ordered xmin, xmax, ymin, ymax, zmin, zmax, so entries 4 and 5 are the two poles on
  // the z axis.
  sphere->GetPolyData()->GetBounds(b);
  EXPECT_NEAR(b[4], -0.2, 1e-6);  // the poles lie exactly on the radius
  EXPECT_NEAR(b[5], 0.2, 1e-6);
  auto camera = CVTKModel::CreateGlyph(CVTKModel::GlyphCamera, geometry::Point3(), identity, nullptr, "c");
  ASSERT_TRUE(camera);
  camera->GetPolyData()->GetBounds(b);
  // Body 0.4 x 0.7 x 1.25, finder on top up to y = 0.55, lens to x = 1.
  EXPECT_NEAR(b[0], -0.2, 1e-6);
  EXPECT_NEAR(b[1], 1.0, 1e-6);
  EXPECT_NEAR(b[3], 0.55, 1e-6);
  EXPECT_NEAR(b[5], 0.625, 1e-6);
  EXPECT_FALSE(CVTKModel::CreateGlyph(3, geometry::Point3(), identity, nullptr, "d"));
  EXPECT_FALSE(CVTKModel::CreateGlyph(-1, geometry::Point3(), identity, nullptr, "e"));
}

// Points and vertices are both required, while the scalars may be null. With "RGB" supplied, the
// default representation 0 finds the array it needs and makes it active. Lower-casing covers the
// whole name and leaves the slash in place.
TEST(PointSetTest, CreateFromPoints) {
  auto cloud = MakeGridCloud(3, 0, 1);
  EXPECT_FALSE(CVTKModel::CreateFromPoints(nullptr, cloud->GetVerts(), nullptr, nullptr, "x"));
  EXPECT_FALSE(CVTKModel::CreateFromPoints(cloud->GetPoints(), nullptr, nullptr, nullptr, "x"));
  auto model = CVTKModel::CreateFromPoints(cloud->GetPoints(), cloud->GetVerts(),
                                           cloud->GetPointData()->GetArray("RGB"), nullptr, "Tie/Points.VTP");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetName(), "tie/points.vtp");
  EXPECT_EQ(model->GetNumberOfPoints(), 9);
  EXPECT_EQ(model->GetActiveScalars(), "RGB");  // representation 0 applied
  EXPECT_EQ(model->GetActor()->GetProperty()->GetRepresentation(), VTK_POINTS);
  EXPECT_FALSE(model->IsGlyph());
}

}  // namespace

}  // namespace pixolt
