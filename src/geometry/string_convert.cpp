/*
 * Passes the text to the support parsers and assigns the output only when they return a number, so
 * callers may preset a default.
 */
#include "geometry/string_convert.h"

#include "support/text_number.h"

namespace pixolt {

namespace geometry {
bool StringToDbl(const std::string& text, double& value) {
  const auto parsed = support::StringToDouble(text);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

bool StringToInteger(const std::string& text, int& value) {
  const auto parsed = support::StringToInt(text);
  if (!parsed) return false;
  value = *parsed;
  return true;
}
}  // namespace geometry

}  // namespace pixolt
