// ".bcc" files: text, one "key = value" line per field after a magic first line:
//
//   Pixolt BCC camera passport
//   version = 1
//   camera name = ...      camera s/n, nominal c, lens s/n, date: text (may be absent: empty)
//   w = ...   h = ...   ps = ...   c = ...   ppx = ...   ppy = ...
//   K1 = ...  K2 = ...  K3 = ...  P1 = ...  P2 = ...       (metric coefficients)
//
// Numbers are written in the shortest form that reads back to the same double. Every numeric
// key is required; unknown keys are skipped, so later versions can add fields.

#include <cmath>
#include <map>

#include "geometry/archive.h"
#include "geometry/text_format.h"
#include "passport/camera_passport.h"
#include "passport/passport_file.h"
#include "support/text_number.h"

namespace pixolt {

namespace {

// Kind and version of the archive record, numbered apart from kFormatVersion of the text file.
constexpr int kRecordKind = 1;
constexpr int kRecordVersion = 1;

}  // namespace

// Collects the lines in a map, fills a separate passport from it and assigns that only after the
// range check, so each failure leaves this object unchanged.
bool CBCCCameraPassport::Open(const std::string& path) {
  if (passport::GetPassportFileKind(path) != PassportFileKind::BCC) return false;
  passport::ClearPassportProblem();
  const auto bytes = passport::ReadSmallFile(path, kMaxFileSize);
  if (!bytes) return false;

  // rest is a view that NextLine shortens, so bytes must outlive the loop.
  std::string_view rest(*bytes);
  if (passport::Trim(passport::NextLine(rest)) != kMagicLine) return false;
  std::map<std::string, std::string> fields;
  while (!rest.empty()) {
    const std::string line = passport::Trim(passport::NextLine(rest));
    if (line.empty()) continue;
    // The first equals sign splits the line, so "lens s/n = A.B = x" keeps "A.B = x" as its value.
    // A repeated key keeps its last value.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    fields[passport::Trim(std::string_view(line).substr(0, eq))] =
        passport::Trim(std::string_view(line).substr(eq + 1));
  }

  auto integer = [&fields](const char* key) -> std::optional<int> {
    auto it = fields.find(key);
    return it == fields.end() ? std::nullopt : support::StringToInt(it->second);
  };
  auto real = [&fields](const char* key) -> std::optional<double> {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    auto value = support::StringToDouble(it->second);
    return value && std::isfinite(*value) ? value : std::nullopt;
  };
  auto text = [&fields](const char* key) {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  };

  // An absent or unreadable version is an empty optional, which also compares unequal.
  if (integer("version") != kFormatVersion) return false;
  // The nominal focal length may be absent and is then 0, but one that is present must parse.
  const auto nominal = fields.count("nominal c") ? integer("nominal c") : std::optional<int>(0);
  const auto w = integer("w"), h = integer("h");
  const auto ps = real("ps"), c = real("c"), ppx = real("ppx"), ppy = real("ppy");
  const auto k1 = real("K1"), k2 = real("K2"), k3 = real("K3"), p1 = real("P1"), p2 = real("P2");
  if (!nominal || !w || !h || !ps || !c || !ppx || !ppy || !k1 || !k2 || !k3 || !p1 || !p2) return false;

  CBCCCameraPassport read;
  read.m_strCameraName = text("camera name");
  read.m_strCameraSN = text("camera s/n");
  read.m_nNominalFocal = *nominal;
  read.m_strLensSN = text("lens s/n");
  read.m_strDate = text("date");
  read.m_nWidth = *w;
  read.m_nHeight = *h;
  read.m_dPixelSize = *ps;
  read.m_dFocal = *c;
  read.m_dPPX = *ppx;
  read.m_dPPY = *ppy;
  read.m_dK1 = *k1;
  read.m_dK2 = *k2;
  read.m_dK3 = *k3;
  read.m_dP1 = *p1;
  read.m_dP2 = *p2;
  // Values that parse can still be impossible, such as h = 0; the reason is then kept for
  // LastPassportProblem.
  if (!passport::AcceptPassportValues(read)) return false;
  *this = read;
  return true;
}

bool CBCCCameraPassport::Save(const std::string& path) const {
  // Text values are single lines; a line break would start a new field.
  auto line = [](const char* key, std::string value) {
    for (char& ch : value) {
      if (ch == '\n' || ch == '\r' || ch == '\0') ch = ' ';
    }
    return std::string(key) + " = " + value + "\n";
  };
  // The keys must match the names Open looks up, letter case included.
  std::string text = std::string(kMagicLine) + "\n";
  text += line("version", std::to_string(kFormatVersion));
  text += line("camera name", m_strCameraName);
  text += line("camera s/n", m_strCameraSN);
  text += line("nominal c", std::to_string(m_nNominalFocal));
  text += line("lens s/n", m_strLensSN);
  text += line("date", m_strDate);
  text += line("w", std::to_string(m_nWidth));
  text += line("h", std::to_string(m_nHeight));
  text += line("ps", geometry::FormatDouble(m_dPixelSize));
  text += line("c", geometry::FormatDouble(m_dFocal));
  text += line("ppx", geometry::FormatDouble(m_dPPX));
  text += line("ppy", geometry::FormatDouble(m_dPPY));
  text += line("K1", geometry::FormatDouble(m_dK1));
  text += line("K2", geometry::FormatDouble(m_dK2));
  text += line("K3", geometry::FormatDouble(m_dK3));
  text += line("P1", geometry::FormatDouble(m_dP1));
  text += line("P2", geometry::FormatDouble(m_dP2));
  // Checked before writing, so a text the readers would refuse never replaces the file at path.
  if (text.size() > kMaxFileSize) return false;
  return passport::WriteText(path, text);
}

bool CBCCCameraPassport::HasDistortion() const {
  return m_dK1 != 0.0 || m_dK2 != 0.0 || m_dK3 != 0.0 || m_dP1 != 0.0 || m_dP2 != 0.0;
}

// A 4368 x 2912 raster puts the principal point at 2184, 1456. Focal length and pixel size stay.
void CBCCCameraPassport::MakeIdeal() {
  m_dK1 = m_dK2 = m_dK3 = m_dP1 = m_dP2 = 0.0;
  m_dPPX = m_nWidth / 2.0;
  m_dPPY = m_nHeight / 2.0;
}

// The order of the calls is the record layout, so both branches must change together. Loading
// works on a copy, because SerializeCommon fills fields before it checks them; a throw at any step
// then leaves this passport unchanged.
void CBCCCameraPassport::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteInt(kRecordKind);
    ar.WriteInt(kRecordVersion);
    SerializeCommon(ar);
    for (double v : {m_dK1, m_dK2, m_dK3, m_dP1, m_dP2}) ar.WriteDouble(v);
    return;
  }
  if (ar.ReadInt() != kRecordKind) throw CArchiveException("Not a BCC camera passport record");
  if (ar.ReadInt() != kRecordVersion) throw CArchiveException("Unknown camera passport record version");
  CBCCCameraPassport read(*this);
  read.SerializeCommon(ar);
  for (double* v : {&read.m_dK1, &read.m_dK2, &read.m_dK3, &read.m_dP1, &read.m_dP2}) {
    *v = ar.ReadDouble();
    if (!std::isfinite(*v)) throw CArchiveException("Malformed camera passport record");
  }
  *this = read;
}

