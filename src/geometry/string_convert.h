#pragma once
// Text to number for the core library's callers: the whole text (blanks around allowed) must
// be the number. The value is set only on success. Thin wrappers of the tools conversions so
// that the system has one parser.

#include <string>

namespace pixolt {

namespace geometry {
bool StringToDbl(const std::string& text, double& value);
bool StringToInteger(const std::string& text, int& value);
}  // namespace geometry

}  // namespace pixolt
