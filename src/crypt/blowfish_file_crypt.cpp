/*
 * Encrypts a buffer into a self-contained file image and back. The image is a 20-byte header
 * (magic, plain length, IV), the zero-padded Blowfish CBC body and a 32-byte HMAC-SHA256 tag over
 * both. Encipher derives the keys from the key text and the new IV, encrypts, then computes the
 * tag; Decipher checks the sizes and the tag before it decrypts. DoCrypt and DoDecrypt add the
 * file access. Failures come back as an empty optional or false.
 */
#include "crypt/blowfish_file_crypt.h"

#include <gcrypt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "support/atomic_file.h"

namespace pixolt {

namespace {

constexpr char kMagic[8] = {'P', 'X', 'B', 'F', 'C', 'R', 'Y', '1'};
constexpr std::size_t kBlock = 8;
// After the 8 bytes of magic and the 4 bytes of plain length; the 8-byte IV then ends the header
// at 20.
constexpr std::size_t kIvOffset = 12;
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kTagSize = 32;
constexpr std::size_t kCipherKeySize = 16;
// Part of the format, though not stored in the file: with another count, existing files would
// derive other keys and fail the tag check.
constexpr unsigned long kKdfIterations = 10000;

void InitGcrypt() {
  static std::once_flag once;
  // libgcrypt wants its version check before other use and must be set up once per process. The
  // outer test respects a program that has already done so.
  std::call_once(once, [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(GCRYPT_VERSION);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

// One 48-byte derivation split in two: the first 16 bytes key the cipher, the other 32 the HMAC,
// so the two never share key bytes.
struct DerivedKeys {
  std::array<unsigned char, kCipherKeySize + kTagSize> bytes{};
  ~DerivedKeys() { std::fill(bytes.begin(), bytes.end(), 0); }
  const unsigned char* cipherKey() const { return bytes.data(); }
  const unsigned char* macKey() const { return bytes.data() + kCipherKeySize; }
};

// Both keys from the key text; the salt is the file's magic and IV.
bool DeriveKeys(const std::string& key, const unsigned char* iv, DerivedKeys& out) {
  // As the IV is part of the salt, files made with the same key text still get different keys.
  unsigned char salt[sizeof(kMagic) + kBlock];
  std::memcpy(salt, kMagic, sizeof(kMagic));
  std::memcpy(salt + sizeof(kMagic), iv, kBlock);
  return gcry_kdf_derive(key.data(), key.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt, sizeof(salt),
                         kKdfIterations, out.bytes.size(), out.bytes.data()) == 0;
}

bool Mac(const DerivedKeys& keys, const char* data, std::size_t size, unsigned char* tag) {
  gcry_md_hd_t md = nullptr;
  if (gcry_md_open(&md, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC) != 0) return false;
  bool ok = gcry_md_setkey(md, keys.macKey(), kTagSize) == 0;
  if (ok) {
    gcry_md_write(md, data, size);
    const unsigned char* digest = gcry_md_read(md, GCRY_MD_SHA256);
    ok = digest != nullptr;
    // The digest lives inside the handle, so it has to be copied before the handle is closed.
    if (ok) std::memcpy(tag, digest, kTagSize);
  }
  gcry_md_close(md);
  return ok;
}

// CBC in place over whole blocks.
bool RunCipher(const DerivedKeys& keys, const unsigned char* iv, unsigned char* data, std::size_t size,
               bool encipher) {
  gcry_cipher_hd_t hd = nullptr;
  if (gcry_cipher_open(&hd, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0) != 0) return false;
  bool ok =
      gcry_cipher_setkey(hd, keys.cipherKey(), kCipherKeySize) == 0 && gcry_cipher_setiv(hd, iv, kBlock) == 0;
  if (ok) {
    // A null input with length 0 tells libgcrypt to work in place. The size must be a multiple of
    // 8, which both callers ensure.
    ok = (encipher ? gcry_cipher_encrypt(hd, data, size, nullptr, 0)
                   : gcry_cipher_decrypt(hd, data, size, nullptr, 0)) == 0;
  }
  gcry_cipher_close(hd);
  return ok;
}

void PutLE32(char* dst, std::uint32_t v) {
  // Written byte by byte, so the file is the same whatever the machine's byte order.
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetLE32(const char* src) {
  std::uint32_t v = 0;
  // Without the step through unsigned char, a byte of 0x80 or more would be sign-extended and set
  // all the higher bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(src[i])) << (8 * i);
  return v;
}

// Rounds up to whole blocks, but never to none: 0 gives 8, 8 gives 8 and 9 gives 16.
std::size_t Padded(std::size_t n) {
  return std::max<std::size_t>(kBlock, (n + kBlock - 1) / kBlock * kBlock);
}

}  // namespace

CBlowFishFileCrypt::CBlowFishFileCrypt(int) {
  InitGcrypt();
}

CBlowFishFileCrypt::~CBlowFishFileCrypt() {
  std::fill(m_strKey.begin(), m_strKey.end(), '\0');
}

void CBlowFishFileCrypt::SetCustomKey(const std::string& key) {
  // Until a key that is not empty is set, both directions refuse to work.
  std::fill(m_strKey.begin(), m_strKey.end(), '\0');
  m_strKey = key;
}

std::size_t CBlowFishFileCrypt::GetPairBufferSize(std::size_t plainLength) const {
  return Padded(plainLength);
}

std::optional<std::string> CBlowFishFileCrypt::Encipher(const char* buffer, std::size_t size) const {
  if (m_strKey.empty() || (size > 0 && buffer == nullptr) || size > kMaxFileSize) return std::nullopt;
  const std::size_t cipherSize = Padded(size);
  // 10 bytes of text take 20 + 16 + 32 = 68 bytes. The zero fill also serves as the padding, and
  // the stored length says where the text ends.
  std::string file(kHeaderSize + cipherSize + kTagSize, '\0');
  std::memcpy(file.data(), kMagic, sizeof(kMagic));
  PutLE32(file.data() + sizeof(kMagic), static_cast<std::uint32_t>(size));
  auto* iv = reinterpret_cast<unsigned char*>(file.data() + kIvOffset);
  // Must come before DeriveKeys, which reads the IV as part of the salt.
  gcry_create_nonce(iv, kBlock);
  auto* body = reinterpret_cast<unsigned char*>(file.data() + kHeaderSize);
  if (size > 0) std::memcpy(body, buffer, size);

  DerivedKeys keys;
  if (!DeriveKeys(m_strKey, iv, keys)) return std::nullopt;
  if (!RunCipher(keys, iv, body, cipherSize, true)) return std::nullopt;
  auto* tag = reinterpret_cast<unsigned char*>(file.data() + kHeaderSize + cipherSize);
  // Computed last, because it covers the finished header and the encrypted body; a change to the
  // length or the IV is noticed too.
  if (!Mac(keys, file.data(), kHeaderSize + cipherSize, tag)) return std::nullopt;
  return file;
}

std::optional<std::string> CBlowFishFileCrypt::Decipher(const std::string& file) const {
  // The shortest file holds one block: 20 + 8 + 32 = 60 bytes.
  if (m_strKey.empty() || file.size() < kHeaderSize + kBlock + kTagSize) return std::nullopt;
  if (std::memcmp(file.data(), kMagic, sizeof(kMagic)) != 0) return std::nullopt;
  const std::size_t cipherSize = file.size() - kHeaderSize - kTagSize;
  const std::size_t plainSize = GetLE32(file.data() + sizeof(kMagic));
  // Ties the stored length to the body: 16 bytes of body allow only 9 to 16 bytes of text, so the
  // final copy cannot run past the body.
  if (cipherSize % kBlock != 0 || Padded(plainSize) != cipherSize) return std::nullopt;

  // Decryption works in place, so it needs a copy of the caller's bytes.
  std::string work = file;
  auto* iv = reinterpret_cast<unsigned char*>(work.data() + kIvOffset);
  DerivedKeys keys;
  if (!DeriveKeys(m_strKey, iv, keys)) return std::nullopt;
  unsigned char tag[kTagSize];
  if (!Mac(keys, work.data(), kHeaderSize + cipherSize, tag)) return std::nullopt;
  // Compare every byte so that the time taken says nothing about where they differ.
  unsigned char diff = 0;
  const auto* stored = reinterpret_cast<const unsigned char*>(work.data() + kHeaderSize + cipherSize);
  for (std::size_t i = 0; i < kTagSize; ++i) diff |= static_cast<unsigned char>(tag[i] ^ stored[i]);
  // A wrong key text ends here as well, since it derives another HMAC key. Nothing has been
  // decrypted yet.
  if (diff != 0) return std::nullopt;

  auto* body = reinterpret_cast<unsigned char*>(work.data() + kHeaderSize);
  if (!RunCipher(keys, iv, body, cipherSize, false)) return std::nullopt;
  return std::string(work.data() + kHeaderSize, plainSize);
}

bool CBlowFishFileCrypt::DoCrypt(const char* buffer, std::size_t size, const std::string& path) const {
  namespace fs = std::filesystem;
  const std::optional<std::string> bytes = Encipher(buffer, size);
  if (!bytes || path.empty()) return false;
  // Written beside the target and renamed over it: a failure never leaves a half file.
  return support::WriteTextFileAtomically(path, *bytes);
}

std::optional<std::string> CBlowFishFileCrypt::DoDecrypt(const std::string& path) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Fails if the file has become shorter since its size was taken, so a partial read never reaches
  // Decipher.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return Decipher(bytes);
}

}  // namespace pixolt
