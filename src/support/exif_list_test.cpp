/*
 * Checks the EXIF list against photographs made on the spot: WritePhotograph writes a small JPEG
 * with OpenCV and, on request, adds camera tags through exiv2. The tests compare the listed texts
 * with those tags, then cover files without usable data and reading from several threads.
 */
#include "support/exif_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>

#include "testing/test_env.h"

namespace pixolt {

namespace {

using pixolt::test::TempDir;

// A small JPEG with the EXIF entries a camera writes.
std::string WritePhotograph(const TempDir& dir, const std::string& name, bool withExif) {
  std::string path = (dir / name).string();
  // 48 rows by 64 columns, unlike the 2832 x 2128 in the tags, so the expected "Resolution" shows
  // that the EXIF values win over the file header.
  cv::Mat image(48, 64, CV_8UC3, cv::Scalar(40, 120, 200));
  EXPECT_TRUE(cv::imwrite(path, image));
  if (!withExif) return path;
  auto photo = Exiv2::ImageFactory::open(path);
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "KODAK";
  exif["Exif.Image.Model"] = "Z612 ZOOM DIGITAL CAMERA";
  exif["Exif.Photo.DateTimeOriginal"] = "2006:05:12 14:03:59";
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 800);
  // Rationals as cameras store them: 56/10 is listed as F5.6, and 58/10 below as 5.8 mm.
  exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
  exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(100);
  exif["Exif.Photo.FocalLength"] = Exiv2::URational(58, 10);
  exif["Exif.Photo.PixelXDimension"] = uint32_t(2832);
  exif["Exif.Photo.PixelYDimension"] = uint32_t(2128);
  photo->setExifData(exif);
  // setExifData changes only the image object; this call puts the tags into the file.
  photo->writeMetadata();
  return path;
}

bool Has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(ExifList, ListsTheCameraEntriesAsNameColonValue) {
  TempDir dir;
  std::vector<std::string> entries;
  ASSERT_TRUE(support::GetExifData(WritePhotograph(dir, "100_7100.JPG", true), entries));
  for (const char* expected :
       {"File Name: 100_7100.JPG", "Camera Make: KODAK", "Camera Model: Z612 ZOOM DIGITAL CAMERA",
        "Resolution: 2832 x 2128", "Shoot Time: 2006:05:12 14:03:59", "Exposure Time: 1/800 s",
        "Aperture: F5.6", "ISO: 100", "Focal Length: 5.8 mm"})
    EXPECT_TRUE(Has(entries, expected)) << expected;
  for (const std::string& entry : entries) EXPECT_NE(entry.find(": "), std::string::npos) << entry;
}

TEST(ExifList, NothingWithoutExifDataOrFile) {
  TempDir dir;
  // The old entry shows that a failed call empties the list too.
  std::vector<std::string> entries{"stale"};
  EXPECT_FALSE(support::GetExifData(WritePhotograph(dir, "plain.jpg", false), entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(support::GetExifData((dir / "missing.jpg").string(), entries));
  // The file exists but has no image format, which is a different failure from the missing file
  // above.
  pixolt::test::WriteFile(dir / "text.jpg", "not a photograph");
  EXPECT_FALSE(support::GetExifData((dir / "text.jpg").string(), entries));
}

TEST(ExifList, ReadsOnManyThreadsAtOnce) {
  TempDir dir;
  const std::string path = WritePhotograph(dir, "a.jpg", true);
  std::vector<std::string> expected;
  // The result of a single thread is the yardstick for the parallel runs. This call also sets the
  // library up before they start.
  ASSERT_TRUE(support::GetExifData(path, expected));
  // The async policy forces real threads; the default one could put the work off until get().
  // Eight threads with 20 rounds make 160 reads of one file.
  std::vector<std::future<std::vector<std::string>>> runs;
  for (int t = 0; t < 8; ++t)
    runs.push_back(std::async(std::launch::async, [&path] {
      std::vector<std::string> entries;
      // The list is reused from round to round, so entries left over from an earlier one would
      // show in the comparison.
      for (int k = 0; k < 20; ++k) support::GetExifData(path, entries);
      return entries;
    }));
  for (auto& run : runs) EXPECT_EQ(run.get(), expected);
}

}  // namespace

}  // namespace pixolt
