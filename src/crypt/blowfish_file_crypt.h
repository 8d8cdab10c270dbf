#pragma once
// Enciphered files with Blowfish (libgcrypt, CBC). File layout, all in one piece:
//
//   offset  size  field
//   0       8     magic "PXBFCRY1"
//   8       4     plain length, little-endian
//   12      8     IV (a fresh nonce per file)
//   20      n     CBC cipher text of the plain bytes zero-padded to a multiple of 8 (n >= 8)
//   20+n    32    HMAC-SHA256 of bytes 0 .. 20+n
//
// The Blowfish key (16 bytes) and the HMAC key (32 bytes) are derived from the key text with
// PBKDF2-SHA256, salted with the magic and the IV. The MAC is checked before deciphering, so a
// wrong key or any damaged byte gives nothing, never garbage.

#include <cstddef>
#include <optional>
#include <string>

namespace pixolt {

class CBlowFishFileCrypt {
 public:
  // `flags` is reserved; 0 is the only value in use.
  explicit CBlowFishFileCrypt(int flags = 0);
  ~CBlowFishFileCrypt();

  void SetCustomKey(const std::string& key);
  // Size of the buffer to hand to DoCrypt for a plain text of the given length: the length
  // rounded up to whole cipher blocks (at least one block).
  std::size_t GetPairBufferSize(std::size_t plainLength) const;
  // Enciphers the first `size` bytes of `buffer` into the file at `path` (written beside it and
  // renamed over it, so a failed write leaves the old file). True on success; false without a
  // key or when the file cannot be written.
  bool DoCrypt(const char* buffer, std::size_t size, const std::string& path) const;
  // Deciphers the file at `path`; nothing on a missing file, wrong key or damaged content.
  std::optional<std::string> DoDecrypt(const std::string& path) const;

  // The same without files: the enciphered file content, and its plain bytes.
  std::optional<std::string> Encipher(const char* buffer, std::size_t size) const;
  std::optional<std::string> Decipher(const std::string& fileBytes) const;

  // Files larger than this are refused by DoDecrypt.
  static constexpr std::size_t kMaxFileSize = 64u << 20;

 private:
  std::string m_strKey;
};

}  // namespace pixolt
