/*
 * Checks how a project document is written, read back and created, often down to the exact bytes.
 * Most tests either save a document and open it in a second one, or build the file by hand with
 * Bytes so that old layouts and damage can be fed to OnOpenDocument. The fixtures put a camera
 * passport into a temporary folder, since opening a project loads the passport it names, and
 * install a scripted prompt that records messages. Failure tests also check that the file on disk
 * keeps its bytes. New projects get their input from profile keys, which must be written before
 * OnNewDocument and are emptied by it.
 */
#include "project/pixolt_doc.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "passport/passport_archive.h"
#include "platform/prompt.h"
#include "project/doc_host.h"
#include "project/pixolt_image.h"
#include "project/project_info.h"
#include "project/project_test_fixture.h"
#include "support/profile.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::Bytes;
using pixolt::test::ReadFile;
using pixolt::test::TempDir;
using pixolt::test::WriteFile;

namespace {

class ProjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prompt = std::make_shared<platform::ScriptedPrompt>();
    platform::SetPrompt(prompt);
    // Most projects here name "cam.bcc", and opening one fails when that file cannot be read from
    // the project folder.
    ASSERT_TRUE(pixolt::test::MakeTestPassport().Save((dir / "cam.bcc").string()));
  }
  void TearDown() override { platform::SetPrompt(nullptr); }

  std::string ProjectPath(const std::string& name = "proj.pxo") const { return (dir / name).string(); }

  TempDir dir;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
};

// Different seeds give clearly different orientations: seed 1 puts the centre at (1, 2, 3) and
// seed 2 at (2, 4, 6). Swapped frames or images therefore show up in the comparisons.
COrientation MakeOrientation(double seed) {
  COrientation o(1);
  o.SetN(geometry::Point3(seed, 2 * seed, 3 * seed));
  o.SetRotMat(geometry::Matrix3::FromEulerAnglesXYZ(0.1 * seed, -0.2, 0.3));
  return o;
}

TEST_F(ProjectFileTest, EmptyProjectIs52Bytes) {
  CPixoltDoc doc;
  doc.SetPathName(ProjectPath(), false);
  doc.m_strPassportFile = "cam.cvc";
  ASSERT_TRUE(doc.DoFileSave());
  // The layout is version, passport name, image count, origin, mean GSD and micro flag. A string
  // takes one length byte plus its characters here, so the sum is 4 + 8 + 4 + 24 + 8 + 4 = 52.
  const std::string expected =
      Bytes().Int(109).Str("cam.cvc").Int(0).Doubles(3, 0.0).Double(0.0).Int(0).str();
  ASSERT_EQ(expected.size(), 52u);
  EXPECT_EQ(ReadFile(ProjectPath()), expected);
}

