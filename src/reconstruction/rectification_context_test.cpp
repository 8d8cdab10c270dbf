#include "reconstruction/rectification_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/geometry_test_util.h"

namespace pixolt {

namespace {

using geometry::test::LookAt;

constexpr int kW = 640, kH = 480;          // raster of LookAt cameras
constexpr int kWorkW = 320, kWorkH = 240;  // working scale: half

// A uniform image is enough where a test looks at geometry alone; its size sets the ratio of 2
// between raster and working scale.
cv::Mat WorkingImage(unsigned char value = 128) {
  return cv::Mat(kWorkH, kWorkW, CV_8UC1, cv::Scalar(value));
}

// Owns both orientations. A context keeps pointers to them, so a Pair must stay alive as long as
// the context initialised from it.
struct Pair {
  std::string name;
  COrientation master, slave;
};

// Cameras about 10 units above a scene around the origin, 1 unit apart.
std::vector<Pair> Pairs() {
  // The pairs differ in one respect each: converging axes, a different height, a pitch that shifts
  // the slave's rows, or a roll common to both cameras.
  const geometry::Vector3 up(0, 1, 0);
  return {
      {"parallel", LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0, 0, 0), up),
       LookAt(geometry::Point3(1, 0, 10), geometry::Point3(1, 0, 0), up)},
      {"convergent", LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0.5, 0, 0), up),
       LookAt(geometry::Point3(1, 0, 10), geometry::Point3(0.5, 0, 0), up)},
      {"raised slave", LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0, 0, 0), up),
       LookAt(geometry::Point3(1, 0.4, 10.3), geometry::Point3(1, 0.4, 0.3), up)},
      {"pitched slave", LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0, 0, 0), up),
       LookAt(geometry::Point3(1, 0, 10), geometry::Point3(1, 0.35, 0), up)},
      {"rolled", LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0, 0, 0), geometry::Vector3(0.3, 1, 0)),
       LookAt(geometry::Point3(1, 0, 10), geometry::Point3(1, 0, 0), geometry::Vector3(0.3, 1, 0))},
  };
}

// With parallel axes square to the baseline the plane is parallel to both image planes, so the
// warp should be almost the identity at working scale.
TEST(RectificationContext, ParallelCamerasKeepTheirSizeAndRows) {
  const geometry::Vector3 up(0, 1, 0);
  const COrientation master = LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0, 0, 0), up);
  const COrientation slave = LookAt(geometry::Point3(1, 0, 10), geometry::Point3(1, 0, 0), up);
  reconstruction::RectificationContext context;
  ASSERT_TRUE(context.Init(&master, &slave));
  cv::Mat warpedMaster, warpedSlave;
  const int offset = context.Rectify(WorkingImage(), WorkingImage(), warpedMaster, warpedSlave);
  EXPECT_LE(std::abs(offset), 1);
  for (const cv::Mat* warped : {&warpedMaster, &warpedSlave}) {
    // Two pixels of slack, because corners lie at W - 1 and H - 1 and the size is truncated: an
    // extent of 639 at ratio 2 gives 319, not 320.
    EXPECT_NEAR(warped->cols, kWorkW, 2);
    EXPECT_NEAR(warped->rows, kWorkH, 2);
    EXPECT_EQ(warped->type(), CV_8UC1);
  }
  // The master's top-left corner is the top-left of its own extent.
  const geometry::Point2 corner = context.ToRectified(0, geometry::Point2(0, 0));
  EXPECT_NEAR(corner.x(), 0.0, 1e-6);
  EXPECT_NEAR(corner.y(), 0.0, 1e-6);
}

