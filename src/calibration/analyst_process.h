#pragma once
// Camera self-calibration: a passport from photographs taken with one camera and lens.
//
// Import copies the photographs into a working folder and writes the starting passport;
// Calibrate finds features, matches and orients the photographs with the engine, refines the
// interior orientation and lens distortion with the calibrating adjustment, and writes the
// calibrated passport (enciphered) into the working folder and, under a name the user confirms,
// into the passport archive; Cleanup removes the working copies after a success. Discard removes
// everything the run wrote, for a run that failed or was aborted.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "passport/camera_passport.h"
#include "passport/cvc_writer.h"

namespace pixolt {

namespace process {
class ProgressBar;
}
namespace platform {
class Prompt;
}

namespace calibration {

// Values the caller gives instead of asking (the command line); the prompt asks for whatever
// the photographs do not say when `askMissing` is set.
struct Options {
  std::optional<double> focalMm;            // nominal focal length instead of the EXIF one
  std::optional<double> pixelSizeMm;        // instead of the focal-plane resolution
  std::optional<std::string> passportName;  // archive name, without asking
  bool askMissing = true;
  bool useGpu = false;  // the engine's GPU path (supported and enabled)

  std::optional<std::string> Problem() const;
  bool Check() const { return !Problem(); }
};

enum class Status {
  Success,
  NotRun,
  InvalidOptions,
  TooFewPhotographs,  // fewer than 5
  UnreadablePhotograph,
  MixedPhotographs,  // another camera or raster than the first photograph
  FocalMissing,      // not in the EXIF block and not given (nor asked)
  PixelSizeMissing,
  WorkingFolderFailed,
  EngineFailed,    // features, matches or the bundle did not come together
  TooFewOriented,  // 3 or more photographs left unoriented
  AdjustmentFailed,
  WriteFailed,
  Aborted,
};

const char* StatusText(Status status);

// The minimum number of photographs of a calibration.
inline constexpr int kMinPhotographs = 5;

class CAnalystProcess {
 public:
  // `progress` may be null (no bar to drive; the process then refuses to run, as a process
  // whose window is gone).
  explicit CAnalystProcess(process::ProgressBar* progress, Options options = {});
  ~CAnalystProcess();
  CAnalystProcess(const CAnalystProcess&) = delete;
  CAnalystProcess& operator=(const CAnalystProcess&) = delete;

  bool Import();
  bool Calibrate();
  void Cleanup();
  // Removes what this run wrote: the whole working folder when the run created it, else the
  // run's own files in it, and a passport it put into the archive.
  void Discard();

  // ---- state
  std::vector<std::string> m_arrImages;  // the photographs; after Import the working copies
  std::string m_strFolder;               // working folder, with a trailing separator
  std::string m_strName = "calibration";
  process::ProgressBar* m_pProgress;
  std::unique_ptr<CCameraPassport> m_pPassport;
  // The abort flag handed to the engine and checked between steps; the caller points it at the
  // flag its progress dialog sets. Null: the run cannot be aborted.
  int* m_pAbort = nullptr;
  // Where the engine's percent text goes (a progress dialog's); may be empty.
  std::function<void(const std::string&)> m_percentText;
  std::string m_strArchivePassport;  // passport written into the archive, "" when none
  int m_nResult = 0;

  double m_dFocal = 0.0;  // nominal, mm
  int m_nNominalFocal = 0;
  double m_dPixelSize = 0.0;  // mm

  // ---- outcome
  Status m_status = Status::NotRun;
  std::string m_strWorkingPassport;      // passport written into the working folder
  std::vector<std::string> m_arrReport;  // the short report lines
  CVCCalibratedValues m_values;          // the calibrated interior orientation (pixels)
  double m_dResidualPx = 0.0;            // average image residual after the calibration (outliers dropped)
  double m_dResidualAllPx = 0.0;         // the same over every observation of the tie points

 private:
  bool Fail(Status status, const std::string& why);
  bool Aborted();
  bool CheckPhotographs();
  bool ChooseWorkingFolder();
  bool FinalStep(const std::string& resultPath);
  void Track(const std::string& path) { m_arrWritten.push_back(path); }

  Options m_options;
  std::vector<std::string> m_arrSources;  // the photographs as given
  std::vector<std::string> m_arrWritten;  // files and folders this run wrote
  bool m_bCreatedFolder = false;
  double m_dStartTime = 0.0;
};

// A passport name the archive can hold as a file: 0 when fine, else a nonzero code (empty, too
// long, a separator, a control or reserved character, "." or "..", or a trailing dot or blank).
int CheckFileName(const std::string& name);

// Asks for the archive name of a new passport, preset with `defaultName`, until the answer is a
// valid file name ("Invalid file name!") whose passport in `archiveFolder` does not exist or may
// be overwritten. A `given` name is tried first without asking. Nothing on Cancel or an empty
// answer.
std::optional<std::string> AskArchiveName(platform::Prompt& prompt, const std::string& archiveFolder,
                                          const std::string& defaultName, std::optional<std::string> given);

// The name with every character CheckFileName refuses replaced by "_".
std::string CleanFileName(const std::string& name);

}  // namespace calibration

}  // namespace pixolt