TEST_F(ProjectFileTest, Version109RoundTripKeepsRecordsAndOrientations) {
  CPixoltDoc doc;
  doc.SetPathName(ProjectPath(), false);
  ASSERT_TRUE(doc.LoadPassport((dir / "cam.bcc").string()));
  doc.m_strPassportFile = "cam.bcc";
  doc.m_ptOrigin = geometry::Point3(500000.5, 4000000.25, 0);
  doc.m_dMeanGSD = 0.0123;
  doc.m_bMicroProject = 1;
  CPixoltImage a(&doc, (dir / "IMG_0001.tif").string());
  a.m_bOriented = 1;
  a.m_strModelName = "model_000_img_0001-001";
  a.m_pOrientation = std::make_unique<COrientation>(MakeOrientation(1));
  a.m_pOrientationT = std::make_unique<COrientation>(MakeOrientation(2));
  CPixoltImage b(&doc, (dir / "img_0002.tif").string());
  b.m_bExcluded = 1;
  // Values stored for an unoriented image are ignored on reading.
  b.m_pOrientation = std::make_unique<COrientation>(MakeOrientation(3));
  // The list copies a and b, and a is still used for the comparisons below. Copying an image must
  // therefore clone its orientations, although they are held by unique_ptr.
  doc.m_arrImages = {a, b};
  ASSERT_TRUE(doc.DoFileSave());

  CPixoltDoc back;
  ASSERT_TRUE(back.OnOpenDocument(ProjectPath()));
  EXPECT_EQ(back.m_nFileVersion, 109);
  EXPECT_EQ(back.m_strPassportFile, "cam.bcc");
  EXPECT_EQ(back.m_ptOrigin, doc.m_ptOrigin);
  // Exact comparison is right here: the double is stored as its eight raw bytes, so nothing is
  // rounded, even for a value like 0.0123 that has no exact binary form.
  EXPECT_EQ(back.m_dMeanGSD, 0.0123);
  EXPECT_EQ(back.m_bMicroProject, 1);
  ASSERT_EQ(back.m_arrImages.size(), 2u);
  const auto& ra = back.m_arrImages[0];
  // Titles are lower-cased: "IMG_0001.tif" comes back as "img_0001", and the path is rebuilt from
  // the project folder, that title and the extension.
  EXPECT_EQ(ra.GetName(), "img_0001");
  EXPECT_EQ(ra.GetPath(), (dir / "img_0001.tif").string());
  EXPECT_EQ(ra.m_strModelName, a.m_strModelName);
  ASSERT_TRUE(ra.m_pOrientation && ra.m_pOrientationT);
  EXPECT_EQ(ra.m_pOrientation->GetN(), a.m_pOrientation->GetN());
  EXPECT_EQ(ra.m_pOrientation->GetRotMat(), a.m_pOrientation->GetRotMat());
  EXPECT_EQ(ra.m_pOrientationT->GetN(), a.m_pOrientationT->GetN());
  // Interior orientation comes from the ideal passport: principal point at the centre.
  EXPECT_NEAR(ra.m_pOrientation->GetFocalPixels(), 4000.0, 1e-9);
  EXPECT_EQ(ra.m_pOrientation->GetPrincipalPoint(), geometry::Point2(2000, 1500));
  const auto& rb = back.m_arrImages[1];
  EXPECT_EQ(rb.m_bOriented, 0);
  EXPECT_EQ(rb.m_bExcluded, 1);
  EXPECT_FALSE(rb.m_pOrientation);
  EXPECT_FALSE(rb.m_pOrientationT);
  // Saving what was read gives the same bytes, but for the ignored values of the unoriented image.
  const std::string first = ReadFile(ProjectPath());
  ASSERT_TRUE(back.DoFileSave());
  EXPECT_EQ(ReadFile(ProjectPath()).size(), first.size());
}

TEST_F(ProjectFileTest, NonAsciiTitleSurvives) {
  CPixoltDoc doc;
  doc.SetPathName(ProjectPath(), false);
  doc.m_strPassportFile = "cam.bcc";
  CPixoltImage img(&doc, (dir / "Château_é.tif").string());
  doc.m_arrImages = {img};
  ASSERT_TRUE(doc.DoFileSave());
  CPixoltDoc back;
  ASSERT_TRUE(back.OnOpenDocument(ProjectPath()));
  ASSERT_EQ(back.m_arrImages.size(), 1u);
  // Compared with the name the image had before saving, not with a literal, so the test demands an
  // unchanged round trip without fixing how accented letters are lower-cased.
  EXPECT_EQ(back.m_arrImages[0].GetName(), img.GetName());
}

// One row per old layout. The excluded flag is also the expected result, so it stays 0 for
// versions that do not store it.
struct OldVersionCase {
  int version;
  int oriented;  // the stored flag
  int excludedStored;
};