// Projects random scene points into both cameras and maps each projection with its own homography.
// The two rows must then differ by the returned offset, which is the property that a search along
// rows relies on.
TEST(RectificationContext, CorrespondingPointsShareARow) {
  // A fixed seed gives the same points in each run, so a failure can be repeated.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> across(-2.0, 2.0), depth(-1.0, 1.0);
  for (const Pair& pair : Pairs()) {
    reconstruction::RectificationContext context;
    ASSERT_TRUE(context.Init(&pair.master, &pair.slave)) << pair.name;
    cv::Mat warpedMaster, warpedSlave;
    const int offset = context.Rectify(WorkingImage(), WorkingImage(), warpedMaster, warpedSlave);
    ASSERT_NE(offset, reconstruction::RectificationContext::kRefused) << pair.name;
    int checked = 0;
    for (int n = 0; n < 200; ++n) {
      const geometry::Point3 p(across(random), across(random), depth(random));
      geometry::Point2 pm, ps;
      // A point has to project into both cameras, and the checks below also require it to fall
      // inside both rasters; others say nothing about a visible correspondence.
      if (!pair.master.Pt3dToPix(p, pm) || !pair.slave.Pt3dToPix(p, ps)) continue;
      if (pm.x() < 0 || pm.y() < 0 || pm.x() >= kW || pm.y() >= kH) continue;
      if (ps.x() < 0 || ps.y() < 0 || ps.x() >= kW || ps.y() >= kH) continue;
      const geometry::Point2 rm = context.ToRectified(0, pm), rs = context.ToRectified(1, ps);
      // Master row = slave row - offset exactly: the slave's rows are placed a whole number of
      // rows from the master's, so no fraction of a row is left for the matcher.
      EXPECT_NEAR(rm.y(), rs.y() - offset, 1e-6) << pair.name;
      ++checked;
    }
    // Guards against a test that passes because nearly all of the 200 points were skipped.
    EXPECT_GT(checked, 50) << pair.name;
    if (pair.name == "pitched slave") {
      EXPECT_GT(std::abs(offset), 5);  // the slave sees higher up
    }
  }
}

// Maps the four raster corners and compares their bounding box with the warped image, which shows
// that the origin and the size chosen by Rectify belong to the same extent.
TEST(RectificationContext, DestinationCornersSpanTheWarpedImage) {
  for (const Pair& pair : Pairs()) {
    reconstruction::RectificationContext context;
    ASSERT_TRUE(context.Init(&pair.master, &pair.slave));
    cv::Mat warped[2];
    ASSERT_NE(context.Rectify(WorkingImage(), WorkingImage(), warped[0], warped[1]),
              reconstruction::RectificationContext::kRefused);
    for (int i = 0; i < 2; ++i) {
      // Start values far outside any expected coordinate, so the first corner replaces all four.
      double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
      for (const geometry::Point2& c : {geometry::Point2(0, 0), geometry::Point2(kW - 1, 0),
                                        geometry::Point2(kW - 1, kH - 1), geometry::Point2(0, kH - 1)}) {
        const geometry::Point2 r = context.ToRectified(i, c);
        minX = std::min(minX, r.x());
        minY = std::min(minY, r.y());
        maxX = std::max(maxX, r.x());
        maxY = std::max(maxY, r.y());
      }
      // Columns are measured from each image's own left edge, so this holds closely for the slave
      // too; only its rows are shifted.
      EXPECT_NEAR(minX, 0.0, 1e-6) << pair.name << i;
      // The slave's top may move by up to half a row to sit a whole number of rows from the master's.
      EXPECT_NEAR(minY, 0.0, i == 0 ? 1e-6 : 0.5 + 1e-9) << pair.name << i;
      // One pixel of tolerance covers turning the extent into whole columns and rows.
      EXPECT_NEAR(maxX, warped[i].cols, 1.0) << pair.name << i;
      EXPECT_NEAR(maxY, warped[i].rows, 1.0) << pair.name << i;
    }
  }
}

