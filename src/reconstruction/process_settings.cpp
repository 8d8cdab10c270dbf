/*
 * Turns profile texts and the camera's raster size into a step and a level, and writes both into
 * the document during construction, so building the object already changes the project. A later
 * Accept replaces just the step.
 */
#include "reconstruction/process_settings.h"

#include <algorithm>
#include <cstdio>

#include "project/pixolt_doc.h"
#include "support/profile.h"

namespace pixolt {

namespace reconstruction {

namespace {
// stoi skips leading blanks and stops at the first non-digit, so "15abc" gives 15; text without a
// number or beyond int's range throws and gives the fallback.
int ToInt(const std::string& text, int fallback) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    return used > 0 ? value : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}
}  // namespace

// 4000 x 3000 gives 12, and 800 x 600 gives 0.48, raised to 1. The product is taken in double so
// that large rasters cannot overflow int.
int ProcessSettings::MaxLevel(int width, int height) {
  return std::max(1, int(double(width) * double(height) / 1000000.0));
}

ProcessSettings::ProcessSettings(CPixoltDoc& doc) : m_doc(doc) {
  if (doc.m_pPassport) m_maxLevel = MaxLevel(doc.m_pPassport->m_nWidth, doc.m_pPassport->m_nHeight);
  m_levelText = support::GetUserProfileString("Process", "Level", "2");
  m_level = std::min(ToInt(m_levelText, kDefaultLevel), m_maxLevel);
  doc.m_nLevel = m_level;
  m_stepText = support::GetUserProfileString("Process", "Step", "15");
  m_step = ToInt(m_stepText, 15);
  doc.m_nStep = m_step;
}

bool ProcessSettings::HasGsdPreview() const {
  return m_doc.m_dMeanGSD > 0.0;
}

std::string ProcessSettings::GsdText(int step) const {
  char text[64];
  std::snprintf(text, sizeof text, "GSD: %.2f (C.P. unit)", step * m_doc.m_dMeanGSD);
  return text;
}

void ProcessSettings::Accept(int step) {
  m_step = step;
  m_doc.m_nStep = step;
  support::WriteUserProfileString("Process", "Step", std::to_string(step));
}

std::vector<std::pair<std::string, std::string>> GsdEstimationRows(double focalMm, double pixelSizeMm,
                                                                   int step) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int d = 1; d <= 10; ++d) {
    char distance[32], gsd[64];
    std::snprintf(distance, sizeof distance, "%d m", d);
    // Metres become millimetres first: 7 m at 35 mm focal length, 0.005 mm pixels and step 10 give
    // 7000 / 35 * 0.005 * 10 = 10.00 mm.
    const double value = focalMm > 0.0 ? d * 1000.0 / focalMm * pixelSizeMm * step : 0.0;
    std::snprintf(gsd, sizeof gsd, "%.2f mm", value);
    rows.emplace_back(distance, gsd);
  }
  return rows;
}

}  // namespace reconstruction

}  // namespace pixolt
