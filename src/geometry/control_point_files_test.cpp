/*
 * Sends two filled maps through the writer and the reader in a temporary folder, then gives the
 * reader altered copies of a written file. Fill supplies the same records to both tests. The first
 * compares fields of what comes back; the second takes the written text as its intact base,
 * expects the damaged variants to be refused and one with other line ends to be accepted. Where
 * the fate of old contents matters, the maps passed in already hold records, so a cleared or
 * half-filled map shows in its size.
 */
#include "geometry/control_point_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/test_env.h"

namespace pixolt {

namespace {

// Gives each map two records, ids 3 and 0: one with telling values and one close to the defaults.
// The maps are not cleared first, so callers pass empty ones.
void Fill(CGCPCollMap& colls, CGCPCollExMap& points) {
  CGCPColl c;
  c.nId = 3;
  c.nImage = 1;
  c.bUsed = 1;
  c.ptGround = geometry::Point3(654321.125, 5012345.75, 312.0625);
  // 1/3 has no exact decimal form, so the later comparison with == holds only if enough digits are
  // written to restore the same double.
  c.ptModel = geometry::Point3(0.1, -0.2, 1.0 / 3.0);
  c.ptPixel = geometry::Point2(1234.5, 987.25);
  c.vResidual = geometry::Vector3(1e-7, -2e-7, 3e-7);
  c.strLabel = "gcp three";
  colls[3] = c;
  // The same object is reused: record 0 keeps the coordinates and residual of record 3 and differs
  // in id, image, use and label.
  c.nId = 0;
  c.nImage = -1;
  c.bUsed = 0;
  c.strLabel = "-";
  colls[0] = c;

  CGCPCollEx e;
  e.ptGround = geometry::Point3(654321.125, 5012345.75, 312.0625);
  e.vResidual = geometry::Vector3(std::nan(""), 0.5, -0.5);  // a point whose rays did not meet
  e.bUsed = 1;
  e.tiePoint.nId = 3;
  e.tiePoint.pt = geometry::Point3(0.1, -0.2, 1.0 / 3.0);
  e.tiePoint.arrColl = {{1, -1, -12.5, 33.25}, {4, 7, 0.0, -1.0 / 7.0}};
  e.dStdDevXY = 0.02;
  // Equals CGCPCollEx::kFree, so the marker for a coordinate without ground observation has to
  // survive the text form exactly.
  e.dStdDevZ = std::numeric_limits<double>::max();
  points[3] = e;
  // A default point covers the case of an observation count of 0, with no "obs" lines to follow.
  points[0] = CGCPCollEx();
}

TEST(ControlPointFilesTest, BothModesWriteAndReadBackExactly) {
  pixolt::test::TempDir dir;
  CGCPCollMap colls;
  CGCPCollExMap points;
  Fill(colls, points);
  ASSERT_TRUE(geometry::WriteGcpFiles(dir.str(), colls, points));
  // Tries the folder with a trailing separator, and empty maps, which must still give a readable
  // file.
  ASSERT_TRUE(geometry::WriteDcpFiles(dir.str() + "/", {}, {}));
  EXPECT_TRUE(std::filesystem::exists(dir / "ControlPoints.gcp"));

  CGCPCollMap c2;
  CGCPCollExMap p2;
  ASSERT_TRUE(geometry::ReadGcpFiles(dir.str(), c2, p2));
  ASSERT_EQ(c2.size(), 2u);
  const CGCPColl& c = c2.at(3);
  EXPECT_EQ(c.nImage, 1);
  EXPECT_EQ(c.bUsed, 1);
  EXPECT_EQ(c.ptGround, colls[3].ptGround);
  EXPECT_EQ(c.ptModel, colls[3].ptModel);
  EXPECT_EQ(c.ptPixel, colls[3].ptPixel);
  EXPECT_EQ(c.vResidual, colls[3].vResidual);
  EXPECT_EQ(c.strLabel, "gcp three");
  EXPECT_EQ(c2.at(0).nImage, -1);
  ASSERT_EQ(p2.size(), 2u);
  const CGCPCollEx& e = p2.at(3);
  // A nan never equals itself, so this component cannot be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(e.vResidual.x()));
  EXPECT_EQ(e.vResidual.y(), 0.5);
  EXPECT_EQ(e.tiePoint.nId, 3);
  EXPECT_EQ(e.tiePoint.pt, points[3].tiePoint.pt);
  EXPECT_EQ(e.dStdDevXY, 0.02);
  EXPECT_EQ(e.dStdDevZ, std::numeric_limits<double>::max());
  ASSERT_EQ(e.tiePoint.arrColl.size(), 2u);
  EXPECT_EQ(e.tiePoint.arrColl[1].nImage, 4);
  EXPECT_EQ(e.tiePoint.arrColl[1].nFeature, 7);
  EXPECT_EQ(e.tiePoint.arrColl[1].y, -1.0 / 7.0);
  EXPECT_TRUE(p2.at(0).tiePoint.arrColl.empty());

  // The other mode's file is its own; a folder without files has no points.
  ASSERT_TRUE(geometry::ReadDcpFiles(dir.str(), c2, p2));
  // Both maps still held the two records from the first read, so this also shows that reading
  // replaces the contents instead of adding to them.
  EXPECT_TRUE(c2.empty() && p2.empty());
  pixolt::test::TempDir empty;
  // Without a record in the map beforehand, the check below could not tell a cleared map from an
  // untouched one.
  c2[1] = CGCPColl();
  ASSERT_TRUE(geometry::ReadGcpFiles(empty.str(), c2, p2));
  EXPECT_TRUE(c2.empty());
}

TEST(ControlPointFilesTest, DamagedFilesLeaveTheMapsAsTheyWere) {
  pixolt::test::TempDir dir;
  CGCPCollMap colls;
  CGCPCollExMap points;
  Fill(colls, points);
  ASSERT_TRUE(geometry::WriteGcpFiles(dir.str(), colls, points));
  const std::string good = pixolt::test::ReadFile(dir / "ControlPoints.gcp");
  // Offsets of the "ex" line of point 3 and of its second observation; the cases below cut,
  // replace or insert at these places.
  const std::size_t ex = good.find("ex 3 ");
  const std::size_t obs = good.find("obs 4 ");
  // Each edit works on its own copy of the good text, so the cases stay independent. Taking 4
  // characters off the end removes "end" and its line break.
  const std::string cases[] = {
      "",                                                                  // no header
      "coll 1 0 0 0 0 0 0 0 0 0 0 0 0 0 -\nend\n",                         // no header
      good.substr(0, good.size() - 4),                                     // no end
      good + "coll 9 0 0 0 0 0 0 0 0 0 0 0 0 0 -\n",                       // a record after the end
      good.substr(0, good.rfind("obs") + 12),                              // cut in the last observation
      good.substr(0, obs),                                                 // an observation missing
      std::string(good).replace(ex + 3, 1, "x"),                           // id not a number
      std::string(good).replace(obs, 3, "obx"),                            // not an observation line
      std::string(good).insert(ex, "ex 3 1 0 0 0 0 0 0 3 0 0 0 0 0 0\n"),  // the same id twice
      std::string(good).insert(ex, "what 1 2\n"),                          // unknown record
      std::string(good).replace(ex, 5, "ex 3 1 2 "),                       // one field too many
  };

  for (const std::string& text : cases) {
    pixolt::test::WriteFile(dir / "ControlPoints.gcp", text);
    // The maps start with 2 and 1 records. Id 42 is not in the file, so a cleared p2 would have
    // size 0, and one that had gained a record size 2.
    CGCPCollMap c2 = colls;
    CGCPCollExMap p2;
    p2[42] = CGCPCollEx();
    EXPECT_FALSE(geometry::ReadGcpFiles(dir.str(), c2, p2)) << text;
    EXPECT_EQ(c2.size(), 2u);
    EXPECT_EQ(p2.size(), 1u);
  }
  // Windows line ends and blank lines read as well.
  std::string crlf;
  // Each line break becomes two Windows ones, which also puts a blank line between an "ex" line
  // and its observations.
  for (char ch : good) crlf += ch == '\n' ? std::string("\r\n\r\n") : std::string(1, ch);
  pixolt::test::WriteFile(dir / "ControlPoints.gcp", crlf);
  CGCPCollMap c3;
  CGCPCollExMap p3;
  EXPECT_TRUE(geometry::ReadGcpFiles(dir.str(), c3, p3));
  EXPECT_EQ(p3.at(3).tiePoint.arrColl.size(), 2u);
}

}  // namespace

}  // namespace pixolt