// The images are warped with a transform from working-scale corners, while points go through
// homographies from full-resolution corners. A bright spot followed along both ways shows that the
// two agree.
TEST(RectificationContext, WarpAndHomographiesAgree) {
  for (const Pair& pair : Pairs()) {
    reconstruction::RectificationContext context;
    ASSERT_TRUE(context.Init(&pair.master, &pair.slave));
    // A bright square on dark ground in each image, away from the borders.
    cv::Mat images[2] = {WorkingImage(0), WorkingImage(0)};
    // In working pixels. The square around it is 7 pixels wide, which absorbs the small difference
    // between doubling a coordinate and scaling by 639 / 319: full-resolution column 400
    // corresponds to working column 199.7, not 200.
    const cv::Point spot(200, 70);
    for (cv::Mat& image : images)
      cv::rectangle(image, spot - cv::Point(3, 3), spot + cv::Point(3, 3), 255, cv::FILLED);
    cv::Mat warped[2];
    ASSERT_NE(context.Rectify(images[0], images[1], warped[0], warped[1]),
              reconstruction::RectificationContext::kRefused);
    for (int i = 0; i < 2; ++i) {
      const geometry::Point2 r = context.ToRectified(i, geometry::Point2(2.0 * spot.x, 2.0 * spot.y));
      const cv::Point at(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())));
      // Has to stop the test here, since the pixel access below does not check its range in
      // release builds of OpenCV.
      ASSERT_TRUE(cv::Rect(0, 0, warped[i].cols, warped[i].rows).contains(at)) << pair.name;
      // Below the 255 that was drawn, because linear interpolation may blend in some of the dark
      // ground.
      EXPECT_GT(warped[i].at<unsigned char>(at), 200) << pair.name << i;
      // Outside the photograph the warp is filled with 0: the far corner of a rolled image.
      EXPECT_EQ(cv::countNonZero(warped[i]) > 0, true);
    }
    // The inverse of the slave brings a rectified point back to its pixel.
    const geometry::Point2 pixel(123.5, 345.25);
    // There is an inverse mapping for the slave alone. The pixel has fractional coordinates, so
    // the round trip also shows that neither direction rounds.
    const geometry::Point2 back = context.FromRectifiedSlave(context.ToRectified(1, pixel));
    EXPECT_NEAR(back.x(), pixel.x(), 1e-6) << pair.name;
    EXPECT_NEAR(back.y(), pixel.y(), 1e-6) << pair.name;
  }
}

// The working images sample the raster by area at a scale that need not be whole (pixel centres at
// integers: working pixel i is centred on full-resolution (i + 0.5) * W / w - 0.5). A warp that
// pinned the first and last pixel centres instead would magnify both images by about 1 / w and
// every disparity with them: a depth bias of a third of a pixel on the ground.
TEST(RectificationContext, WarpPlacesDetailWhereTheHomographiesPutItAtAnyWorkingScale) {
  // Bright blobs on a dark raster, near the corners where a wrong scale shows most.
  const std::vector<geometry::Point2> blobs = {{30.3, 25.6}, {611.7, 28.2}, {608.4, 452.9}, {33.1, 450.5}};
  cv::Mat full(kH, kW, CV_32FC1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double v = 0.0;
      for (const geometry::Point2& b : blobs)
        v += 250.0 * std::exp(-((x - b.x()) * (x - b.x()) + (y - b.y()) * (y - b.y())) / (2.0 * 2.5 * 2.5));
      full.at<float>(y, x) = static_cast<float>(v);
    }
  for (const double scale : {1.0, 1.37, 2.0}) {
    cv::Mat working;
    cv::resize(full, working, cv::Size(int(kW / scale), int(kH / scale)), 0, 0, cv::INTER_AREA);
    working.convertTo(working, CV_8UC1);
    for (const Pair& pair : {Pairs()[0], Pairs()[1]}) {
      reconstruction::RectificationContext context;
      ASSERT_TRUE(context.Init(&pair.master, &pair.slave));
      cv::Mat warped[2];
      ASSERT_NE(context.Rectify(working, working, warped[0], warped[1]),
                reconstruction::RectificationContext::kRefused);
      for (int i = 0; i < 2; ++i)
        for (const geometry::Point2& b : blobs) {
          // Grey-weighted centroid of the blob in the warped image, around where it should be.
          const geometry::Point2 r = context.ToRectified(i, b);
          double sum = 0.0, sx = 0.0, sy = 0.0;
          const int cx = int(std::lround(r.x())), cy = int(std::lround(r.y()));
          for (int y = cy - 8; y <= cy + 8; ++y)
            for (int x = cx - 8; x <= cx + 8; ++x) {
              const double v = warped[i].at<unsigned char>(y, x);
              sum += v, sx += v * x, sy += v * y;
            }
          ASSERT_GT(sum, 0.0) << pair.name;
          EXPECT_NEAR(sx / sum, r.x(), 0.05) << pair.name << " image " << i << " scale " << scale;
          EXPECT_NEAR(sy / sum, r.y(), 0.05) << pair.name << " image " << i << " scale " << scale;
        }
    }
  }
}

