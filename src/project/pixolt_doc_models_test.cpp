// The document's display models: registry, camera glyphs, the scene built when a project opens,
// and the commands of the 3D view.

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkMatrix4x4.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include "platform/prompt.h"
#include "process/status_progress.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "project/project_test_fixture.h"
#include "support/profile.h"
#include "support/text_case.h"
#include "testing/test_env.h"
#include "view3d/model_display_rules.h"
#include "view3d/scene.h"
#include "view3d/view3d_test_fixture.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::MakeGridCloud;
using pixolt::test::TempDir;
using pixolt::test::WriteCloud;

namespace {

// Stands in for the application window. Writing through operator[] keeps just the latest text of a
// pane, so a test sees the final status, not the steps before it.
struct RecordingHost : CDocumentHost {
  void SetStatusText(project::panes::StatusPane pane, const std::string& text) override {
    status[pane] = text;
  }
  void SetPointSize(double size) override { pointSize = size; }
  std::map<int, std::string> status;
  // Starts at a value that no slider position gives, so a document that reports no size cannot
  // pass as one that did.
  double pointSize = -1;
};

// Texts the status-bar progress bar shows while the document works.
struct ProgressTexts : process::ProgressBar::Observer {
  // The progress bar is shared by the whole process and holds a raw pointer to its observer, so
  // the destructor has to take it back. Create this object before the document whose texts are to
  // be caught.
  ProgressTexts() { process::StatusProgressBar().SetObserver(this); }
  ~ProgressTexts() override { process::StatusProgressBar().SetObserver(nullptr); }
  void ProgressBarChanged() override { texts.insert(process::StatusProgressBar().Get().text); }
  std::set<std::string> texts;
};

// Kappa is the sole angle set, a turn about the z axis, so test cameras differ in heading and
// position but have no tilt.
COrientation Orientation(const geometry::Point3& centre, double kappa) {
  COrientation o(1);
  o.SetN(centre);
  o.SetRotMat(geometry::Matrix3::FromEulerAnglesXYZ(0, 0, kappa));
  return o;
}

// Reads the translation column (column 3, rows 0 to 2) of the actor's user matrix, which is where
// the glyph was really placed, independent of what the image says.
geometry::Point3 GlyphCentre(const CVTKModel& glyph) {
  vtkMatrix4x4* m = glyph.GetActor()->GetUserMatrix();
  return geometry::Point3(m->GetElement(0, 3), m->GetElement(1, 3), m->GetElement(2, 3));
}

class DocModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    prompt = std::make_shared<platform::ScriptedPrompt>();
    platform::SetPrompt(prompt);
    // Host and prompt are installed globally while the fixture owns the host as a plain member.
    // TearDown clears both before the members are destroyed, otherwise the global would point at a
    // dead object.
    project::SetDocumentHost(&host);
    ASSERT_TRUE(pixolt::test::MakeTestPassport().Save((dir / "cam.bcc").string()));
  }
  void TearDown() override {
    project::SetDocumentHost(nullptr);
    platform::SetPrompt(nullptr);
  }

  // A saved project "proj" with four images: a (model frame only), b (both frames), c (none),
  // d (excluded).
  std::string SaveProject() {
    CPixoltDoc doc;
    doc.SetPathName((dir / "proj.pxo").string(), false);
    // EXPECT is used instead of ASSERT because a gtest ASSERT returns without a value, which does
    // not compile in a function returning std::string.
    EXPECT_TRUE(doc.LoadPassport((dir / "cam.bcc").string()));
    // The project records the bare file name, although the passport was loaded through its full
    // path.
    doc.m_strPassportFile = "cam.bcc";
    for (const char* name : {"IMG_A", "IMG_B", "IMG_C", "IMG_D"}) {
      doc.m_arrImages.emplace_back(&doc, (dir / (std::string(name) + ".tif")).string());
    }
    auto& images = doc.m_arrImages;
    images[0].m_bOriented = 1;
    images[0].m_pOrientation = std::make_unique<COrientation>(Orientation(geometry::Point3(0, 0, 10), 0));
    images[1].m_bOriented = 1;
    images[1].m_pOrientation = std::make_unique<COrientation>(Orientation(geometry::Point3(5, 0, 10), 0.2));
    images[1].m_pOrientationT =
        std::make_unique<COrientation>(Orientation(geometry::Point3(50, 0, 100), 0.2));
    // Image d is oriented as well as excluded, so it must get a glyph that stays hidden. It also
    // counts as bundled in the status text.
    images[3].m_bOriented = 1;
    images[3].m_bExcluded = 1;
    images[3].m_pOrientation = std::make_unique<COrientation>(Orientation(geometry::Point3(10, 0, 10), 0.4));
    EXPECT_TRUE(doc.DoFileSave());
    return doc.GetPathName();
  }

  TempDir dir;
  RecordingHost host;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
};

