// Import of synthesised photographs: a distorted photograph with an off-centre principal point
// comes out as the ideal camera would have taken it.

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "geometry/gdal_roi.h"
#include "passport/camera_passport.h"
#include "project/pixolt_doc.h"
#include "synth/synth.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::TempDir;

namespace {

synth::Options SmallScene(const fs::path& out) {
  synth::Options o = synth::QuickOptions(synth::Layout::Nadir, out.string(), 640, 480, 2);
  o.seed = 7;
  return o;
}

double MeanAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  const cv::Scalar m = cv::mean(diff);
  return (m[0] + m[1] + m[2]) / 3.0;
}

TEST(ImportSynth, DistortedPhotographComesOutUndistortedAndCentred) {
  TempDir dir;
  synth::Options distorted = SmallScene(dir / "distorted");
  distorted.distortion = {-0.12, 0.05, 0.0008, -0.0006, 0.0};
  distorted.ppOffsetX = 8;  // whole pixels: the centring shift is exact
  distorted.ppOffsetY = -6;
  const synth::Result made = synth::Run(distorted);
  synth::Options ideal = SmallScene(dir / "ideal");
  synth::Run(ideal);

  // A project on the synthesiser's true passport.
  const fs::path folder = dir / "proj";
  fs::create_directories(folder);
  fs::copy_file(made.passportPath, folder / "cam.cvc");
  CPixoltDoc doc;
  doc.SetPathName((folder / "proj.pxo").string(), false);
  doc.m_strPassportFile = "cam.cvc";
  ASSERT_TRUE(doc.LoadPassport((folder / "cam.cvc").string()));
  ASSERT_TRUE(doc.m_pPassport->HasDistortion());

  const std::string name = synth::ImageName(1);
  CPixoltImage* image = doc.AddImage((dir / "distorted" / "images" / name).string());
  ASSERT_NE(image, nullptr);
  cv::Mat copy;
  geometry::GdalDatasetPtr ds = geometry::OpenGdalReadOnlyShared(image->GetPath());
  ASSERT_TRUE(ds && geometry::GDALExtractROI(ds.get(), copy));

  const cv::Mat truth = cv::imread((dir / "ideal" / "images" / name).string());
  const cv::Mat raw = cv::imread((dir / "distorted" / "images" / name).string());
  ASSERT_EQ(copy.size(), truth.size());
  // Inside the part every camera sees (the corners of the undistorted image are black).
  const cv::Rect inner(80, 60, 480, 360);
  const double before = MeanAbsDiff(raw(inner), truth(inner));
  const double after = MeanAbsDiff(copy(inner), truth(inner));
  EXPECT_GT(before, 8.0) << "the distortion must be visible for the test to mean anything";
  EXPECT_LT(after, before / 3.0);
  EXPECT_LT(after, 4.0);
}

}  // namespace

}  // namespace pixolt