TEST_F(ProjectFileTest, OlderVersionsLoadAsTabled) {
  const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const OldVersionCase c :
       {OldVersionCase{101, 7, 0}, OldVersionCase{103, 1, 0}, OldVersionCase{105, 1, 1}}) {
    SCOPED_TRACE(c.version);
    Bytes b;
    b.Int(c.version).Str("cam.bcc").Int(1).Str("IMG_7");
    // The oriented flag takes four bytes from version 104 on and a single byte in the older rows
    // of this table. Reading the wrong width would shift everything after it.
    if (c.version >= 104) {
      b.Int(c.oriented);
    } else {
      b.Byte(static_cast<std::uint8_t>(c.oriented));
    }
    if (c.version >= 101) b.Str("m7");
    // An orientation is twelve doubles: the centre first, then the rotation row by row.
    if (c.version >= 102) {
      b.Double(10).Double(20).Double(30);
      for (double v : rot) b.Double(v);
    }
    // The second frame uses values one higher, (11, 21, 31), so a reader that mixes up the two
    // frames is noticed.
    if (c.version >= 103) {
      b.Double(11).Double(21).Double(31);
      for (double v : rot) b.Double(v);
    }
    if (c.version >= 105) b.Int(c.excludedStored);
    // The origin follows the last image record, not the header, and exists from version 103 on.
    if (c.version >= 103) b.Double(1).Double(2).Double(3);
    WriteFile(ProjectPath(), b.str());
    // Files before 102 take their orientations from the bundle output beside them.
    if (c.version < 102) WriteFile(dir / "proj.bro", "# b\n1 0\n100 0 0\n1 0 0\n0 1 0\n0 0 1\n10 20 30\n");

    CPixoltDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(ProjectPath()));
    EXPECT_EQ(doc.m_nFileVersion, c.version);
    ASSERT_EQ(doc.m_arrImages.size(), 1u);
    const auto& img = doc.m_arrImages[0];
    // The 101 row stores 7 and must still give 1, so the stored number is not passed through as it
    // is.
    EXPECT_EQ(img.m_bOriented, 1);
    EXPECT_EQ(img.m_strModelName, "m7");
    EXPECT_EQ(img.m_bExcluded, c.excludedStored);
    // None of these layouts holds a mean GSD or a micro flag, so both must end up at zero.
    EXPECT_EQ(doc.m_dMeanGSD, 0.0);
    EXPECT_EQ(doc.m_bMicroProject, 0);
    ASSERT_TRUE(img.m_pOrientation);
    EXPECT_EQ(img.m_pOrientation->GetN(), geometry::Point3(10, 20, 30));
    if (c.version >= 103) {
      ASSERT_TRUE(img.m_pOrientationT);
      EXPECT_EQ(img.m_pOrientationT->GetN(), geometry::Point3(11, 21, 31));
      EXPECT_EQ(doc.m_ptOrigin, geometry::Point3(1, 2, 3));
    } else {
      EXPECT_EQ(doc.m_ptOrigin, geometry::Point3(0, 0, 0));
    }
  }
}

TEST_F(ProjectFileTest, LegacyCheckFileBecomesPxoWithBundleOrientations) {
  // Version 100 has four-byte flags and no model names, and it names the passport without an
  // extension. Opening must still succeed with cam.bcc in the folder.
  WriteFile(dir / "old.check", Bytes().Int(100).Str("cam").Int(2).Str("a1").Int(1).Str("a2").Int(1).str());
  // Bundle output: camera 0 oriented with R = (0 1 0 / -1 0 0 / 0 0 1), camera 1 not.
  WriteFile(dir / "old.bro",
            "# bundle\n2 0\n"
            "4000 0 0\n0 1 0\n-1 0 0\n0 0 1\n5 6 7\n"
            "0 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n");
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument((dir / "old.check").string()));
  // Opening converts at once: the document takes the .pxo path and that file is already on disk,
  // without an explicit save.
  EXPECT_EQ(doc.GetPathName(), (dir / "old.pxo").string());
  EXPECT_TRUE(fs::exists(dir / "old.pxo"));
  ASSERT_EQ(doc.m_arrImages.size(), 2u);
  EXPECT_EQ(doc.m_arrImages[0].m_bOriented, 1);
  ASSERT_TRUE(doc.m_arrImages[0].m_pOrientation);
  EXPECT_EQ(doc.m_arrImages[0].m_pOrientation->GetN(), geometry::Point3(5, 6, 7));
  // The bundle matrix is transposed on import: its first column (0, -1, 0) becomes the first row
  // here. The last line of the camera block, 5 6 7, is taken as the centre unchanged.
  EXPECT_EQ(doc.m_arrImages[0].m_pOrientation->GetRotMat().GetRow(0), geometry::Vector3(0, -1, 0));
  // Image a2 is stored as oriented, but its bundle camera starts with 0 0 0. The bundle result
  // overrides the stored flag.
  EXPECT_EQ(doc.m_arrImages[1].m_bOriented, 0);
  EXPECT_FALSE(doc.m_arrImages[1].m_pOrientation);

  CPixoltDoc again;
  ASSERT_TRUE(again.OnOpenDocument((dir / "old.pxo").string()));
  // Reopening shows that the conversion wrote the current version and that the imported centre
  // went into the new file.
  EXPECT_EQ(again.m_nFileVersion, 109);
  EXPECT_EQ(again.m_arrImages[0].m_pOrientation->GetN(), geometry::Point3(5, 6, 7));
}

