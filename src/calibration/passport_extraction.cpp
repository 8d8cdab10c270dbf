/*
 * Takes one CAnalystProcess through a whole calibration: import on the status bar, calibration
 * inside a modal progress dialog, then cleanup and a copy of the outcome into an ExtractionResult.
 * A failed import, a failed calibration and an abort each pass through Discard before returning,
 * and the result then carries nothing but the status.
 */
#include "calibration/passport_extraction.h"

#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "process/status_progress.h"

namespace pixolt {

namespace calibration {

ExtractionResult RunPassportExtraction(const std::vector<std::string>& photos, const Options& options) {
  ExtractionResult out;
  CAnalystProcess analyst(&process::StatusProgressBar(), options);
  analyst.m_arrImages = photos;
  process::LogMessage("Start camera calibration...");
  if (!analyst.Import()) {
    analyst.Discard();
    out.status = analyst.m_status;
    // Options the caller must mend are its own business (the command line names the option).
    if (out.status != Status::FocalMissing && out.status != Status::PixelSizeMissing &&
        out.status != Status::InvalidOptions)
      platform::GetPrompt().Message(kImportFailedMessage, platform::Icon::Warning);
    process::LogMessage(std::string("Camera calibration failed: ") + StatusText(out.status));
    return out;
  }

  int running = 0;
  // The dialog and the analyst are given the same flag, which is how a cancel in the dialog
  // reaches the running calibration. Like `done`, it is read again after the dialog has closed.
  int abort = 0;
  bool done = false;
  process::CModalProgressDlg dlg(
      [&](process::CModalProgressDlg* d, void*) {
        d->StartProgress(static_cast<int>(analyst.m_arrImages.size()), "Camera calibration", "", false);
        analyst.m_pProgress = &d->GetProgressBar();
        analyst.m_pAbort = &abort;
        analyst.m_percentText = [d](const std::string& text) { d->SetPercentText(text); };
        done = analyst.Calibrate();
        // The bar belongs to the dialog, so the analyst is moved back to the status bar before the
        // dialog ends; Discard and Cleanup run later.
        analyst.m_pProgress = &process::StatusProgressBar();
        d->EndProcess();
      },
      nullptr, &running, &abort);
  dlg.DoModal();
  // An abort that came after the last step still counts: the user asked for nothing to stay.
  if (done && abort != 0) {
    done = false;
    analyst.m_status = Status::Aborted;
  }
  out.status = analyst.m_status;
  // An abort is only logged, without a warning, since the user asked for it.
  if (!done) {
    analyst.Discard();
    if (out.status == Status::Aborted) {
      process::LogMessage("Camera calibration aborted: nothing was written");
    } else {
      platform::GetPrompt().Message(kCalibrationFailedMessage, platform::Icon::Warning);
      process::LogMessage(std::string("Camera calibration failed: ") + StatusText(out.status));
    }
    return out;
  }
  // Comes after the last look at the abort flag, so the working copies go only once the run counts
  // as a success.
  analyst.Cleanup();
  out.archivePassport = analyst.m_strArchivePassport;
  out.workingPassport = analyst.m_strWorkingPassport;
  out.workingFolder = analyst.m_strFolder;
  out.report = analyst.m_arrReport;
  out.values = analyst.m_values;
  out.residualPx = analyst.m_dResidualPx;
  out.residualAllPx = analyst.m_dResidualAllPx;
  // The passport is used without a null check, which holds because only a successful run gets this
  // far.
  out.width = analyst.m_pPassport->m_nWidth;
  out.height = analyst.m_pPassport->m_nHeight;
  out.pixelSizeMm = analyst.m_dPixelSize;
  process::LogMessage("End camera calibration: " +
                      (out.archivePassport.empty() ? out.workingPassport : out.archivePassport));
  return out;
}

}  // namespace calibration

}  // namespace pixolt
