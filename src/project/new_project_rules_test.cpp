/*
 * Drives the New Project rules without a window, against a real passport archive and profile in an
 * isolated environment. Each test fills the archive, creates the rules object, sends it the events
 * a dialog would, and then reads the selection, button states, files and profile values. A
 * scripted prompt supplies the answers and logs what was shown, so an empty log proves that
 * nothing was asked or reported. Profile values must be written before the rules object is made,
 * because its constructor reads them. Tests address passports by their position in the list, so
 * the files placed in the archive decide the indexes.
 */
#include "project/new_project_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "passport/camera_passport.h"
#include "passport/passport_archive.h"
#include "passport/passport_editor_rules.h"
#include "passport/passport_info.h"
#include "platform/prompt.h"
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

const char kFolderExists[] =
    "Selected location already contains a folder with the same project name.\nChange project name.";

// The focal length is 24.0 / 0.004 = 6000 pixels, the value the Info test expects. No distortion
// is set.
CCVCCameraPassport MakeCvcPassport() {
  CCVCCameraPassport p;
  p.m_strCameraName = "CvcCam";
  p.m_strCameraSN = "C1";
  p.m_strLensSN = "L9";
  p.m_strDate = "03042021";
  p.m_nWidth = 6000;
  p.m_nHeight = 4000;
  p.m_dPixelSize = 0.004;
  p.m_dFocal = 24.0;
  p.m_dPPX = 3000;
  p.m_dPPY = 2000;
  return p;
}

class NewProjectRulesTest : public ::testing::Test {
 protected:
  // The environment is reset first, so that the application folders are created inside the
  // isolated one. The earlier prompt is kept for TearDown, since the prompt is shared by the whole
  // process.
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    ASSERT_TRUE(support::CreateAppFolders());
    m_prompt = std::make_shared<platform::ScriptedPrompt>();
    m_previous = platform::SetPrompt(m_prompt);
  }
  void TearDown() override { platform::SetPrompt(m_previous); }

  static fs::path Archive() { return passport::GetPassportArchiveFolder(); }
  // "a.bcc", "b.cvc" and "c.cvcc" in the archive (listed in this order).
  static void FillArchive() {
    // An ASSERT in this helper ends only the helper. The calling test goes on, with its failure
    // recorded.
    ASSERT_TRUE(pixolt::test::MakeTestPassport().Save((Archive() / "a.bcc").string()));
    ASSERT_TRUE(MakeCvcPassport().Save((Archive() / "b.cvc").string()));
    ASSERT_TRUE(MakeCvcPassport().Save((Archive() / "c.cvcc").string()));
  }
  // The flags are given in the order OK, Delete, Info.
  static void ExpectButtons(const project::NewProjectDialogRules& rules, bool ok, bool del, bool info) {
    EXPECT_EQ(rules.IsOKEnabled(), ok);
    EXPECT_EQ(rules.IsDeleteEnabled(), del);
    EXPECT_EQ(rules.IsInfoEnabled(), info);
  }

  // Serves as project location and as source of imported files, apart from the archive.
  pixolt::test::TempDir m_dir;
  std::shared_ptr<platform::ScriptedPrompt> m_prompt;
  std::shared_ptr<platform::Prompt> m_previous;
};

TEST_F(NewProjectRulesTest, EmptyArchiveGivesAnEmptyListWithEverythingDisabled) {
  project::NewProjectDialogRules rules;
  EXPECT_TRUE(rules.PassportEntries().empty());
  EXPECT_EQ(rules.Selection(), -1);
  ExpectButtons(rules, false, false, false);
  // With a name and the default location set, the missing passport is all that keeps OK off.
  rules.SetName("Site");
  EXPECT_FALSE(rules.IsOKEnabled());
}

TEST_F(NewProjectRulesTest, LocationComesFromTheProfileOrTheCurrentFolder) {
  EXPECT_EQ(project::NewProjectDialogRules().Location(), fs::current_path().string());
  // Each check creates a new object, because the stored location is read only during construction.
  // The last value names a folder that does not exist, so the current folder is used again.
  WriteProfileValue(support::keys::kProjectLastLocation, m_dir.str());
  EXPECT_EQ(project::NewProjectDialogRules().Location(), m_dir.str());
  WriteProfileValue(support::keys::kProjectLastLocation, (m_dir / "gone").string());
  EXPECT_EQ(project::NewProjectDialogRules().Location(), fs::current_path().string());
}

