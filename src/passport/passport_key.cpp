#include "passport/passport_key.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "support/profile.h"

namespace pixolt {

namespace {

// The default key is kept masked so that it does not stand in the binary as readable text;
// it is unmasked into a zero-filled buffer only when asked for.
constexpr std::array<unsigned char, 16> kMaskedDefault = {0x16, 0x12, 0x19, 0xEE, 0xAD, 0xCB, 0xC9, 0xC6,
                                                          0xB1, 0xBF, 0xB3, 0x9B, 0x82, 0x22, 0x22, 0x2B};

std::string DefaultPassportKey() {
  std::array<char, 32> buffer{};
  for (std::size_t i = 0; i < kMaskedDefault.size(); ++i) {
    buffer[i] = static_cast<char>(kMaskedDefault[i] ^ ((0x5A + 13 * i) & 0xFF));
  }
  std::string key(buffer.data());
  std::fill(buffer.begin(), buffer.end(), '\0');
  return key;
}

}  // namespace

std::string passport::GetPassportKey() {
  if (const char* env = std::getenv("PIXOLT_PASSPORT_KEY"); env && *env) return env;
  std::string key = support::GetUserProfileString("Passport", "Key", "");
  if (!key.empty()) return key;
  return DefaultPassportKey();
}

}  // namespace pixolt
