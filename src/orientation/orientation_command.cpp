/*
 * Runs the whole orientation of a project: features, matches, then the bundle, each needing what
 * the stage before it left. A stage that returns false ends the run at once, with no report and no
 * project info written. The stages share one stopwatch, restarted before each, so its reading is
 * stored before the next stage begins. Tie point count and reprojection error are read back from
 * the files in the project folder afterwards, then shown and partly stored as project info.
 */
#include "orientation/orientation_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "orientation/bundle_stage.h"
#include "orientation/feature_stage.h"
#include "platform/prompt.h"
#include "process/status_progress.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "project/project_info.h"
#include "support/stopwatch.h"

namespace pixolt {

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
  // A negative error means unknown, as ReadMeanReprojectionError returns it; the line is then left
  // out.
  if (times.meanReprojectionError >= 0) {
    std::snprintf(buf, sizeof buf, "Mean reprojection error: %.2f px", times.meanReprojectionError);
    lines.emplace_back(buf);
  }
  lines.push_back("Bundle: " + times.bundle);
  std::snprintf(buf, sizeof buf, "Bundled images: %d", times.bundledImages);
  lines.emplace_back(buf);
  // Whole seconds, never below zero: 3725 gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60
  // = 5, shown as 01:02:05.
  const long total = std::max(0L, long(times.wallSeconds));
  std::snprintf(buf, sizeof buf, "Process Time %02ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  lines.emplace_back(buf);
  if (!times.passportWarning.empty()) lines.push_back(times.passportWarning);
  return lines;
}

// Skips the first line of the result file and takes the two counts after it; the points themselves
// are not read.
bool ReadResultCounts(const std::string& resultPath, int& cameras, int& points) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(resultPath.c_str(), "r"), &std::fclose);
  if (!f) return false;
  std::vector<char> header(16000);
  if (!std::fgets(header.data(), int(header.size()), f.get())) return false;
  return std::fscanf(f.get(), "%d %d\n", &cameras, &points) == 2;
}

// Looks through pairs of a word and a number for the key. Gives -1 when the file or key is missing
// or the value is negative or not a number.
double ReadMeanReprojectionError(const std::string& statisticsPath) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(statisticsPath.c_str(), "r"), &std::fclose);
  if (!f) return -1.0;
  char key[64];
  double value = 0.0;
  // The width 63 leaves room for the terminating zero in key. The search ends at the first pair
  // that does not parse, so a key behind it is not found.
  while (std::fscanf(f.get(), "%63s %lf", key, &value) == 2)
    if (std::strcmp(key, "mean_reprojection_error") == 0) return value >= 0 ? value : -1.0;
  return -1.0;
}

}  // namespace orientation

bool orientation::RunOrientation(CPixoltDoc& doc, const project::GpuStatus& gpu) {
  // Asked only when an image is oriented already; declining returns before anything in the project
  // has changed.
  if (doc.HasOrientedImage() &&
      !platform::GetPrompt().Ask("This dataset was already bundled.\nDo you want to bundle it again?",
                                 platform::Icon::Question))
    return false;
  // Every stage writes into the project folder: say so at once rather than failing image by
  // image with messages about reading.
  if (::access(doc.GetProjectFolder().c_str(), W_OK) != 0) {
    platform::GetPrompt().Message(
        "The project folder \"" + doc.GetProjectFolder() +
            "\" cannot be written to (read-only); the bundle needs to write its files there.",
        platform::Icon::Warning);
    return false;
  }
  // An Abort pressed at the very end of an earlier command must not stop &doc one.
  doc.m_bAbort = 0;
  // Separate from the stopwatch, which restarts with each stage: this start gives the time of the
  // whole run.
  const auto started = std::chrono::steady_clock::now();
  process::ProgressBar& bar = process::StatusProgressBar();
  bar.SetRange(0, 3);
  bar.SetPos(0);
  bar.SetText("Bundle process");

  orientation::OrientationTimes times;
  support::StartTimer();
  if (!orientation::FindFeatures(doc, gpu)) {
    bar.SetPos(0);
    return false;
  }
  times.findFeatures = support::GetElapsedTime();
  bar.SetPos(1);

  support::StartTimer();
  if (!orientation::MatchFeatures(doc, gpu)) {
    bar.SetPos(0);
    return false;
  }
  times.matchFeatures = support::GetElapsedTime();
  bar.SetPos(2);

  support::StartTimer();
  // Cleared before the stage so that the value of an earlier bundle is not carried into this one.
  doc.m_dMeanGSD = 0.0;
  if (!orientation::RunBundle(doc, &times.passportWarning)) {
    bar.SetPos(0);
    bar.SetText("");
    return false;
  }
  times.bundle = support::GetElapsedTime();
  support::ResetTimer();

  bar.SetPos(0);
  bar.SetText("");
  doc.UpdateStatusText();
  times.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  times.images = int(doc.m_arrImages.size());
  for (const CPixoltImage& img : doc.m_arrImages) times.bundledImages += img.m_bOriented ? 1 : 0;
  int cameras = 0, points = 0;
  // An unreadable result file does not fail the command: the tie point count just keeps its
  // initial value.
  if (orientation::ReadResultCounts(doc.GetProjectFilePath("", "bro"), cameras, points))
    times.tiePoints = points;
  times.meanReprojectionError =
      orientation::ReadMeanReprojectionError(doc.GetProjectFolder() + "bundle/bundle_stats.txt");

  project::GetDocumentHost().ShowShortReport(orientation::OrientationReportLines(times));
  project::WriteProjectInfo(doc, "Last Find Feature Process Time", times.findFeatures);
  project::WriteProjectInfo(doc, "Last Match Feature Process Time", times.matchFeatures);
  project::WriteProjectInfo(doc, "Last Bundle Process Time", times.bundle);
  project::WriteProjectInfo(doc, "Tie Point", std::to_string(times.tiePoints));
  project::WriteImageCounts(doc);
  return true;
}

}  // namespace pixolt