TEST_F(NewProjectRulesTest, LastPassportSelectsOnlyAListedIndex) {
  FillArchive();
  // A fourth passport makes 0 to 3 the valid positions and 4 the first one outside.
  ASSERT_TRUE(pixolt::test::MakeTestPassport().Save((Archive() / "d.bcc").string()));
  // The list must leave out files that are not passports by extension; otherwise index 4 would be
  // valid.
  pixolt::test::WriteFile(Archive() / "notes.txt", "not a passport");
  struct Case {
    const char* value;
    int selection;
  } cases[] = {{"-1", -1}, {"-2", -1}, {"4", -1}, {"x", -1}, {"", -1}, {"0", 0}, {"3", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Has to precede the constructor, which makes the preselection from this value.
    WriteProfileValue(support::keys::kProjectLastPassport, c.value);
    project::NewProjectDialogRules rules;
    ASSERT_EQ(rules.PassportEntries(), (std::vector<std::string>{"a.bcc", "b.cvc", "c.cvcc", "d.bcc"}));
    EXPECT_EQ(rules.Selection(), c.selection);
    // The name is still empty, so OK stays disabled either way.
    ExpectButtons(rules, false, c.selection >= 0, c.selection >= 0);
  }
}

// Changes one of the three conditions at a time and checks OK after each change. The location
// needs no step at first, since the constructor already falls back to the current folder.
TEST_F(NewProjectRulesTest, OKNeedsAPassportANameAndALocation) {
  FillArchive();
  project::NewProjectDialogRules rules;
  rules.SetName("Site");
  EXPECT_FALSE(rules.IsOKEnabled());
  rules.OnSelChangePassport(0);
  EXPECT_TRUE(rules.IsOKEnabled());
  rules.SetName("");
  EXPECT_FALSE(rules.IsOKEnabled());
  rules.SetName("Site");
  rules.SelectFolder("");
  EXPECT_FALSE(rules.IsOKEnabled());
  rules.SelectFolder(m_dir.str());
  EXPECT_TRUE(rules.IsOKEnabled());
  EXPECT_EQ(rules.Location(), m_dir.str());
  rules.OnSelChangePassport(-1);
  EXPECT_FALSE(rules.IsOKEnabled());
}

TEST_F(NewProjectRulesTest, SelectionChangeChecksTheEntryAndRemembersIt) {
  FillArchive();
  // Sorts between "b.cvc" and "c.cvcc", so it takes index 2 and moves the enciphered passport to
  // 3. It is listed although its content cannot be read, because only choosing an entry opens it.
  pixolt::test::WriteFile(Archive() / "broken.bcc", "garbage");
  project::NewProjectDialogRules rules;
  ASSERT_EQ(rules.PassportEntries()[2], "broken.bcc");
  rules.SetName("Site");

  rules.OnSelChangePassport(1);  // b.cvc
  ExpectButtons(rules, true, true, true);
  EXPECT_EQ(GetProfileValue(support::keys::kProjectLastPassport), "1");

  // An enciphered passport can be chosen and deleted, but its values stay hidden.
  rules.OnSelChangePassport(3);  // c.cvcc
  ExpectButtons(rules, true, true, false);
  EXPECT_EQ(GetProfileValue(support::keys::kProjectLastPassport), "3");
  // The button is off, but the handler is called directly to show that it refuses by itself as
  // well.
  rules.OnPassportInfo();
  EXPECT_TRUE(m_prompt->log.empty());

  // An unreadable entry is dropped without a message and not remembered.
  rules.OnSelChangePassport(2);
  EXPECT_EQ(rules.Selection(), -1);
  ExpectButtons(rules, false, false, false);
  // Still the value of the last entry that opened, not the 2 of the unreadable one.
  EXPECT_EQ(GetProfileValue(support::keys::kProjectLastPassport), "3");
  EXPECT_TRUE(m_prompt->log.empty());
}

// Several rows break more than one rule, which is how the order is tested: with location, name and
// passport all missing, only the location is reported, and an existing folder is reported before a
// missing passport.
TEST_F(NewProjectRulesTest, EachOKCheckGivesItsMessageInOrder) {
  FillArchive();
  fs::create_directory(m_dir / "Existing");
  pixolt::test::WriteFile(m_dir / "AFile", "x");
  struct Case {
    std::string location;
    std::string name;
    int passport;
    const char* message;
  } cases[] = {
      {"", "Site", 0, "Select project location"},
      {"", "", -1, "Select project location"},
      {m_dir.str(), "", 0, "Enter project name"},
      {m_dir.str(), "Existing", -1, kFolderExists},  // an empty folder counts
      {m_dir.str(), "Site", -1, "Select camera passport"},
      // A file of the project's name is no folder, but the folder cannot be made beside it.
      {m_dir.str(), "AFile", 0, "Unable to create project folder"},
      {(m_dir / "AFile").string(), "Site", 0, "Unable to create project folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location + " | " + c.name);
    m_prompt->log.clear();
    // A new object for each row keeps the name and location of one case out of the next.
    project::NewProjectDialogRules rules;
    rules.SelectFolder(c.location);
    rules.SetName(c.name);
    // The -1 has to be sent explicitly. An earlier row has stored index 0 in the profile, so the
    // constructor would start with "a.bcc" selected.
    rules.OnSelChangePassport(c.passport);
    EXPECT_FALSE(rules.OnOK());
    // Exactly one message, because the checks stop at the first failure.
    ASSERT_EQ(m_prompt->log.size(), 1u);
    EXPECT_EQ(m_prompt->log[0].text, c.message);
    EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Warning);
  }
  // Several rows asked for "Site", and none of them may have left a folder behind.
  EXPECT_FALSE(fs::exists(m_dir / "Site"));

  // A passport that became unreadable after it was selected.
  m_prompt->log.clear();
  project::NewProjectDialogRules rules;
  rules.SelectFolder(m_dir.str());
  rules.SetName("Site");
  rules.OnSelChangePassport(0);
  // The selection still names the file, so the failure can only come from OK opening the passport
  // again.
  fs::remove(Archive() / "a.bcc");
  EXPECT_FALSE(rules.OnOK());
  EXPECT_TRUE(m_prompt->Saw("Invalid camera passport"));
  EXPECT_FALSE(fs::exists(m_dir / "Site"));
}

TEST_F(NewProjectRulesTest, OKMakesTheFolderKeepsTheResultsAndRemembersThem) {
  FillArchive();
  // Starts from no remembered passport, so the 2 found at the end was written by this dialog.
  WriteProfileValue(support::keys::kProjectLastPassport, "-1");
  project::NewProjectDialogRules rules;
  rules.SelectFolder(m_dir.str());
  rules.SetName("Site A");
  rules.SetMicroProject(true);
  rules.OnSelChangePassport(2);  // an enciphered passport can make a project
  ASSERT_TRUE(rules.OnOK());
  EXPECT_TRUE(m_prompt->log.empty());
  EXPECT_TRUE(fs::is_directory(m_dir / "Site A"));
  // The folder path is worked out from the stored result, not from the edit fields.
  EXPECT_EQ(rules.ProjectFolder(), (m_dir / "Site A").string());
  EXPECT_EQ(rules.Result().name, "Site A");
  EXPECT_EQ(rules.Result().passportEntry, "c.cvcc");
  EXPECT_TRUE(rules.Result().micro);
  EXPECT_EQ(GetProfileValue(support::keys::kProjectLastLocation), m_dir.str());
  EXPECT_EQ(GetProfileValue(support::keys::kProjectLastPassport), "2");

  // The next dialog starts where this one ended.
  project::NewProjectDialogRules next;
  // Both values come back through the profile alone, since the two objects share no state.
  EXPECT_EQ(next.Location(), m_dir.str());
  EXPECT_EQ(next.Selection(), 2);
}

TEST_F(NewProjectRulesTest, ImportCopiesTheFileAndSelectsIt) {
  FillArchive();
  // The mixed case is deliberate: the archive stores the file in lower case, as "my.bcc".
  const fs::path source = m_dir / "My.BCC";
  ASSERT_TRUE(pixolt::test::MakeTestPassport().Save(source.string()));
  // Makes the constructor select "a.bcc". Cancelling must therefore really clear a selection, and
  // the import must win over the remembered index when the list is refilled.
  WriteProfileValue(support::keys::kProjectLastPassport, "0");
  project::NewProjectDialogRules rules;
  rules.SetName("Site");

  // Cancelling the file dialog: nothing selected, OK disabled, archive unchanged.
  rules.OnImportPassport([] { return std::nullopt; });
  EXPECT_EQ(rules.Selection(), -1);
  EXPECT_FALSE(rules.IsOKEnabled());
  EXPECT_EQ(passport::ListArchivedPassports().size(), 3u);

  rules.OnImportPassport([&] { return source.string(); });
  EXPECT_TRUE(m_prompt->log.empty());
  // Stops here on failure, since the overwrite steps below need this entry in the archive.
  ASSERT_EQ(rules.SelectedEntry(), "my.bcc");
  EXPECT_TRUE(fs::is_regular_file(Archive() / "my.bcc"));
  ExpectButtons(rules, true, true, true);

  // Again, answering No: the archive and list stay, nothing is selected, OK disabled.
  const auto before = pixolt::test::ReadFile(Archive() / "my.bcc");
  // The source now differs from the archived copy, so unchanged bytes after a No show that nothing
  // was copied.
  CBCCCameraPassport changed = pixolt::test::MakeTestPassport();
  changed.m_strCameraName = "Changed";
  ASSERT_TRUE(changed.Save(source.string()));
  m_prompt->answers = {false};
  rules.OnImportPassport([&] { return source.string(); });
  ASSERT_EQ(m_prompt->log.size(), 1u);
  EXPECT_EQ(m_prompt->log[0].text, "Overwrite \"my\" passport?");
  EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Question);
  EXPECT_EQ(rules.Selection(), -1);
  EXPECT_FALSE(rules.IsOKEnabled());
  // Three original passports and the first import; the refused one adds nothing.
  EXPECT_EQ(rules.PassportEntries().size(), 4u);
  EXPECT_EQ(pixolt::test::ReadFile(Archive() / "my.bcc"), before);

  // Yes replaces it and selects it.
  m_prompt->answers = {true};
  rules.OnImportPassport([&] { return source.string(); });
  EXPECT_EQ(rules.SelectedEntry(), "my.bcc");
  ExpectButtons(rules, true, true, true);
  CBCCCameraPassport stored;
  // Reads the archived file itself, because the entry name is the same before and after the
  // overwrite.
  ASSERT_TRUE(stored.Open((Archive() / "my.bcc").string()));
  EXPECT_EQ(stored.m_strCameraName, "Changed");
}

