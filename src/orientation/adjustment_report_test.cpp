/*
 * Checks the adjustment report as literal text, on a block small enough to work out every number
 * by hand. The fixture fills the data directly, so no adjustment runs, and one pixel is one
 * micrometre, which lets pixel residuals appear unchanged in the tables. One test compares a
 * complete report line by line, one adds a control point and checks the places it alters, and one
 * checks that nothing of the control section shows without such points. ExpectLines and
 * ExpectSequence do the comparing, for the full text and for excerpts.
 */
#include "orientation/adjustment_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "passport/camera_passport.h"

namespace pixolt {

namespace orientation {
namespace {

// A final newline does not produce an extra empty entry, so the result is the same with and
// without one; ExpectLines checks that newline separately.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares the whole text and stops at the first difference, since one missing line would make all
// the following ones differ too. It returns void because ASSERT_EQ requires that.
void ExpectLines(const std::string& text, const std::vector<std::string>& expected) {
  const auto lines = Lines(text);
  // Runs to the longer of the two lists so that missing lines and surplus lines both fail, shown
  // by the placeholders.
  for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
    const std::string got = i < lines.size() ? lines[i] : "<missing>";
    const std::string want = i < expected.size() ? expected[i] : "<none>";
    ASSERT_EQ(got, want) << "line " << i + 1;
  }
  EXPECT_EQ(text.back(), '\n');
}

// The lines follow each other somewhere in the text.
void ExpectSequence(const std::string& text, const std::vector<std::string>& sequence) {
  // Every line gets its newline, so the last one must match up to its end and the lines must be
  // adjacent. The first may match the tail of a longer line, as the search is for plain text.
  std::string joined;
  for (const auto& line : sequence) joined += line + "\n";
  EXPECT_NE(text.find(joined), std::string::npos) << joined;
}

// A camera at the given centre, with the default rotation unless one is passed.
COrientation Pose(const geometry::Point3& centre, const geometry::Matrix3& rotation = geometry::Matrix3()) {
  COrientation o(1);
  // The same camera as the fixture's passport: 8 mm at 0.001 mm per pixel is 8000 pixels, with the
  // centre of a 640 x 480 image at (320, 240).
  o.SetInterior(640, 480, 8000.0, 320.0, 240.0);
  o.SetN(centre);
  o.SetRotMat(rotation);
  return o;
}

// Two images a and b, three tie points seen by both; pixel size 1 micrometre.
class AdjustmentReportTest : public ::testing::Test {
 protected:
  // The settings are left at their defaults, so the expected parameter lines, such as 10 and 500
  // iterations, follow the defaults of adjustment::Settings.
  void SetUp() override {
    passport.m_strCameraName = "Cam";
    passport.m_strCameraSN = "S1";
    passport.m_strDate = "2020";
    passport.m_nWidth = 640;
    passport.m_nHeight = 480;
    // One pixel right of the centre column 320, and with the next line one pixel above the centre
    // row 240. Both print as +0.001 mm, which checks that the sign of Y is turned.
    passport.m_dPPX = 321;
    passport.m_dPPY = 239;
    passport.m_dPixelSize = 0.001;
    passport.m_dFocal = 8.0;
    data.strVersion = "1.6.1";
    data.nIterations = 7;
    // Prints as 1.3, which shows the rounding to one decimal.
    data.dSeconds = 1.26;
    // The data only points to the passport; both are members of the fixture, so the pointer holds
    // for the whole test.
    data.pPassport = &passport;
    // Different values in X and Y, so that swapped components or a forgotten origin show up in the
    // printed coordinates.
    data.ptOrigin = geometry::Point3(100, 200, 0);
    data.arrTitles = {"a", "b"};
    data.arrApproximate = {Pose({1, 2, 3}), Pose({10, 0, 0})};
    // Image a moves by 0.5 in X and turns by 0.01 about the first axis, while b stays as it was.
    // That gives one orientation block with changes and one with zeros only.
    data.arrAdjusted = {Pose({1.5, 2, 3}, geometry::Matrix3::FromEulerAnglesXYZ(0.01, 0, 0)),
                        Pose({10, 0, 0})};
    // Takes the length from the two components, so the |v| column agrees with them: (3, 1) gives
    // 3.162278.
    auto ray = [](int image, double x, double y) {
      return AdjustmentReportData::Ray{image, x, y, std::hypot(x, y)};
    };
    // Each entry is an id, a local position and one ray per image. The residuals are small whole
    // numbers of both signs, so sums and means can be checked by hand.
    data.arrTiePoints = {{0, {1, 2, -10}, {ray(0, 3, 1), ray(1, 1, -1)}},
                         {1, {2, 3, -11}, {ray(0, -4, 0), ray(1, -1, 1)}},
                         {2, {0.5, 0.25, -12}, {ray(0, 0, 2), ray(1, 0, 0)}}};
  }