TEST_F(ProjectFileTest, TruncationAtEveryOffsetFailsCleanly) {
  CPixoltDoc doc;
  doc.SetPathName(ProjectPath(), false);
  ASSERT_TRUE(doc.LoadPassport((dir / "cam.bcc").string()));
  doc.m_strPassportFile = "cam.bcc";
  CPixoltImage a(&doc, (dir / "x.tif").string());
  a.m_bOriented = 1;
  a.m_pOrientation = std::make_unique<COrientation>(MakeOrientation(1));
  doc.m_arrImages = {a, CPixoltImage(&doc, (dir / "y.tif").string())};
  ASSERT_TRUE(doc.DoFileSave());
  const std::string full = ReadFile(ProjectPath());
  // Runs over each length from 0 to one byte short of the whole, so the cuts fall inside strings
  // and numbers as well as between fields.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    const std::string truncated = full.substr(0, cut);
    WriteFile(dir / "cut.pxo", truncated);
    CPixoltDoc broken;
    EXPECT_FALSE(broken.OnOpenDocument((dir / "cut.pxo").string())) << cut;
    // Cuts in the second image come after a complete first one, and even then no image may remain
    // in the document.
    EXPECT_TRUE(broken.m_arrImages.empty()) << cut;
    EXPECT_EQ(ReadFile(dir / "cut.pxo"), truncated) << "the damaged file must stay as it was";
  }
  // Asks for at least one message over the whole loop, not one per cut.
  EXPECT_FALSE(prompt->log.empty());
}

TEST_F(ProjectFileTest, MalformedCountsAndVersionsFail) {
  // The counts -1 and 2147483647 have no records behind them and must be refused. The versions
  // 4711 and 99 lie above and below the range 100 to 109 that the other tests open.
  for (const std::string& bytes :
       {Bytes().Int(109).Str("cam.bcc").Int(-1).str(), Bytes().Int(109).Str("cam.bcc").Int(0x7FFFFFFF).str(),
        Bytes().Int(4711).str(), Bytes().Int(99).str()}) {
    WriteFile(dir / "bad.pxo", bytes);
    CPixoltDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument((dir / "bad.pxo").string()));
  }
}

TEST_F(ProjectFileTest, UnreadablePassportFailsWithMessage) {
  // Doubles(4, 0) covers the three origin values and the mean GSD. The rest of the file is well
  // formed and has no images, so the passport is the one thing that can make opening fail.
  WriteFile(ProjectPath(), Bytes().Int(109).Str("missing.bcc").Int(0).Doubles(4, 0).Int(0).str());
  CPixoltDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(ProjectPath()));
  EXPECT_TRUE(prompt->Saw("Invalid camera passport!"));
}

TEST_F(ProjectFileTest, SaveFailureKeepsTheOldFile) {
  CPixoltDoc doc;
  doc.SetPathName(ProjectPath(), false);
  doc.m_strPassportFile = "cam.bcc";
  ASSERT_TRUE(doc.DoFileSave());
  const std::string before = ReadFile(ProjectPath());
  // A file-size limit below the new file's size behaves like a full disk.
  doc.m_arrImages.push_back(CPixoltImage(&doc, (dir / "z.tif").string()));
  bool saved = true;
  {
    // Even an empty project takes 52 bytes, so a limit of 40 stops the write partway. The block
    // ends the limit before the checks read files again.
    const test::ScopedFileSizeLimit full(40);
    saved = doc.DoFileSave();
  }
  EXPECT_NE(doc.GetLastError().find("the disk is full"), std::string::npos) << doc.GetLastError();
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFile(ProjectPath()), before);
  // A failed save has to clean up after itself, so no name in the folder may contain ".tmp".
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "temporary file left behind";
}

