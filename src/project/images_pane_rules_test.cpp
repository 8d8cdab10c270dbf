/*
 * Checks the rules that size, colour, step through and preview a project's images, and the camera
 * glyphs and 3D view that go with them. Two tests are plain calls against tables of numbers. The
 * others run on a temporary project that the fixture fills through AddImage, so they read real
 * files, thumbnails and VTK actors. Images 1 and 2 carry an orientation and so can be looked
 * through, while image 0 stands for one that is only imported. Exclusion is checked both on the
 * glyphs and by opening the saved project again.
 */
#include "project/images_pane_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include "platform/prompt.h"
#include "process/status_progress.h"
#include "project/exif_side_file.h"
#include "project/import_test_util.h"
#include "support/profile.h"
#include "view3d/model_display_rules.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::DrawPhotograph;
using pixolt::test::TempDir;

namespace {

// VTK holds a colour as doubles from 0 to 1, the view constants as one integer with red in the
// lowest byte. Rounding keeps a component such as 0.5 at 128 (127.5 rounded). Yellow (1, 1, 0)
// becomes 255 + 255 x 256 = 65535.
unsigned PackColor(const double* rgb) {
  return unsigned(std::lround(rgb[0] * 255)) | (unsigned(std::lround(rgb[1] * 255)) << 8) |
         (unsigned(std::lround(rgb[2] * 255)) << 16);
}

// A project of `count` imported photographs of 640 x 480; images 1 and 2 oriented.
class PaneTest : public ::testing::Test {
 protected:
  // The scripted prompt goes in first, so a question raised while the project is built cannot wait
  // for a user. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    platform::SetPrompt(std::make_shared<platform::ScriptedPrompt>());
    doc = pixolt::test::MakeProject(dir / "proj", pixolt::test::IdealPassport(640, 480));
    ASSERT_TRUE(doc);
    for (int i = 0; i < count; ++i) {
      // The index is the drawing seed. It changes only the background's red value (90, 127, 164,
      // 201, 118, 155), which lets a test tell one image from another.
      const std::string photo = pixolt::test::WritePhotograph(
          dir / "in" / ("IMG_" + std::to_string(i) + ".jpg"), DrawPhotograph(640, 480, i));
      ASSERT_TRUE(doc->AddImage(photo));
    }
    for (int i : {1, 2}) {
      CPixoltImage& image = doc->m_arrImages[i];
      image.m_bOriented = 1;
      // Image 1 stands at (2, 1, 10) and image 2 at (4, 1, 10), with last rotation angles of 0.3
      // and 0.6. Both pointers receive their own copy of the same orientation.
      COrientation o(1);
      o.SetN(geometry::Point3(i * 2.0, 1.0, 10.0));
      o.SetRotMat(geometry::Matrix3::FromEulerAnglesXYZ(0.1, -0.05, 0.3 * i));
      image.m_pOrientation = std::make_unique<COrientation>(o);
      image.m_pOrientationT = std::make_unique<COrientation>(o);
    }
  }
  void TearDown() override { platform::SetPrompt(nullptr); }

  // Declared before doc, so the document is destroyed first, while this object still exists.
  TempDir dir;
  std::unique_ptr<CPixoltDoc> doc;
  int count = 6;
};

// The width is 85 % of the pane, rounded. The height is that rounded width divided by the aspect
// ratio, cut to whole pixels: a pane of 100 and a 2832 x 2128 image give 85 / 1.3308 = 63.87, so
// 63. An empty pane or image gives 0 x 0.
TEST(PaneRules, ThumbnailSizeAndLabelFont) {
  const struct {
    int pane, w, h;
    project::ThumbnailSize size;
  } cases[] = {
      {200, 4000, 3000, {170, 127}},  // 170 / 1.333 = 127.5
      {201, 4000, 3000, {171, 128}},  // 170.85 rounds to 171
      {150, 3000, 4000, {128, 170}},  // 127.5 rounds to 128; 128 / 0.75 = 170.67
      {100, 2832, 2128, {85, 63}},   {0, 4000, 3000, {0, 0}}, {200, 0, 0, {0, 0}},
  };
  for (const auto& c : cases) {
    const project::ThumbnailSize size = project::ComputeThumbnailSize(c.pane, c.w, c.h);
    EXPECT_EQ(size, c.size) << c.pane << " " << c.w << "x" << c.h << ": " << size.width << "x" << size.height;
  }
  // Letter height follows the thumbnail's width and letter width its height. Both are cut, not
  // rounded.
  const project::LabelFont font = project::LabelFontFor({170, 127});
  EXPECT_STREQ(font.face, "Verdana");
  EXPECT_EQ(font.charHeight, 11);  // 0.07 x 170 = 11.9
  EXPECT_EQ(font.charWidth, 6);    // 0.05 x 127 = 6.35
}