TEST_F(NewProjectRulesTest, ImportRefusesAnUnreadableFileAndHidesEncipheredValues) {
  project::NewProjectDialogRules rules;
  // The file has a passport's extension but does not load as one. The import must refuse it before
  // anything reaches the archive, which stays empty.
  pixolt::test::WriteFile(m_dir / "bad.cvc", "w 10\n");
  rules.OnImportPassport([&] { return (m_dir / "bad.cvc").string(); });
  EXPECT_TRUE(m_prompt->Saw("Unable to load camera passport!"));
  EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Warning);
  EXPECT_TRUE(passport::ListArchivedPassports().empty());
  ExpectButtons(rules, false, false, false);

  ASSERT_TRUE(MakeCvcPassport().Save((m_dir / "Secret.cvcc").string()));
  rules.OnImportPassport([&] { return (m_dir / "Secret.cvcc").string(); });
  EXPECT_EQ(rules.SelectedEntry(), "secret.cvcc");
  // Deleting is possible, Info is withheld because of the "cvcc" extension, and OK is off for want
  // of a name.
  ExpectButtons(rules, false, true, false);  // no name yet
}

TEST_F(NewProjectRulesTest, DeleteAsksThenRemovesTheFileAndForgetsTheSelection) {
  FillArchive();
  project::NewProjectDialogRules rules;
  rules.SetName("Site");
  rules.OnDeletePassport();  // nothing selected: no question
  EXPECT_TRUE(m_prompt->log.empty());

  rules.OnSelChangePassport(1);
  // Scripts a No for the question. The file and the selection must both survive it.
  m_prompt->answers = {false};
  rules.OnDeletePassport();
  ASSERT_EQ(m_prompt->log.size(), 1u);
  EXPECT_EQ(m_prompt->log[0].text, "Do you really want to remove this passport?");
  EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Question);
  EXPECT_TRUE(fs::exists(Archive() / "b.cvc"));
  EXPECT_EQ(rules.Selection(), 1);

  m_prompt->answers = {true};
  rules.OnDeletePassport();
  EXPECT_FALSE(fs::exists(Archive() / "b.cvc"));
  // The former index 2 has moved up to 1, the position just deleted. Without clearing the
  // selection, "c.cvcc" would appear chosen.
  EXPECT_EQ(rules.PassportEntries(), (std::vector<std::string>{"a.bcc", "c.cvcc"}));
  EXPECT_EQ(rules.Selection(), -1);
  ExpectButtons(rules, false, false, false);
  // The remembered index is reset as well, or the next dialog would start on the passport that
  // moved up.
  EXPECT_EQ(GetProfileValue(support::keys::kProjectLastPassport), "-1");
}

