/*
 * Tests camera passports of both kinds, CVC and BCC: range checks, the camera matrix, the choice
 * of class by file extension, idealising, undistortion and archive records. Most tests start from
 * one small synthetic camera, change a field or two and compare with values worked out by hand.
 * The undistortion test bends a known ideal image itself, so the right answer is known for each
 * pixel. Store and Load pass a passport through an archive in memory, while tests that need files
 * use a temporary folder.
 */
#include "passport/camera_passport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/archive.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

// 640 x 480, f = 500 px, principal point off the centre.
CCVCCameraPassport SmallCvc() {
  // The focal length is held twice and both must agree: 5.0 mm / 0.01 mm per pixel = 500 px, the
  // value in m_dCx and m_dCy. The principal point lies 10 px right of and 8 px above the centre
  // (320, 240), so code that used the centre instead would show.
  CCVCCameraPassport p;
  p.m_strCameraName = "Synthetic";
  p.m_nWidth = 640;
  p.m_nHeight = 480;
  p.m_dPixelSize = 0.01;
  p.m_dFocal = 5.0;
  p.m_dCx = 500.0;
  p.m_dCy = 500.0;
  p.m_dPPX = 330.0;
  p.m_dPPY = 232.0;
  // The order is OpenCV's: k1, k2, t1, t2, k3. The zero at the end is therefore k3.
  p.m_pDistortion = std::array<double, 5>{-0.25, 0.08, 0.002, -0.001, 0.0};
  return p;
}

// A smooth grid: bilinear resampling of it loses almost nothing.
cv::Mat GridImage(cv::Size size) {
  cv::Mat image(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      // g stays between 28 and 228, and 255 - g between 27 and 227, so neither channel saturates
      // and the waves keep their shape.
      const double g = 128 + 50 * std::sin(x / 7.0) + 50 * std::cos(y / 9.0);
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(g), cv::saturate_cast<uchar>(255 - g), 90);
    }
  }
  return image;
}

// What the lens makes of `ideal`: each distorted pixel shows the ideal pixel that the
// distortion model moves onto it (inverted with OpenCV's iterative undistortPoints).
cv::Mat Distort(const cv::Mat& ideal, const cv::Matx33d& K, const std::array<double, 5>& d) {
  // The points run row by row; the loop that fills the maps below walks them with one index i and
  // depends on this order.
  std::vector<cv::Point2f> distorted;
  for (int y = 0; y < ideal.rows; ++y)
    for (int x = 0; x < ideal.cols; ++x) distorted.emplace_back(static_cast<float>(x), static_cast<float>(y));
  std::vector<cv::Point2f> undistorted;
  // K is passed a second time as the new camera matrix so that the results come back in pixels;
  // without it they would be normalised coordinates, useless as remap positions.
  cv::undistortPoints(distorted, undistorted, K, std::vector<double>(d.begin(), d.end()), cv::noArray(), K,
                      cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-9));
  cv::Mat mapX(ideal.size(), CV_32F), mapY(ideal.size(), CV_32F);
  for (int y = 0, i = 0; y < ideal.rows; ++y) {
    for (int x = 0; x < ideal.cols; ++x, ++i) {
      mapX.at<float>(y, x) = undistorted[i].x;
      mapY.at<float>(y, x) = undistorted[i].y;
    }
  }
  cv::Mat out;
  // remap reads the source at the mapped position, so out(x, y) = ideal(mapX, mapY). Positions
  // outside the ideal image become black.
  cv::remap(ideal, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  return out;
}

// The result is in grey levels, averaged over three channels; both images need three channels and
// the same size. The margin leaves out the frame where resampling may have filled in black: 40 on
// a 640 x 480 image compares the inner 560 x 400.
double MeanAbsDiffInside(const cv::Mat& a, const cv::Mat& b, int margin) {
  const cv::Rect inside(margin, margin, a.cols - 2 * margin, a.rows - 2 * margin);
  cv::Mat diff;
  cv::absdiff(a(inside), b(inside), diff);
  const cv::Scalar m = cv::mean(diff);
  return (m[0] + m[1] + m[2]) / 3.0;
}

