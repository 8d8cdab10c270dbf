/*
 * Checks the archive's byte layout and its failures on in-memory streams. Store and Load wrap one
 * string write and one string read, so the tests can compare raw bytes as well as round trips.
 */
#include "geometry/archive.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pixolt {

namespace {

std::string Store(const std::string& s) {
  std::ostringstream out;
  CArchive ar(out);
  ar.WriteString(s);
  return out.str();
}

// The archive is given the exact byte count, so the end of the data is also the end of the
// archive.
std::string Load(const std::string& bytes) {
  std::istringstream in(bytes);
  CArchive ar(in, bytes.size());
  return ar.ReadString();
}

// The lengths lie on both sides of the points where the prefix grows: 254 to 255 and 0xFFFD to
// 0xFFFE. The prefix takes 1 byte, then 1 + 2 = 3, then 1 + 2 + 4 = 7.
TEST(Archive, StringLengthFormsRoundTrip) {
  struct Case {
    std::size_t length;
    std::size_t prefix;
  };
  for (const Case c :
       {Case{0, 1}, Case{254, 1}, Case{255, 3}, Case{0xFFFD, 3}, Case{0xFFFE, 7}, Case{70000, 7}}) {
    const std::string s(c.length, 'a');
    const std::string bytes = Store(s);
    EXPECT_EQ(bytes.size(), c.length + c.prefix) << c.length;
    EXPECT_EQ(Load(bytes), s) << c.length;
  }
}

TEST(Archive, WideStringsReadAndNonAsciiWrittenWide) {
  // 0xFF 0xFFFE marker, length 2, then "é" and "Ж" as 16-bit characters.
  const std::string wide = std::string("\xFF\xFE\xFF\x02\xE9\x00\x16\x04", 8);
  // U+00E9 is C3 A9 in UTF-8 and U+0416 is D0 96.
  EXPECT_EQ(Load(wide), "\xC3\xA9\xD0\x96");
  const std::string title = "Façade-東京";
  const std::string bytes = Store(title);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(Load(bytes), title);
}

// A final 0xE9 announces two more bytes that do not follow, so the text is not UTF-8 and each byte
// becomes a character.
TEST(Archive, Latin1EightBitTextBecomesUtf8) {
  EXPECT_EQ(Load(std::string("\x04"
                             "caf\xE9",
                             5)),
            "caf\xC3\xA9");
}

// In turn: no length byte, 3 of 5 characters, a cut two-byte length, and a four-byte length of
// 65536 with no text behind it.
TEST(Archive, TruncatedInputThrows) {
  for (const std::string& bytes : {std::string(""),
                                   std::string("\x05"
                                               "abc"),
                                   std::string("\xFF\x10"), std::string("\xFF\xFF\xFF\x00\x00\x01\x00", 7)}) {
    EXPECT_THROW(Load(bytes), CArchiveException);
  }
  std::istringstream in(std::string("\x01\x02", 2));
  CArchive ar(in, 2);
  EXPECT_THROW(ar.ReadInt(), CArchiveException);
}

TEST(Archive, NumbersAreLittleEndian) {
  std::ostringstream out;
  CArchive ar(out);
  ar.WriteInt(109);
  ar.WriteDouble(1.0);
  // 109 is 0x6D, and 1.0 has the bit pattern 0x3FF0000000000000, stored lowest byte first.
  EXPECT_EQ(out.str(), std::string("\x6D\x00\x00\x00\x00\x00\x00\x00\x00\x00\xF0\x3F", 12));
}

}  // namespace

}  // namespace pixolt
