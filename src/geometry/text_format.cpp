/*
 * Formats doubles through std::to_chars, which ignores the locale.
 */
#include "geometry/text_format.h"

#include <charconv>

namespace pixolt {

namespace geometry {

std::string FormatDouble(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  // to_chars adds no terminating null, so result.ptr marks the end.
  return std::string(buffer, result.ptr);
}

}  // namespace geometry

}  // namespace pixolt