// A rolled photograph covers its bounding extent only in part; the uncovered area must be 0, which
// the image value 200 makes easy to tell apart.
TEST(RectificationContext, RotatedImageLeavesZeroOutsideThePhotograph) {
  const Pair pair = Pairs()[4];  // rolled: the warped extent has empty triangles at its corners
  reconstruction::RectificationContext context;
  ASSERT_TRUE(context.Init(&pair.master, &pair.slave));
  cv::Mat warped[2];
  ASSERT_NE(context.Rectify(WorkingImage(200), WorkingImage(200), warped[0], warped[1]),
            reconstruction::RectificationContext::kRefused);
  // Either top corner will do, so the check does not depend on the direction of the roll.
  EXPECT_EQ(warped[0].at<unsigned char>(0, 0) == 0 || warped[0].at<unsigned char>(0, warped[0].cols - 1) == 0,
            true);
  // The centre lies inside the photograph, and interpolating between equal values gives that same
  // value.
  EXPECT_EQ(warped[0].at<unsigned char>(warped[0].rows / 2, warped[0].cols / 2), 200);
}

// Covers refusals at both stages: pairs whose plane exists but whose slave cannot be warped onto
// it, and pairs for which Init finds no plane.
TEST(RectificationContext, RefusesStronglyTiltedOrDegeneratePairs) {
  const geometry::Vector3 up(0, 1, 0);
  const COrientation master = LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0, 0, 0), up);
  struct Case {
    std::string name;
    COrientation slave;
  };
  // The tilt is 1.05 radians, about 60 degrees: the slave's corner rays still meet the plane but
  // spread beyond the 1600 units allowed for a 640-pixel width. The second slave looks upwards, so
  // its rays would meet the plane behind the camera.
  const std::vector<Case> cases = {
      {"tilted 60 degrees",
       LookAt(geometry::Point3(1, 0, 10), geometry::Point3(1 + 10 * std::tan(1.05), 0, 0), up)},
      {"looking away", LookAt(geometry::Point3(1, 0, 10), geometry::Point3(1, 0, 20), up)},
  };
  for (const Case& c : cases) {
    reconstruction::RectificationContext context;
    // Init succeeds for both, because the plane depends on the slave's centre and not on where it
    // looks.
    ASSERT_TRUE(context.Init(&master, &c.slave)) << c.name;
    cv::Mat kept[2] = {cv::Mat(5, 5, CV_8UC1, cv::Scalar(7)), cv::Mat(5, 5, CV_8UC1, cv::Scalar(9))};
    // Copying a cv::Mat shares its buffer, so equal data pointers after the call prove that the
    // outputs were not reassigned.
    cv::Mat slot[2] = {kept[0], kept[1]};
    EXPECT_EQ(context.Rectify(WorkingImage(), WorkingImage(), slot[0], slot[1]),
              reconstruction::RectificationContext::kRefused)
        << c.name;
    EXPECT_EQ(slot[0].data, kept[0].data) << c.name;  // outputs untouched
    EXPECT_EQ(slot[1].data, kept[1].data) << c.name;
    // The master on its own could be rectified, yet it gets no homography either: a refusal of one
    // image refuses the pair.
    EXPECT_EQ(context.ToRectified(0, geometry::Point2(0, 0)).x(),
              reconstruction::RectificationContext::kMissing)
        << c.name;
  }

  // The same place twice has no baseline; a missing orientation has nothing at all.
  reconstruction::RectificationContext same, none;
  // Identical centres make the baseline zero, and with it the plane normal.
  EXPECT_FALSE(same.Init(&master, &master));
  EXPECT_FALSE(none.Init(&master, nullptr));
  cv::Mat a, b;
  EXPECT_EQ(same.Rectify(WorkingImage(), WorkingImage(), a, b),
            reconstruction::RectificationContext::kRefused);
  EXPECT_EQ(none.Rectify(WorkingImage(), WorkingImage(), a, b),
            reconstruction::RectificationContext::kRefused);
  reconstruction::RectificationContext noImage;
  const COrientation slave = LookAt(geometry::Point3(1, 0, 10), geometry::Point3(1, 0, 0), up);
  // The geometry is good here, so the refusal that follows comes from the empty image alone.
  ASSERT_TRUE(noImage.Init(&master, &slave));
  EXPECT_EQ(noImage.Rectify(cv::Mat(), WorkingImage(), a, b), reconstruction::RectificationContext::kRefused);
}