TEST_F(NewProjectRulesTest, InfoShowsThePassportValues) {
  FillArchive();
  // Stored as "e.bcc", which sorts after the three others and so gets index 3.
  CBCCCameraPassport noPixel = pixolt::test::MakeTestPassport();
  noPixel.m_dPixelSize = 0.0;
  ASSERT_TRUE(noPixel.Save((Archive() / "e.bcc").string()));
  project::NewProjectDialogRules rules;
  rules.OnPassportInfo();  // nothing selected
  EXPECT_TRUE(m_prompt->log.empty());

  // The focal length is shown in pixels, 24.0 / 0.004 = 6000.00, and the missing distortion values
  // appear as zeros.
  rules.OnSelChangePassport(1);  // b.cvc, no distortion vector
  rules.OnPassportInfo();
  ASSERT_EQ(m_prompt->log.size(), 1u);
  EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Information);
  EXPECT_EQ(
      m_prompt->log[0].text,
      "Camera Model: CvcCam\nCamera Serial Number: C1\nLens Serial Number: L9\nFocal Length (pix): "
      "6000.00\nPixel Size (mm): 0.0040000\nK1: 0.000000\nK2: 0.000000\nK3: 0.000000\nP1: 0.000000\nP2: "
      "0.000000\nRaster Dimension X (pix): 6000\nRaster Dimension Y (pix): 4000\nPrincipal Point "
      "Coordinates X (pix): 3000.00\nPrincipal Point Coordinates Y (pix): 2000.00\nCalibration Date: "
      "03042021");

  // Pixel size 0 is no camera: the passport does not read, cannot be chosen, nothing to show.
  rules.OnSelChangePassport(3);
  // The failed choice cleared the selection, so the Info call that follows adds no second message
  // to the log.
  EXPECT_EQ(rules.SelectedEntry(), "");
  rules.OnPassportInfo();
  EXPECT_EQ(m_prompt->log.size(), 1u);
}