TEST_F(DocModelsTest, RegistryIsKeyedByTheLowerCasePath) {
  fs::create_directories(dir / "Models");
  const std::string path = (dir / "Models" / "Cloud_A.vtp").string();
  ASSERT_TRUE(WriteCloud(MakeGridCloud(4, 0, 1), path));
  CPixoltDoc doc;
  CVTKModel* model = doc.LoadModel(path);
  ASSERT_NE(model, nullptr);
  std::string upper = path;
  // The cast to unsigned char is needed because toupper is undefined for negative char values,
  // which bytes outside ASCII can have.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(doc.m_mapModels.size(), 1u);
  EXPECT_EQ(doc.m_mapModels.begin()->first, support::ToLower(path));
  EXPECT_EQ(doc.FindModel(upper), model);
  EXPECT_EQ(doc.LoadModel(support::ToLower(path)), nullptr);  // already loaded, whatever the case
  EXPECT_EQ(doc.m_mapModels.size(), 1u);
  EXPECT_TRUE(doc.GetScene().GetRenderer()->HasViewProp(model->GetActor()));
  // Surface coloured by "RGB" while textures are shown.
  EXPECT_EQ(model->GetRepresentation(), CVTKModel::SurfaceRGB);

  EXPECT_TRUE(doc.UnloadModel(upper, true));
  // Unloading has to take the actor out of the renderer as well as the entry out of the map. A
  // second unload of the same path then finds nothing and returns false.
  EXPECT_EQ(doc.GetScene().GetRenderer()->GetActors()->GetNumberOfItems(), 0);
  EXPECT_FALSE(doc.UnloadModel(path, true));
  EXPECT_EQ(doc.LoadModel((dir / "missing.vtp").string()), nullptr);
  EXPECT_TRUE(doc.m_mapModels.empty());
}

TEST_F(DocModelsTest, FirstModelGetsTheTopViewLaterOnesDoNot) {
  const std::string a = (dir / "a.vtp").string();
  const std::string b = (dir / "b.vtp").string();
  ASSERT_TRUE(WriteCloud(MakeGridCloud(4, 0, 1), a));
  ASSERT_TRUE(WriteCloud(MakeGridCloud(4, 0, 1, true, 500.0), b));
  CPixoltDoc doc;
  ASSERT_TRUE(doc.LoadModel(a));
  vtkCamera* camera = doc.GetScene().GetRenderer()->GetActiveCamera();
  const double* dop = camera->GetDirectionOfProjection();
  // A z component of -1 means the camera looks straight down. The focal point at x = 5 is where
  // the first cloud put it, and the same value after loading b shows that the camera was not
  // reset.
  EXPECT_NEAR(dop[2], -1.0, 1e-9);
  EXPECT_NEAR(camera->GetFocalPoint()[0], 5.0, 1e-9);
  ASSERT_TRUE(doc.LoadModel(b));
  EXPECT_NEAR(camera->GetFocalPoint()[0], 5.0, 1e-9);
}

TEST_F(DocModelsTest, AddModelKeepsTheFirstOfAName) {
  CPixoltDoc doc;
  const geometry::Matrix3 identity;
  CVTKModel* first = doc.AddModel(CVTKModel::CreateGlyph(1, geometry::Point3(), identity, nullptr, "IMG_1"));
  ASSERT_NE(first, nullptr);
  // Names are compared without regard to case, so "img_1" collides with "IMG_1". The later model
  // is refused and the lookup still returns the first one.
  EXPECT_EQ(doc.AddModel(CVTKModel::CreateGlyph(2, geometry::Point3(), identity, nullptr, "img_1")), nullptr);
  EXPECT_EQ(doc.AddModel(nullptr), nullptr);
  EXPECT_EQ(doc.FindModel("Img_1"), first);
  // A glyph has no "RGB": it keeps its solid display.
  EXPECT_EQ(first->GetActiveScalars(), "");
  EXPECT_EQ(first->GetActor()->GetProperty()->GetRepresentation(), VTK_POINTS);
}