// Values no camera can have are refused when a passport is read, with the field named; they
// once made the bundle fall back to a made-up focal length or fail without a reason.
TEST(CameraPassport, ValuesOutOfRangeAreRefusedNamingTheField) {
  // The cases below spoil one field each, so the passport they start from has to pass; otherwise a
  // refusal would say nothing about that field.
  EXPECT_EQ(passport::CheckPassportValues(SmallCvc()), std::nullopt);
  const struct {
    const char* field;
    std::function<void(CCVCCameraPassport&)> spoil;
  } cases[] = {
      {"the focal length c = 0 mm", [](CCVCCameraPassport& p) { p.m_dFocal = 0.0; }},
      {"the focal length c = -5 mm", [](CCVCCameraPassport& p) { p.m_dFocal = -5.0; }},
      {"the raster width w = 2000000000", [](CCVCCameraPassport& p) { p.m_nWidth = 2000000000; }},
      {"the raster height h = 0", [](CCVCCameraPassport& p) { p.m_nHeight = 0; }},
      {"the pixel size ps = 0 mm", [](CCVCCameraPassport& p) { p.m_dPixelSize = 0.0; }},
      {"the principal point ppx = 700", [](CCVCCameraPassport& p) { p.m_dPPX = 700.0; }},
      {"the principal point ppy = -1", [](CCVCCameraPassport& p) { p.m_dPPY = -1.0; }},
      {"the distortion coefficient k1 = 1e+300",
       [](CCVCCameraPassport& p) {
         // 1e300 is still a finite number, so a check for infinity alone would let it through; a
         // limit on the size is needed.
         p.m_pDistortion = std::array<double, 5>{1e300, 0, 0, 0, 0};
       }},
  };
  pixolt::test::TempDir dir;
  for (const auto& c : cases) {
    CCVCCameraPassport bad = SmallCvc();
    c.spoil(bad);
    const auto problem = passport::CheckPassportValues(bad);
    ASSERT_TRUE(problem.has_value()) << c.field;
    // rfind with start position 0 can only match at the very beginning, so this asks whether the
    // message starts with the field and its value.
    EXPECT_EQ(problem->rfind(c.field, 0), 0u) << *problem;
    // The same through a file: the text is written as is, the reader refuses it.
    const std::string path = (dir / "bad.cvc").string();
    ASSERT_TRUE(bad.Save(path)) << c.field;
    CCVCCameraPassport read;
    EXPECT_FALSE(read.Open(path)) << c.field;
    // The reason is read before New opens the same file again.
    EXPECT_EQ(passport::LastPassportProblem().rfind(c.field, 0), 0u) << passport::LastPassportProblem();
    EXPECT_EQ(CCameraPassport::New(path), nullptr) << c.field;
  }
}

TEST(CameraPassport, FocalPixelsAndCameraMatrix) {
  const CCVCCameraPassport p = SmallCvc();
  EXPECT_DOUBLE_EQ(p.GetFocalPixels(), 500.0);
  EXPECT_EQ(p.GetCameraMatrix(), cv::Matx33d(500, 0, 330, 0, 500, 232, 0, 0, 1));
  // Only the focal length is set. Without a pixel size there is no scale to divide 5 mm by, and
  // the answer must be 0 rather than infinity.
  CBCCCameraPassport none;
  none.m_dFocal = 5.0;
  EXPECT_EQ(none.GetFocalPixels(), 0.0);
}

