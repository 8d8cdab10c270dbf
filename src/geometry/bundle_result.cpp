/*
 * Parses a bundle result text into cameras and points, and turns the points into tie points. The
 * file is loaded whole and a NumberReader walks over it, so numbers are taken in sequence and line
 * breaks count as plain whitespace. Counts are compared with the bytes left before vectors are
 * sized by them, and the first bad value ends the read with a reason and no result. MakeTiePoints
 * then works on a finished result alone.
 */
#include "geometry/bundle_result.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace pixolt {

namespace {

// Whitespace-separated numbers over the file's text, with position checks.
class NumberReader {
 public:
  // Keeps a reference to the text, which must outlive the reader.
  explicit NumberReader(const std::string& text, std::size_t pos) : m_text(text), m_pos(pos) {}

  // Independent of the process locale (a decimal comma would stop strtod at the point);
  // non-finite values are damage.
  bool Double(double& v) {
    if (!Skip()) return false;
    const char* begin = m_text.data() + m_pos;
    const char* end = m_text.data() + m_text.size();
    // from_chars does not accept a leading '+', so it is stepped over. In "+-5" the plus is kept,
    // which makes the parse fail instead of giving -5.
    const char* digits = (*begin == '+' && begin + 1 < end && begin[1] != '-') ? begin + 1 : begin;
    auto [ptr, ec] = std::from_chars(digits, end, v);
    if (ec != std::errc() || ptr == digits || !std::isfinite(v)) return false;
    // Measured from begin, not from digits, so a skipped '+' is consumed too.
    m_pos += static_cast<std::size_t>(ptr - begin);
    return true;
  }

  // Fails on a value that does not fit in long long, and leaves the position behind the last digit
  // otherwise.
  bool Int(long long& v) {
    if (!Skip()) return false;
    const char* begin = m_text.data() + m_pos;
    auto [ptr, ec] = std::from_chars(begin, m_text.data() + m_text.size(), v);
    if (ec != std::errc() || ptr == begin) return false;
    m_pos += static_cast<std::size_t>(ptr - begin);
    return true;
  }

  std::size_t Remaining() const { return m_text.size() - m_pos; }

 private:
  // Returns false when nothing but whitespace is left; the callers may read the character at m_pos
  // only after it returned true.
  bool Skip() {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    return m_pos < m_text.size();
  }
  const std::string& m_text;
  std::size_t m_pos;
};

// The caller may pass no error string.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool ReadVector(NumberReader& r, geometry::Point3& p) {
  return r.Double(p.x()) && r.Double(p.y()) && r.Double(p.z());
}

}  // namespace

// Reads header, counts, cameras and points in file order. The error text is set on failure and
// left alone on success.
std::optional<geometry::BundleResult> geometry::ReadBundleResult(const std::string& path, bool readPoints,
                                                                 std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(error, "cannot open " + path);
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t eol = text.find('\n');
  if (eol > 16000) {  // npos (no line end at all) included
    Fail(error, "no header line");
    return std::nullopt;
  }
  NumberReader r(text, eol + 1);
  long long nCameras = 0, nPoints = 0;
  // A number takes at least one digit and one separator, so 15 numbers need 30 bytes and 7 need
  // 14. The added 30 and 14 are slack, since the last number may end the file without a separator.
  if (!r.Int(nCameras) || !r.Int(nPoints) || nCameras < 0 || nPoints < 0 ||
      // Every camera needs at least 15 numbers and every point at least 7: bounds damaged counts.
      static_cast<unsigned long long>(nCameras) * 30 > r.Remaining() + 30 ||
      static_cast<unsigned long long>(nPoints) * 14 > r.Remaining() + 14) {
    Fail(error, "bad counts");
    return std::nullopt;
  }
  geometry::BundleResult result;
  result.cameras.resize(static_cast<std::size_t>(nCameras));
  for (auto& cam : result.cameras) {
    // The && chain and the loop conditions stop at the first number that fails, so ok stays false
    // until the test below.
    bool ok = r.Double(cam.focal) && r.Double(cam.k1) && r.Double(cam.k2);
    for (int row = 0; row < 3 && ok; ++row)
      for (int c = 0; c < 3 && ok; ++c) ok = r.Double(cam.R(row, c));
    if (!ok || !ReadVector(r, cam.position)) {
      Fail(error, "file shorter than its camera count");
      return std::nullopt;
    }
  }
  // Without the points they are still read: a damaged file gives nothing at all.
  result.points.resize(readPoints ? static_cast<std::size_t>(nPoints) : 1);
  for (long long k = 0; k < nPoints; ++k) {
    // When points are not wanted, entry 0 serves as scratch space that each point overwrites, so
    // the checks run without storing the whole set.
    geometry::BundlePoint& pt = result.points[readPoints ? static_cast<std::size_t>(k) : 0];
    long long rgb[3], nViews = 0;
    // A view has four numbers, hence at least 8 bytes, again with slack for the end of the file.
    if (!ReadVector(r, pt.position) || !r.Int(rgb[0]) || !r.Int(rgb[1]) || !r.Int(rgb[2]) || !r.Int(nViews) ||
        nViews < 0 || static_cast<unsigned long long>(nViews) * 8 > r.Remaining() + 8) {
      Fail(error, "file shorter than its point count");
      return std::nullopt;
    }
    // Colours out of range are clamped rather than refused: 300 becomes 255 and -5 becomes 0.
    for (int c = 0; c < 3; ++c) pt.rgb[c] = static_cast<std::uint8_t>(std::clamp<long long>(rgb[c], 0, 255));
    pt.views.resize(static_cast<std::size_t>(nViews));
    for (auto& v : pt.views) {
      long long image = 0, feature = 0;
      // The image must name one of the cameras read above, and the feature must fit the int it is
      // cast to below.
      if (!r.Int(image) || !r.Int(feature) || !r.Double(v.x) || !r.Double(v.y) || image < 0 ||
          image >= nCameras || feature < 0 || feature > INT32_MAX) {
        Fail(error, "bad view");
        return std::nullopt;
      }
      v.image = static_cast<int>(image);
      v.feature = static_cast<int>(feature);
    }
  }
  // Removes the scratch entry.
  if (!readPoints) result.points.clear();
  return result;
}

std::vector<CSIFTPoint> geometry::MakeTiePoints(const geometry::BundleResult& result) {
  std::vector<CSIFTPoint> tiePoints;
  for (const geometry::BundlePoint& pt : result.points) {
    if (pt.views.size() < 2) continue;
    CSIFTPoint& tp = tiePoints.emplace_back();
    // The new element is already counted, so the id equals its index. Points with 3, 1 and 2 views
    // give id 0 to the first and id 1 to the third.
    tp.nId = static_cast<int>(tiePoints.size()) - 1;
    tp.pt = pt.position;
    for (int k = 0; k < 3; ++k) tp.rgb[k] = pt.rgb[k];
    tp.arrColl.reserve(pt.views.size());
    for (const geometry::BundleView& v : pt.views) tp.arrColl.push_back({v.image, v.feature, v.x, v.y});
  }
  return tiePoints;
}

}  // namespace pixolt
