/*
 * Formats a passport as the text shown to the user, measuring the length with snprintf and
 * printing again when the first buffer is too small.
 */
#include "passport/passport_info.h"

#include <cstdio>

#include "passport/camera_passport.h"

namespace pixolt {

namespace passport {
std::optional<std::string> PassportInfoText(const CCameraPassport& p) {
  // The focal length in pixels is a quotient by this value: 24.6 mm / 0.0082 mm = 3000.
  if (p.m_dPixelSize == 0.0) return std::nullopt;
  const auto d = p.GetDisplayDistortion();
  const char* format =
      "Camera Model: %s\nCamera Serial Number: %s\nLens Serial Number: %s\nFocal Length (pix): %.2f\n"
      "Pixel Size (mm): %.7f\nK1: %.6f\nK2: %.6f\nK3: %.6f\nP1: %.6f\nP2: %.6f\nRaster Dimension X (pix): "
      "%d\n"
      "Raster Dimension Y (pix): %d\nPrincipal Point Coordinates X (pix): %.2f\n"
      "Principal Point Coordinates Y (pix): %.2f\nCalibration Date: %s";
  auto print = [&](char* out, std::size_t size) {
    return std::snprintf(out, size, format, p.m_strCameraName.c_str(), p.m_strCameraSN.c_str(),
                         p.m_strLensSN.c_str(), p.m_dFocal / p.m_dPixelSize, p.m_dPixelSize, d[0], d[1], d[2],
                         d[3], d[4], p.m_nWidth, p.m_nHeight, p.m_dPPX, p.m_dPPY, p.m_strDate.c_str());
  };
  std::string text(512, '\0');
  const int length = print(text.data(), text.size());
  if (length < 0) return std::nullopt;
  // snprintf returns the full length without the terminator, so a length equal to the buffer size
  // has already lost a character.
  if (static_cast<std::size_t>(length) >= text.size()) {
    text.resize(static_cast<std::size_t>(length) + 1);
    print(text.data(), text.size());
  }
  // Cuts off the terminator and the unused rest of the buffer.
  text.resize(static_cast<std::size_t>(length));
  return text;
}
}  // namespace passport

}  // namespace pixolt
