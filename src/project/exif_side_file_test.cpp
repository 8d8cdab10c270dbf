/*
 * Follows the side file from entry text to values read back. Splitting and the path rule are
 * checked on plain strings, writing on real photographs in a temp folder, with tags added through
 * Exiv2 where needed. Both writing tests first plant an older side file, so that leftovers would
 * show.
 */
#include "project/exif_side_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <exiv2/exiv2.hpp>

#include "project/import_test_util.h"

namespace pixolt {

namespace {

using pixolt::test::TempDir;

TEST(ExifSideFile, SplitsKeyAndValueAtTheFirstColon) {
  using Pair = std::pair<std::string, std::string>;
  // An empty value is still a pair ("Flash:"), while an empty key is not (" : value").
  const struct {
    const char* entry;
    std::optional<Pair> expected;
  } cases[] = {
      {"Camera Model: Z612", Pair{"Camera Model", "Z612"}},
      {"  ISO :  100  ", Pair{"ISO", "100"}},
      {"Shoot Time: 2010:10:12 14:43:07", Pair{"Shoot Time", "2010:10:12 14:43:07"}},
      {"Flash:", Pair{"Flash", ""}},
      {"no colon here", std::nullopt},
      {" : value", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(project::SplitExifEntry(c.entry), c.expected) << c.entry;
}

TEST(ExifSideFile, SideFileSitsBesideTheCopy) {
  EXPECT_EQ(project::ExifSideFilePath("/p/proj/img_0001.tif"), "/p/proj/img_0001.exif");
}

std::string PhotographWithExif(const std::filesystem::path& path) {
  std::string file = pixolt::test::WritePhotograph(path, pixolt::test::DrawPhotograph(64, 48));
  // The tags are set in memory first; only writeMetadata puts them into the file.
  auto photo = Exiv2::ImageFactory::open(file);
  Exiv2::ExifData exif;
  exif["Exif.Image.Model"] = "Z612";
  exif["Exif.Photo.DateTimeOriginal"] = "2010:10:12 14:43:07";
  // The cast makes Exiv2 store an unsigned short, the type of this tag.
  exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(80);
  photo->setExifData(exif);
  photo->writeMetadata();
  return file;
}

TEST(ExifSideFile, WritesTheEntriesAndReplacesAnOlderFile) {
  TempDir dir;
  const std::string side = (dir / "img.exif").string();
  pixolt::test::WriteFile(side, "[EXIF DATA]\nLens Model = stale\n");
  ASSERT_TRUE(project::WriteExifSideFile(PhotographWithExif(dir / "src" / "IMG.jpg"), side));
  EXPECT_EQ(project::ReadExifValue(side, "File Name"), "IMG.jpg");
  EXPECT_EQ(project::ReadExifValue(side, "Camera Model"), "Z612");
  EXPECT_EQ(project::ReadExifValue(side, "Shoot Time"), "2010:10:12 14:43:07");
  EXPECT_EQ(project::ReadExifValue(side, "ISO"), "80");
  // No tag was set for the size or the file name; both come from the photograph file itself.
  EXPECT_EQ(project::ReadExifValue(side, "Resolution"), "64 x 48");
  // The planted key must be gone, not merged with the new ones.
  EXPECT_EQ(project::ReadExifValue(side, "Lens Model"), "-");
  EXPECT_NE(pixolt::test::ReadFile(side).find("[EXIF DATA]"), std::string::npos);
}

TEST(ExifSideFile, PhotographWithoutExifLeavesNoFile) {
  TempDir dir;
  const std::string side = (dir / "img.exif").string();
  pixolt::test::WriteFile(side, "[EXIF DATA]\nISO = 1\n");
  const std::string plain =
      pixolt::test::WritePhotograph(dir / "plain.jpg", pixolt::test::DrawPhotograph(64, 48));
  EXPECT_FALSE(project::WriteExifSideFile(plain, side));
  // The planted file is removed even though the call fails, so the read below falls back to "-".
  EXPECT_FALSE(std::filesystem::exists(side));
  EXPECT_EQ(project::ReadExifValue(side, "ISO"), "-");
}

}  // namespace

}  // namespace pixolt
