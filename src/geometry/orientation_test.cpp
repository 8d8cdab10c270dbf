/*
 * Checks that the projection, ray and file functions of COrientation agree with each other and
 * with hand-worked numbers. The projection tests fix the axis signs, send pixels out as rays and
 * back, and try points that have no image. The passport and file tests share MakePassport, whose
 * values give a focal length of 24 / 0.004 = 6000 pixels, and the written text is read back
 * through ReadKeyedLines.
 */
#include "geometry/orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "geometry/geometry_test_util.h"
#include "passport/camera_passport.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

using geometry::test::LookAt;

TEST(Orientation, FollowsTheImageAndCameraConventions) {
  // Camera at the origin with the identity rotation looks along -z, y up; principal point off
  // the centre by (+10, -6) pixels.
  COrientation o(1);
  o.SetInterior(640, 480, 800.0, 330.0, 234.0);
  geometry::Point2 pix;
  ASSERT_TRUE(o.Pt3dToPix(geometry::Point3(0, 0, -10), pix));
  EXPECT_NEAR((pix - geometry::Point2(330, 234)).norm(), 0.0, 1e-12);
  // A point right of and above the axis lands right of and above the principal point.
  ASSERT_TRUE(o.Pt3dToPix(geometry::Point3(1, 0.5, -10), pix));
  // At depth 10 the focal length of 800 pixels gives 800 * 1 / 10 = 80 columns to the right and
  // 800 * 0.5 / 10 = 40 rows up, subtracted because rows count downwards.
  EXPECT_NEAR((pix - geometry::Point2(330 + 80, 234 - 40)).norm(), 0.0, 1e-12);
  geometry::Point2 fid;
  ASSERT_TRUE(o.Pt3dToFid(geometry::Point3(1, 0.5, -10), fid));
  EXPECT_NEAR((fid - geometry::Point2(410 - 320, 240 - 194)).norm(), 0.0, 1e-12);
  EXPECT_NEAR(
      (o.FidToPix(o.PixToFid(geometry::Point2(17.25, 401.5))) - geometry::Point2(17.25, 401.5)).norm(), 0.0,
      1e-12);
  EXPECT_NEAR((o.PixToFid(geometry::Point2(0, 0)) - geometry::Point2(-320, 240)).norm(), 0.0, 0.0);
  // The principal point's ray is the viewing axis.
  EXPECT_NEAR((o.PixToVec3d(geometry::Point2(330, 234)) - geometry::Vector3(0, 0, -1)).norm(), 0.0, 1e-15);
}

TEST(Orientation, RayAndProjectionAreInverse) {
  const COrientation o = LookAt(geometry::Point3(12, -40, 7), geometry::Point3(3, 5, -2),
                                geometry::Vector3(0, 0, 1), geometry::Point2(301.5, 257.25));
  const geometry::Point2 pixels[] = {{0, 0},          {639.5, 0},   {320, 240},
                                     {301.5, 257.25}, {12.75, 470}, {600, 33.5}};
  for (const geometry::Point2& pix : pixels) {
    const geometry::Vector3 ray = o.PixToVec3d(pix);
    EXPECT_NEAR(ray.Length(), 1.0, 1e-14);
    // The distance along the ray cancels in the division by p.z, so near and far points must come
    // back to the same pixel.
    for (double depth : {0.5, 10.0, 2500.0}) {
      geometry::Point2 back;
      ASSERT_TRUE(o.Pt3dToPix(geometry::Point3(o.GetN() + depth * ray), back));
      EXPECT_NEAR((back - pix).norm(), 0.0, 1e-9) << pix.transpose() << " depth " << depth;
    }
    EXPECT_NEAR((o.FidToVec3d(o.PixToFid(pix)) - ray).norm(), 0.0, 1e-15);
  }
}

TEST(Orientation, PointsOnOrBehindTheCameraDoNotProject) {
  const COrientation o = LookAt(geometry::Point3(0, -10, 0), geometry::Point3(0, 0, 0));
  const geometry::Point2 untouched(-1, -1);
  // Seen from the centre (0, -10, 0) along +y, these points lie 10 behind it, in the camera plane
  // (offset (5, 0, 3)) and at the centre itself, so none has p.z < 0.
  for (const geometry::Point3& p :
       {geometry::Point3(0, -20, 0), geometry::Point3(5, -10, 3), geometry::Point3(0, -10, 0)}) {
    geometry::Point2 pix = untouched;
    EXPECT_FALSE(o.Pt3dToPix(p, pix)) << p.transpose();
    EXPECT_EQ(pix, untouched);
  }
  COrientation noInterior;
  geometry::Point2 pix;
  EXPECT_FALSE(noInterior.Pt3dToPix(geometry::Point3(0, 0, -5), pix));
  // Without an interior orientation the ray is the zero vector, so callers cannot count on unit
  // length.
  EXPECT_EQ(noInterior.PixToVec3d(geometry::Point2(1, 1)), geometry::Vector3(0, 0, 0));
}

