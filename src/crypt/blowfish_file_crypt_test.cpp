/*
 * Exercises the cipher class through its public calls, each test building its own instance with
 * its own key. Text goes out through DoCrypt or Encipher and comes back through DoDecrypt or
 * Decipher, so the file form and the in-memory form are checked against one layout. The key has to
 * be set before either direction, and the failure tests expect an empty result or false, not an
 * exception.
 */
#include "crypt/blowfish_file_crypt.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_env.h"

namespace pixolt {

namespace {

CBlowFishFileCrypt WithKey(const std::string& key) {
  CBlowFishFileCrypt crypt(0);
  crypt.SetCustomKey(key);
  return crypt;
}

TEST(BlowFishFileCrypt, PairBufferSizeIsWholeBlocks) {
  CBlowFishFileCrypt crypt(0);
  EXPECT_EQ(crypt.GetPairBufferSize(0), 8u);
  EXPECT_EQ(crypt.GetPairBufferSize(1), 8u);
  EXPECT_EQ(crypt.GetPairBufferSize(8), 8u);
  EXPECT_EQ(crypt.GetPairBufferSize(9), 16u);
  EXPECT_EQ(crypt.GetPairBufferSize(8191), 8192u);
}

TEST(BlowFishFileCrypt, FileRoundTripKeepsLengthAndLayout) {
  pixolt::test::TempDir dir;
  const std::string path = (dir / "a.cvcc").string();
  const std::string plain = "v                103\ncamera name      X\n";  // not a multiple of 8
  CBlowFishFileCrypt crypt(0);
  crypt.SetCustomKey("0123456789abcdef");
  ASSERT_TRUE(crypt.DoCrypt(plain.data(), plain.size(), path));

  const std::string file = pixolt::test::ReadFile(path);
  // Header, padded cipher text and tag have to add up exactly, with no trailing bytes.
  ASSERT_EQ(file.size(), 20u + crypt.GetPairBufferSize(plain.size()) + 32u);
  EXPECT_EQ(file.substr(0, 8), "PXBFCRY1");
  // The length is stored low byte first and this text is shorter than 256 bytes, so the first byte
  // alone holds its value.
  EXPECT_EQ(static_cast<unsigned char>(file[8]), plain.size());
  EXPECT_EQ(file.find("camera"), std::string::npos) << "plain text visible in the file";

  const auto back = crypt.DoDecrypt(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, plain);

  // A fresh IV per file: the same text enciphers differently.
  const auto again = crypt.Encipher(plain.data(), plain.size());
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, file);
  // An empty optional never equals a string, so this one comparison fails on a refusal as well as
  // on wrong text.
  EXPECT_EQ(crypt.Decipher(*again), plain);
}

TEST(BlowFishFileCrypt, WrongKeyOrDamageGivesNothing) {
  // 100 bytes are padded to 104, so the file has 20 + 104 + 32 = 156 bytes: offset 60 lies inside
  // the cipher text and the last byte, 155, in the tag.
  const std::string plain(100, 'x');
  const auto file = WithKey("right key").Encipher(plain.data(), plain.size());
  ASSERT_TRUE(file.has_value());

  EXPECT_FALSE(WithKey("wrong key").Decipher(*file).has_value());
  EXPECT_FALSE(WithKey("").Decipher(*file).has_value());

  const CBlowFishFileCrypt right = WithKey("right key");
  // One flipped bit anywhere: magic, length, IV, cipher text, tag.
  for (std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{13}, std::size_t{20}, std::size_t{60},
                         file->size() - 1}) {
    std::string damaged = *file;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    EXPECT_FALSE(right.Decipher(damaged).has_value()) << "byte " << at;
  }
  // Cutting 8 bytes leaves 148, and 148 - 52 = 96 is still whole blocks, so the size alone does
  // not give the damage away.
  EXPECT_FALSE(right.Decipher(file->substr(0, file->size() - 8)).has_value());
  EXPECT_FALSE(right.Decipher(file->substr(0, 20)).has_value());
  EXPECT_FALSE(right.Decipher(std::string()).has_value());
}

TEST(BlowFishFileCrypt, FailuresAreReported) {
  pixolt::test::TempDir dir;
  const std::string text = "abc";
  EXPECT_FALSE(CBlowFishFileCrypt(0).DoCrypt(text.data(), text.size(), (dir / "nokey").string()))
      << "no key set";
  // The folder "missing" is never created, so there is no place for the file.
  EXPECT_FALSE(WithKey("k").DoCrypt(text.data(), text.size(), (dir / "missing" / "x.cvcc").string()));
  EXPECT_FALSE(WithKey("k").DoDecrypt((dir / "absent.cvcc").string()).has_value());
  pixolt::test::WriteFile(dir / "plain.cvcc", "v                103\n");
  EXPECT_FALSE(WithKey("k").DoDecrypt((dir / "plain.cvcc").string()).has_value());
}

}  // namespace

}  // namespace pixolt