// A project file may only name files in its folder, and one that reads but cannot be right is
// refused; nothing is ever saved over a file whose read was not clean.
TEST_F(ProjectFileTest, ForeignPathsAndDamageThatStillParsesAreRefusedAndNeverSavedOver) {
  std::string good;
  {
    CPixoltDoc doc;
    doc.SetPathName(ProjectPath(), false);
    ASSERT_TRUE(doc.LoadPassport((dir / "cam.bcc").string()));
    doc.m_strPassportFile = "cam.bcc";
    doc.m_dMeanGSD = 0.01;
    CPixoltImage a(&doc, (dir / "aaaaaaa.tif").string());
    a.m_strModelName = "mmmm";
    CPixoltImage b(&doc, (dir / "bbbbbbb.tif").string());
    doc.m_arrImages = {a, b};
    ASSERT_TRUE(doc.DoFileSave());
    good = ReadFile(ProjectPath());
  }
  // Each replacement has the same length as the text it replaces, such as "aaaaaaa" and "../../x"
  // with seven characters. The length bytes stay right and the file still parses, so the refusal
  // must come from checking the content.
  auto patched = [&good](const std::string& from, const std::string& to) {
    std::string bytes = good;
    const auto at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return bytes.replace(at, from.size(), to);
  };
  // Overwrites four bytes at a fixed offset. Offset 0 is the version and offset 12 the image
  // count, after 4 bytes of version and 8 of passport name.
  auto withInt = [&good](std::size_t offset, std::int32_t value) {
    std::string bytes = good;
    std::memcpy(&bytes[offset], &value, 4);
    return bytes;
  };
  std::string nanGsd = good;
  const double nan = std::nan("");
  // Mean GSD starts 12 bytes before the end: its own 8 bytes and the 4 of the micro flag after it.
  std::memcpy(&nanGsd[good.size() - 12], &nan, 8);
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"title leading out", patched("aaaaaaa", "../../x"),
       "its image title \"../../x\" is not a file name inside the project folder"},
      {"title with a folder", patched("aaaaaaa", "sub/aaa"), "is not a file name inside the project folder"},
      {"title with a line break", patched("aaaaaaa", "aa\naaaa"), "its image title \"aa?aaaa\""},
      {"passport outside", patched("cam.bcc", "../a.bc"), "its camera passport \"../a.bc\""},
      {"model name leading out", patched("mmmm", "../m"), "its model name \"../m\""},
      {"newer version", withInt(0, 110), "made by a newer version of Pixolt (project file version 110"},
      {"count patched smaller", withInt(12, 1), "damaged or incomplete"},
      {"mean GSD not a number", nanGsd, "damaged or incomplete"},
  };
  for (const auto& c : cases) {
    WriteFile(ProjectPath(), c.bytes);
    CPixoltDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(ProjectPath())) << c.name;
    // The messages are matched as substrings. In the line break row the title is quoted as
    // "aa?aaaa", so control characters from the file do not reach the message.
    EXPECT_NE(doc.GetLastError().find(c.message), std::string::npos) << c.name << ": " << doc.GetLastError();
    EXPECT_FALSE(doc.IsReadClean()) << c.name;
    // The failed read leaves the document marked as not clean, and DoFileSave refuses on that
    // ground. Without this, saving the emptied document would destroy a file that might still be
    // recovered.
    EXPECT_FALSE(doc.DoFileSave()) << c.name;
    EXPECT_NE(doc.GetLastError().find("was not read completely; it is not saved over"), std::string::npos)
        << c.name;
    EXPECT_EQ(ReadFile(ProjectPath()), c.bytes) << c.name;
  }
  // The unpatched bytes must open from the same path, which shows that the refusals above came
  // from the patches and not from the setup.
  WriteFile(ProjectPath(), good);
  CPixoltDoc doc;
  EXPECT_TRUE(doc.OnOpenDocument(ProjectPath())) << doc.GetLastError();
  EXPECT_TRUE(doc.IsReadClean());
}

// ---------------------------------------------------------------- new project

class NewProjectTest : public ProjectFileTest {
 protected:
  void SetUp() override {
    // The environment is reset before anything else, so the application folders and the archived
    // passport are created in the fresh one.
    pixolt::test::ResetIsolatedEnvironment();
    ProjectFileTest::SetUp();
    support::CreateAppFolders();
    ASSERT_TRUE(pixolt::test::MakeTestPassport().Save(passport::GetPassportArchiveFolder() + "/cam.bcc"));
    fs::create_directories(dir / "P1");
  }
  // Writes the three profile keys through which OnNewDocument receives its input, since it takes
  // no arguments.
  void Pending(const std::string& file, const std::string& passport, const std::string& micro = "0") {
    support::WriteUserProfileString("NewProject", "FilePath", file);
    support::WriteUserProfileString("NewProject", "CameraPassport", passport);
    support::WriteUserProfileString("NewProject", "bMicroProject", micro);
  }
  void ExpectKeysEmptied() {
    // The default "x" tells an emptied key from a missing one: a missing key would return "x". The
    // micro flag goes back to "0" instead of being emptied.
    EXPECT_EQ(support::GetUserProfileString("NewProject", "FilePath", "x"), "");
    EXPECT_EQ(support::GetUserProfileString("NewProject", "CameraPassport", "x"), "");
    EXPECT_EQ(support::GetUserProfileString("NewProject", "bMicroProject", "x"), "0");
  }
};