TEST_F(DocModelsTest, CameraGlyphsFollowTheOrientations) {
  const std::string project = SaveProject();
  // Declared before the document, so it is already listening when OnOpenDocument builds the
  // glyphs.
  ProgressTexts progress;
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(project));
  // Opening built them: one per image with an orientation, the scaled one first.
  CVTKModel* a = doc.FindModel("IMG_A");
  CVTKModel* b = doc.FindModel("img_b");
  CVTKModel* d = doc.FindModel("img_d");
  ASSERT_TRUE(a && b && d);
  EXPECT_EQ(doc.FindModel("img_c"), nullptr);
  EXPECT_TRUE(a->IsGlyph());
  // Glyphs built on opening are drawn as surfaces, whereas one passed straight to AddModel stays
  // at VTK_POINTS, as the test above expects.
  EXPECT_EQ(a->GetActor()->GetProperty()->GetRepresentation(), VTK_SURFACE);
  EXPECT_EQ(view3d::PackColor(a->GetActor()->GetProperty()->GetColor()), view3d::kColorYellow);
  // Image b has its model frame centre at (5, 0, 10) and its scaled one at (50, 0, 100). A glyph
  // built from the wrong frame would be about 100 units off.
  EXPECT_NEAR((GlyphCentre(*b) - geometry::Point3(50, 0, 100)).norm(), 0.0, 1e-12);
  EXPECT_TRUE(progress.texts.count("Loading camera positions"));

  // Shown except the excluded image; hidden all when switched off; the flag is remembered.
  doc.SetCameraPositionsShown(1);
  EXPECT_TRUE(a->GetActor()->GetVisibility());
  EXPECT_FALSE(d->GetActor()->GetVisibility());
  doc.SetCameraPositionsShown(0);
  EXPECT_FALSE(a->GetActor()->GetVisibility());
  EXPECT_FALSE(b->GetActor()->GetVisibility());
  // The default passed here is empty, so reading "0" proves that switching off wrote the key.
  EXPECT_EQ(support::GetUserProfileString("CameraPositions", "shown", ""), "0");
  doc.SetCameraPositionsShown(1);

  // A new scaling moves the glyph; an image that lost its orientation loses its glyph.
  doc.m_arrImages[1].m_pOrientationT =
      std::make_unique<COrientation>(Orientation(geometry::Point3(7, 7, 7), 0));
  // Both frames are cleared, because a glyph can be built from either one and a leftover would
  // keep it alive.
  doc.m_arrImages[0].m_pOrientation.reset();
  doc.m_arrImages[0].m_pOrientationT.reset();
  doc.LoadCameraPositions(2);
  // The glyphs are looked up again instead of reusing a and b, so the test does not depend on the
  // old models surviving the rebuild.
  ASSERT_NE(doc.FindModel("img_b"), nullptr);
  EXPECT_NEAR((GlyphCentre(*doc.FindModel("img_b")) - geometry::Point3(7, 7, 7)).norm(), 0.0, 1e-12);
  EXPECT_EQ(doc.FindModel("img_a"), nullptr);
  // The two actors left are those of b and d. The excluded image still counts, since hiding an
  // actor does not remove it from the renderer.
  EXPECT_EQ(doc.GetScene().GetRenderer()->GetActors()->GetNumberOfItems(), 2);
}