TEST(CameraPassport, NewByExtensionAndCopy) {
  pixolt::test::TempDir dir;
  const CCVCCameraPassport cvc = SmallCvc();
  ASSERT_TRUE(cvc.Save((dir / "A.CVC").string()));
  CBCCCameraPassport bcc;
  bcc.m_nWidth = 10;
  bcc.m_nHeight = 10;
  bcc.m_dPixelSize = 0.01;
  bcc.m_dFocal = 5.0;
  ASSERT_TRUE(bcc.Save((dir / "b.Bcc").string()));
  // The copy holds a valid passport, so its extension is the only ground on which New can refuse
  // it below.
  std::filesystem::copy_file(dir / "A.CVC", dir / "c.txt");

  // The passport returned by New lives until the end of the statement: its raw pointer can be
  // compared here but must not be kept.
  EXPECT_NE(dynamic_cast<CCVCCameraPassport*>(CCameraPassport::New((dir / "A.CVC").string()).get()), nullptr);
  EXPECT_NE(dynamic_cast<CBCCCameraPassport*>(CCameraPassport::New((dir / "b.Bcc").string()).get()), nullptr);
  EXPECT_EQ(CCameraPassport::New((dir / "c.txt").string()), nullptr);
  EXPECT_EQ(CCameraPassport::New((dir / "missing.cvc").string()), nullptr);
  EXPECT_EQ(CCameraPassport::New((dir / "A").string()), nullptr);

  // A copy is of the same kind and independent of its source.
  auto copy = CCameraPassport::New(cvc);
  // The cast pointer owns nothing; copy keeps the passport alive.
  auto* copied = dynamic_cast<CCVCCameraPassport*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->m_pDistortion, cvc.m_pDistortion);
  copy->MakeIdeal();
  EXPECT_TRUE(cvc.HasDistortion());
  EXPECT_DOUBLE_EQ(cvc.m_dPPX, 330.0);
}

TEST(CameraPassport, MakeIdealKeepsRasterAndFocal) {
  CCVCCameraPassport cvc = SmallCvc();
  cvc.m_nWidth = 641;  // odd: the centre is a half pixel
  // Put out of step with the 5 mm focal length, so the last check on cvc shows that MakeIdeal
  // brings it back to 5.0 / 0.01 = 500.
  cvc.m_dCy = 510.0;
  cvc.MakeIdeal();
  EXPECT_FALSE(cvc.HasDistortion());
  EXPECT_EQ(cvc.GetOpenCVDistortion(), (std::array<double, 5>{}));
  EXPECT_DOUBLE_EQ(cvc.m_dPPX, 320.5);
  EXPECT_DOUBLE_EQ(cvc.m_dPPY, 240.0);
  EXPECT_DOUBLE_EQ(cvc.m_dFocal, 5.0);
  EXPECT_EQ(cvc.m_nWidth, 641);
  EXPECT_DOUBLE_EQ(cvc.m_dCy, 500.0);

  CBCCCameraPassport bcc;
  bcc.m_nWidth = 100;
  bcc.m_nHeight = 51;
  bcc.m_dFocal = 3.0;
  // One radial and one tangential coefficient are set; both must be gone after MakeIdeal.
  bcc.m_dK2 = 1.0;
  bcc.m_dP1 = 2.0;
  ASSERT_TRUE(bcc.HasDistortion());
  bcc.MakeIdeal();
  EXPECT_FALSE(bcc.HasDistortion());
  EXPECT_DOUBLE_EQ(bcc.m_dPPX, 50.0);
  EXPECT_DOUBLE_EQ(bcc.m_dPPY, 25.5);
  EXPECT_DOUBLE_EQ(bcc.m_dFocal, 3.0);
}

