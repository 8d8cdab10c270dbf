// pixolt-cli passport create: the passport editor's values, checks and naming from the command line.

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

// Runs the command line's passport create with a full set of options and reads the result back
// from the archive. CreateArgs supplies one accepted command as alternating options and values,
// and the tests change single values in it, by position or by option name. The fixture resets the
// environment before each test, so a passport found in the archive comes from that test's own
// runs.
std::vector<std::string> CreateArgs() {
  return {"passport",  "create", "--camera",   "Canon EOS 5D", "--camera-sn",  "123/45",
          "--lens-sn", "A.B",    "--date",     "01-02-2012",   "--width",      "4000",
          "--height",  "3000",   "--focal-px", "1000",         "--pixel-size", "0.005",
          "--ppx",     "2000.7", "--ppy",      "1500",         "--k1",         "0.1"};
}

class CliPassportCreateTest : public ::testing::Test {
 protected:
  void SetUp() override { pixolt::test::ResetIsolatedEnvironment(); }
};

TEST_F(CliPassportCreateTest, StoresTheEditorPassportUnderItsCleanedName) {
  auto r = RunCli(CreateArgs());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "CanonEOS5D-123_45-A_B-01-02-2012.bcc\n");
  CBCCCameraPassport p;
  ASSERT_TRUE(p.Open(passport::GetPassportArchiveFolder() + "/CanonEOS5D-123_45-A_B-01-02-2012.bcc"));
  // The focal length is typed in pixels and stored in millimetres: 1000 * 0.005 = 5.0.
  EXPECT_DOUBLE_EQ(p.m_dFocal, 5.0);
  // K1 is rescaled too: 0.1 / (0.005 * 0.005) = 4000.
  EXPECT_DOUBLE_EQ(p.m_dK1, 4000.0);
  // The fraction is dropped, not rounded: 2000.7 becomes 2000.
  EXPECT_EQ(p.m_dPPX, 2000.0);
  EXPECT_EQ(p.m_strCameraName, "Canon EOS 5D");

  // The same name again asks; --no keeps the stored passport.
  auto args = CreateArgs();
  // This relies on --k1 being the last option in CreateArgs. K1 is not part of the file name, so
  // the name still collides.
  args.back() = "0.2";
  args.insert(args.begin(), "--no");
  r = RunCli(args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Another passport with same name is already present into the archive. Do you want to "
                       "overwrite it?"),
            std::string::npos)
      << r.err;
  ASSERT_TRUE(p.Open(passport::GetPassportArchiveFolder() + "/CanonEOS5D-123_45-A_B-01-02-2012.bcc"));
  EXPECT_DOUBLE_EQ(p.m_dK1, 4000.0);
  args.front() = "--yes";
  r = RunCli(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(p.Open(passport::GetPassportArchiveFolder() + "/CanonEOS5D-123_45-A_B-01-02-2012.bcc"));
  EXPECT_DOUBLE_EQ(p.m_dK1, 8000.0);
}

TEST_F(CliPassportCreateTest, RefusedValuesEndWithTheEditorMessage) {
  struct Case {
    const char* option;
    const char* value;
    const char* message;
  } cases[] = {
      {"--pixel-size", "1.0000001", "Invalid pixel size!"},
      {"--camera-sn", "", "You must provide\n- Camera name"},
      {"--ppy", "3001", "Invalid Principal Point coordinates!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    auto args = CreateArgs();
    // Stopping one short keeps args[i + 1] inside the list.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == c.option) args[i + 1] = c.value;
    auto r = RunCli(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(passport::ListArchivedPassports().empty());
}

}  // namespace

}  // namespace pixolt
