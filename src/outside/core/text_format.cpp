/*
 * Turns a double into the shortest decimal text that parses back to it.
 */
#include "outside/core/text_format.h"

#include <charconv>

namespace core {

std::string FormatDouble(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

}  // namespace core