  // Must stay alive as long as data is used, because data refers to it.
  CBCCCameraPassport passport;
  AdjustmentReportData data;
};

// Pins the complete layout, blank lines and column widths included. Worked values: 6 rays give 12
// observations, 3 points and 2 images give 9 + 12 = 21 unknowns, and the redundancy is 12 - 9 = 3.
// For image a the x residuals 3, -4, 0 give an RMS of sqrt(25 / 3) = 2.886751 and a mean of -1 /
// 3. Over both images the RMS in x is sqrt(27 / 6) = 2.121320.
TEST_F(AdjustmentReportTest, ABlockWithoutControlPointsLineByLine) {
  // The same table heading is expected once for each image.
  const std::string header = "        Point ID        vx/um        vy/um       |v|/um Point Type";
  ExpectLines(ComposeAdjustmentReport(data),
              {
                  "# Pixolt - v 1.6.1 - Tessaro Software",
                  "# Bundle Adjustment Output Report",
                  "",
                  "Least-squares parameters",
                  "========================",
                  "Convergence limit                       :  1.000000e-06",
                  "Minimum number of iterations            :  10",
                  "Maximum number of iterations            :  500",
                  "Standard deviation of unit weight (pix) :  5",
                  "",
                  "Number of rays per object point",
                  "===============================",
                  "",
                  "      <Point ID>: <Image ID> ... [<number of rays>]",
                  "",
                  "               0: a b [2]",
                  "               1: a b [2]",
                  "               2: a b [2]",
                  "",
                  "Number of rays per image",
                  "===============================",
                  "",
                  "      <Image ID>: <number of rays>",
                  "",
                  "               a: 3",
                  "               b: 3",
                  "",
                  "Data defined for adjustment",
                  "===========================",
                  "",
                  "Images                : 2",
                  "Exterior orientations : 2",
                  "Object points (total) : 3",
                  "Intersection points   : 3",
                  "Control points        : 0",
                  "",
                  "Number of observations, unknowns and redundancy",
                  "===============================================",
                  "",
                  "Observations:",
                  "   Total number of observations :      12",
                  "",
                  "Unknowns:                           total        thereof",
                  "                                              obs.     eli.",
                  "   Object point coordinates     :       9        0        0",
                  "   Exterior orientations        :      12       12        0",
                  "   Total number of unknowns     :      21       12        0",
                  "",
                  "Redundancy                      :       3",
                  "",
                  "===============================================",
                  "*** Iteration criterion limit has been reached.",
                  "===============================================",
                  "",
                  "Number of iterations: 7",
                  "Total cpu time for bundle adjustment : 1.3",
                  "",
                  "Cameras",
                  "=======",
                  "",
                  "Camera Name            : Cam",
                  "Camera S/N             : S1",
                  "Calibration Date       : 2020",
                  "Camera type            : frame - pinhole",
                  "Focal length (mm)      : 8.000000",
                  "Principal point X (mm) : 0.001000",
                  "Principal point Y (mm) : 0.001000",
                  "Pixel size (mm)        : 0.001000",
                  "Image width (mm)       : 0.640000",
                  "Image height (mm)      : 0.480000",
                  "",
                  "Exterior orientations",
                  "=====================",
                  "",
                  "Image ID: a",
                  "",
                  "   Name                Approx.           Change         Adjusted",
                  "",
                  "   Xo               101.000000         0.500000       101.500000",
                  "   Yo               202.000000         0.000000       202.000000",
                  "   Zo                 3.000000         0.000000         3.000000",
                  "   Omega              0.000000         0.010000         0.010000",
                  "   Phi                0.000000         0.000000         0.000000",
                  "   Kappa              0.000000         0.000000         0.000000",
                  "",
                  "Image ID: b",
                  "",
                  "   Name                Approx.           Change         Adjusted",
                  "",
                  "   Xo               110.000000         0.000000       110.000000",
                  "   Yo               200.000000         0.000000       200.000000",
                  "   Zo                 0.000000         0.000000         0.000000",
                  "   Omega              0.000000         0.000000         0.000000",
                  "   Phi                0.000000         0.000000         0.000000",
                  "   Kappa              0.000000         0.000000         0.000000",
                  "",
                  "Object point coordinates",
                  "========================",
                  "Object point type:",
                  "in=intersection, co=control point, ch=check point",
                  "",
                  "        Point ID              X/m              Y/m              Z/m Point Type",
                  "",
                  "               0       101.000000       202.000000       -10.000000         in",
                  "               1       102.000000       203.000000       -11.000000         in",
                  "               2       100.500000       200.250000       -12.000000         in",
                  "",
                  "Residuals of image coords",
                  "=========================",
                  "",
                  "Image ID : a",
                  "",
                  header,
                  "",
                  "               0     3.000000     1.000000     3.162278         in",
                  "               1    -4.000000     0.000000     4.000000         in",
                  "               2     0.000000     2.000000     2.000000         in",
                  "",
                  "Number of points     : 3",
                  "RMS of residuals     :     2.886751     1.290994",
                  "Average of residuals :    -0.333333     1.000000",
                  "",
                  "Image ID : b",
                  "",
                  header,
                  "",
                  "               0     1.000000    -1.000000     1.414214         in",
                  "               1    -1.000000     1.000000     1.414214         in",
                  "               2     0.000000     0.000000     0.000000         in",
                  "",
                  "Number of points     : 3",
                  "RMS of residuals     :     0.816497     0.816497",
                  "Average of residuals :     0.000000     0.000000",
                  "",
                  "Summary for all image points of all images",
                  "==========================================",
                  "",
                  "Total number of points : 6",
                  "                                vx/um        vy/um",
                  "RMS of residuals       :     2.121320     1.080123",
                  "Average of residuals   :    -0.166667     0.500000",
              });
}

// Adds one control point seen in image a alone and looks only at the parts of the report that this
// changes.
TEST_F(AdjustmentReportTest, ControlPointsAddTheirRowsCountsAndResiduals) {
  // Image a looks straight down from (1.5, 2, 3); the ground point 10 below projects to the
  // centre (320, 240) and was measured at (318, 243).
  data.arrAdjusted[0] = Pose({1.5, 2, 3});
  // The id 7 does not follow on from the tie point ids 0 to 2, so its rows are easy to tell apart
  // from theirs.
  AdjustmentReportData::ControlPoint cp;
  cp.nId = 7;
  cp.ptGround = geometry::Point3(1.5, 2, -7);
  // Deliberately away from the ground point, so the test can tell which of the two the coordinate
  // tables print: with the origin added it is 101.1, 200.9, -9.2.
  cp.ptIntersection = geometry::Point3(1.1, 0.9, -9.2);
  // Not the difference of the two points above, which would be (0.4, 1.1, 2.2). The section must
  // print the stored residual and not work out its own.
  cp.vResidual = geometry::Vector3(-0.1, 0.1, 0.2);
  // Measured 2 pixels left of the projection and 3 below it, so the row reads 2, -3 with length
  // sqrt(13) = 3.605551.
  cp.arrObs = {{0, geometry::Point2(318, 243)}};
  data.arrControlPoints = {cp};
  const std::string text = ComposeAdjustmentReport(data);

  // The control measurement raises the count of a from 3 to 4 and leaves b at 3.
  ExpectSequence(text, {"               a: 4", "               b: 3"});
  // The control point joins the total but not the intersection points.
  ExpectSequence(text,
                 {"Object points (total) : 4", "Intersection points   : 3", "Control points        : 1"});
  // The observations stay at 12 because the control measurement is not counted among them. The
  // point adds 3 unknowns and 3 observed values, which gives 24 and 15, and the redundancy remains
  // 3.
  ExpectSequence(text, {
                           "   Total number of observations :      12",
                           "",
                           "Unknowns:                           total        thereof",
                           "                                              obs.     eli.",
                           "   Object point coordinates     :      12        3        0",
                           "   Exterior orientations        :      12       12        0",
                           "   Total number of unknowns     :      24       15        0",
                           "",
                           "Redundancy                      :       3",
                       });
  // The control row comes straight after the last tie point, and the empty line after it shows
  // that it ends the table.
  ExpectSequence(text,
                 {"               2       100.500000       200.250000       -12.000000         in",
                  "               7       101.100000       200.900000        -9.200000         co", ""});
  // Within the image table as well the control row follows the tie points, and it is included in
  // the number of points.
  ExpectSequence(text, {"               2     0.000000     2.000000     2.000000         in",
                        "               7     2.000000    -3.000000     3.605551         co", "",
                        "Number of points     : 4"});
  // All rows of all images, control rows included: x 3 -4 0 2 1 -1 0, y 1 0 2 -3 -1 1 0.
  ExpectSequence(text, {"Total number of points : 7", "                                vx/um        vy/um",
                        "RMS of residuals       :     2.104417     1.511858",
                        "Average of residuals   :     0.142857     0.000000"});
  // Begins with the last line of the summary so that the two blank lines before the control
  // section are checked too.
  const std::string tail =
      "Average of residuals   :     0.142857     0.000000\n"
      "\n"
      "\n"
      "Control point residuals\n"
      "=======================\n"
      "\n"
      "        Point ID              X/m              Y/m              Z/m         vX/m         vY/m         "
      "vZ/m\n"
      "\n"
      "               7       101.100000       200.900000        -9.200000    -0.100000     0.100000     "
      "0.200000\n";
  // Keeps the subtraction in the next line from wrapping round when the text is shorter than the
  // expected tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  const ResidualStatistics summary = SummaryResiduals(data);
  EXPECT_EQ(summary.nRows, 7);
  // The squares in x are 9 + 16 + 0 + 4 + 1 + 1 + 0 = 31, and in y 1 + 0 + 4 + 9 + 1 + 1 + 0 = 16.
  // This checks the values at full precision, where the text shows six decimals.
  EXPECT_NEAR(summary.dRmsX, std::sqrt(31.0 / 7), 1e-12);
  EXPECT_NEAR(summary.dRmsY, std::sqrt(16.0 / 7), 1e-12);
}

// The fixture has no control points as it stands, so its data is used unchanged.
TEST_F(AdjustmentReportTest, WithoutControlPointsThereIsNoControlSection) {
  const std::string text = ComposeAdjustmentReport(data);
  // The newline makes this match only the type at the end of a row; the legend also contains "
  // co", but followed by an equals sign.
  EXPECT_EQ(text.find(" co\n"), std::string::npos);
  // The heading must go together with the rows, so that no empty section is left behind.
  EXPECT_EQ(text.find("Control point residuals"), std::string::npos);
  // Redundancy 2 x rays - 3 T.
  EXPECT_NE(text.find("Redundancy                      :       3\n"), std::string::npos);
}

}  // namespace
}  // namespace orientation

}  // namespace pixolt
