/*
 * Checks on real files how the archive lists, resolves and imports passports. Each test starts
 * from a reset environment with an archive folder in place, puts passports there with Save or
 * WriteFile, and compares listings, loaded raster widths or whole file contents. Passports that
 * could be confused get different widths, so the width read back tells which file was opened.
 * Import takes its prompt as an argument, so a scripted one supplies the answers and records what
 * was asked.
 */
#include "passport/passport_archive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "passport/camera_passport.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// Only the width varies between callers; the other values are fixed and valid, so the saved file
// can be opened again.
CBCCCameraPassport Bcc(int width) {
  CBCCCameraPassport p;
  p.m_strCameraName = "Cam";
  p.m_nWidth = width;
  p.m_nHeight = 100;
  p.m_dPixelSize = 0.01;
  p.m_dFocal = 5.0;
  return p;
}

class PassportArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    // Some tests save straight into this folder before any import has run, so it has to exist from
    // the start.
    fs::create_directories(passport::GetPassportArchiveFolder());
  }
  fs::path Archive() const { return passport::GetPassportArchiveFolder(); }
};

TEST_F(PassportArchive, FolderHasNoTrailingSeparator) {
  const std::string folder = passport::GetPassportArchiveFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(fs::path(folder).filename(), "CameraPassports");
}

TEST_F(PassportArchive, ListsPassportFilesOnlySorted) {
  EXPECT_TRUE(passport::ListArchivedPassports().empty());
  pixolt::test::WriteFile(Archive() / "b.cvc", "x");
  // The upper-case extension shows that the extension is matched without regard to case, while the
  // listed name keeps its spelling.
  pixolt::test::WriteFile(Archive() / "a.BCC", "x");
  pixolt::test::WriteFile(Archive() / "c.cvcc", "x");
  pixolt::test::WriteFile(Archive() / "notes.txt", "x");
  // Here "sub.bcc" is a folder: neither it nor the file inside may be listed, although both names
  // end in a passport extension.
  pixolt::test::WriteFile(Archive() / "sub.bcc" / "inner.bcc", "x");
  EXPECT_EQ(passport::ListArchivedPassports(), (std::vector<std::string>{"a.BCC", "b.cvc", "c.cvcc"}));
}

TEST_F(PassportArchive, OpenResolvesCvcThenBccThenCvcc) {
  ASSERT_TRUE(Bcc(10).Save((Archive() / "cam.bcc").string()));
  CCVCCameraPassport cvc;
  cvc.m_nWidth = 20;
  cvc.m_nHeight = 10;
  cvc.m_dPixelSize = 0.01;
  cvc.m_dFocal = 5.0;
  ASSERT_TRUE(cvc.Save((Archive() / "other.cvcc").string()));

  auto bcc = passport::OpenArchivedPassport("cam.bcc");
  ASSERT_NE(bcc, nullptr);
  EXPECT_EQ(bcc->m_nWidth, 10);
  // No "cam.cvcc" exists. The extension is dropped, "cam.cvc" is missing, and "cam.bcc" opens with
  // width 10.
  EXPECT_EQ(passport::OpenArchivedPassport("cam.cvcc")->m_nWidth, 10) << "the base name decides";
  EXPECT_EQ(passport::OpenArchivedPassport("other.cvcc")->m_nWidth, 20);

  // Now "cam.cvc" (width 20) and "cam.bcc" (width 10) share a base name, so even a request for
  // "cam.bcc" gives 20.
  ASSERT_TRUE(cvc.Save((Archive() / "cam.cvc").string()));
  EXPECT_EQ(passport::OpenArchivedPassport("cam.bcc")->m_nWidth, 20) << ".cvc comes first";

  EXPECT_EQ(passport::OpenArchivedPassport("missing.bcc"), nullptr);
  EXPECT_EQ(passport::OpenArchivedPassport(""), nullptr);
  // Nothing outside the archive.
  ASSERT_TRUE(Bcc(30).Save((Archive().parent_path() / "outside.bcc").string()));
  // The file is there and was saved as a valid passport, so null must come from refusing the path,
  // not from a failed open.
  EXPECT_EQ(passport::OpenArchivedPassport("../outside.bcc"), nullptr);
}

