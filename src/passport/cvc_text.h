#pragma once
// The CVC passport text: one "key value" line per entry, the key left-justified in a field of
// 17 characters, numbers with 20 decimals, always in the same order and ending with "t2".
// The only composer of that text: the CVC passport's Save and the self-calibration writer use it.

#include <cstddef>
#include <string>

namespace pixolt {

struct CVCTextValues {
  int version = 103;
  std::string cameraName;
  std::string cameraSN;
  int nominalFocal = 0;  // mm
  std::string lensSN;
  std::string date;
  int generatedBy = 4;
  int width = 0;
  int height = 0;
  double pixelSize = 0.0;  // mm
  double cx = 0.0;         // focal length along x, pixels
  double cy = 0.0;         // focal length along y, pixels
  double focal = 0.0;      // mm
  double ppx = 0.0;
  double ppy = 0.0;
  double k1 = 0.0, k2 = 0.0, k3 = 0.0, t1 = 0.0, t2 = 0.0;
};

namespace passport {
// The whole text including its terminating zero fits in this many bytes.
constexpr std::size_t kMaxCVCTextSize = 8192;

// Line breaks inside text values become blanks, so that a value never adds a line.
// Numbers are written as "%.20lf" does in the C locale, whatever the process locale.
std::string ComposeCVCText(const CVCTextValues& values);
}  // namespace passport

}  // namespace pixolt
