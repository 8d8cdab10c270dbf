#pragma once
// Enciphered files with Blowfish (libgcrypt). A file holds an 8-byte magic, the plain length
// as a 4-byte little-endian integer, an 8-byte IV and the CBC cipher text of the zero-padded
// buffer, so a reader tells a wrong key (the check block does not decipher) from a good one.

#include <cstddef>
#include <optional>
#include <string>

class CBlowFishFileCrypt {
 public:
  explicit CBlowFishFileCrypt(int flags = 0);
  ~CBlowFishFileCrypt();

  void SetCustomKey(const std::string& key);
  // Size of the buffer to hand to DoCrypt for a plain text of the given length.
  std::size_t GetPairBufferSize(std::size_t plainLength) const;
  // Enciphers the first `size` bytes of `buffer` into the file at `path`. True on success.
  bool DoCrypt(const char* buffer, std::size_t size, const std::string& path) const;
  // Deciphers the file at `path`; nothing on a missing file, wrong key or damaged content.
  std::optional<std::string> DoDecrypt(const std::string& path) const;

 private:
  std::string m_strKey;
};