TEST(CameraPassport, UndistortRestoresTheIdealImage) {
  const CCVCCameraPassport cvc = SmallCvc();
  const cv::Mat ideal = GridImage({640, 480});
  const cv::Mat distorted = Distort(ideal, cvc.GetCameraMatrix(), *cvc.m_pDistortion);
  // The distortion is strong enough that the test can fail.
  ASSERT_GT(MeanAbsDiffInside(distorted, ideal, 40), 20.0);

  const cv::Mat restored = cvc.Undistort(distorted);
  ASSERT_EQ(restored.size(), ideal.size());
  ASSERT_EQ(restored.type(), ideal.type());
  // The image has been interpolated twice by now, so a mean error of up to 2 grey levels is
  // allowed, a tenth of what the distortion itself had to cause.
  EXPECT_LT(MeanAbsDiffInside(restored, ideal, 40), 2.0);

  // Where the lens shows nothing the result is black: with pincushion distortion the corners
  // of the ideal image lie outside the photograph.
  CCVCCameraPassport pincushion = cvc;
  // With k1 = 0.3 the corner (0, 0) has x = -0.66, y = -0.464 and r² = 0.651, which gives a factor
  // of 1.195. It is looked up near (-64, -45), outside the photograph.
  pincushion.m_pDistortion = std::array<double, 5>{0.3, 0, 0, 0, 0};
  const cv::Mat white(480, 640, CV_8UC3, cv::Scalar::all(255));
  const cv::Mat bordered = pincushion.Undistort(white);
  EXPECT_EQ(bordered.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  // Indices are row, then column: this pixel is close to the principal point, where the distortion
  // hardly moves anything.
  EXPECT_EQ(bordered.at<cv::Vec3b>(240, 320), cv::Vec3b(255, 255, 255));

  // The same lens as a BCC passport (metric coefficients) undistorts the same way.
  CBCCCameraPassport bcc;
  bcc.m_nWidth = 640;
  bcc.m_nHeight = 480;
  bcc.m_dPixelSize = cvc.m_dPixelSize;
  bcc.m_dFocal = cvc.m_dFocal;
  bcc.m_dPPX = cvc.m_dPPX;
  bcc.m_dPPY = cvc.m_dPPY;
  // Comes after the focal length and pixel size, because converting normalised coefficients to
  // metric ones needs that scale.
  ASSERT_TRUE(bcc.SetOpenCVDistortion(*cvc.m_pDistortion));
  EXPECT_LT(MeanAbsDiffInside(bcc.Undistort(distorted), restored, 1), 0.5);

  // Cached maps follow the passport's values.
  CCVCCameraPassport other = cvc;
  other.m_pDistortion = std::array<double, 5>{0.1, 0, 0, 0, 0};
  // If maps made for cvc were used again for its changed copy, this difference would be 0. The
  // next line goes back to cvc, whose result must not have been touched by the other passport's
  // maps.
  EXPECT_GT(MeanAbsDiffInside(other.Undistort(distorted), restored, 40), 5.0);
  EXPECT_LT(MeanAbsDiffInside(cvc.Undistort(distorted), restored, 0), 1e-9);
}

TEST(CameraPassport, UndistortRefusesOtherImages) {
  const CCVCCameraPassport p = SmallCvc();
  // A refusal is an empty image, not an exception.
  EXPECT_TRUE(p.Undistort(cv::Mat()).empty());
  EXPECT_TRUE(p.Undistort(cv::Mat(640, 480, CV_8UC1, cv::Scalar(1))).empty())
      << "portrait of a landscape raster";
  EXPECT_TRUE(p.Undistort(cv::Mat(480, 641, CV_8UC1, cv::Scalar(1))).empty());
  CCVCCameraPassport noFocal = p;
  // With a pixel size of 0 there is no focal length in pixels, although m_dFocal still holds 5 mm.
  noFocal.m_dPixelSize = 0.0;
  EXPECT_TRUE(noFocal.Undistort(cv::Mat(480, 640, CV_8UC1, cv::Scalar(1))).empty());

  // Without distortion the pixels stay as they are.
  CCVCCameraPassport plain = p;
  plain.m_pDistortion.reset();
  const cv::Mat image = GridImage({640, 480});
  const cv::Mat same = plain.Undistort(image);
  ASSERT_EQ(same.size(), image.size());
  EXPECT_EQ(cv::norm(same, image, cv::NORM_INF), 0.0);
  // Copies of a cv::Mat share their pixels, so equal content is not enough: the result needs a
  // buffer of its own, or drawing on it would change the caller's photograph.
  EXPECT_NE(same.data, image.data);
}

// Serialize serves both directions, and the archive's constructor picks one: an output stream
// stores, an input stream with a byte count loads. That is why the passport is not const even
// here.
template <typename Passport>
std::string Store(Passport& p) {
  std::ostringstream out;
  CArchive ar(out);
  p.Serialize(ar);
  return out.str();
}

template <typename Passport>
void Load(Passport& p, const std::string& bytes) {
  std::istringstream in(bytes);
  CArchive ar(in, bytes.size());
  p.Serialize(ar);
}

TEST(CameraPassport, SerializeRoundTripsBothKinds) {
  CCVCCameraPassport cvc = SmallCvc();
  cvc.m_strCameraSN = "SN 1";
  cvc.m_strDate = "01022012";
  cvc.m_nNominalFocal = 5;
  const std::string cvcBytes = Store(cvc);
  CCVCCameraPassport cvcBack;
  Load(cvcBack, cvcBytes);
  // Storing the loaded passport again and comparing bytes covers all the stored fields, including
  // those without a check of their own.
  EXPECT_EQ(Store(cvcBack), cvcBytes);
  EXPECT_EQ(cvcBack.m_pDistortion, cvc.m_pDistortion);
  EXPECT_EQ(cvcBack.m_strCameraSN, "SN 1");
  EXPECT_EQ(cvcBack.m_dPPY, 232.0);

  CCVCCameraPassport noDistortion = cvc;
  noDistortion.m_pDistortion.reset();
  // Starts with a distortion, so that loading a record without one has to clear it.
  CCVCCameraPassport noDistortionBack = cvc;
  Load(noDistortionBack, Store(noDistortion));
  EXPECT_FALSE(noDistortionBack.m_pDistortion.has_value());

  CBCCCameraPassport bcc;
  bcc.m_strCameraName = "Cam";
  bcc.m_nWidth = 10;
  bcc.m_nHeight = 20;
  bcc.m_dK3 = 7.5;
  bcc.m_dP2 = -1.25;
  const std::string bccBytes = Store(bcc);
  CBCCCameraPassport bccBack;
  Load(bccBack, bccBytes);
  EXPECT_EQ(Store(bccBack), bccBytes);
  EXPECT_EQ(bccBack.GetDisplayDistortion(), bcc.GetDisplayDistortion());
  EXPECT_EQ(bccBack.m_nHeight, 20);
}

TEST(CameraPassport, SerializeRejectsBadRecordsAndKeepsThePassport) {
  CCVCCameraPassport cvc = SmallCvc();
  const std::string good = Store(cvc);
  CBCCCameraPassport bcc;
  // A marker value: if a failed load wrote to the passport before throwing, 77 would be lost.
  bcc.m_nWidth = 77;

  // A record of the other kind, truncated records, an unknown record version.
  EXPECT_THROW(Load(bcc, good), CArchiveException);
  EXPECT_EQ(bcc.m_nWidth, 77);
  // The cuts run from an empty record to one that lacks just its last byte, where nearly all
  // fields have been read before the failure; even then none may reach the passport.
  for (std::size_t size : {std::size_t{0}, std::size_t{4}, std::size_t{12}, good.size() - 1}) {
    CCVCCameraPassport p = SmallCvc();
    p.m_nWidth = 99;
    EXPECT_THROW(Load(p, good.substr(0, size)), CArchiveException) << size;
    EXPECT_EQ(p.m_nWidth, 99) << size;
  }
  std::string badVersion = good;
  // Only this byte, in the record version, differs from a record that loads.
  badVersion[4] = 9;
  CCVCCameraPassport p;
  EXPECT_THROW(Load(p, badVersion), CArchiveException);
}

}  // namespace

}  // namespace pixolt
