#pragma once
// Binary archive of little-endian fixed-layout fields, in the form of the project file:
// int = 4 bytes, double = 8 bytes IEEE 754, byte = 1 byte; strings carry a length prefix of
// 1 byte (< 255), or 0xFF + 2 bytes (< 0xFFFE), or 0xFF 0xFFFF + 4 bytes. On reading, the
// prefix 0xFF 0xFFFE marks a string of 16-bit characters followed by such a length.
//
// Strings are UTF-8 in memory. A string that is plain ASCII is written in the 8-bit form;
// any other string is written in the wide form so that it survives a round trip.
// Reading past the end or an impossible length throws CArchiveException.

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace pixolt {

class CArchiveException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CArchive {
 public:
  enum Mode { load, store };

  // Reading from a stream of known total size (the size bounds every string length).
  CArchive(std::istream& in, std::uint64_t size);
  explicit CArchive(std::ostream& out);

  bool IsLoading() const { return m_pIn != nullptr; }
  bool IsStoring() const { return m_pOut != nullptr; }

  void WriteInt(std::int32_t v);
  void WriteByte(std::uint8_t v);
  void WriteDouble(double v);
  void WriteString(const std::string& utf8);

  std::int32_t ReadInt();
  std::uint8_t ReadByte();
  double ReadDouble();
  std::string ReadString();

  std::uint64_t BytesRemaining() const { return m_nSize - m_nPos; }

 private:
  void ReadRaw(void* dst, std::size_t n);
  void WriteRaw(const void* src, std::size_t n);

  std::istream* m_pIn = nullptr;
  std::ostream* m_pOut = nullptr;
  std::uint64_t m_nSize = 0;
  std::uint64_t m_nPos = 0;
};

}  // namespace pixolt
