#include "project/app_rules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "passport/passport_archive.h"
#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "project/project_test_fixture.h"
#include "support/app_folders.h"
#include "support/profile_keys.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
namespace keys = support::keys;
using support::GetProfileValue;
using support::WriteProfileValue;

namespace {

class AppRulesTest : public ::testing::Test {
 protected:
  // The rules read and write the profile directly, so a key left by an earlier test would change
  // which branch a later one takes.
  void SetUp() override { pixolt::test::ResetIsolatedEnvironment(); }

  // The values are strings so that tests can also store text that does not parse. The key for the
  // user's on/off choice is left out on purpose: tests that depend on it write it themselves.
  static void WriteGpuKeys(const std::string& tested, const std::string& supported, const std::string& size) {
    WriteProfileValue(support::keys::kGpuTested, tested);
    WriteProfileValue(support::keys::kGpuSupported, supported);
    WriteProfileValue(support::keys::kGpuOptimalImageSize, size);
  }
};

// ---------------------------------------------------------------- GPU status

TEST_F(AppRulesTest, OptimalImageSizeRangeIncludesBothEnds) {
  // Both limits and their direct neighbours: 262143 and 4194305 lie one step outside the range,
  // 262144 and 4194304 are the ends themselves.
  struct Case {
    int size;
    bool valid;
  } cases[] = {{262143, false}, {262144, true}, {1048576, true}, {4194304, true}, {4194305, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(project::IsValidGpuImageSize(c.size), c.valid);
    // A tested, supported GPU with this size: a valid size is taken, any other runs the tester.
    WriteGpuKeys("1", "1", std::to_string(c.size));
    // Written again in each round because a check that called the tester also writes this key, and
    // the first case, 262143, does just that.
    WriteProfileValue(support::keys::kGpuEnabled, "1");
    project::GpuStatus gpu;
    // A value below the valid range that no case uses, so a size that was taken can be told from a
    // field that was left alone.
    gpu.m_nGpuImageSize = 777;
    int testerRuns = 0;
    gpu.CheckGpuStatus(false, [&] { ++testerRuns; });
    EXPECT_EQ(testerRuns, c.valid ? 0 : 1);
    if (c.valid) {
      EXPECT_EQ(gpu.m_bGpuSupported, 1);
      EXPECT_EQ(gpu.m_bGpuEnabled, 1);
      EXPECT_EQ(gpu.m_nGpuImageSize, c.size);
    } else {
      // The tester did not change the keys: the out-of-range size still rules the GPU out.
      EXPECT_EQ(gpu.m_bGpuSupported, 0);
      // The rejected size is not copied into the field, not even as a clamped value: the 777 from
      // before the check is still there.
      EXPECT_EQ(gpu.m_nGpuImageSize, 777);
    }
  }
}

TEST_F(AppRulesTest, DefaultsBeforeAnyCheck) {
  project::GpuStatus gpu;
  EXPECT_EQ(gpu.m_bGpuSupported, 0);
  EXPECT_EQ(gpu.m_bGpuEnabled, 0);
  // The GPU size starts at the upper end of the range IsValidGpuImageSize accepts.
  EXPECT_EQ(gpu.m_nGpuImageSize, 4194304);
  EXPECT_EQ(gpu.m_nCpuImageSize, 2000000);
}

// Three checks in a row on one profile: untested, tested with the GPU switched off by the user,
// and forced.
TEST_F(AppRulesTest, UntestedGpuRunsTheTesterAndTakesItsResult) {
  project::GpuStatus gpu;
  int testerRuns = 0;
  // Leaves the enabled key alone, so the "1" read from it further down was written by the check
  // and not by the tester.
  auto tester = [&] {
    ++testerRuns;
    WriteGpuKeys("1", "1", "1048576");
  };
  EXPECT_TRUE(gpu.CheckGpuStatus(false, tester));
  EXPECT_EQ(testerRuns, 1);
  EXPECT_EQ(gpu.m_bGpuSupported, 1);
  EXPECT_EQ(gpu.m_bGpuEnabled, 1);
  EXPECT_EQ(gpu.m_nGpuImageSize, 1048576);
  EXPECT_EQ(GetProfileValue(support::keys::kGpuEnabled), "1");

  // Tested now: the next start reads the keys, and the user's choice to switch it off holds.
  WriteProfileValue(support::keys::kGpuEnabled, "0");
  // A fresh object holds only the defaults, so what it shows after the check came from the
  // profile.
  project::GpuStatus next;
  EXPECT_FALSE(next.CheckGpuStatus(false, tester));
  EXPECT_EQ(testerRuns, 1);
  EXPECT_EQ(next.m_bGpuSupported, 1);
  EXPECT_EQ(next.m_bGpuEnabled, 0);
  EXPECT_EQ(next.m_nGpuImageSize, 1048576);

  // Forced: the tester runs again whatever the keys say.
  EXPECT_TRUE(next.CheckGpuStatus(true, tester));
  EXPECT_EQ(testerRuns, 2);
  // A tester run that finds a GPU switches it on again, although the profile held "0" just before.
  EXPECT_EQ(next.m_bGpuEnabled, 1);
}

// The size "-1" is out of range, yet the tester stays idle: the size counts only when the GPU is
// marked as supported.
TEST_F(AppRulesTest, TestedWithoutGpuNeedsNoSizeAndStaysOff) {
  WriteGpuKeys("1", "0", "-1");
  project::GpuStatus gpu;
  int testerRuns = 0;
  EXPECT_FALSE(gpu.CheckGpuStatus(false, [&] { ++testerRuns; }));
  EXPECT_EQ(testerRuns, 0);
  EXPECT_EQ(gpu.m_bGpuSupported, 0);
  EXPECT_EQ(gpu.m_bGpuEnabled, 0);
}

TEST_F(AppRulesTest, UnreadableValuesCountAsUntested) {
  // Each row spoils one value and keeps the other two valid, so every one of the three keys must
  // be able to trigger the tester alone.
  for (const auto& [tested, supported, size] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"x", "1", "1048576"}, {"1", "-1", "1048576"}, {"1", "maybe", "1048576"}, {"1", "1", "big"}}) {
    SCOPED_TRACE(tested + "/" + supported + "/" + size);
    WriteGpuKeys(tested, supported, size);
    project::GpuStatus gpu;
    int testerRuns = 0;
    gpu.CheckGpuStatus(false, [&] { ++testerRuns; });
    EXPECT_EQ(testerRuns, 1);
  }
}

