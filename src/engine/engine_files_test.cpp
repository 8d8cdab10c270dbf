#include "engine/engine_files.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "engine/bundler.h"
#include "testing/test_env.h"

namespace pixolt {

namespace engine {
namespace {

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
  EXPECT_FLOAT_EQ(back.keys[36].x, 54.f);
  EXPECT_FLOAT_EQ(back.keys[36].y, 2964.f);
  EXPECT_EQ(back.descriptors, f.descriptors);
  FeatureSet positionsOnly;
  ASSERT_TRUE(ReadKeyFile((dir / "a.key").string(), positionsOnly, false));
  EXPECT_EQ(positionsOnly.keys.size(), 37u);
  EXPECT_TRUE(positionsOnly.descriptors.empty());

  std::vector<Rgb> colours{{1, 2, 3}, {250, 128, 0}};
  ASSERT_TRUE(WriteRgbFile((dir / "a.keyRGB").string(), colours));
  std::vector<Rgb> rgbBack;
  ASSERT_TRUE(ReadRgbFile((dir / "a.keyRGB").string(), rgbBack));
  EXPECT_EQ(rgbBack, colours);

  // An empty set is a valid file too.
  ASSERT_TRUE(WriteKeyFile((dir / "e.key").string(), SampleFeatures(0)));
  ASSERT_TRUE(ReadKeyFile((dir / "e.key").string(), back));
  EXPECT_TRUE(back.keys.empty());
}

TEST(EngineFilesTest, DamagedFeatureFilesAreRejected) {
  pixolt::test::TempDir dir;
  ASSERT_TRUE(WriteKeyFile((dir / "a.key").string(), SampleFeatures(5)));
  const std::string bytes = pixolt::test::ReadFile(dir / "a.key");
  FeatureSet f;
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
  EXPECT_FALSE(ReadRgbFile((dir / "short.keyRGB").string(), rgb));
}

TEST(EngineFilesTest, MatchFileRoundTripAndOutline) {
  pixolt::test::TempDir dir;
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
  const std::string saved = old ? old : "C";
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  if (!comma && std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      setenv("LOCPATH", dir.str().c_str(), 1);
      comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
  }
  comma = comma && std::string(std::localeconv()->decimal_point) == ",";
  const bool written = WritePairScores((dir / "s.txt").string(), {{0, 1, 2.5}});
  std::setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma could be made";
  ASSERT_TRUE(written);
  EXPECT_EQ(pixolt::test::ReadFile(dir / "s.txt"), "0 1 2.500000\n");
}

TEST(EngineFilesTest, ImageListAndNames) {
  pixolt::test::TempDir dir;
  const std::vector<std::string> images{"/a/b/img 1.tif", "/c/d.tif"};
  ASSERT_TRUE(WriteImageList((dir / "p.iml").string(), images));
  std::vector<std::string> back;
  ASSERT_TRUE(ReadImageList((dir / "p.iml").string(), back));
  EXPECT_EQ(back, images);
  pixolt::test::WriteFile(dir / "bad.iml", "3\n/a.tif\n");
  EXPECT_FALSE(ReadImageList((dir / "bad.iml").string(), back));

  EXPECT_EQ(ReplaceExtension("/x/y.z/img.tif", "key"), "/x/y.z/img.key");
  EXPECT_EQ(ReplaceExtension("/x/y.z/img", ".keyRGB"), "/x/y.z/img.keyRGB");
  EXPECT_EQ(FolderOf("/x/p.mtc"), "/x/");
  EXPECT_EQ(FolderOf("p.mtc"), "");
  char ext[8];
  engine::GetMTCExt(ext, sizeof ext);
  EXPECT_STREQ(ext, ".mtc");
  char tiny[3];
  engine::GetMTCExt(tiny, sizeof tiny);
  EXPECT_STREQ(tiny, ".m");
}

}  // namespace
}  // namespace engine

}  // namespace pixolt