TEST(Orientation, RotationRowsAreRowMajor) {
  COrientation o;
  // The setter stores the values without requiring a rotation; nine different numbers make a swap
  // of rows and columns visible.
  o.SetRotMatRows({1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(o.GetRotMat()(0, 2), 3.0);
  EXPECT_EQ(o.GetRotMat()(2, 0), 7.0);
  EXPECT_EQ(o.GetRotMatRows(), (std::array<double, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

CCVCCameraPassport MakePassport() {
  CCVCCameraPassport p;
  p.m_nWidth = 6000;
  p.m_nHeight = 4000;
  p.m_dPixelSize = 0.004;
  p.m_dFocal = 24.0;
  p.m_dPPX = 3010.5;
  p.m_dPPY = 1990.25;
  p.m_pDistortion = std::array<double, 5>{-0.1, 0.02, 0.001, -0.002, 0.0};
  return p;
}

TEST(Orientation, InteriorFromPassportIgnoresDistortionAndRejectsUnusableValues) {
  COrientation o;
  ASSERT_TRUE(o.BuildINTWithoutDistortion(MakePassport(), 0));
  EXPECT_EQ(o.GetWidth(), 6000);
  EXPECT_EQ(o.GetHeight(), 4000);
  EXPECT_DOUBLE_EQ(o.GetFocalPixels(), 6000.0);
  EXPECT_EQ(o.GetPrincipalPoint(), geometry::Point2(3010.5, 1990.25));

  struct Case {
    const char* what;
    void (*spoil)(CCameraPassport&);
  } cases[] = {
      {"zero pixel size", [](CCameraPassport& p) { p.m_dPixelSize = 0; }},
      {"negative focal", [](CCameraPassport& p) { p.m_dFocal = -24; }},
      {"no raster", [](CCameraPassport& p) { p.m_nHeight = 0; }},
      {"nan principal point", [](CCameraPassport& p) { p.m_dPPX = std::nan(""); }},
      {"infinite focal", [](CCameraPassport& p) { p.m_dFocal = INFINITY; }},
  };
  for (const Case& c : cases) {
    // A fresh passport for each case keeps one spoiled value from hiding the next.
    CCVCCameraPassport p = MakePassport();
    c.spoil(p);
    COrientation before;
    before.SetInterior(10, 10, 5, 5, 5);
    EXPECT_FALSE(before.BuildINTWithoutDistortion(p, 0)) << c.what;
    // The passport is checked before SetInterior runs, so the earlier focal length of 5 must
    // survive the failure.
    EXPECT_EQ(before.GetFocalPixels(), 5.0) << c.what;
  }
}

// Maps the first word of a line to the words after it, kept as text so that the exact spelling can
// be compared. A file that cannot be opened gives an empty map, and a repeated key appends to its
// list.
std::map<std::string, std::vector<std::string>> ReadKeyedLines(const std::string& path) {
  std::map<std::string, std::vector<std::string>> keyed;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key, word;
    words >> key;
    while (words >> word) keyed[key].push_back(word);
  }
  return keyed;
}

TEST(Orientation, WritesExactOrientationFiles) {
  pixolt::test::TempDir dir;
  // 1e7 / 3 has no short decimal form, so rounding in the writer would show in the comparison
  // below.
  COrientation o = LookAt(geometry::Point3(0.1, 1e7 / 3.0, -2.5), geometry::Point3(4, 1e7 / 3.0 + 9, -1));
  ASSERT_TRUE(o.WriteEST((dir / "a.est").string()));
  auto est = ReadKeyedLines((dir / "a.est").string());
  // operator[] gives an empty list for a missing key, so the size is asserted before indexing.
  ASSERT_EQ(est["Centre"].size(), 3u);
  EXPECT_EQ(std::stod(est["Centre"][1]), o.GetN().y());  // exact, not rounded
  for (int r = 0; r < 3; ++r) {
    const auto& row = est["RotationRow" + std::to_string(r)];
    ASSERT_EQ(row.size(), 3u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(std::stod(row[c]), o.GetRotMat()(r, c));
  }
  ASSERT_EQ(est["OmegaPhiKappa"].size(), 3u);

  ASSERT_TRUE(COrientation::WriteINT((dir / "a.int").string(), MakePassport()));
  auto in = ReadKeyedLines((dir / "a.int").string());
  EXPECT_EQ(in["Raster"], (std::vector<std::string>{"6000", "4000"}));
  EXPECT_EQ(in["FocalPixels"], std::vector<std::string>{"6000"});
  EXPECT_EQ(in["PrincipalPoint"], (std::vector<std::string>{"3010.5", "1990.25"}));
  EXPECT_EQ(in["Distortion"], (std::vector<std::string>{"-0.1", "0.02", "0.001", "-0.002", "0"}));

  CCVCCameraPassport bad = MakePassport();
  bad.m_dPixelSize = 0;
  EXPECT_FALSE(COrientation::WriteINT((dir / "b.int").string(), bad));
  // The test does not create the folder "missing", so the failed write must come back as false.
  EXPECT_FALSE(o.WriteEST((dir / "missing" / "a.est").string()));
}

}  // namespace

}  // namespace pixolt
