#pragma once
// Numbers as text for the files the core library writes: independent of the process locale
// (a GUI may switch LC_NUMERIC) and exact, so that reading the text gives the same double.

#include <string>

namespace pixolt {

namespace geometry {

// Shortest text that reads back as exactly `value` ("0.1", "1e+300", "nan", "inf").
std::string FormatDouble(double value);

}  // namespace geometry

}  // namespace pixolt
