#pragma once
// The passport extraction command, shared by the desktop program and the command line: import
// the photographs, calibrate in a progress dialog that can be aborted, remove the working copies
// after a success, and leave nothing behind after a failure or an abort.

#include <string>
#include <vector>

#include "calibration/analyst_process.h"

namespace pixolt {

namespace calibration {

struct ExtractionResult {
  Status status = Status::NotRun;
  std::string archivePassport;  // "" when the user gave no name
  std::string workingPassport;
  std::string workingFolder;
  std::vector<std::string> report;  // the short report lines (success only)
  CVCCalibratedValues values;
  double residualPx = 0.0;     // outliers dropped
  double residualAllPx = 0.0;  // every observation of the tie points
  int width = 0;
  int height = 0;
  double pixelSizeMm = 0.0;
};

inline constexpr const char* kImportFailedMessage =
    "Something wrong opening and importing images! Please check your data consistency";
inline constexpr const char* kCalibrationFailedMessage =
    "Unable to finish the calibration process! Please check your data consistency";

// Runs the calibration of `photos` (as given, case kept) with messages through the prompt and
// progress through the program's progress runner.
ExtractionResult RunPassportExtraction(const std::vector<std::string>& photos, const Options& options);

}  // namespace calibration

}  // namespace pixolt
