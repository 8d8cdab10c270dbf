/*
 * Packs one field of each kind into a message, reads it back whole, then reads every shorter
 * prefix of it and finally messages that hold only an oversized count.
 */
#include "distributed/byte_pack.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace distributed {

TEST(BytePack, ValuesComeBackInOrderAndEveryCutMessageThrows) {
  const std::vector<float> values = {1.5f, -2.f};
  const std::vector<std::pair<int, int>> pairs = {{1, 2}, {7, -3}};
  const std::string bytes =
      Packer().Put(std::int32_t(42)).PutVector(values).PutPairs(pairs).PutString("img 1.tif").Take();
  {
    Unpacker u(bytes);
    EXPECT_EQ(u.Get<std::int32_t>(), 42);
    EXPECT_EQ(u.GetVector<float>(), values);
    EXPECT_EQ(u.GetPairs(), pairs);
    EXPECT_EQ(u.GetString(), "img 1.tif");
    // The cursor is now at the end, so even one more byte is refused.
    EXPECT_THROW(u.Get<std::uint8_t>(), std::runtime_error);
  }
  // The message has 4 + 16 + 24 + 17 = 61 bytes; a cut at 60 fails only in GetString, with 8 of 9
  // characters left.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::string part = bytes.substr(0, cut);
    Unpacker u(part);
    EXPECT_THROW(
        {
          u.Get<std::int32_t>();
          u.GetVector<float>();
          u.GetPairs();
          u.GetString();
        },
        std::runtime_error)
        << cut;
  }
  // A count far beyond the message is refused before anything is allocated.
  const std::string huge = Packer().Put(std::uint64_t(1) << 60).Take();
  EXPECT_THROW(Unpacker(huge).GetVector<float>(), std::runtime_error);
  EXPECT_THROW(Unpacker(huge).GetPairs(), std::runtime_error);
  EXPECT_THROW(Unpacker(huge).GetString(), std::runtime_error);
}

}  // namespace distributed

}  // namespace pixolt