// CheckGpuStatus returns true in both halves because it reports that the tester was called, not
// that it worked. After the call it goes by the supported key and the size without asking again
// whether the tested key is set.
TEST_F(AppRulesTest, TesterMissingLeavesWhateverSupportedHolds) {
  const std::string missing = (fs::path(support::AppDataFolder()) / "no-such-tester").string();
  auto runMissing = [&] {
    EXPECT_FALSE(project::RunGpuTester(missing, support::GpuTestFolder(), support::UserProfilePath()));
  };

  // Left from an earlier run: supported with a valid size, but "Tested" was never written.
  WriteGpuKeys("0", "1", "524288");
  project::GpuStatus gpu;
  EXPECT_TRUE(gpu.CheckGpuStatus(false, runMissing));
  EXPECT_EQ(gpu.m_bGpuSupported, 1);
  EXPECT_EQ(gpu.m_bGpuEnabled, 1);
  EXPECT_EQ(gpu.m_nGpuImageSize, 524288);

  // Never tested at all: "-1" does not read as a boolean, the GPU stays off.
  pixolt::test::ResetIsolatedEnvironment();
  project::GpuStatus fresh;
  EXPECT_TRUE(fresh.CheckGpuStatus(false, runMissing));
  EXPECT_EQ(fresh.m_bGpuSupported, 0);
  EXPECT_EQ(fresh.m_bGpuEnabled, 0);
  EXPECT_EQ(GetProfileValue(support::keys::kGpuEnabled), "0");
}

// The script name holds a space, and the arguments hold spaces, quotes and a semicolon. A shell in
// between would split or interpret them.
TEST_F(AppRulesTest, GpuTesterGetsBothArgumentsVerbatimWhileMessagesArePumped) {
  pixolt::test::TempDir dir;
  const fs::path script = dir / "fake tester";
  const fs::path out = dir / "args.txt";
  // A stand-in tester: records its arguments one per line, then takes a while.
  pixolt::test::WriteFile(
      script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + out.string() + "'\nsleep 1.3\n");
  // A newly written file normally lacks the execute permission, and without it the script could
  // not be started.
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);

  int pumps = 0;
  // RunGpuTester processes messages every 1000 ms, so the 1.3 second sleep of the script leaves
  // time for at least one call.
  platform::SetMessagePump([&] { ++pumps; });
  const std::string work = (dir / "Test GPU \"x\"").string();
  const std::string profile = (dir / "my profile; rm -rf.ini").string();
  EXPECT_TRUE(project::RunGpuTester(script.string(), work, profile));
  // The pump refers to a local variable of this test and must be removed before that goes out of
  // scope.
  platform::SetMessagePump(nullptr);
  // The first line is the argument count: "2" shows that neither path was split or dropped.
  EXPECT_EQ(pixolt::test::ReadFile(out), "2\n" + work + "\n" + profile + "\n");
  EXPECT_GE(pumps, 1);
}

