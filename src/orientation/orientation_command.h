#pragma once
// The orientation command of a project window: feature detection, matching and the bundle stage in a row,
// then the short report and the stage times in the project information.

#include <string>
#include <vector>

namespace pixolt {

class CPixoltDoc;

namespace project {
class GpuStatus;
}

namespace orientation {

// "Do Bundle": the three stages, then the short report and the stage times in the project
// information. False when the user declined, a stage was aborted or the bundle failed.
bool RunOrientation(CPixoltDoc& doc, const project::GpuStatus& gpu);

// The times and counts the short report shows.
struct OrientationTimes {
  int images = 0;
  std::string findFeatures;  // elapsed texts of the stopwatch
  std::string matchFeatures;
  std::string bundle;
  int tiePoints = 0;  // point count of the result file, 0 when it cannot be read
  int bundledImages = 0;
  double wallSeconds = 0.0;
  double meanReprojectionError = -1.0;  // pixels; negative when the run left no figure
  std::string passportWarning;          // the engine's passport check, when it found fault: a last line
};

// The report's lines, in order ("Process Time" as hours:minutes:seconds).
std::vector<std::string> OrientationReportLines(const OrientationTimes& times);

// Camera and point counts from the first two lines of a result file; nothing when unreadable.
bool ReadResultCounts(const std::string& resultPath, int& cameras, int& points);
// "mean_reprojection_error" of the engine's statistics file; negative when it cannot be read.
double ReadMeanReprojectionError(const std::string& statisticsPath);

}  // namespace orientation

}  // namespace pixolt
