#pragma once
// Small project fixtures: a passport in the archive and project files written byte by byte.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "passport/camera_passport.h"
#include "support/app_folders.h"
#include "testing/test_env.h"

namespace pixolt {

namespace test {

// A BCC passport of a 4000 x 3000 camera, focal 20 mm, 5 micron pixels.
inline CBCCCameraPassport MakeTestPassport() {
  CBCCCameraPassport p;
  p.m_strCameraName = "TestCam";
  p.m_strCameraSN = "SN1";
  p.m_nNominalFocal = 20;
  p.m_strLensSN = "L1";
  p.m_strDate = "01-02-2020";
  p.m_nWidth = 4000;
  p.m_nHeight = 3000;
  p.m_dPPX = 2010;
  p.m_dPPY = 1490;
  p.m_dPixelSize = 0.005;
  p.m_dFocal = 20.0;
  p.m_dK1 = 1e-5;
  return p;
}

// Byte-by-byte writer of archive fields.
class Bytes {
 public:
  Bytes& Int(std::int32_t v) { return Raw(&v, 4); }
  Bytes& Byte(std::uint8_t v) { return Raw(&v, 1); }
  Bytes& Double(double v) { return Raw(&v, 8); }
  Bytes& Str(const std::string& s) {
    Byte(static_cast<std::uint8_t>(s.size()));
    m_s += s;
    return *this;
  }
  Bytes& Doubles(int n, double v) {
    for (int i = 0; i < n; ++i) Double(v);
    return *this;
  }
  const std::string& str() const { return m_s; }

 private:
  Bytes& Raw(const void* p, std::size_t n) {
    m_s.append(static_cast<const char*>(p), n);
    return *this;
  }
  std::string m_s;
};

}  // namespace test

}  // namespace pixolt