TEST_F(NewProjectRulesTest, CreateFromOpenCVSelectsTheStoredPassport) {
  FillArchive();
  project::NewProjectDialogRules rules;
  rules.SetName("Site");
  // An editor that stores nothing leaves the list and the selection as they were.
  rules.OnCreateFromOpenCV([](const std::string&) { return std::nullopt; });
  EXPECT_EQ(rules.PassportEntries().size(), 3u);
  EXPECT_EQ(rules.Selection(), -1);

  // The return type is spelled out because the branches return different types, nullopt and a
  // string.
  rules.OnCreateFromOpenCV([](const std::string& archive) -> std::optional<std::string> {
    EXPECT_EQ(archive, passport::GetPassportArchiveFolder());
    passport::OpenCVPassportRules editor(archive);
    // Fifteen values in the order of the editor's rows; the loop needs at least kRowCount of them.
    // The first three and the date, with their spaces removed, make up the passport name.
    const char* values[] = {"Nikon D800", "77", "L 1",  "4000", "0.0049", "0.1",  "0",         "0",
                            "0",          "0",  "7360", "4912", "3680",   "2456", "05-06-2013"};
    for (int row = 0; row < passport::OpenCVPassportRules::kRowCount; ++row)
      editor.SetValue(row, values[row]);
    if (editor.OnSelect() != passport::OpenCVPassportRules::SelectResult::Stored) return std::nullopt;
    // The name comes without an extension, and the rules add ".bcc" before looking it up in the
    // refilled list.
    return editor.GetPassportName();
  });
  EXPECT_TRUE(m_prompt->log.empty());
  EXPECT_EQ(rules.SelectedEntry(), "NikonD800-77-L1-05-06-2013.bcc");
  // The name set at the start is still there, so selecting the new passport is enough to enable
  // OK.
  ExpectButtons(rules, true, true, true);
  rules.OnPassportInfo();
  ASSERT_EQ(m_prompt->log.size(), 1u);
  // The focal length went in as 4000 and must come back as the same number of pixels, which shows
  // that the stored file can be read again.
  EXPECT_NE(m_prompt->log[0].text.find("Focal Length (pix): 4000.00"), std::string::npos);
}

}  // namespace

}  // namespace pixolt
