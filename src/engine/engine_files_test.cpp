/*
 * Exercises the engine's file functions on real files, with a temporary folder for each test.
 * Round trips compare what was written with what is read back, and the text formats are also
 * compared byte for byte. Damaged input is made by writing a good file and then cutting or
 * patching its bytes, so those tests depend on the exact header offsets. Two tests change state of
 * the whole process, the locale and the file size limit, and have to put it back before they check
 * their results.
 */
#include "engine/engine_files.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/bundler.h"
#include "support/atomic_file.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace engine {
namespace {

// Each field varies with k, so a shifted or swapped record shows up. The descriptor bytes move on
// by 7 per feature and wrap at 256: feature 36 starts at 252 and reaches 0 at its fifth byte.
FeatureSet SampleFeatures(int n) {
  FeatureSet f;
  f.width = 4000;
  f.height = 3000;
  f.scale = 0.4f;
  for (int k = 0; k < n; ++k) {
    f.keys.push_back({k * 1.5f, 3000.f - k, 2.f + k, float(k % 360)});
    for (int d = 0; d < kDescriptorSize; ++d) f.descriptors.push_back(std::uint8_t((k * 7 + d) & 0xff));
  }
  return f;
}

TEST(EngineFilesTest, FeatureFilesRoundTrip) {
  pixolt::test::TempDir dir;
  const FeatureSet f = SampleFeatures(37);
  ASSERT_TRUE(WriteKeyFile((dir / "a.key").string(), f));
  FeatureSet back;
  ASSERT_TRUE(ReadKeyFile((dir / "a.key").string(), back));
  EXPECT_EQ(back.width, 4000);
  EXPECT_EQ(back.height, 3000);
  EXPECT_FLOAT_EQ(back.scale, 0.4f);
  ASSERT_EQ(back.keys.size(), 37u);
  // The last record, where an error in the record size would have grown largest: 36 x 1.5 = 54 and
  // 3000 - 36 = 2964.
  EXPECT_FLOAT_EQ(back.keys[36].x, 54.f);
  EXPECT_FLOAT_EQ(back.keys[36].y, 2964.f);
  EXPECT_EQ(back.descriptors, f.descriptors);
  FeatureSet positionsOnly;
  ASSERT_TRUE(ReadKeyFile((dir / "a.key").string(), positionsOnly, false));
  EXPECT_EQ(positionsOnly.keys.size(), 37u);
  EXPECT_TRUE(positionsOnly.descriptors.empty());

  // Values above 127 and a zero show that the bytes pass through unsigned and are not taken as
  // text.
  std::vector<Rgb> colours{{1, 2, 3}, {250, 128, 0}};
  ASSERT_TRUE(WriteRgbFile((dir / "a.keyRGB").string(), colours));
  std::vector<Rgb> rgbBack;
  ASSERT_TRUE(ReadRgbFile((dir / "a.keyRGB").string(), rgbBack));
  EXPECT_EQ(rgbBack, colours);

  // An empty set is a valid file too.
  ASSERT_TRUE(WriteKeyFile((dir / "e.key").string(), SampleFeatures(0)));
  // back still holds the 37 features read above, so empty keys prove that a successful read
  // replaces the old content.
  ASSERT_TRUE(ReadKeyFile((dir / "e.key").string(), back));
  EXPECT_TRUE(back.keys.empty());
}

TEST(EngineFilesTest, DamagedFeatureFilesAreRejected) {
  pixolt::test::TempDir dir;
  ASSERT_TRUE(WriteKeyFile((dir / "a.key").string(), SampleFeatures(5)));
  const std::string bytes = pixolt::test::ReadFile(dir / "a.key");
  FeatureSet f;
  // The cuts leave an empty file, part of the magic, a header that ends just before the feature
  // count, and a file short of its last descriptor byte.
  for (size_t cut : {size_t(0), size_t(7), size_t(20), bytes.size() - 1}) {
    pixolt::test::WriteFile(dir / "cut.key", bytes.substr(0, cut));
    EXPECT_FALSE(ReadKeyFile((dir / "cut.key").string(), f)) << cut;
  }
  std::string wrongMagic = bytes;
  wrongMagic[0] = 'Q';
  pixolt::test::WriteFile(dir / "magic.key", wrongMagic);
  EXPECT_FALSE(ReadKeyFile((dir / "magic.key").string(), f));
  // A count far beyond the file's size must not allocate or read past the end.
  std::string huge = bytes;
  // Bytes 20 to 23 hold n, after the magic, width, height and scale. In little-endian order they
  // now read 2147483647, which is positive and so has to be stopped by the upper bound, not by the
  // test for negative counts.
  huge[20] = '\xff';
  huge[21] = '\xff';
  huge[22] = '\xff';
  huge[23] = '\x7f';
  pixolt::test::WriteFile(dir / "huge.key", huge);
  EXPECT_FALSE(ReadKeyFile((dir / "huge.key").string(), f));
  EXPECT_FALSE(ReadKeyFile((dir / "missing.key").string(), f));
  std::vector<Rgb> rgb;
  // Two colours announced, two bytes of them written (the length keeps the zero bytes).
  pixolt::test::WriteFile(dir / "short.keyRGB", std::string("PXRGB001\x02\0\0\0\x01\x02", 14));
  // Two colours need six bytes after the header.
  EXPECT_FALSE(ReadRgbFile((dir / "short.keyRGB").string(), rgb));
}

TEST(EngineFilesTest, MatchFileRoundTripAndOutline) {
  pixolt::test::TempDir dir;
  // The second pair has another match count than the first, so a reader that lost its place
  // between blocks would fail.
  std::vector<PairMatches> pairs{{0, 1, {{3, 4}, {5, 6}}}, {1, 7, {{0, 0}}}};
  const std::string path = (dir / "p.mtc").string();
  ASSERT_TRUE(WriteMatchFile(path, pairs));
  // Blocks "i j", "n", then one line per match.
  EXPECT_EQ(pixolt::test::ReadFile(path), "0 1\n2\n3 4\n5 6\n1 7\n1\n0 0\n");
  std::vector<PairMatches> back;
  ASSERT_TRUE(ReadMatchFile(path, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].j, 7);
  EXPECT_EQ(back[0].matches, pairs[0].matches);
}

TEST(EngineFilesTest, MalformedMatchFilesAreRejected) {
  pixolt::test::TempDir dir;
  // The pairs column is compared only where ok is true. An empty file is a valid list of no pairs.
  const struct {
    const char* text;
    bool ok;
    size_t pairs;
  } cases[] = {
      {"", true, 0},
      {"0 1\n1\n2 3\n", true, 1},
      {"0 1\n2\n2 3\n", false, 0},  // fewer lines than announced
      {"0 1\n", false, 0},          // header without count
      {"a b\n1\n2 3\n", false, 0},
      {"0 0\n1\n2 3\n", false, 0},  // an image paired with itself
      {"0 1\n-1\n", false, 0},
      {"0 1\n1\n2\n", false, 0},
  };
  for (const auto& c : cases) {
    pixolt::test::WriteFile(dir / "m.mtc", c.text);
    std::vector<PairMatches> pairs;
    EXPECT_EQ(ReadMatchFile((dir / "m.mtc").string(), pairs), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(pairs.size(), c.pairs) << c.text;
    }
  }
}

TEST(EngineFilesTest, NumbersAreWrittenWithADecimalPointInAnyLocale) {
  pixolt::test::TempDir dir;
  // A German locale (decimal comma), compiled into the temp folder when the system has none.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the string that the pointer refers to.
  const std::string saved = old ? old : "C";
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  if (!comma && std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      // LOCPATH makes glibc look for compiled locales in the temporary folder, where the subfolder
      // has to carry the name passed to setlocale.
      setenv("LOCPATH", dir.str().c_str(), 1);
      comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
  }
  // Having the locale is not enough: without a comma as its decimal point the test would pass and
  // prove nothing.
  comma = comma && std::string(std::localeconv()->decimal_point) == ",";
  // The result is only stored here. A failed ASSERT or a skip leaves the test at once, so the
  // locale and LOCPATH are restored before either can happen.
  const bool written = WritePairScores((dir / "s.txt").string(), {{0, 1, 2.5}});
  std::setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma could be made";
  ASSERT_TRUE(written);
  EXPECT_EQ(pixolt::test::ReadFile(dir / "s.txt"), "0 1 2.500000\n");
}

TEST(EngineFilesTest, ImageListAndNames) {
  pixolt::test::TempDir dir;
  // Neither image lies in the list's folder, so both stay absolute. The blank in the first name
  // shows that a line is read whole.
  const std::vector<std::string> images{"/a/b/img 1.tif", "/c/d.tif"};
  ASSERT_TRUE(WriteImageList((dir / "p.iml").string(), images));
  std::vector<std::string> back;
  ASSERT_TRUE(ReadImageList((dir / "p.iml").string(), back));
  EXPECT_EQ(back, images);
  // Three images announced, one given.
  pixolt::test::WriteFile(dir / "bad.iml", "3\n/a.tif\n");
  EXPECT_FALSE(ReadImageList((dir / "bad.iml").string(), back));

  // The folder's own dot must survive, with and without an extension on the file name, and ext may
  // come with or without its dot.
  EXPECT_EQ(ReplaceExtension("/x/y.z/img.tif", "key"), "/x/y.z/img.key");
  EXPECT_EQ(ReplaceExtension("/x/y.z/img", ".keyRGB"), "/x/y.z/img.keyRGB");
  EXPECT_EQ(FolderOf("/x/p.mtc"), "/x/");
  EXPECT_EQ(FolderOf("p.mtc"), "");
  char ext[8];
  engine::GetMTCExt(ext, sizeof ext);
  EXPECT_STREQ(ext, ".mtc");
  // Three bytes leave room for two characters and the terminating zero, so the extension is cut
  // and not written past the buffer.
  char tiny[3];
  engine::GetMTCExt(tiny, sizeof tiny);
  EXPECT_STREQ(tiny, ".m");
}

// The image list names the project's own images by bare name, so a moved or copied project
// reads its own files; older lists (absolute paths) still read, preferring the list's folder.
TEST(EngineFilesTest, ImageListsFollowTheirFolder) {
  pixolt::test::TempDir dir;
  const fs::path original = dir / "orig";
  const std::vector<std::string> images{(original / "a.tif").string(), (original / "b.tif").string(),
                                        "/elsewhere/c.tif"};
  pixolt::test::WriteFile(original / "a.tif", "x");
  pixolt::test::WriteFile(original / "b.tif", "x");
  ASSERT_TRUE(WriteImageList((original / "p.iml").string(), images));
  EXPECT_EQ(pixolt::test::ReadFile(original / "p.iml"), "3\na.tif\nb.tif\n/elsewhere/c.tif\n");
  // After the rename the old paths no longer exist, so the first two images can be found only
  // through the list's new folder.
  fs::rename(original, dir / "moved");
  std::vector<std::string> back;
  ASSERT_TRUE(ReadImageList((dir / "moved" / "p.iml").string(), back));
  EXPECT_EQ(back, (std::vector<std::string>{(dir / "moved" / "a.tif").string(),
                                            (dir / "moved" / "b.tif").string(), "/elsewhere/c.tif"}));

  // The older absolute form in a copy beside the original: the copy's own files are read.
  pixolt::test::WriteFile(dir / "copy" / "a.tif", "x");
  pixolt::test::WriteFile(dir / "copy" / "p.iml", "2\n" + (dir / "moved" / "a.tif").string() + "\n" +
                                                      (dir / "moved" / "b.tif").string() + "\n");
  // The copy has no b.tif, so that entry keeps its absolute path while a.tif resolves to the copy.
  ASSERT_TRUE(ReadImageList((dir / "copy" / "p.iml").string(), back));
  EXPECT_EQ(back, (std::vector<std::string>{(dir / "copy" / "a.tif").string(),
                                            (dir / "moved" / "b.tif").string()}));

  // A relative path could lead out of the folder; a line break would split an entry.
  pixolt::test::WriteFile(dir / "up.iml", "1\n../x.tif\n");
  EXPECT_FALSE(ReadImageList((dir / "up.iml").string(), back));
  EXPECT_FALSE(WriteImageList((dir / "nl.iml").string(), {"/a/b\nc.tif"}));
}

// A cut feature file is told apart from a whole one before a run relies on it.
TEST(EngineFilesTest, FeatureFilesAreCheckedWhole) {
  pixolt::test::TempDir dir;
  const std::string key = (dir / "a.key").string(), rgb = (dir / "a.keyRGB").string();
  ASSERT_TRUE(WriteKeyFile(key, SampleFeatures(5)));
  ASSERT_TRUE(WriteRgbFile(rgb, std::vector<Rgb>(5, Rgb{1, 2, 3})));
  EXPECT_TRUE(IsKeyFileWhole(key));
  EXPECT_TRUE(IsRgbFileWhole(rgb));
  // Losing one byte leaves both headers sound, 747 bytes instead of 748 and 26 instead of 27, so
  // only the length comparison can notice.
  for (const std::string& path : {key, rgb}) {
    const std::string bytes = pixolt::test::ReadFile(path);
    pixolt::test::WriteFile(path, bytes.substr(0, bytes.size() - 1));
  }
  EXPECT_FALSE(IsKeyFileWhole(key));
  EXPECT_FALSE(IsRgbFileWhole(rgb));
  EXPECT_FALSE(IsKeyFileWhole((dir / "missing.key").string()));
}

// Every engine writer fails on a full disk, names the reason and keeps the earlier file.
TEST(EngineFilesTest, AFullDiskKeepsTheEarlierFiles) {
  pixolt::test::TempDir dir;
  std::vector<PairMatches> pairs{{0, 1, {}}};
  // Enough lines to pass the 4096-byte limit below; the other writers' data exceeds it too, the
  // shortest being the image list with 5504 bytes.
  for (int k = 0; k < 2000; ++k) pairs[0].matches.emplace_back(k, k);
  const struct {
    const char* name;
    std::function<bool(const std::string&)> write;
  } writers[] = {
      {"p.key", [](const std::string& p) { return WriteKeyFile(p, SampleFeatures(100)); }},
      {"p.keyRGB", [](const std::string& p) { return WriteRgbFile(p, std::vector<Rgb>(4000)); }},
      {"p.mtc", [&](const std::string& p) { return WriteMatchFile(p, pairs); }},
      {"p.iml",
       [](const std::string& p) { return WriteImageList(p, std::vector<std::string>(500, "/a/img.tif")); }},
  };
  for (const auto& w : writers) {
    const fs::path path = dir / w.name;
    pixolt::test::WriteFile(path, "earlier");
    // Starts as true, so the check below passes only if the writer itself reported failure.
    bool written = true;
    {
      // The inner block ends the limit before the results are checked and the next file is
      // prepared.
      const pixolt::test::ScopedFileSizeLimit full(4096);
      written = w.write(path.string());
    }
    EXPECT_FALSE(written) << w.name;
    // Read before the next writer runs, so that the reason belongs to this write.
    EXPECT_EQ(support::LastWriteFailure(), "the disk is full") << w.name;
    EXPECT_EQ(pixolt::test::ReadFile(path), "earlier") << w.name;
  }
}

}  // namespace
}  // namespace engine

}  // namespace pixolt
