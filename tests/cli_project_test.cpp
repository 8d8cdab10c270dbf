// The command line end to end: passports, a new project and its information.

#include <gtest/gtest.h>

#include <filesystem>

#include "passport/camera_passport.h"
#include "testing/cli.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::RunCli;
using pixolt::test::TempDir;

namespace {

// Takes the command line from a passport file to a project and its information, along with the
// overwrite answers and the exit codes. The fixture only writes a passport file into a temporary
// folder; each test imports it, directly or through new, before relying on the archive. Exit code
// 1 stands for a command that ran and failed, and 2 for a command line that is itself wrong.
class CliProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    CCVCCameraPassport p;
    p.m_strCameraName = "Cam";
    p.m_nWidth = 640;
    p.m_nHeight = 480;
    p.m_dPixelSize = 0.008176;
    p.m_dFocal = 5.4;
    p.m_dPPX = 320;
    p.m_dPPY = 240;
    // The capitals and the space in the name are carried through the tests: the archive lists it
    // as canon a10.cvc.
    ASSERT_TRUE(p.Save((dir / "Canon A10.cvc").string()));
  }
  TempDir dir;
};

TEST_F(CliProjectTest, ImportListNewInfo) {
  auto r = RunCli({"passport", "import", (dir / "Canon A10.cvc").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunCli({"passport", "list"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("canon a10.cvc"), std::string::npos) << r.out;

  // A bare name picks the passport from the archive, so the import above has to come first.
  r = RunCli({"new", (dir / "Site").string(), "--passport", "canon a10.cvc"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The last part of the path names both the folder and the project file, and the passport is
  // copied in beside it.
  EXPECT_TRUE(fs::exists(dir / "Site" / "Site.pxo"));
  EXPECT_TRUE(fs::exists(dir / "Site" / "canon a10.cvc"));
  // The last line names the project, after the creation's own log line.
  EXPECT_NE(r.out.find("\nProject created: " + (dir / "Site" / "Site.pxo").string() + "\n"),
            std::string::npos)
      << r.out;

  r = RunCli({"info", (dir / "Site" / "Site.pxo").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The raster size comes from the passport, since the project has no images yet.
  EXPECT_NE(r.out.find("Raster: 640 x 480"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Images: 0"), std::string::npos) << r.out;

  // The same name again: the folder exists.
  r = RunCli({"new", (dir / "Site").string(), "--passport", "canon a10.cvc"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Selected location already contains a folder with the same project name."),
            std::string::npos);
}

TEST_F(CliProjectTest, NewWithPassportFileImportsItFirst) {
  auto r = RunCli({"new", (dir / "P2").string(), "--passport", (dir / "Canon A10.cvc").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "P2" / "P2.pxo"));
  // Importing again asks to overwrite; without a terminal the answer is No and the command says so.
  r = RunCli({"passport", "import", (dir / "Canon A10.cvc").string()});
  // The question appears only because new, given a file path, had already put the passport into
  // the archive.
  EXPECT_NE(r.err.find("Overwrite \"canon a10\" passport?"), std::string::npos) << r.err;
  r = RunCli({"--yes", "passport", "import", (dir / "Canon A10.cvc").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The answer may also follow the subcommand.
  r = RunCli({"passport", "import", (dir / "Canon A10.cvc").string(), "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The answer taken from the option is echoed after the question, on the error stream.
  EXPECT_NE(r.err.find("[yes]"), std::string::npos) << r.err;
  r = RunCli({"passport", "import", (dir / "Canon A10.cvc").string(), "--no"});
  EXPECT_NE(r.err.find("[no]"), std::string::npos) << r.err;
  // Contradicting answers are a usage error after the subcommand as well as before it.
  EXPECT_EQ(RunCli({"passport", "import", (dir / "Canon A10.cvc").string(), "--yes", "--no"}).exitCode, 2);
}

TEST_F(CliProjectTest, ErrorsAndUsage) {
  EXPECT_EQ(RunCli({}).exitCode, 2);
  EXPECT_EQ(RunCli({"new"}).exitCode, 2);
  EXPECT_EQ(RunCli({"--yes", "--no", "passport", "list"}).exitCode, 2);
  auto r = RunCli({"new", (dir / "P3").string(), "--passport", "nothere.cvc"});
  EXPECT_EQ(r.exitCode, 1);
  // The whole error text is compared, so no further line may be printed.
  EXPECT_EQ(r.err, "Invalid camera passport\n");
  // An unknown passport must fail without leaving a project folder behind.
  EXPECT_FALSE(fs::exists(dir / "P3"));
  pixolt::test::WriteFile(dir / "junk.pxo", "junk");
  r = RunCli({"info", (dir / "junk.pxo").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(r.err.empty());
  // A project that cannot be read must not be rewritten by info.
  EXPECT_EQ(pixolt::test::ReadFile(dir / "junk.pxo"), "junk");
}

}  // namespace

}  // namespace pixolt
