// The grouped text of the project information.

#include "project/project_info_text.h"

#include <gtest/gtest.h>

#include "project/pixolt_doc.h"
#include "project/project_info.h"
#include "project/project_test_fixture.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

TEST(ProjectInfoText, GroupsInTheirOrderWithRunGroupsOnlyWhenPresent) {
  std::map<std::string, std::string> entries = {
      {"Project file", "/p/site.pxo"}, {"Created with Pixolt ver.", "0.1.0"},
      {"Creation Date", "01/02/2024"}, {"Image imported", "12"},
      {"Image Bundled", "10"},         {"Image Reconstructed", "0"},
      {"Image Excluded", "1"},         {"Camera Name", "Cam sn 7"},
      {"Lens", "20 mm sn L"},          {"Micro Project", "no"},
  };
  const std::string sep = "----------------\n";
  // Lines inside a group follow the map's order.
  const std::string base =
      "- Created with Pixolt ver.: 0.1.0\n- Creation Date: 01/02/2024\n- Project file: /p/site.pxo\n" + sep +
      "- Image Bundled: 10\n- Image Excluded: 1\n- Image Reconstructed: 0\n- Image imported: 12\n" + sep +
      "- Camera Name: Cam sn 7\n- Lens: 20 mm sn L\n" + sep;
  EXPECT_EQ(project::ProjectInfoText(entries), base);

  // Group 5 without group 4; keys of any case; unknown keys left out.
  entries["3D POINTS"] = "5000";
  entries["Something else"] = "x";
  EXPECT_EQ(project::ProjectInfoText(entries), base + "- 3D POINTS: 5000\n" + sep);
  entries["tie point"] = "800";
  EXPECT_EQ(project::ProjectInfoText(entries),
            base + "- tie point: 800\n" + sep + "- 3D POINTS: 5000\n" + sep);

  EXPECT_EQ(project::ProjectInfoText(std::map<std::string, std::string>{}), "");
  // Entries that all belong to no group still give the three fixed groups.
  EXPECT_EQ(project::ProjectInfoText(std::map<std::string, std::string>{{"Micro Project", "yes"}}),
            sep + sep + sep);
}

TEST(ProjectInfoText, FreshProjectShowsCreationCountsAndCamera) {
  pixolt::test::ResetIsolatedEnvironment();
  pixolt::test::TempDir dir;
  CPixoltDoc doc;
  doc.SetPathName((dir / "site.pxo").string(), false);
  EXPECT_EQ(project::ProjectInfoText(doc), "");  // no information file: nothing to show

  doc.m_pPassport = std::make_unique<CBCCCameraPassport>(pixolt::test::MakeTestPassport());
  project::WriteCreationInfo(doc);
  project::WriteImageCounts(doc);
  const std::string text = project::ProjectInfoText(doc);
  EXPECT_NE(text.find("- Project file: " + doc.GetPathName() + "\n"), std::string::npos) << text;
  for (const char* count : {"Image imported", "Image Bundled", "Image Reconstructed", "Image Excluded"})
    EXPECT_NE(text.find(std::string("- ") + count + ": 0\n"), std::string::npos) << count;
  EXPECT_NE(text.find("- Camera Name: TestCam sn SN1\n- Lens: 20 mm sn L1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Micro Project"), std::string::npos);
  // Three groups, three separators.
  std::size_t separators = 0;
  for (std::size_t at = text.find("----------------\n"); at != std::string::npos;
       at = text.find("----------------\n", at + 1))
    ++separators;
  EXPECT_EQ(separators, 3u);
}

TEST(ProjectInfoText, FollowsTheDocumentAsItIsNow) {
  pixolt::test::ResetIsolatedEnvironment();
  pixolt::test::TempDir dir;
  CPixoltDoc doc;
  doc.SetPathName((dir / "site.pxo").string(), false);
  // A passport made from a calibration: no nominal focal length, a calibrated one of 5.8 mm.
  CBCCCameraPassport passport = pixolt::test::MakeTestPassport();
  passport.m_nNominalFocal = 0;
  passport.m_dFocal = 5.8;
  doc.m_pPassport = std::make_unique<CBCCCameraPassport>(passport);
  project::WriteCreationInfo(doc);
  project::WriteImageCounts(doc);
  // Images imported and oriented after the counts were last written.
  for (int i = 0; i < 3; ++i) {
    doc.m_arrImages.emplace_back(&doc, (dir / ("img" + std::to_string(i) + ".jpg")).string());
    doc.m_arrImages.back().m_bOriented = i < 2 ? 1 : 0;
  }
  const std::string text = project::ProjectInfoText(doc);
  EXPECT_NE(text.find("- Image imported: 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("- Image Bundled: 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("- Lens: 5.8 mm sn L1\n"), std::string::npos) << text;
}

}  // namespace

}  // namespace pixolt
