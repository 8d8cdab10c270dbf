/*
 * Wraps the optional-returning parsers as bool functions, assigning the caller's variable only on
 * success, so failed text leaves it unchanged.
 */
#include "outside/core/string_convert.h"

#include "outside/tools/text_number.h"

bool StringToDbl(const std::string& text, double& value) {
  const auto parsed = tools::StringToDouble(text);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

bool StringToInteger(const std::string& text, int& value) {
  const auto parsed = tools::StringToInt(text);
  if (!parsed) return false;
  value = *parsed;
  return true;
}
