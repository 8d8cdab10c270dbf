/*
 * Turns the progress of a running stage into widget updates: a start call fixes the number of
 * steps, later calls move the bar and percentage by a fraction of it, and a stop call fills both.
 * A null widget is skipped.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/bundler.h"

namespace pixolt {

CBundlerListener::CBundlerListener(ProgressBar* bar, TextLabel* status, TextLabel* percent)
    : m_pBar(bar), m_pStatus(status), m_pPercent(percent) {}

void CBundlerListener::Start(int steps, const std::string& text) {
  // Keeps the bar's range from collapsing, so a count of 0 gives the range 0 to 1.
  m_nSteps = std::max(steps, 1);
  if (m_pBar) {
    m_pBar->SetRange(0, m_nSteps);
    m_pBar->SetPos(0);
  }
  if (m_pStatus) m_pStatus->SetText(text);
  if (m_pPercent) m_pPercent->SetText("0%");
}

void CBundlerListener::Step(double fraction, const std::string& text) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (m_pBar) m_pBar->SetPos(int(std::lround(fraction * m_nSteps)));
  // An empty text leaves the previous status standing.
  if (m_pStatus && !text.empty()) m_pStatus->SetText(text);
  if (m_pPercent) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d%%", int(std::lround(fraction * 100.0)));
    m_pPercent->SetText(buf);
  }
}

void CBundlerListener::Stop(const std::string& text) {
  if (m_pBar) m_pBar->SetPos(m_nSteps);
  if (m_pStatus) m_pStatus->SetText(text);
  if (m_pPercent) m_pPercent->SetText("100%");
}

}  // namespace pixolt
