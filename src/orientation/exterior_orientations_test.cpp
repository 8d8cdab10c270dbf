/*
 * Checks the exterior orientation output on a small synthetic block, and the text helpers that the
 * reports share. The block is oriented first, single images are then changed, and the written
 * table and image files are read back as text. A further test blocks the table's folder to show
 * that the image files do not depend on it.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <algorithm>
#include <filesystem>

#include "orientation/bundle_test_block.h"
#include "orientation/exterior_orientations.h"
#include "orientation/report_files.h"

namespace pixolt {

namespace orientation::test {
namespace {

namespace fs = std::filesystem;

TEST(ExteriorOrientationsTest, TableAndFilesOfTheOrientedImagesWithTheOriginAdded) {
  TestBlock block;
  block.Orient();
  CPixoltDoc& doc = block.doc;
  doc.m_ptOrigin = geometry::Point3(1000, 2000, 100);
  // With the origin added this becomes (1001.5, 1997.75, 130), the numbers expected in both the
  // table and the "est" file.
  doc.m_arrImages[0].m_pOrientationT->SetN(geometry::Point3(1.5, -2.25, 30));
  doc.m_arrImages[0].m_pOrientationT->SetRotMat(geometry::Matrix3::FromEulerAnglesXYZ(0.1, -0.2, 0.3));
  doc.m_arrImages[2].m_bOriented = 0;          // not oriented: no row, no files
  doc.m_arrImages[3].m_pOrientationT.reset();  // no scaled orientation: the same
  auto beside = [&](int image, const char* ext) {
    return fs::path(doc.m_arrImages[static_cast<std::size_t>(image)].GetPath()).replace_extension(ext);
  };
  // Old files are planted so that the test shows their removal, not just that none were written.
  for (int i : {2, 3})
    for (const char* ext : {".int", ".est"}) pixolt::test::WriteFile(beside(i, ext), "stale");
  // The existing lower-case folder has to be used as it is; a second folder spelled "Bundle" would
  // fail the check below.
  fs::create_directories(block.dir / "bundle");  // the engine's folder is the same folder

  orientation::WriteExteriorOrientations(doc);
  EXPECT_FALSE(fs::exists(block.dir / "Bundle"));
  const std::string table = pixolt::test::ReadFile(block.dir / "bundle" / "proj.eo");
  const std::string header =
      "# Pixolt - v " + ReportVersionText(PIXOLT_VERSION) +
      " - Tessaro Software\n"
      "# External Orientations\n\n"
      "#                        Image              X/m              Y/m              Z/m"
      "    Omega/rad      Phi/rad    Kappa/rad\n\n";
  // This has to be an ASSERT: the substr after it throws when the table is shorter than the
  // header.
  ASSERT_EQ(table.substr(0, header.size()), header);
  const std::string rows = table.substr(header.size());
  const std::string first =
      "                          img0      1001.500000      1997.750000       130.000000     0.100000    "
      "-0.200000"
      "     0.300000\n";
  ASSERT_EQ(rows.substr(0, first.size()), first);
  EXPECT_NE(rows.find("                          img1 "), std::string::npos);
  // One line each for images 0 and 1, so the two images left out have not even an empty row.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2);

  for (int i : {0, 1}) {
    EXPECT_TRUE(fs::exists(beside(i, ".int"))) << i;
    EXPECT_TRUE(fs::exists(beside(i, ".est"))) << i;
  }
  EXPECT_NE(pixolt::test::ReadFile(beside(0, ".est")).find("Centre 1001.5 1997.75 130\n"), std::string::npos);
  EXPECT_NE(pixolt::test::ReadFile(beside(0, ".int")).find("FocalPixels 800\n"), std::string::npos);
  for (int i : {2, 3}) {
    EXPECT_FALSE(fs::exists(beside(i, ".int"))) << i;
    EXPECT_FALSE(fs::exists(beside(i, ".est"))) << i;
  }
}

TEST(ExteriorOrientationsTest, ATableThatCannotBeWrittenLeavesTheImageFiles) {
  TestBlock block;
  block.Orient();
  // The plain file blocks the folder, and its text must still be there afterwards: it is neither
  // replaced nor removed.
  pixolt::test::WriteFile(block.dir / "Bundle", "a file where the folder should be");
  orientation::WriteExteriorOrientations(block.doc);
  EXPECT_TRUE(fs::exists(fs::path(block.doc.m_arrImages[1].GetPath()).replace_extension(".est")));
  EXPECT_EQ(pixolt::test::ReadFile(block.dir / "Bundle"), "a file where the folder should be");
}

// Commas become points and a fourth part of 0 is dropped, while the last 0 of the three-part
// "0.1.0" stays.
TEST(ReportFilesTest, VersionTextAndFormattingOutsideTheLocale) {
  EXPECT_EQ(ReportVersionText("1,6,1,0"), "1.6.1");
  EXPECT_EQ(ReportVersionText("1.6.1.0"), "1.6.1");
  EXPECT_EQ(ReportVersionText("0.1.0"), "0.1.0");
  EXPECT_EQ(ReportVersionText("2.3"), "2.3");
  EXPECT_EQ(CFormat("%12.6lf|%e|%s|%d", -0.5, 1e-6, "x", 7), "   -0.500000|1.000000e-06|x|7");
  // Long enough to show that the formatted text is not cut at a small fixed buffer.
  const std::string longer(5000, 'a');
  EXPECT_EQ(CFormat("%s!", longer.c_str()), longer + "!");

  // Under a decimal-comma locale (when the system has one) numbers keep their point.
  locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (!comma) GTEST_SKIP() << "no de_DE.UTF-8 locale on this system";
  // uselocale changes the calling thread only. The old locale is put back before the new one is
  // freed, since freeing a locale in use is undefined, and the check waits until both are done.
  const locale_t previous = uselocale(comma);
  const std::string text = CFormat("%.1lf", 2.5);
  uselocale(previous);
  freelocale(comma);
  EXPECT_EQ(text, "2.5");
}

}  // namespace
}  // namespace orientation::test

}  // namespace pixolt