std::unique_ptr<CCameraPassport> CBCCCameraPassport::Clone() const {
  return std::make_unique<CBCCCameraPassport>(*this);
}

// Each coefficient is scaled by the power of distance it multiplies: fs^2, fs^4 and fs^6 for the
// radial terms, fs for the decentring ones. fs is the focal length in metres, so c = 24.1 mm gives
// 0.0241 and K1 = 123.456 becomes about 0.0717. A pixel size of 0 makes all five 0. K3 goes last,
// as OpenCV orders it.
std::array<double, 5> CBCCCameraPassport::GetOpenCVDistortion() const {
  // Metric coefficients apply to distances in metres, OpenCV's to distances in focal lengths:
  // r[m] = r[normalised] * f[px] * s, with s the pixel size in metres.
  const double fs = GetFocalPixels() * m_dPixelSize / 1000.0;
  const double fs2 = fs * fs;
  return {m_dK1 * fs2, m_dK2 * fs2 * fs2, m_dP1 * fs, m_dP2 * fs, m_dK3 * fs2 * fs2 * fs2};
}

// Inverse of GetOpenCVDistortion. Focal length and pixel size must be set first; changing them
// afterwards changes what the stored metric values mean in OpenCV units.
bool CBCCCameraPassport::SetOpenCVDistortion(const std::array<double, 5>& cv) {
  const double fs = GetFocalPixels() * m_dPixelSize / 1000.0;
  // A zero scale would make the divisions below yield infinities or NaN, so the coefficients are
  // cleared instead.
  if (fs == 0.0 || !std::isfinite(fs)) {
    m_dK1 = m_dK2 = m_dK3 = m_dP1 = m_dP2 = 0.0;
    return false;
  }
  const double fs2 = fs * fs;
  m_dK1 = cv[0] / fs2;
  m_dK2 = cv[1] / (fs2 * fs2);
  m_dP1 = cv[2] / fs;
  m_dP2 = cv[3] / fs;
  m_dK3 = cv[4] / (fs2 * fs2 * fs2);
  return true;
}

std::array<double, 5> CBCCCameraPassport::GetDisplayDistortion() const {
  return {m_dK1, m_dK2, m_dK3, m_dP1, m_dP2};
}

}  // namespace pixolt