TEST_F(PassportArchive, ImportStoresUnderTheLowerCasedName) {
  pixolt::test::TempDir dir;
  // The inner dot has to survive the import: only the case changes, and only the last extension
  // decides the kind.
  const fs::path source = dir / "MixedCase" / "My.Passport.BCC";
  fs::create_directories(source.parent_path());
  ASSERT_TRUE(Bcc(10).Save(source.string()));
  platform::ScriptedPrompt prompt;

  EXPECT_EQ(passport::ImportPassportToArchive(source.string(), prompt), "my.passport.bcc");
  EXPECT_TRUE(prompt.log.empty());
  EXPECT_EQ(pixolt::test::ReadFile(Archive() / "my.passport.bcc"), pixolt::test::ReadFile(source));
  EXPECT_EQ(passport::ListArchivedPassports(), std::vector<std::string>{"my.passport.bcc"});
  EXPECT_EQ(fs::path(source).filename(), "My.Passport.BCC") << "the source stays";
}

TEST_F(PassportArchive, ImportAsksBeforeOverwriting) {
  pixolt::test::TempDir dir;
  const fs::path source = dir / "cam.bcc";
  ASSERT_TRUE(Bcc(10).Save(source.string()));
  ASSERT_TRUE(Bcc(99).Save((Archive() / "cam.bcc").string()));
  // Kept to prove that answering No leaves the archived file byte for byte as it was.
  const std::string old = pixolt::test::ReadFile(Archive() / "cam.bcc");

  platform::ScriptedPrompt no;
  no.answers = {false};
  EXPECT_EQ(passport::ImportPassportToArchive(source.string(), no), std::nullopt);
  ASSERT_EQ(no.log.size(), 1u);
  // The question names the passport without its extension, while the returned entry name includes
  // it.
  EXPECT_EQ(no.log[0].text, "Overwrite \"cam\" passport?");
  EXPECT_EQ(no.log[0].icon, platform::Icon::Question);
  EXPECT_EQ(pixolt::test::ReadFile(Archive() / "cam.bcc"), old);

  platform::ScriptedPrompt yes;
  yes.answers = {true};
  EXPECT_EQ(passport::ImportPassportToArchive(source.string(), yes), "cam.bcc");
  EXPECT_TRUE(yes.Saw("Overwrite \"cam\" passport?"));
  EXPECT_EQ(pixolt::test::ReadFile(Archive() / "cam.bcc"), pixolt::test::ReadFile(source));
  EXPECT_EQ(passport::ListArchivedPassports(), std::vector<std::string>{"cam.bcc"})
      << "no temporary file left";
}

TEST_F(PassportArchive, ImportRefusesUnreadableFiles) {
  pixolt::test::TempDir dir;
  pixolt::test::WriteFile(dir / "broken.cvc", "w 10\n");
  // A good passport under another extension is not a passport file.
  ASSERT_TRUE(Bcc(10).Save((dir / "good.bcc").string()));
  fs::copy_file(dir / "good.bcc", dir / "cam.txt");
  // Three ways to fail, namely content that does not parse, a wrong extension and a missing file,
  // all lead to the same single warning and no entry.
  for (const std::string name : {"broken.cvc", "cam.txt", "missing.bcc"}) {
    platform::ScriptedPrompt prompt;
    EXPECT_EQ(passport::ImportPassportToArchive((dir / name).string(), prompt), std::nullopt) << name;
    ASSERT_EQ(prompt.log.size(), 1u) << name;
    EXPECT_EQ(prompt.log[0].text, "Unable to load camera passport!");
    EXPECT_EQ(prompt.log[0].icon, platform::Icon::Warning);
  }
  EXPECT_TRUE(passport::ListArchivedPassports().empty());
}

}  // namespace

}  // namespace pixolt