TEST_F(AppRulesTest, GpuTesterThatHangsIsStopped) {
  pixolt::test::TempDir dir;
  const fs::path script = dir / "hanging";
  // With exec the sleep takes over the process of the shell, so stopping the started process ends
  // the sleep too and leaves no child behind.
  pixolt::test::WriteFile(script, "#!/bin/sh\nexec sleep 30\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  EXPECT_FALSE(project::RunGpuTester(script.string(), dir.str(), (dir / "p.ini").string(),
                                     std::chrono::milliseconds(300)));
}

TEST_F(AppRulesTest, BuiltGpuTesterFillsTheProfileThroughTheCheck) {
  const std::string tester = project::GpuTesterPath();
  if (!fs::exists(tester)) GTEST_SKIP() << "pixolt-gputest is not built beside the tests: " << tester;
  project::GpuStatus gpu;
  bool ran = false;
  // Forced, so the tester runs whatever the profile says.
  gpu.CheckGpuStatus(true, [&] {
    ran = project::RunGpuTester(tester, support::GpuTestFolder(), support::UserProfilePath());
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(GetProfileValue(support::keys::kGpuTested), "1");
  const std::string supported = GetProfileValue(support::keys::kGpuSupported);
  // Either answer is right, as it depends on the machine. What is checked is that the flags agree
  // with the key.
  ASSERT_TRUE(supported == "0" || supported == "1") << supported;
  EXPECT_EQ(gpu.m_bGpuSupported, supported == "1" ? 1 : 0);
  EXPECT_EQ(gpu.m_bGpuEnabled, gpu.m_bGpuSupported);
}

// ---------------------------------------------------------------- New and Open

// Records the hand-over keys it finds and fails (or throws) without touching them.
class RecordingDoc : public CPixoltDoc {
 public:
  explicit RecordingDoc(bool doThrow = false) : m_bThrow(doThrow) {}
  bool OnNewDocument() override {
    // The keys are read before the throw, so both ways of failing record what was handed over.
    seenPath = GetProfileValue(support::keys::kNewProjectFilePath);
    seenPassport = GetProfileValue(support::keys::kNewProjectCameraPassport);
    seenMicro = GetProfileValue(support::keys::kNewProjectMicro);
    if (m_bThrow) throw std::runtime_error("creation broke");
    return false;
  }
  // Static because a failed command gives no document back: the values must outlive the instance
  // that recorded them.
  static inline std::string seenPath, seenPassport, seenMicro;

 private:
  bool m_bThrow;
};

// Emptied means "" for the two texts but "0" for the micro flag.
void ExpectNewProjectKeysEmpty() {
  EXPECT_EQ(GetProfileValue(support::keys::kNewProjectFilePath), "");
  EXPECT_EQ(GetProfileValue(support::keys::kNewProjectCameraPassport), "");
  EXPECT_EQ(GetProfileValue(support::keys::kNewProjectMicro), "0");
}

TEST_F(AppRulesTest, NewAndOpenAreRefusedWhileBusy) {
  CPixoltDoc busy;
  busy.m_bBusy = 1;
  int dialogs = 0;
  project::NewCommandSteps steps;
  // The other steps stay unset, so the command must also get as far as the dialog without a
  // question about unsaved changes.
  steps.showDialog = [&]() -> std::optional<project::NewProjectRequest> {
    ++dialogs;
    return std::nullopt;
  };
  EXPECT_EQ(project::RunNewCommand(&busy, steps).result, project::NewCommandResult::Refused);
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(project::CanOpen(&busy));

  busy.m_bBusy = 0;
  EXPECT_EQ(project::RunNewCommand(&busy, steps).result, project::NewCommandResult::Cancelled);
  EXPECT_EQ(project::RunNewCommand(nullptr, steps).result, project::NewCommandResult::Cancelled);
  // One dialog for the idle document and one for no document at all; the refused call added none.
  EXPECT_EQ(dialogs, 2);
  EXPECT_TRUE(project::CanOpen(&busy));
  EXPECT_TRUE(project::CanOpen(nullptr));
}

TEST_F(AppRulesTest, NewHandsTheChoiceOverAndEmptiesTheKeysWhenCreationFails) {
  pixolt::test::TempDir dir;
  int closed = 0;
  project::NewCommandSteps steps;
  steps.showDialog = [&] {
    return std::optional<project::NewProjectRequest>({dir.str(), "Site A", "cam.bcc", true});
  };
  steps.closeAllDocuments = [&] { ++closed; };
  steps.makeDocument = [] { return std::make_unique<RecordingDoc>(); };
  const auto outcome = project::RunNewCommand(nullptr, steps);
  EXPECT_EQ(outcome.result, project::NewCommandResult::Failed);
  EXPECT_EQ(outcome.doc, nullptr);
  // The open documents are closed before the creation is tried, so they are gone even though it
  // failed.
  EXPECT_EQ(closed, 1);
  // The project file lies in a folder of its own name: folder plus "Site A" gives "Site A/Site
  // A.pxo".
  EXPECT_EQ(RecordingDoc::seenPath, (dir / "Site A" / "Site A.pxo").string());
  EXPECT_EQ(RecordingDoc::seenPassport, "cam.bcc");
  EXPECT_EQ(RecordingDoc::seenMicro, "1");
  ExpectNewProjectKeysEmpty();

  steps.makeDocument = [] { return std::make_unique<RecordingDoc>(true); };
  // The exception reaches the caller, and the keys must still be emptied on the way out.
  EXPECT_THROW(project::RunNewCommand(nullptr, steps), std::runtime_error);
  ExpectNewProjectKeysEmpty();
}

TEST_F(AppRulesTest, NewCreatesTheProjectFromTheArchivePassport) {
  pixolt::test::TempDir dir;
  // The archive folder has to exist before the passport can be saved into it.
  ASSERT_TRUE(support::CreateAppFolders());
  ASSERT_TRUE(pixolt::test::MakeTestPassport().Save(passport::GetPassportArchiveFolder() + "/cam.bcc"));
  // Stands in for the dialog, which has already made the project folder when it returns.
  fs::create_directories(dir / "P1");
  project::NewCommandSteps steps;
  steps.showDialog = [&] { return std::optional<project::NewProjectRequest>({dir.str(), "P1", "cam.bcc"}); };
  auto outcome = project::RunNewCommand(nullptr, steps);
  ASSERT_EQ(outcome.result, project::NewCommandResult::Created);
  ASSERT_NE(outcome.doc, nullptr);
  EXPECT_EQ(outcome.doc->GetPathName(), (dir / "P1" / "P1.pxo").string());
  EXPECT_TRUE(fs::exists(dir / "P1" / "P1.pxo"));
  EXPECT_EQ(outcome.doc->m_bMicroProject, 0);
  ExpectNewProjectKeysEmpty();

  // A passport that is not in the archive: no project, and nothing left pending.
  fs::create_directories(dir / "P2");
  steps.showDialog = [&] { return std::optional<project::NewProjectRequest>({dir.str(), "P2", "gone.bcc"}); };
  EXPECT_EQ(project::RunNewCommand(nullptr, steps).result, project::NewCommandResult::Failed);
  EXPECT_FALSE(fs::exists(dir / "P2" / "P2.pxo"));
  ExpectNewProjectKeysEmpty();
}

// ---------------------------------------------------------------- user data

TEST_F(AppRulesTest, UserDataNeedsNameSurnameAndEMail) {
  const project::UserData full{"Ada", "Lovelace", "ada@example.org", "", ""};
  EXPECT_EQ(project::ValidateUserData(full), std::nullopt);
  // Blanks one required field at a time in an otherwise accepted record. Company and telephone are
  // empty throughout, which shows that they are optional.
  for (std::string project::UserData::*field :
       {&project::UserData::name, &project::UserData::surname, &project::UserData::email}) {
    project::UserData data = full;
    data.*field = "";
    EXPECT_EQ(project::ValidateUserData(data),
              std::optional<std::string>("Name, Surname and EMail address are required!"));
  }
}

TEST_F(AppRulesTest, SubmittedUserDataIsWrittenOnlyWhenComplete) {
  EXPECT_TRUE(project::NeedsUserData());
  EXPECT_TRUE(project::SubmitUserData({"Ada", "", "ada@example.org", "Engines Ltd", "123"}).has_value());
  // The name was given, but the missing surname stops the whole submission before the first write.
  EXPECT_EQ(GetProfileValue(support::keys::kUserDataName), "");
  EXPECT_TRUE(project::NeedsUserData());

  EXPECT_EQ(project::SubmitUserData({"Ada", "Lovelace", "ada@example.org", "Engines Ltd", "123"}),
            std::nullopt);
  EXPECT_FALSE(project::NeedsUserData());
  const project::UserData back = project::ReadUserData();
  EXPECT_EQ(back.name, "Ada");
  EXPECT_EQ(back.surname, "Lovelace");
  EXPECT_EQ(back.email, "ada@example.org");
  EXPECT_EQ(back.company, "Engines Ltd");
  EXPECT_EQ(back.telephone, "123");
  EXPECT_EQ(GetProfileValue(support::keys::kUserDataTel), "123");
}

}  // namespace

}  // namespace pixolt
