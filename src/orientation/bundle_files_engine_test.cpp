// The bundle files as the engine leaves them, read by every reader of the project: orientations,
// tie points, cloud, model, mean ground sample distance, exterior orientations and the
// adjustment with control points.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <vtkNew.h>
#include <vtkTransform.h>

#include "engine/bundler.h"
#include "engine/engine_test_scene.h"
#include "orientation/bundle_model.h"
#include "orientation/control_point_adjustment.h"
#include "orientation/exterior_orientations.h"
#include "orientation/feature_stage.h"
#include "orientation/mean_gsd.h"
#include "orientation/open_bro_iml.h"
#include "orientation/tie_points.h"
#include "passport/camera_passport.h"
#include "project/app_rules.h"
#include "project/bundle_orientations.h"
#include "project/pixolt_doc.h"
#include "testing/test_env.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace orientation {
namespace {

namespace fs = std::filesystem;

// The steps form one chain that cannot be reordered. Rendered images feed the features, these feed
// the matches, and the matches feed the bundle, whose result files the readers take up. Later
// checks also use document state that earlier readers left behind.
TEST(BundleFilesEngineTest, EveryReaderAgreesWithTheEnginesFiles) {
  pixolt::test::TempDir dir;
  CPixoltDoc doc;
  // The path comes first because the project folder, the image paths and the names of all bundle
  // files derive from it. The name "block" returns in the file checks at the end.
  doc.SetPathName((dir / "block.pxo").string(), false);
  pixolt::engine::test::CornerScene scene;
  const auto cams = scene.MakeCameras(4, 30.0);
  for (int k = 0; k < 4; ++k) {
    CPixoltImage img;
    img.m_pDoc = &doc;
    img.m_strName = "img" + std::to_string(k);
    img.m_strPath = CPixoltImage::PathForTitle(doc.GetProjectFolder(), img.m_strName);
    ASSERT_TRUE(cv::imwrite(img.m_strPath, scene.Render(cams[k])));
    doc.m_arrImages.push_back(img);
  }
  auto ideal = std::make_unique<CBCCCameraPassport>();
  ideal->m_nWidth = scene.width;
  ideal->m_nHeight = scene.height;
  ideal->m_dPPX = scene.width / 2.0;
  ideal->m_dPPY = scene.height / 2.0;
  // Pixel size and focal length share the factor 0.01, so their quotient is the scene's focal
  // length in pixels.
  ideal->m_dPixelSize = 0.01;
  ideal->m_dFocal = scene.focal * 0.01;
  doc.m_pIdealPassport = std::move(ideal);
  project::GpuStatus gpu;
  ASSERT_TRUE(orientation::FindFeatures(doc, gpu));
  ASSERT_TRUE(orientation::MatchFeatures(doc, gpu));
  CDoBundleParams params;
  params.m_strImageList = doc.GetProjectFilePath("", "iml");
  params.m_strMatchFile = doc.GetProjectFilePath("", "mtc");
  params.m_dFocal = doc.m_pIdealPassport->GetFocalPixels();
  // The limit grows with the image: a width of 1000 pixels would allow 3.75 pixels. The projection
  // check and the adjustment below are held to the same limit.
  params.m_dMaxReprojError = 0.00375 * scene.width;
  params.m_dMinTriAngle = 3.0;
  params.m_dInitMinAngle = 5.0;
  params.m_strResultName = doc.GetProjectName() + ".bro";
  params.m_strOutputFolder = doc.GetProjectFolder() + "bundle";
  params.m_dMergeMaxReprojError = 5.0;
  ASSERT_EQ(engine::DoBundle(params, nullptr, nullptr, nullptr), 0);

  project::ReadBundleOrientations(doc, doc.GetProjectFilePath("", "bro"));
  for (const CPixoltImage& img : doc.m_arrImages) ASSERT_TRUE(img.m_bOriented) << img.GetName();
  ASSERT_EQ(orientation::LoadTiePoints(doc), 1);
  // More than 50 points also make the indices 0, 10, 20 and 30 valid when the control points are
  // picked below.
  ASSERT_GT(doc.m_arrTiePoints.size(), 50u);
  // Every tie observation lies where its point projects through its image's orientation.
  double worst = 0.0;
  for (const CSIFTPoint& tp : doc.m_arrTiePoints) {
    for (const CSIFTColl& obs : tp.arrColl) {
      geometry::Point2 fid;
      // The observations count from the image centre with y upwards, as the projection does, so
      // the two are compared without a shift.
      ASSERT_TRUE(
          doc.m_arrImages[static_cast<std::size_t>(obs.nImage)].m_pOrientation->Pt3dToFid(tp.pt, fid));
      worst = std::max(worst, (fid - geometry::Point2(obs.x, obs.y)).norm());
    }
  }
  EXPECT_LT(worst, params.m_dMaxReprojError);

  // This reader gets only the two files and the camera, not the document, so its counts and names
  // are a second account of the same bundle.
  orientation::BundleFiles files;
  ASSERT_TRUE(orientation::Open_BRO_IML(doc.GetProjectFilePath("", "bro"), doc.GetProjectFilePath("", "iml"),
                                        *doc.m_pIdealPassport, files));
  EXPECT_EQ(files.arrTiePoints.size(), doc.m_arrTiePoints.size());
  // Equivalence compares the files themselves, so a differently spelled path to the same image
  // passes.
  EXPECT_TRUE(fs::equivalent(files.arrImageNames[2], doc.m_arrImages[2].GetPath()));

  ASSERT_TRUE(orientation::WriteBundleCloud(doc));
  ASSERT_TRUE(orientation::LoadBundleModel(doc));
  orientation::ComputeMeanGSD(doc);
  // The value is kept in a local because the next computation overwrites the member.
  const double gsd = doc.m_dMeanGSD;
  EXPECT_GT(gsd, 0.0);

  // The block scaled by 2 about the origin: twice the ground sample distance, and the model
  // follows through the intersection of the views.
  for (CPixoltImage& img : doc.m_arrImages)
    img.m_pOrientationT->SetN(geometry::Point3(2.0 * img.m_pOrientationT->GetN()));
  orientation::ComputeMeanGSD(doc);
  EXPECT_NEAR(doc.m_dMeanGSD, 2.0 * gsd, 1e-9 * gsd);
  // Only the scaled orientations moved, so their positions now differ from the bundle ones and the
  // points are intersected anew instead of being copied from the file.
  ASSERT_TRUE(orientation::LoadBundleModel(doc));
  const CVTKModel* model = doc.FindModel(doc.GetProjectFilePath("", "vtp"));
  ASSERT_TRUE(model);
  // Points whose rays miss each other are dropped, so a tenth may be lost: 60 tie points need a
  // model of more than 54 points.
  EXPECT_GT(model->GetNumberOfPoints(), static_cast<long long>(doc.m_arrTiePoints.size()) * 9 / 10);

  // Exterior orientations go into the engine's "bundle" folder.
  orientation::WriteExteriorOrientations(doc);
  EXPECT_TRUE(fs::exists(dir / "bundle" / "block.eo"));
  EXPECT_FALSE(fs::exists(dir / "Bundle"));

  // Control points: four tie points with their bundle positions in the scaled frame.
  CGCPCollExMap points;
  for (int k = 0; k < 4; ++k) {
    const CSIFTPoint& tp = doc.m_arrTiePoints[static_cast<std::size_t>(k) * 10];
    CGCPCollEx& cp = points[k];
    // Ground positions are doubled just as the camera positions were, so control points and scaled
    // orientations agree and the residuals should be near zero.
    cp.ptGround = geometry::Point3(2.0 * tp.pt);
    cp.tiePoint = tp;
    // The copied tie point gives up its bundle id for the key it has in the map.
    cp.tiePoint.nId = k;
    cp.bUsed = 1;
  }
  vtkNew<vtkTransform> transform;
  transform->Scale(2.0, 2.0, 2.0);
  std::vector<COrientation> adjusted;
  int tiePoints = 0, controlPoints = 0;
  const double rms =
      orientation::AdjustWithControlPoints(points, adjusted, doc, transform, &tiePoints, &controlPoints);
  // The lower bound needs its own check, since a negative return value would pass the upper limit
  // below.
  ASSERT_GE(rms, 0.0);
  EXPECT_LT(rms, params.m_dMaxReprojError);
  EXPECT_EQ(controlPoints, 4);
  // The images already stood in the control points' frame, so the adjustment should hardly move
  // them. Results are compared by index with the document's images.
  for (std::size_t i = 0; i < adjusted.size(); ++i)
    EXPECT_LT((adjusted[i].GetN() - doc.m_arrImages[i].m_pOrientationT->GetN()).norm(), 0.05) << i;
  for (const auto& [id, cp] : points) EXPECT_LT(cp.vResidual.norm(), 0.05) << id;
  EXPECT_TRUE(fs::exists(dir / "bundle" / "block.atout_t"));
}

}  // namespace
}  // namespace orientation

}  // namespace pixolt
