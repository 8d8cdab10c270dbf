#pragma once
// The key of enciphered passports (".cvcc"). Writer and reader both ask this one function, so
// they always agree: $PIXOLT_PASSPORT_KEY, else the profile value "Passport"/"Key", else the
// built-in default key.

#include <string>

namespace pixolt {

namespace passport {
std::string GetPassportKey();
}  // namespace passport

}  // namespace pixolt
