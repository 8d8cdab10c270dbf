// The COLMAP text model of an orientation, read back with COLMAP's own projection and pixel
// convention (the centre of the top-left pixel at (0.5, 0.5); ours has it at (0, 0)).

#include "reconstruction/colmap_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <Eigen/Geometry>

#include "project/pixolt_doc.h"
#include "project/project_test_fixture.h"
#include "testing/test_env.h"

namespace pixolt::reconstruction {

namespace {

// One image entry read back: the world-to-camera pose and the observations in file order, without
// their point ids.
struct ColmapImage {
  Eigen::Quaterniond q;
  Eigen::Vector3d t;
  std::string name;
  std::vector<Eigen::Vector2d> points;
};

// Empty lines are kept, since an image without observations has an empty second line and dropping
// it would shift the pairs. A file that cannot be opened gives no lines, which the size checks in
// the test catch.
std::vector<std::string> DataLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.empty() || line[0] != '#') lines.push_back(line);
  return lines;
}

}  // namespace

// Exports a synthetic block whose measurements are computed from known points, then checks both
// the written poses and the written observations against the project's own projection.
TEST(ColmapExport, PointsProjectWhereThePixelsAreInColmapsConvention) {
  test::ResetIsolatedEnvironment();
  test::TempDir dir;
  CPixoltDoc doc;
  doc.SetPathName((dir / "site.pxo").string(), false);
  doc.m_pPassport = std::make_unique<CBCCCameraPassport>(test::MakeTestPassport());
  const CCameraPassport& passport = *doc.m_pPassport;
  // Two tilted cameras over the ground and a third one that is excluded.
  const Eigen::Vector3d centres[3] = {{-4, 1, 50}, {6, -2, 52}, {0, 0, 49}};
  const double tilts[3][3] = {{0.05, -0.03, 0.4}, {-0.02, 0.06, -0.2}, {0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    CPixoltImage& img =
        doc.m_arrImages.emplace_back(&doc, (dir / ("img" + std::to_string(i) + ".jpg")).string());
    // Only the plain orientation is set, so the export has to fall back to it for want of
    // m_pOrientationT.
    img.m_pOrientation = std::make_unique<COrientation>();
    ASSERT_TRUE(img.m_pOrientation->BuildINTWithoutDistortion(passport));
    img.m_pOrientation->SetN(geometry::Point3(centres[i].x(), centres[i].y(), centres[i].z()));
    img.m_pOrientation->SetRotMat(
        geometry::Matrix3::FromEulerAnglesXYZ(tilts[i][0], tilts[i][1], tilts[i][2]));
    img.m_bOriented = 1;
    // The third image is oriented and observes the points too, so nothing but this flag keeps it
    // out of the model.
    img.m_bExcluded = i == 2;
  }
  std::vector<Eigen::Vector3d> world;
  // The points run from (-6, 4, 0) to (6.5, -4.5, 1.5), off the axes and at differing heights, so
  // a swapped or mirrored axis shows up.
  for (int k = 0; k < 6; ++k) {
    const Eigen::Vector3d X(-6.0 + 2.5 * k, 4.0 - 1.7 * k, 0.3 * k);
    CSIFTPoint& tp = doc.m_arrTiePoints.emplace_back();
    tp.nId = k;
    tp.pt = geometry::Point3(X.x(), X.y(), X.z());
    for (int i = 0; i < 3; ++i) {
      geometry::Point2 fid;
      ASSERT_TRUE(doc.m_arrImages[i].m_pOrientation->Pt3dToFid(tp.pt, fid));
      // Each point gets three observations. Two remain once the excluded image is left out, just
      // enough for the point to be written.
      tp.arrColl.push_back({i, k, fid.x(), fid.y()});
    }
    world.push_back(X);
  }

  ColmapExportOptions options;
  options.folder = (dir / "colmap").string();
  // The test creates no project copies on disk, so exporting images would end in ImageUnreadable.
  options.images = false;
  const ColmapExportResult result = ExportColmapModel(doc, options);
  ASSERT_EQ(result.status, ColmapExportStatus::Written) << result.message;
  EXPECT_EQ(result.images, 2);
  EXPECT_EQ(result.points, 6);

  const std::vector<std::string> cameras = DataLines(dir / "colmap" / "sparse" / "cameras.txt");
  ASSERT_EQ(cameras.size(), 1u);
  int cameraId = 0, width = 0, height = 0;
  std::string model;
  double fx = 0, fy = 0, cx = 0, cy = 0;
  std::istringstream(cameras[0]) >> cameraId >> model >> width >> height >> fx >> fy >> cx >> cy;
  EXPECT_EQ(model, "PINHOLE");
  EXPECT_EQ(width, passport.m_nWidth);
  EXPECT_EQ(height, passport.m_nHeight);

  const std::vector<std::string> lines = DataLines(dir / "colmap" / "sparse" / "images.txt");
  // Two images with two lines each: the pose at 2 * i, its observations at 2 * i + 1.
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    ColmapImage img;
    int id = 0, camera = 0;
    std::istringstream(lines[2 * i]) >> id >> img.q.w() >> img.q.x() >> img.q.y() >> img.q.z() >> img.t.x() >>
        img.t.y() >> img.t.z() >> camera >> img.name;
    EXPECT_EQ(img.name, "img" + std::to_string(i) + ".png");
    std::istringstream observations(lines[2 * i + 1]);
    Eigen::Vector2d p;
    long point = 0;
    while (observations >> p.x() >> p.y() >> point) img.points.push_back(p);
    // Both images observe all six points, and the export writes them in tie point order, so
    // observation k belongs to world[k] below.
    ASSERT_EQ(img.points.size(), world.size());
    const COrientation& o = *doc.m_arrImages[i].m_pOrientation;
    for (std::size_t k = 0; k < world.size(); ++k) {
      // Our raster position of the point, moved to COLMAP's pixel convention.
      geometry::Point2 pix;
      // The expected position comes from the world point through Pt3dToPix, not from the stored
      // measurement, so it also checks the shift from centred to raster coordinates.
      ASSERT_TRUE(o.Pt3dToPix(geometry::Point3(world[k].x(), world[k].y(), world[k].z()), pix));
      const Eigen::Vector2d expected(pix.x() + 0.5, pix.y() + 0.5);
      const Eigen::Vector3d c = img.q.toRotationMatrix() * world[k] + img.t;
      // Without the axis flip the point would lie behind the camera; the division by c.z() alone
      // would not reveal that.
      ASSERT_GT(c.z(), 0.0);
      const Eigen::Vector2d projected(fx * c.x() / c.z() + cx, fy * c.y() / c.z() + cy);
      // The first check covers camera and pose together, the second the written observation.
      // Forgetting the half pixel in x and y would give an error of about 0.707, far above the
      // tolerance.
      EXPECT_NEAR((projected - expected).norm(), 0.0, 1e-6) << "image " << i << " point " << k;
      EXPECT_NEAR((img.points[k] - expected).norm(), 0.0, 1e-6) << "image " << i << " point " << k;
    }
  }
}

}  // namespace pixolt::reconstruction