// A step of +1 goes to the lower index and -1 to the higher. With nothing current (-1), a step of
// -1 starts at the first image and +1 at the last. An empty list answers -1.
TEST(PaneRules, StepsWrapAtBothEnds) {
  const struct {
    int count, current, step, expected;
  } cases[] = {
      {5, 2, +1, 1},  {5, 2, -1, 3},  {5, 0, +1, 4}, {5, 4, -1, 0},
      {5, -1, -1, 0}, {5, -1, +1, 4}, {1, 0, -1, 0}, {0, -1, -1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(project::StepImageIndex(c.count, c.current, c.step), c.expected)
        << c.count << " " << c.current << " " << c.step;
}

TEST_F(PaneTest, StripeColourPerState) {
  // The model files are empty, so the stripe must follow from their presence under the image's
  // name, not from their content.
  fs::create_directories(dir / "proj" / "models");
  pixolt::test::WriteFile(dir / "proj" / "models" / "model_002_img_2-001.vtp", "");
  pixolt::test::WriteFile(dir / "proj" / "models" / "model_003_img_3-001.vtp", "");
  doc->m_arrImages[3].m_bExcluded = 1;
  using project::Rgb;
  const std::optional<Rgb> expected[] = {
      std::nullopt,                   // only imported
      project::kStripeOriented,       // oriented, not reconstructed: yellow
      project::kStripeReconstructed,  // oriented and reconstructed: green
      project::kStripeExcluded,       // excluded wins over reconstructed: red
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(project::StripeColour(doc->m_arrImages[i]), expected[i]) << i;
  EXPECT_EQ(project::kStripeExcluded, (Rgb{240, 10, 15}));
  EXPECT_EQ(project::kStripeOriented, (Rgb{255, 255, 0}));
  EXPECT_EQ(project::kStripeReconstructed, (Rgb{10, 255, 10}));
}

TEST_F(PaneTest, ThumbnailsAreMadeOnlyUpToTheRequestedItem) {
  project::CThumbnailCache cache;
  cache.Reset(count);
  const project::ThumbnailSize size = project::ComputeThumbnailSize(200, 640, 480);
  // The call returns how many thumbnails it made itself, here for items 0 to 2, whereas Produced
  // gives the total since Reset.
  EXPECT_EQ(cache.ProduceUpTo(*doc, 2, size, {}), 3);
  EXPECT_EQ(cache.Produced(), 3);
  for (int i = 0; i < count; ++i) EXPECT_EQ(cache.Get(i) != nullptr, i <= 2) << i;
  ASSERT_TRUE(cache.Get(1));
  EXPECT_EQ(cache.Get(1)->size(), cv::Size(size.width, size.height));
  // The thumbnail is the picture, not just its size.
  cv::Mat expected;
  cv::resize(DrawPhotograph(640, 480, 1), expected, cv::Size(size.width, size.height), 0, 0, cv::INTER_AREA);
  // The margin allows for JPEG loss but not for a neighbour's picture. Image 0 would differ by 37
  // in red over the 85 % outside the shapes, about 10.5 averaged over three channels.
  EXPECT_LT(pixolt::test::MeanAbsDiff(*cache.Get(1), expected), 6.0);
  EXPECT_EQ(process::StatusProgressBar().Get().text, "");  // not left saying it loads

  // Asking for an item that has one makes nothing; a later item makes only the ones between.
  EXPECT_EQ(cache.ProduceUpTo(*doc, 1, size, {}), 0);
  // Items 0 to 2 exist already, so only 3 and 4 are made.
  EXPECT_EQ(cache.ProduceUpTo(*doc, 4, size, {}), 2);
  EXPECT_EQ(cache.Produced(), 5);

  // Filters: with "Excluded" unticked an excluded image gets none.
  doc->m_arrImages[1].m_bExcluded = 1;
  cache.Reset(count);
  project::ThumbnailFilters filters;
  filters.excluded = false;
  // Of items 0 to 3, item 1 is passed over and not counted.
  EXPECT_EQ(cache.ProduceUpTo(*doc, 3, size, filters), 3);
  EXPECT_EQ(cache.Get(1), nullptr);
}

TEST_F(PaneTest, SelectionColoursGlyphsAndExcludingSavesAndHidesTheGlyph) {
  doc->LoadCameraPositions(1);
  // Glyphs are found under their image's name, and only after the camera positions have been
  // loaded.
  CVTKModel* glyph1 = doc->FindModel(doc->m_arrImages[1].GetName());
  CVTKModel* glyph2 = doc->FindModel(doc->m_arrImages[2].GetName());
  ASSERT_TRUE(glyph1 && glyph2);
  project::ColourCameraGlyphs(*doc, {2});
  EXPECT_EQ(PackColor(glyph2->GetActor()->GetProperty()->GetColor()), view3d::kColorOrange);
  EXPECT_EQ(PackColor(glyph1->GetActor()->GetProperty()->GetColor()), view3d::kColorYellow);
  project::ColourCameraGlyphs(*doc, {});
  EXPECT_EQ(PackColor(glyph2->GetActor()->GetProperty()->GetColor()), view3d::kColorYellow);

  // The glyphs must be showing before the exclusion; otherwise glyph 2 being hidden would prove
  // nothing.
  doc->SetCameraPositionsShown(1);
  // Image 4 has no orientation, so the call must also accept images without one.
  ASSERT_TRUE(project::SetImagesExcluded(*doc, {2, 4}, true));
  EXPECT_EQ(glyph2->GetActor()->GetVisibility(), 0);
  EXPECT_EQ(glyph1->GetActor()->GetVisibility(), 1);
  {
    // A second document reads the project file. The test itself never saves after the exclusion,
    // so the flags can only have got there through SetImagesExcluded.
    CPixoltDoc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(doc->GetPathName()));
    EXPECT_EQ(reopened.m_arrImages[2].m_bExcluded, 1);
    EXPECT_EQ(reopened.m_arrImages[4].m_bExcluded, 1);
    EXPECT_EQ(reopened.m_arrImages[1].m_bExcluded, 0);
  }
  // Taking back image 2 alone must leave image 4 excluded, in the file as well.
  ASSERT_TRUE(project::SetImagesExcluded(*doc, {2}, false));
  EXPECT_EQ(glyph2->GetActor()->GetVisibility(), 1);
  CPixoltDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument(doc->GetPathName()));
  EXPECT_EQ(reopened.m_arrImages[2].m_bExcluded, 0);
  EXPECT_EQ(reopened.m_arrImages[4].m_bExcluded, 1);
}

TEST_F(PaneTest, PreviewCaptionAndPicture) {
  const std::string path = doc->m_arrImages[0].GetPath();
  // Drawn photographs carry no EXIF: the resolution form.
  EXPECT_EQ(project::PreviewCaption(path),
            "File name: img_0, Resolution: 640x480 (pix)\t(no exif data found)");
  // Once the side file of this image holds values, the caption changes to its EXIF form. Entries
  // not written here, such as the camera model, appear as "-".
  support::Profile side(project::ExifSideFilePath(path));
  side.WriteString("EXIF DATA", "File Name", "IMG_0.JPG");
  side.WriteString("EXIF DATA", "Resolution", "640 x 480");
  side.WriteString("EXIF DATA", "Shoot Time", "2010:10:12 14:43:07");
  side.WriteString("EXIF DATA", "ISO", "80");
  EXPECT_EQ(
      project::PreviewCaption(path),
      "File name: IMG_0.JPG, Resolution: 640 x 480\r\nShot Time: 2010:10:12 14:43:07, Camera model: -\r\n"
      "Exposure time: -, ISO: 80, Aperture: -, Focal Lenght: -");
  EXPECT_EQ(project::PreviewCaption((dir / "proj" / "missing.tif").string()), "");

  EXPECT_EQ(project::ReadPreviewPicture(path, 300).size(), cv::Size(640, 480));  // at least 640 across
  // The height keeps the proportions: 900 x 480 / 640 = 675.
  EXPECT_EQ(project::ReadPreviewPicture(path, 900).size(), cv::Size(900, 675));
  EXPECT_TRUE(project::ReadPreviewPicture((dir / "proj" / "missing.tif").string(), 900).empty());
  // The search ignores letter case.
  EXPECT_EQ(project::FindImageByPath(*doc, (dir / "proj" / "IMG_3.TIF").string()), 3);
  EXPECT_EQ(project::FindImageByPath(*doc, (dir / "proj" / "other.tif").string()), -1);
}

// The passport's focal length of 8 at a pixel size of 0.01 is 800 pixels. With half the height at
// 240 pixels, the view angle is 2 x atan(0.3), about 33.4 degrees.
TEST_F(PaneTest, LookingThroughAnImagePutsTheCameraAtItsCentre) {
  EXPECT_FALSE(project::LookThroughImage(*doc, 0));  // not oriented
  ASSERT_TRUE(project::LookThroughImage(*doc, 2));
  vtkCamera* camera = doc->GetScene().GetRenderer()->GetActiveCamera();
  const COrientation& o = *doc->m_arrImages[2].m_pOrientationT;
  double position[3], direction[3], up[3];
  camera->GetPosition(position);
  camera->GetDirectionOfProjection(direction);
  camera->GetViewUp(up);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(position[k], o.GetN()[k], 1e-9);
    // The camera looks against the third column of the rotation matrix, hence the minus sign. The
    // second column points up.
    EXPECT_NEAR(direction[k], -o.GetRotMat()(k, 2), 1e-9);
    EXPECT_NEAR(up[k], o.GetRotMat()(k, 1), 1e-9);
  }
  // The field of view of the ideal camera: 480 pixels high at 800 pixels focal length.
  EXPECT_NEAR(camera->GetViewAngle(), 2 * std::atan(240.0 / 800.0) * 180 / M_PI, 1e-9);
  // Image 1 is oriented, so only its exclusion can be the reason for the refusal.
  doc->m_arrImages[1].m_bExcluded = 1;
  EXPECT_FALSE(project::LookThroughImage(*doc, 1));
}

}  // namespace

}  // namespace pixolt
