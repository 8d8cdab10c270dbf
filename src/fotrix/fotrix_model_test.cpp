// The container: what is written reads back exactly; every damaged or foreign file is refused
// with its reason and the model left alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "fotrix/fotrix_model.h"
#include "fotrix/fotrix_test_model.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

using fotrix::FotrixModel;
using fotrix::FotrixReadStatus;
namespace fs = std::filesystem;

// Byte offset of the focal length: magic, version, three texts, origin, raster.
std::size_t FocalOffset(const FotrixModel& m) {
  // The 12 is three u32 text lengths, the 24 three origin doubles and the last 8 two raster
  // integers. For the default PlaneModel the texts take 4 + 8 + 22 bytes, so the focal length
  // starts at byte 90. A change in the container layout must be followed here, or the damage below
  // lands in another field.
  return 8 + 4 + 12 + m.projectName.size() + m.imageTitle.size() + m.modelTitle.size() + 24 + 8;
}

// Recomputes the trailing checksum after deliberate damage, so the parser gets past the checksum
// comparison and has to judge the damaged value itself. Needs at least 4 bytes, because the
// unsigned size() - 4 would wrap otherwise.
void FixChecksum(std::vector<std::uint8_t>& bytes) {
  const std::uint32_t crc = fotrix::Crc32(bytes.data(), bytes.size() - 4);
  std::memcpy(bytes.data() + bytes.size() - 4, &crc, 4);
}

}  // namespace

// Doubles are compared without a tolerance because the container stores them as raw f64, so
// nothing may be lost on the way through the file.
TEST(FotrixModel, WrittenModelReadsBackExactly) {
  test::TempDir dir;
  const FotrixModel m = fotrix::test::PlaneModel();
  const std::string path = (dir / "model_001_img_0001-002.fRix").string();
  ASSERT_TRUE(fotrix::WriteFotrixModel(path, m));
  FotrixModel r;
  ASSERT_EQ(fotrix::ReadFotrixModel(path, r), FotrixReadStatus::Ok);
  EXPECT_EQ(r.projectName, m.projectName);
  EXPECT_EQ(r.imageTitle, m.imageTitle);
  EXPECT_EQ(r.modelTitle, m.modelTitle);
  EXPECT_EQ(r.origin, m.origin);
  EXPECT_EQ(r.orientation.GetWidth(), 64);
  EXPECT_EQ(r.orientation.GetHeight(), 48);
  EXPECT_EQ(r.orientation.GetFocalPixels(), m.orientation.GetFocalPixels());
  EXPECT_EQ(r.orientation.GetPrincipalPoint(), m.orientation.GetPrincipalPoint());
  EXPECT_EQ(r.orientation.GetN(), m.orientation.GetN());
  EXPECT_EQ(r.orientation.GetRotMatRows(), m.orientation.GetRotMatRows());
  EXPECT_EQ(r.photo, m.photo);
  ASSERT_EQ(r.points.size(), m.points.size());
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    EXPECT_EQ(r.points[i].position, m.points[i].position);
    // rgb is a plain array, so EXPECT_EQ on it would compare addresses instead of colours.
    EXPECT_EQ(std::memcmp(r.points[i].rgb, m.points[i].rgb, 3), 0);
  }
  // The bytes are the serialisation, checksum included, and match the standard CRC-32.
  EXPECT_EQ(test::ReadFile(path),
            std::string(reinterpret_cast<const char*>(fotrix::SerializeFotrixModel(m).data()),
                        fotrix::SerializeFotrixModel(m).size()));
  EXPECT_EQ(fotrix::Crc32(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xCBF43926u);
}

