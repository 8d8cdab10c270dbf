#pragma once
// Text to number conversions used for settings and user input. The whole text (surrounding
// blanks allowed) must be the number; anything else gives nothing.

#include <optional>
#include <string>

namespace pixolt {

namespace support {

std::optional<int> StringToInt(const std::string& text);
std::optional<double> StringToDouble(const std::string& text);
// "1"/"0", "true"/"false", "yes"/"no" (any case).
std::optional<bool> StringToBoolean(const std::string& text);

// C library style: the leading number counts, anything else gives 0 ("12abc" -> 12, "x" -> 0).
int LeadingInt(const std::string& text);
double LeadingDouble(const std::string& text);

}  // namespace support

}  // namespace pixolt
