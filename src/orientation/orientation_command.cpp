#include "orientation/orientation_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "outside/tools/stopwatch.h"
#include "platform/prompt.h"
#include "process/status_progress.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "project/project_info.h"

namespace orientation {

std::vector<std::string> OrientationReportLines(const OrientationTimes& times) {
  char buf[256];
  std::vector<std::string> lines;
  std::snprintf(buf, sizeof buf, "%d images processed", times.images);
  lines.emplace_back(buf);
  lines.push_back("Find feature: " + times.findFeatures);
  lines.push_back("Match feature: " + times.matchFeatures);
  std::snprintf(buf, sizeof buf, "Tie Points: %d", times.tiePoints);
  lines.emplace_back(buf);
  lines.push_back("Bundle: " + times.bundle);
  std::snprintf(buf, sizeof buf, "Bundled images: %d", times.bundledImages);
  lines.emplace_back(buf);
  const long total = std::max(0L, long(times.wallSeconds));
  std::snprintf(buf, sizeof buf, "Process Time %02ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  lines.emplace_back(buf);
  return lines;
}

bool ReadResultCounts(const std::string& resultPath, int& cameras, int& points) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(resultPath.c_str(), "r"), &std::fclose);
  if (!f) return false;
  std::vector<char> header(16000);
  if (!std::fgets(header.data(), int(header.size()), f.get())) return false;
  return std::fscanf(f.get(), "%d %d\n", &cameras, &points) == 2;
}

}  // namespace orientation

bool CPixoltDoc::RunOrientation(const app::GpuStatus& gpu) {
  if (HasOrientedImage() &&
      !platform::GetPrompt().Ask("This dataset was already bundled.\nDo you want to bundle it again?",
                                 platform::Icon::Question))
    return false;
  // An Abort pressed at the very end of an earlier command must not stop this one.
  m_bAbort = 0;
  const auto started = std::chrono::steady_clock::now();
  process::ProgressBar& bar = process::StatusProgressBar();
  bar.SetRange(0, 3);
  bar.SetPos(0);
  bar.SetText("Bundle process");

  orientation::OrientationTimes times;
  tools::StartTimer();
  if (!FindFeatures(gpu)) {
    bar.SetPos(0);
    return false;
  }
  times.findFeatures = tools::GetElapsedTime();
  bar.SetPos(1);

  tools::StartTimer();
  if (!MatchFeatures(gpu)) {
    bar.SetPos(0);
    return false;
  }
  times.matchFeatures = tools::GetElapsedTime();
  bar.SetPos(2);

  tools::StartTimer();
  m_dMeanGSD = 0.0;
  if (!RunBundle()) {
    bar.SetPos(0);
    bar.SetText("");
    return false;
  }
  times.bundle = tools::GetElapsedTime();
  tools::ResetTimer();

  bar.SetPos(0);
  bar.SetText("");
  UpdateStatusText();
  times.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  times.images = int(m_arrImages.size());
  for (const CPixoltImage& img : m_arrImages) times.bundledImages += img.m_bOriented ? 1 : 0;
  int cameras = 0, points = 0;
  if (orientation::ReadResultCounts(GetProjectFilePath("", "bro"), cameras, points)) times.tiePoints = points;

  GetDocumentHost().ShowShortReport(orientation::OrientationReportLines(times));
  WriteProjectInfo(*this, "Last Find Feature Process Time", times.findFeatures);
  WriteProjectInfo(*this, "Last Match Feature Process Time", times.matchFeatures);
  WriteProjectInfo(*this, "Last Bundle Process Time", times.bundle);
  WriteProjectInfo(*this, "Tie Point", std::to_string(times.tiePoints));
  return true;
}