// Each case damages its own copy of one good container. The expected status also fixes the order
// of the parser's checks: truncation and a newer version must be reported even though the checksum
// no longer fits.
TEST(FotrixModel, DamagedFilesAreRefusedWithTheirReason) {
  const FotrixModel m = fotrix::test::PlaneModel();
  const std::vector<std::uint8_t> good = fotrix::SerializeFotrixModel(m);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    FotrixReadStatus expected;
  };
  // Where the cuts fall: 30 bytes end after 6 of the 8 image title bytes; FocalOffset + 200 is
  // byte 290, while the photograph starts at 222; the last 100 bytes are the checksum and 96
  // colour bytes. Byte 8 is the low byte of the version.
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, FotrixReadStatus::NotFotrix},
      {"another file", [](auto& b) { b[0] = 'G'; }, FotrixReadStatus::NotFotrix},
      {"cut in the header", [](auto& b) { b.erase(b.begin() + 30, b.end()); }, FotrixReadStatus::Truncated},
      {"cut in the photograph", [&](auto& b) { b.erase(b.begin() + FocalOffset(m) + 200, b.end()); },
       FotrixReadStatus::Truncated},
      {"cut in the points", [](auto& b) { b.erase(b.end() - 100, b.end()); }, FotrixReadStatus::Truncated},
      {"without its checksum", [](auto& b) { b.erase(b.end() - 4, b.end()); }, FotrixReadStatus::Truncated},
      {"one byte changed", [](auto& b) { b[b.size() / 2] ^= 0x10; }, FotrixReadStatus::Corrupt},
      {"a byte too many", [](auto& b) { b.push_back(0); }, FotrixReadStatus::Corrupt},
      {"newer format", [](auto& b) { b[8] = 2; }, FotrixReadStatus::NewerVersion},
      {"focal length not a number",
       [&](auto& b) {
         std::memcpy(b.data() + FocalOffset(m), &nan, 8);
         FixChecksum(b);
       },
       FotrixReadStatus::Corrupt},
      {"negative focal length",
       [&](auto& b) {
         const double f = -5.0;
         std::memcpy(b.data() + FocalOffset(m), &f, 8);
         FixChecksum(b);
       },
       FotrixReadStatus::Corrupt},
      {"huge text length",
       [](auto& b) {
         // Turns the low half of the project name length from 4 into 65535. That is above the 4096
         // limit, so the answer is Corrupt, not Truncated.
         b[12] = 0xFF;
         b[13] = 0xFF;
         FixChecksum(b);
       },
       FotrixReadStatus::Corrupt},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    FotrixModel kept;
    // A marker value shows whether a failed parse wrote into the caller's model.
    kept.projectName = "untouched";
    EXPECT_EQ(fotrix::ParseFotrixBytes(bytes.data(), bytes.size(), kept), c.expected) << c.what;
    EXPECT_EQ(kept.projectName, "untouched") << c.what;
  }
}

// Half a container must be refused on reading and still have its size afterwards. The message
// quotes the file name without its folder, and a folder given as the path counts as CannotOpen,
// just like a missing file.
TEST(FotrixModel, ReadingNeverChangesTheFileAndNamesTheProblem) {
  test::TempDir dir;
  const std::string path = (dir / "model_001_a-001.fRix").string();
  std::vector<std::uint8_t> bytes = fotrix::SerializeFotrixModel(fotrix::test::PlaneModel());
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end());
  test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  FotrixModel m;
  const FotrixReadStatus status = fotrix::ReadFotrixModel(path, m);
  EXPECT_EQ(status, FotrixReadStatus::Truncated);
  EXPECT_EQ(fotrix::FotrixReadMessage(status, path),
            "The Fotrix model \"model_001_a-001.fRix\" is truncated.");
  EXPECT_EQ(test::ReadFile(path).size(), bytes.size());
  EXPECT_EQ(fotrix::ReadFotrixModel((dir / "none.fRix").string(), m), FotrixReadStatus::CannotOpen);
  EXPECT_EQ(fotrix::ReadFotrixModel(dir.str(), m), FotrixReadStatus::CannotOpen);
}

// Of the six files, d.vtp and e.frix.tmp fail on their last extension, and .f.frix is left out for
// its leading dot although its extension matches. The directory g.frix must not be listed either.
// b.fRix is created before a.FRIX, so the order checked below has to come from sorting.
TEST(FotrixModel, ContainersAreFoundWithoutRegardToCase) {
  test::TempDir dir;
  for (const char* name : {"b.fRix", "a.FRIX", "c.frix", "d.vtp", "e.frix.tmp", ".f.frix"})
    test::WriteFile(dir / name, "x");
  fs::create_directories(dir / "g.frix");
  const std::vector<std::string> found = fotrix::ListFotrixFiles(dir.str());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(fs::path(found[0]).filename(), "a.FRIX");
  EXPECT_EQ(fs::path(found[1]).filename(), "b.fRix");
  EXPECT_EQ(fs::path(found[2]).filename(), "c.frix");
  // A missing folder gives an empty list, not an exception.
  EXPECT_TRUE(fotrix::ListFotrixFiles((dir / "missing").string()).empty());
}

}  // namespace pixolt