TEST_F(NewProjectTest, CreatesProjectFromPendingKeys) {
  const std::string file = (dir / "P1" / "P1.pxo").string();
  Pending(file, "cam.bcc");
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  ExpectKeysEmptied();
  EXPECT_EQ(g_pCurrentDoc, &doc);
  EXPECT_TRUE(fs::exists(file));
  // The key names a passport in the archive folder, and creating the project copies it beside the
  // project file.
  EXPECT_TRUE(fs::exists(dir / "P1" / "cam.bcc"));
  ASSERT_TRUE(doc.m_pIdealPassport);
  // The document holds two passports: the ideal one has no distortion, while m_pPassport keeps the
  // distortion of the real camera.
  EXPECT_FALSE(doc.m_pIdealPassport->HasDistortion());
  EXPECT_TRUE(doc.m_pPassport->HasDistortion());
  EXPECT_EQ(doc.m_pIdealPassport->m_dPPX, 2000.0);
  const std::string log = ReadFile(dir / "P1" / "P1.log");
  EXPECT_NE(log.find("Project created"), std::string::npos);
  std::map<std::string, std::string> info;
  project::ReadProjectInfo(doc, info);
  EXPECT_EQ(info["Image imported"], "0");
  EXPECT_EQ(info["Camera Name"], "TestCam sn SN1");
  EXPECT_EQ(info["Lens"], "20 mm sn L1");
}

TEST_F(NewProjectTest, MicroProjectMakesThePassportIdeal) {
  Pending((dir / "P1" / "P1.pxo").string(), "cam.bcc", "1");
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(doc.m_bMicroProject, 1);
  // In the ordinary project above m_pPassport keeps its distortion. With the micro flag set it
  // must have none either.
  EXPECT_FALSE(doc.m_pPassport->HasDistortion());
}

TEST_F(NewProjectTest, FailuresEmptyTheKeys) {
  // A null message marks a failure that must stay silent. Of these rows, just the passport that
  // exists but cannot be read is reported to the user.
  struct Case {
    std::string file, passport;
    const char* message;
  };
  WriteFile(passport::GetPassportArchiveFolder() + "/broken.bcc", "not a passport");
  for (const Case& c : {Case{"", "cam.bcc", nullptr}, Case{(dir / "P1" / "P1.pxo").string(), "", nullptr},
                        Case{(dir / "P1" / "P1.pxo").string(), "nothere.bcc", nullptr},
                        Case{(dir / "P1" / "P1.pxo").string(), "../cam.bcc", nullptr},
                        Case{(dir / "P1" / "P1.pxo").string(), "broken.bcc", "Invalid camera passport"}}) {
    // Cleared for each row, so a message from an earlier one can neither satisfy nor spoil the
    // check.
    prompt->log.clear();
    Pending(c.file, c.passport);
    CPixoltDoc doc;
    EXPECT_FALSE(doc.OnNewDocument()) << c.passport;
    // The keys are emptied on failure too, otherwise the next new document would pick up the same
    // bad request.
    ExpectKeysEmptied();
    if (c.message) {
      EXPECT_TRUE(prompt->Saw(c.message));
    } else {
      EXPECT_TRUE(prompt->log.empty()) << c.passport;
    }
  }
}

TEST_F(ProjectFileTest, StatusTextWithoutTargetHasNoPointsPart) {
  struct Host : CDocumentHost {
    void SetStatusText(project::panes::StatusPane pane, const std::string& text) override {
      if (pane == 315) status = text;
    }
    std::string status;
  } host;
  project::SetDocumentHost(&host);
  CPixoltDoc doc;
  doc.SetPathName(ProjectPath(), false);
  doc.m_arrImages = {CPixoltImage(&doc, (dir / "a.tif").string()),
                     CPixoltImage(&doc, (dir / "b.tif").string())};
  doc.m_arrImages[0].m_bOriented = 1;
  // The content is no valid model, yet image b counts as reconstructed, so the count goes by the
  // file name, which contains the image name, and not by loading the model.
  WriteFile(dir / "models" / "model_000_b-001.vtp", "x");
  // Without a target model the result is false and the text ends after the bracket, with no points
  // part.
  EXPECT_FALSE(doc.UpdateStatusText());
  EXPECT_EQ(host.status, "2 images (1 bundled - 1 reconstructed)");
  // The host is a local variable, so the global pointer must be cleared before the test returns.
  project::SetDocumentHost(nullptr);
}

}  // namespace

}  // namespace pixolt