TEST_F(DocModelsTest, OpeningShowsTheTargetModel) {
  const std::string project = SaveProject();
  // The profile stores the slider position, which is one less than the size: "1" gives the 2.0
  // checked below, and setting size 3 stores "2".
  ASSERT_TRUE(support::WriteUserProfileString("PointSize", "LastPos", "1"));
  auto cloud = MakeGridCloud(6, 10, 20);
  ASSERT_TRUE(WriteCloud(cloud, (dir / "proj_target.vtp").string()));
  ASSERT_TRUE(WriteCloud(MakeGridCloud(3, 0, 1), (dir / "proj.vtp").string()));
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(project));
  CVTKModel* target = doc.GetTargetModel();
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->GetActor()->GetVisibility());
  // Bundled counts the oriented images a, b and d, excluded or not. The points come from the
  // target cloud, a 6 by 6 grid, so 36.
  EXPECT_EQ(host.status[315], "4 images (3 bundled - 0 reconstructed) 36 points reconstructed");
  EXPECT_EQ(host.pointSize, 2.0);
  // With a target model the bundle cloud is not loaded, and its flag is off.
  EXPECT_EQ(doc.FindModel((dir / "proj.vtp").string()), nullptr);
  EXPECT_EQ(doc.m_bShowBundleModel, 0);

  // Point-size slider: size 3 now, "2" remembered, size 3 at the next load.
  doc.SetTargetPointSize(3);
  EXPECT_EQ(target->GetPointSize(), 3.0);
  EXPECT_EQ(support::GetUserProfileString("PointSize", "LastPos", ""), "2");
  // Loads the file without any document, which shows that the remembered size is applied by the
  // model loader itself.
  EXPECT_EQ(CVTKModel::LoadFromFile((dir / "proj_target.vtp").string())->GetPointSize(), 3.0);

  // Colour by elevation puts the legend in project heights.
  doc.m_ptOrigin = geometry::Point3(0, 0, 100);
  EXPECT_TRUE(doc.ToggleColorByElevation());
  EXPECT_TRUE(doc.IsColoredByElevation());
  EXPECT_DOUBLE_EQ(doc.GetScene().GetLegendLookupTable()->GetRange()[0], 110.0);
  EXPECT_DOUBLE_EQ(doc.GetScene().GetLegendLookupTable()->GetRange()[1], 120.0);
  // The second toggle returns the new state, off, and must bring the "RGB" colouring back.
  EXPECT_FALSE(doc.ToggleColorByElevation());
  EXPECT_EQ(target->GetActiveScalars(), "RGB");

  // A point cloud has no surface to hide.
  doc.SetSurfacesShown(0);
  EXPECT_TRUE(target->GetActor()->GetVisibility());
  EXPECT_EQ(doc.m_bShowSurfaces, 0);
}

TEST_F(DocModelsTest, OpeningWithoutTargetShowsTheBundleModel) {
  const std::string project = SaveProject();
  // Just the bundle cloud is written here. With no proj_target.vtp beside the project, opening
  // falls back to proj.vtp.
  ASSERT_TRUE(WriteCloud(MakeGridCloud(3, 0, 1), (dir / "proj.vtp").string()));
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(project));
  CVTKModel* bundle = doc.FindModel((dir / "proj.vtp").string());
  ASSERT_NE(bundle, nullptr);
  EXPECT_TRUE(bundle->GetActor()->GetVisibility());
  EXPECT_EQ(doc.m_bBundleModelLoaded, 1);
  EXPECT_EQ(doc.m_bShowBundleModel, 1);
  doc.SetBundleModelShown(0);
  EXPECT_FALSE(bundle->GetActor()->GetVisibility());
  EXPECT_EQ(support::GetUserProfileString("BundleModel", "shown", ""), "0");
  EXPECT_FALSE(doc.ToggleColorByElevation());  // no target model
}

TEST_F(DocModelsTest, SurfacesToggleOnlyModelsWithPolygons) {
  auto mesh = MakeGridCloud(3, 0, 1);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType tri[3] = {0, 1, 3};
  polys->InsertNextCell(3, tri);
  // One triangle among the nine points is enough to make the model count as having a surface. It
  // must be set before the cloud is written, because the document loads it from disk.
  mesh->SetPolys(polys);
  CPixoltDoc doc;
  // The target path is derived from the project path, so the path must be set first. The project
  // itself need not be saved.
  doc.SetPathName((dir / "proj.pxo").string(), false);
  ASSERT_TRUE(WriteCloud(mesh, doc.GetTargetModelPath()));
  CVTKModel* target = doc.LoadModel(doc.GetTargetModelPath());
  ASSERT_NE(target, nullptr);
  doc.SetSurfacesShown(0);
  EXPECT_FALSE(target->GetActor()->GetVisibility());
  doc.SetSurfacesShown(1);
  EXPECT_TRUE(target->GetActor()->GetVisibility());
}

}  // namespace

}  // namespace pixolt