// Follows the homographies through their life: absent after Init, present after Rectify, absent
// again after Release.
TEST(RectificationContext, MissingHomographiesGiveTheMarker) {
  const geometry::Vector3 up(0, 1, 0);
  const COrientation master = LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0, 0, 0), up);
  const COrientation slave = LookAt(geometry::Point3(1, 0, 10), geometry::Point3(1, 0, 0), up);
  reconstruction::RectificationContext context;
  ASSERT_TRUE(context.Init(&master, &slave));
  // Exact comparison works because the marker is returned as constants and not computed.
  const geometry::Point2 marker(reconstruction::RectificationContext::kMissing,
                                reconstruction::RectificationContext::kMissing);
  EXPECT_EQ(context.ToRectified(0, geometry::Point2(10, 10)), marker);  // before Rectify
  EXPECT_EQ(context.FromRectifiedSlave(geometry::Point2(10, 10)), marker);

  cv::Mat a, b;
  ASSERT_NE(context.Rectify(WorkingImage(), WorkingImage(), a, b),
            reconstruction::RectificationContext::kRefused);
  EXPECT_NE(context.ToRectified(1, geometry::Point2(10, 10)), marker);
  // Valid homographies exist at this point, so the marker comes from the index check on either
  // side of 0..1.
  EXPECT_EQ(context.ToRectified(2, geometry::Point2(10, 10)), marker);
  EXPECT_EQ(context.ToRectified(-1, geometry::Point2(10, 10)), marker);

  context.Release();
  EXPECT_EQ(context.ToRectified(0, geometry::Point2(10, 10)), marker);
  EXPECT_EQ(context.ToRectified(1, geometry::Point2(10, 10)), marker);
  EXPECT_EQ(context.FromRectifiedSlave(geometry::Point2(10, 10)), marker);
}

// The baseline is 3 units long here, so an axis that kept the baseline's length would show in the
// last check.
TEST(RectificationContext, PlaneAndFrameFollowTheBaseline) {
  const geometry::Vector3 up(0, 1, 0);
  const COrientation master = LookAt(geometry::Point3(0, 0, 10), geometry::Point3(0, 0, 0), up);
  const COrientation slave = LookAt(geometry::Point3(3, 0, 10), geometry::Point3(3, 0, 0), up);
  reconstruction::RectificationContext context;
  ASSERT_TRUE(context.Init(&master, &slave));
  // One focal length (800 px) along the master's axis, normal across the baseline.
  EXPECT_NEAR((context.GetPlaneOrigin() - geometry::Point3(0, 0, 10 - 800)).norm(), 0.0, 1e-9);
  // Works on a copy, as the stored normal keeps the length of its cross products: 3 * (3 * 800) =
  // 7200 for this pair.
  geometry::Vector3 normal = context.GetPlaneNormal();
  normal.Normalize();
  EXPECT_NEAR((normal - geometry::Vector3(0, 0, 1)).norm(), 0.0, 1e-12);
  EXPECT_EQ(context.GetFrame().GetName(), "rect");
  // One unit along the frame's x axis must be one world unit along the baseline, so frame
  // coordinates keep the world's scale.
  const geometry::Point3 x =
      context.GetFrame().UCSToWCS(geometry::Point3(1, 0, 0)) - context.GetPlaneOrigin();
  EXPECT_NEAR((x - geometry::Point3(1, 0, 0)).norm(), 0.0, 1e-12);
}

}  // namespace

}  // namespace pixolt
