/*
 * Runs the whole synthesiser into temporary folders and checks what lands on disk against the
 * options, the returned Result or the expected geometry. Each test builds small options for a
 * layout, changes the fields it is about and calls synth::Run; the outputs are then read back
 * through OpenCV, Exiv2, CCameraPassport or test::ReadTruth, so the run must come before any
 * reading. The later tests cover a second run into a used folder and input that has to be refused.
 */
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <exiv2/exiv2.hpp>

#include "passport/camera_passport.h"
#include "synth/synth_test_util.h"
#include "testing/test_env.h"

namespace pixolt {

namespace synth {
namespace {

namespace fs = std::filesystem;

TEST(SynthTest, WritesPhotographsPassportAndTruth) {
  pixolt::test::TempDir dir;
  Options o = test::SmallOptions(Layout::Nadir, dir.str(), 320, 240, 4);
  o.writeSurface = true;
  o.maxSurfacePoints = 20000;
  // A large origin makes a forgotten or doubled shift obvious: local and georeferenced coordinates
  // then differ by far more than the tolerances below.
  o.origin = {600000.0, 4500000.0, 50.0};
  const Result result = synth::Run(o);

  ASSERT_EQ(result.images.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(result.images[i].name, ImageName(i));
    // IMREAD_UNCHANGED keeps the file's own channels; the default flag would turn a grey JPEG into
    // three channels and hide a wrong type.
    const cv::Mat photo = cv::imread((dir / "images" / ImageName(i)).string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(photo.empty());
    EXPECT_EQ(photo.cols, 320);
    EXPECT_EQ(photo.rows, 240);
    EXPECT_EQ(photo.type(), CV_8UC3);
  }
  EXPECT_EQ(ImageName(12), "IMG_0012.jpg");
  // Numbering starts at 0, so four photographs end at IMG_0003.
  EXPECT_FALSE(fs::exists(dir / "images" / "IMG_0004.jpg"));
  for (const char* file : {"passport.cvc", "truth/cameras.txt", "truth/gcp.txt", "truth/gcp_pixels.txt",
                           "truth/surface.vtp", "truth/surface.ply", "truth/scene.json"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;
  }
  // No temporary files are left behind.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }

  // The files agree with what Run returned.
  const test::TruthFiles truth = test::ReadTruth(dir.path());
  EXPECT_EQ(truth.origin, o.origin);
  ASSERT_EQ(truth.cameras.size(), 4u);
  // Camera centres are compared in local coordinates, with no origin added; the origin comes
  // separately from the file's header. Control points in gcp.txt already include it, hence the sum
  // in the loop below.
  EXPECT_LT((truth.cameras[2].centre - result.images[2].orientation.GetN()).norm(), 1e-5);
  ASSERT_EQ(truth.gcps.size(), result.controlPoints.size());
  for (const ControlPoint& p : result.controlPoints) {
    const Eigen::Vector3d georeferenced = p.local + Eigen::Vector3d(600000.0, 4500000.0, 50.0);
    // at() throws for an id that gcp.txt lacks. ReadTruth keys the points by id, so a repeated id
    // in the file would also make the size check above fail.
    EXPECT_LT((truth.gcps.at(p.id) - georeferenced).norm(), 1e-5);
  }
  EXPECT_EQ(truth.pixels.size(), result.observations.size());

  cv::FileStorage scene((dir / "truth" / "scene.json").string(), cv::FileStorage::READ);
  ASSERT_TRUE(scene.isOpened());
  EXPECT_EQ(std::string(scene["layout"]), "nadir");
  EXPECT_EQ(int(scene["images"]), 4);
  EXPECT_EQ(int(scene["width"]), 320);
  EXPECT_DOUBLE_EQ(double(scene["focal_mm"]), o.focalMm);
  EXPECT_EQ(int(scene["surface_points"]), result.surfacePoints);
  EXPECT_GT(double(scene["layout_figures"]["flight_height_m"]), 0.0);
}

TEST(SynthTest, PhotographsCarryTheCameraExif) {
  pixolt::test::TempDir dir;
  Options o = test::SmallOptions(Layout::Pole, dir.str(), 320, 240, 2);
  // EXIF stores the focal length as a fraction, so 8.8 mm is expected as the text 88/10.
  o.focalMm = 8.8;
  synth::Run(o);
  auto image = Exiv2::ImageFactory::open((dir / "images" / "IMG_0001.jpg").string());
  ASSERT_TRUE(image.get() != nullptr);
  image->readMetadata();
  const Exiv2::ExifData& exif = image->exifData();
  auto text = [&](const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
    // lambda that returns one. The fallback value avoids reading through the end iterator.
    EXPECT_NE(it, exif.end()) << key;
    return it == exif.end() ? std::string() : it->toString();
  };
  auto number = [&](const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    EXPECT_NE(it, exif.end()) << key;
    return it == exif.end() ? 0.0 : double(it->toFloat());
  };
  EXPECT_EQ(text("Exif.Image.Make"), "Pixolt");
  EXPECT_EQ(text("Exif.Image.Model"), "Pixolt Synth");
  EXPECT_EQ(text("Exif.Photo.FocalLength"), "88/10");
  EXPECT_EQ(number("Exif.Photo.PixelXDimension"), 320);
  EXPECT_EQ(number("Exif.Photo.PixelYDimension"), 240);
  // Pixels per inch: 25.4 mm over the pixel size.
  EXPECT_NEAR(number("Exif.Photo.FocalPlaneXResolution"), 25.4 / o.pixelSizeMm, 1e-3);
  EXPECT_EQ(number("Exif.Photo.FocalPlaneResolutionUnit"), 2);
  // An exact time can be expected only because the run does not take it from the clock.
  EXPECT_EQ(text("Exif.Photo.DateTimeOriginal"), "2024:06:01 10:00:02");
  EXPECT_GT(number("Exif.Photo.ExposureTime"), 0.0);
  EXPECT_GT(number("Exif.Photo.FNumber"), 0.0);
  EXPECT_GT(number("Exif.Photo.ApertureValue"), 0.0);
  EXPECT_EQ(number("Exif.Photo.ISOSpeedRatings"), 100);
}

TEST(SynthTest, PassportIsTheTrueCamera) {
  pixolt::test::TempDir dir;
  Options o = test::SmallOptions(Layout::Facade, dir.str(), 400, 300, 2);
  // Offsets of different size and sign on each axis show up a swap or a flipped sign. They are in
  // pixels from the image middle: 400 / 2 + 4.5 = 204.5 and 300 / 2 - 3 = 147.
  o.ppOffsetX = 4.5;
  o.ppOffsetY = -3.0;
  o.distortion = {-0.1, 0.02, 0.001, -0.002, 0.0};
  synth::Run(o);
  const auto passport = CCameraPassport::New((dir / "passport.cvc").string());
  ASSERT_NE(passport, nullptr);
  EXPECT_EQ(passport->m_nWidth, 400);
  EXPECT_EQ(passport->m_nHeight, 300);
  EXPECT_NEAR(passport->m_dPixelSize, o.pixelSizeMm, 1e-12);
  EXPECT_NEAR(passport->m_dFocal, o.focalMm, 1e-9);
  EXPECT_NEAR(passport->GetFocalPixels(), o.focalMm / o.pixelSizeMm, 1e-6);
  EXPECT_NEAR(passport->m_dPPX, 204.5, 1e-9);
  EXPECT_NEAR(passport->m_dPPY, 147.0, 1e-9);
  EXPECT_EQ(passport->m_strCameraName, "Pixolt Synth");  // as the photographs' EXIF model
  EXPECT_EQ(passport->m_nNominalFocal, 9);
  // Compared index by index, so the options must hold the coefficients in OpenCV's order: k1, k2,
  // p1, p2, k3.
  const auto k = passport->GetOpenCVDistortion();
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(k[i], o.distortion[i], 1e-15) << i;
}

// Layout geometry read back from the truth: the flights and walks the issue describes.
TEST(SynthTest, LayoutsPlaceTheCamerasAsDescribed) {
  pixolt::test::TempDir dir;
  auto run = [&](Layout layout, int images) {
    // Each layout gets its own subfolder, so the runs do not overwrite each other. The literal
    // paths to scene.json below rely on the names LayoutName gives.
    Options o = test::SmallOptions(layout, (dir / LayoutName(layout)).string(), 320, 240, images);
    synth::Run(o);
    return test::ReadTruth(dir / LayoutName(layout));
  };
  // The rotation is camera to world, so its third column is the camera's z axis in the world. The
  // camera looks along its negative z, hence the minus sign.
  auto viewDirection = [](const test::CameraRecord& c) { return Eigen::Vector3d(-c.rotation.col(2)); };

  {  // Nadir: looking down, 80 % forward overlap along a strip, 70 % between strips.
    const auto truth = run(Layout::Nadir, 12);
    cv::FileStorage scene((dir / "nadir" / "truth" / "scene.json").string(), cv::FileStorage::READ);
    const double height = scene["layout_figures"]["flight_height_m"];
    const int perStrip = int(double(scene["layout_figures"]["images_per_strip"]));
    // These bounds are fatal because the indices below depend on them: camera 1 must share the
    // first strip with camera 0, and camera perStrip must exist and open the second.
    ASSERT_GE(perStrip, 2);
    ASSERT_LT(perStrip, 12);
    const double focalPx = scene["focal_px"];
    // Ground covered by the image, pixels * height / focal length. At 60 m with a focal length of
    // 300 px, the 240 rows cover 48 m, so 80 % overlap means a step of 9.6 m.
    const double along = 240 * height / focalPx, across = 320 * height / focalPx;
    const double forward = (truth.cameras[1].centre - truth.cameras[0].centre).head<2>().norm();
    EXPECT_NEAR(1.0 - forward / along, 0.8, 0.03);
    // Strips lie side by side along x; taking x alone ignores where along its strip each camera
    // stands.
    const double side = std::abs(truth.cameras[perStrip].centre.x() - truth.cameras[0].centre.x());
    EXPECT_NEAR(1.0 - side / across, 0.7, 0.03);
    for (const auto& c : truth.cameras) EXPECT_LT(viewDirection(c).z(), -0.99);
  }
  {  // Pole: centres at the pole height above the ground, nearly coplanar, small tilts.
    const auto truth = run(Layout::Pole, 6);
    cv::FileStorage scene((dir / "pole" / "truth" / "scene.json").string(), cv::FileStorage::READ);
    const double pole = scene["pole_height_m"];
    EXPECT_GT(pole, 1.0);
    double lo = 1e9, hi = -1e9;
    for (const auto& c : truth.cameras) {
      lo = std::min(lo, c.centre.z());
      hi = std::max(hi, c.centre.z());
      // Straight down is z = -1, so this allows a tilt of less than 12 degrees.
      EXPECT_LT(viewDirection(c).z(), -std::cos(12.0 * M_PI / 180.0));
    }
    EXPECT_NEAR(0.5 * (lo + hi), pole, 0.15);
    EXPECT_LT(hi - lo, 0.2);
  }
  {  // Orbit: a circle around the object, each view aimed at its middle, obliquely.
    const auto truth = run(Layout::Orbit, 8);
    cv::FileStorage scene((dir / "orbit" / "truth" / "scene.json").string(), cv::FileStorage::READ);
    const Eigen::Vector3d focus = test::ReadVector3(scene["orbit_focus"]);
    EXPECT_GT(focus.z(), 0.5);
    double rMin = 1e9, rMax = 0.0;
    for (const auto& c : truth.cameras) {
      // Plan distance from the z axis: the circle is centred on the local origin, not on the focus
      // read above.
      const double r = c.centre.head<2>().norm();
      rMin = std::min(rMin, r);
      rMax = std::max(rMax, r);
      const Eigen::Vector3d d = viewDirection(c);
      // The two bounds keep the view between about 17 and 53 degrees below the horizon.
      EXPECT_LT(d.z(), -0.3);
      EXPECT_GT(d.z(), -0.8);
      // The optical axis passes close to the object's middle.
      const Eigen::Vector3d toFocus = focus - c.centre;
      // Removing the part of toFocus along the unit vector d leaves the distance from the focus to
      // the axis.
      EXPECT_LT((toFocus - toFocus.dot(d) * d).norm(), 0.3);
    }
    EXPECT_LT(rMax - rMin, 0.1 * rMax);
  }
  {  // Facade: a walk along the front (y = 0), looking at it, at eye height.
    const auto truth = run(Layout::Facade, 5);
    for (std::size_t i = 0; i < truth.cameras.size(); ++i) {
      const auto& c = truth.cameras[i];
      EXPECT_GT(viewDirection(c).y(), 0.9);
      EXPECT_NEAR(c.centre.z(), 1.6, 0.2);
      EXPECT_LT(c.centre.y(), -3.0);
      if (i > 0) {
        // Strictly increasing x: the photographs are numbered in walking order and no two share a
        // position.
        EXPECT_GT(c.centre.x(), truth.cameras[i - 1].centre.x());
      }
    }
  }
}

TEST(SynthTest, ARunIntoAUsedFolderLeavesNoStaleOutputs) {
  pixolt::test::TempDir dir;
  Options o = test::SmallOptions(Layout::Orbit, dir.str(), 160, 120, 3);
  o.writeSurface = true;
  o.maxSurfacePoints = 2000;
  synth::Run(o);
  pixolt::test::WriteFile(dir / "images" / "notes.txt", "mine");
  // Shares its beginning with a stale photograph, so a clean-up that matched only the prefix would
  // delete it.
  pixolt::test::WriteFile(dir / "images" / "IMG_0002_edited.jpg", "mine too");
  ASSERT_TRUE(fs::exists(dir / "images" / "IMG_0002.jpg"));
  // The second run makes fewer photographs and no surface, which leaves IMG_0002.jpg and both
  // surface files of the first run stale.
  o.images = 2;
  o.writeSurface = false;
  synth::Run(o);
  EXPECT_TRUE(fs::exists(dir / "images" / "IMG_0001.jpg"));
  EXPECT_FALSE(fs::exists(dir / "images" / "IMG_0002.jpg"));
  EXPECT_FALSE(fs::exists(dir / "truth" / "surface.vtp"));
  EXPECT_FALSE(fs::exists(dir / "truth" / "surface.ply"));
  EXPECT_EQ(pixolt::test::ReadFile(dir / "images" / "notes.txt"), "mine");
  EXPECT_EQ(pixolt::test::ReadFile(dir / "images" / "IMG_0002_edited.jpg"), "mine too");
  EXPECT_EQ(test::ReadTruth(dir.path()).cameras.size(), 2u);
}

TEST(SynthTest, RefusesBadOptionsAndUnwritableFolders) {
  pixolt::test::TempDir dir;
  Options o = test::SmallOptions(Layout::Nadir, dir.str(), 160, 120, 1);
  o.distortion = {0.0, 0.0, 0.0, 0.0, 0.02};
  EXPECT_THROW(synth::Run(o), Error);
  // The refusal must come before the images folder is made, so bad options leave no half-made
  // output.
  EXPECT_FALSE(fs::exists(dir / "images"));

  pixolt::test::WriteFile(dir / "occupied", "a file where the folder should be");
  // The output path names an existing file, so the folder cannot be created; the run must throw
  // and leave that file's content alone.
  o = test::SmallOptions(Layout::Nadir, (dir / "occupied").string(), 160, 120, 1);
  EXPECT_THROW(synth::Run(o), Error);
  EXPECT_EQ(pixolt::test::ReadFile(dir / "occupied"), "a file where the folder should be");
}

}  // namespace
}  // namespace synth

}  // namespace pixolt
