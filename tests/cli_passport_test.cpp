// pixolt-cli passport import / list / show against the real archive folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "passport/camera_passport.h"
#include "passport/passport_archive.h"
#include "testing/cli.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::RunCli;

namespace {

// Checks that importing a passport file, listing the archive and showing an entry agree with each
// other. The fixture saves an unenciphered passport outside the archive, and the tests import it
// through the command line, then compare the printed text or the archived bytes with it. Each test
// starts from a reset environment and does its own import, so no test depends on another having
// run.
class CliPassportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    CBCCCameraPassport p;
    p.m_strCameraName = "Canon EOS 5D";
    p.m_strCameraSN = "123";
    p.m_strLensSN = "L1";
    p.m_strDate = "01-02-2012";
    p.m_nWidth = 4368;
    p.m_nHeight = 2912;
    p.m_dPixelSize = 0.0082;
    // Show prints this in pixels: 24.6 / 0.0082 = 3000.00.
    p.m_dFocal = 24.6;
    p.m_dPPX = 2184;
    p.m_dPPY = 1456;
    p.m_dK1 = 4000;
    ASSERT_TRUE(p.Save(source.string()));
  }
  pixolt::test::TempDir dir;
  // Initialised from dir, so it must stay declared after it.
  fs::path source = dir / "Cam.BCC";
};

TEST_F(CliPassportTest, ImportListShow) {
  auto r = RunCli({"passport", "import", source.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The archive name is the file name in lower case, extension included; later commands must use
  // that form.
  EXPECT_EQ(r.out, "cam.bcc\n");
  r = RunCli({"passport", "list"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "cam.bcc\n");

  r = RunCli({"passport", "show", "cam.bcc"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole text is compared, so the order of lines and the number of decimals count. K2 to P2
  // were not set by the fixture and print as zero.
  EXPECT_EQ(r.out,
            "Camera Model: Canon EOS 5D\nCamera Serial Number: 123\nLens Serial Number: L1\n"
            "Focal Length (pix): 3000.00\nPixel Size (mm): 0.0082000\nK1: 4000.000000\nK2: 0.000000\n"
            "K3: 0.000000\nP1: 0.000000\nP2: 0.000000\nRaster Dimension X (pix): 4368\n"
            "Raster Dimension Y (pix): 2912\nPrincipal Point Coordinates X (pix): 2184.00\n"
            "Principal Point Coordinates Y (pix): 1456.00\nCalibration Date: 01-02-2012\n");
}

TEST_F(CliPassportTest, OverwriteFollowsYesAndNo) {
  ASSERT_EQ(RunCli({"passport", "import", source.string()}).exitCode, 0);
  const fs::path archived = fs::path(passport::GetPassportArchiveFolder()) / "cam.bcc";
  // A marker that differs from the source shows whether the archived file was kept or replaced.
  pixolt::test::WriteFile(archived, "changed");

  auto r = RunCli({"--no", "passport", "import", source.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Overwrite \"cam\" passport?"), std::string::npos) << r.err;
  EXPECT_EQ(pixolt::test::ReadFile(archived), "changed");

  r = RunCli({"--yes", "passport", "import", source.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // An accepted overwrite copies the source byte for byte.
  EXPECT_EQ(pixolt::test::ReadFile(archived), pixolt::test::ReadFile(source));
}

TEST_F(CliPassportTest, FailuresEndWithTheMessage) {
  pixolt::test::WriteFile(dir / "bad.cvc", "junk");
  auto r = RunCli({"passport", "import", (dir / "bad.cvc").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Unable to load camera passport!"), std::string::npos) << r.err;
  // The failed import must leave nothing in the archive.
  EXPECT_EQ(RunCli({"passport", "list"}).out, "");

  r = RunCli({"passport", "show", "missing.bcc"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Invalid camera passport"), std::string::npos) << r.err;

  // Enciphered passports are not shown, as in the new-project dialog.
  CCVCCameraPassport cvc;
  cvc.m_nWidth = 10;
  cvc.m_nHeight = 10;
  cvc.m_dPixelSize = 0.01;
  cvc.m_dFocal = 5;
  // Saved straight into the archive folder, so the refusal below comes from show and not from
  // import.
  ASSERT_TRUE(cvc.Save(passport::GetPassportArchiveFolder() + "/secret.cvcc"));
  r = RunCli({"passport", "show", "secret.cvcc"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace

}  // namespace pixolt
