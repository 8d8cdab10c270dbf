/*
 * Reads and writes typed binary fields over a standard stream. The typed methods all end in
 * ReadRaw or WriteRaw, which check the direction, move the bytes, advance m_nPos and throw
 * CArchiveException on failure. Strings take an extra step: WriteString chooses the 8-bit or the
 * 16-bit form and puts a length before it, and ReadString recognises the form from the prefix and
 * turns the text back into UTF-8. Fields carry no type tag, so a reader must ask for them in the
 * order in which they were written.
 */
#include "geometry/archive.h"

#include <array>
#include <bit>
#include <cstring>

namespace pixolt {

namespace {

// An empty string counts as ASCII and so takes the 8-bit form.
bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Checks the bit patterns: a lead byte announces 0 to 3 further bytes, and those must start with
// the bits 10.
bool IsValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A stray continuation byte or an unknown lead byte gives -1 and ends the check.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // The last announced byte, at i + extra, must lie inside the string: with size 3, a two-byte
    // character starting at index 2 is refused. For extra = 0 the limit is raised by one, so
    // single bytes pass.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// Puts six bits into each continuation byte and the rest into the lead byte. U+00E9 becomes 0xC0 |
// 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point per round and writes it as one or two 16-bit units.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c, extra = 0;
    } else if ((c >> 5) == 0x6) {
      cp = c & 0x1F, extra = 1;
    } else if ((c >> 4) == 0xE) {
      cp = c & 0x0F, extra = 2;
    } else {
      cp = c & 0x07, extra = 3;
    }
    for (int k = 1; k <= extra && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += extra + 1;
    // Code points above 0xFFFF need a surrogate pair. U+1F600 minus 0x10000 is 0xF600; its upper
    // bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace

// The archive keeps a pointer to the stream, which must outlive it. Which of the two pointers is
// set decides the direction.
CArchive::CArchive(std::istream& in, std::uint64_t size) : m_pIn(&in), m_nSize(size) {}
CArchive::CArchive(std::ostream& out) : m_pOut(&out) {}

void CArchive::ReadRaw(void* dst, std::size_t n) {
  if (!m_pIn) throw CArchiveException("archive is not open for reading");
  // When reading, m_nPos never passes m_nSize, so this difference cannot wrap, whereas m_nPos + n
  // could for a huge n.
  if (n > m_nSize - m_nPos) throw CArchiveException("unexpected end of file");
  m_pIn->read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
  // The stream may hold less than the size given to the constructor.
  if (static_cast<std::size_t>(m_pIn->gcount()) != n) throw CArchiveException("unexpected end of file");
  m_nPos += n;
}

void CArchive::WriteRaw(const void* src, std::size_t n) {
  if (!m_pOut) throw CArchiveException("archive is not open for writing");
  m_pOut->write(static_cast<const char*>(src), static_cast<std::streamsize>(n));
  if (!*m_pOut) throw CArchiveException("write failed");
  m_nPos += n;
}

// Fields are little-endian on disk; this build only targets little-endian machines.
static_assert(std::endian::native == std::endian::little, "the archive assumes a little-endian host");

// The bytes are copied straight from memory, which gives the file's byte order only on a
// little-endian host; the assertion above guards this.
void CArchive::WriteInt(std::int32_t v) {
  WriteRaw(&v, 4);
}
void CArchive::WriteByte(std::uint8_t v) {
  WriteRaw(&v, 1);
}
void CArchive::WriteDouble(double v) {
  WriteRaw(&v, 8);
}

std::int32_t CArchive::ReadInt() {
  // Left unset because ReadRaw either fills all four bytes or throws.
  std::int32_t v;
  ReadRaw(&v, 4);
  return v;
}

std::uint8_t CArchive::ReadByte() {
  std::uint8_t v;
  ReadRaw(&v, 1);
  return v;
}

double CArchive::ReadDouble() {
  double v;
  ReadRaw(&v, 8);
  return v;
}

namespace {
// Length prefix without the wide marker: 1 byte, 0xFF + 2 bytes, or 0xFF 0xFFFF + 4 bytes.
void WriteLength(CArchive& ar, std::uint64_t len) {
  if (len < 0xFF) {
    ar.WriteByte(static_cast<std::uint8_t>(len));
    return;
  }
  ar.WriteByte(0xFF);
  // 0xFFFE and 0xFFFF are taken as markers, so two bytes carry lengths up to 0xFFFD. Length 300 =
  // 0x012C is written as FF 2C 01.
  if (len < 0xFFFE) {
    std::uint16_t w = static_cast<std::uint16_t>(len);
    ar.WriteByte(w & 0xFF);
    ar.WriteByte(w >> 8);
    return;
  }
  ar.WriteByte(0xFF);
  ar.WriteByte(0xFF);
  ar.WriteInt(static_cast<std::int32_t>(len));
}
}  // namespace

// An 8-bit length counts bytes; a wide length counts 16-bit units, so a surrogate pair counts as
// two.
void CArchive::WriteString(const std::string& utf8) {
  if (IsAscii(utf8)) {
    WriteLength(*this, utf8.size());
    WriteRaw(utf8.data(), utf8.size());
    return;
  }
  // Wide form: 0xFF 0xFFFE, then the length in 16-bit units, then the characters.
  const std::u16string wide = Utf8ToUtf16(utf8);
  // The marker 0xFFFE goes out low byte first, which makes the bytes FF FE FF.
  WriteByte(0xFF);
  WriteByte(0xFE);
  WriteByte(0xFF);
  WriteLength(*this, wide.size());
  for (char16_t c : wide) {
    WriteByte(static_cast<std::uint8_t>(c & 0xFF));
    WriteByte(static_cast<std::uint8_t>(c >> 8));
  }
}

// Resolves the prefix first, then checks the length against the bytes left, then reads and
// converts the text.
std::string CArchive::ReadString() {
  bool wide = false;
  std::uint64_t len = ReadByte();
  if (len == 0xFF) {
    std::uint16_t w = ReadByte();
    w |= static_cast<std::uint16_t>(ReadByte()) << 8;
    if (w == 0xFFFE) {
      // Wide-character marker; the real length follows in the usual form.
      wide = true;
      len = ReadByte();
      if (len == 0xFF) {
        w = ReadByte();
        w |= static_cast<std::uint16_t>(ReadByte()) << 8;
        len = w;
        // After the wide marker, 0xFFFF still announces a four-byte length, but a second wide
        // marker has no meaning and is refused.
        if (w == 0xFFFF)
          len = static_cast<std::uint32_t>(ReadInt());
        else if (w == 0xFFFE)
          throw CArchiveException("malformed string length");
      }
    } else if (w == 0xFFFF) {
      len = static_cast<std::uint32_t>(ReadInt());
    } else {
      len = w;
    }
  }
  // The length is at most 32 bits wide, so doubling it cannot overflow 64 bits.
  const std::uint64_t bytes = wide ? len * 2 : len;
  // Must come before the allocation, or a damaged length could ask for gigabytes.
  if (bytes > BytesRemaining()) throw CArchiveException("string runs past the end of the file");
  std::string raw(static_cast<std::size_t>(bytes), '\0');
  if (bytes) ReadRaw(raw.data(), raw.size());
  std::string out;
  if (wide) {
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
      char32_t c = static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8);
      // Joins a high surrogate with the low one after it, the reverse of Utf8ToUtf16. The test on
      // i + 3 makes sure the second unit is complete.
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < raw.size()) {
        char32_t lo = static_cast<unsigned char>(raw[i + 2]) | (static_cast<unsigned char>(raw[i + 3]) << 8);
        if (lo >= 0xDC00 && lo < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          // Together with the loop's own step this passes both units of the pair.
          i += 2;
        }
      }
      AppendUtf8(out, c);
    }
    return out;
  }
  // Has to precede the byte-by-byte conversion, which would turn the valid pair C3 A9 into two
  // characters.
  if (IsValidUtf8(raw)) return raw;
  // 8-bit text from older files is in the Western code page; keep its characters.
  for (unsigned char c : raw) AppendUtf8(out, c);
  return out;
}

}  // namespace pixolt
