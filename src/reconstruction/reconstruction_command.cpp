/*
 * Runs a reconstruction from the first question to the final report. RunReconstruction checks for
 * usable images, gets the step and level into the document, then blocks in a modal progress dialog
 * whose process function builds the engine from those document fields. Results come back through
 * the document, and an exception through the shared argument struct. Failure, abort and a missing
 * target model each leave early, so project information and the report are written after a
 * completed run.
 */
#include "reconstruction/reconstruction_command.h"

#include <cstdio>
#include <exception>

#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "project/project_info.h"
#include "reconstruction/multi_image_reconstruction.h"
#include "reconstruction/process_settings.h"
#include "support/stopwatch.h"

#include <vtkPolyData.h>

namespace pixolt {

namespace reconstruction {

namespace {

// The function-local static is built on first use, so a chooser can be installed at any point of
// start-up. Until then it is an empty function, which tests false.
SettingsChooser& Chooser() {
  static SettingsChooser chooser;
  return chooser;
}

// Travels through the dialog's void pointer: document and thread count go in, and an exception
// caught in the process function comes out in `error`.
struct ProcessArgument {
  CPixoltDoc* doc = nullptr;
  int threads = 0;
  std::exception_ptr error;
};

// The process function under the progress dialog.
void ReconstructionProcess(process::CModalProgressDlg* dlg, void* argument) {
  auto* arg = static_cast<ProcessArgument*>(argument);
  if (!arg || !arg->doc) {
    dlg->EndProcess();
    return;
  }
  CPixoltDoc& doc = *arg->doc;
  process::ResetProcessReferenceTime();
  ReconstructionOptions options;
  options.step = doc.m_nStep;
  options.level = doc.m_nLevel;
  options.threads = arg->threads;
  CMultiImageReconstruction engine(&doc, dlg, options);
  try {
    // Any status other than Completed, an abort included, drops the models of this run.
    if (engine.Run() != ReconstructionStatus::Completed) engine.DiscardModels();
  } catch (...) {
    // A model that cannot be written (full disk): the run ends, earlier files stay as they were.
    arg->error = std::current_exception();
    engine.DiscardModels();
  }
  // Reached after success, an early stop and an exception alike, so the dialog is told to end and
  // the document is saved in each case.
  dlg->EndProcess();
  doc.DoFileSave();
}

}  // namespace

void SetSettingsChooser(SettingsChooser chooser) {
  Chooser() = std::move(chooser);
}

std::vector<std::string> ReconstructionReportLines(const ReconstructionSummary& s) {
  char buf[256];
  std::vector<std::string> lines;
  // The buffer is reused because each line is copied into the vector before the next is formatted.
  // The process time is joined as a string, so its length is not bound by the buffer.
  std::snprintf(buf, sizeof buf, "3d points: %d", s.points);
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "Reconstruction step: %d", s.step);
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "Total Images: %d", s.totalImages);
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "Reconstructed Images: %d", s.reconstructedImages);
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "Excluded Images: %d", s.excludedImages);
  lines.emplace_back(buf);
  lines.push_back("Process Time: " + s.processTime);
  return lines;
}

int RunReconstruction(CPixoltDoc& doc, bool askOverwrite, int threads) {
  std::vector<int> eligible;
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i)
    if (doc.m_arrImages[i].m_bOriented && !doc.m_arrImages[i].m_bExcluded) eligible.push_back(int(i));
  if (eligible.empty()) {
    platform::GetPrompt().Message("No bundled image found. Please run bundle process before",
                                  platform::Icon::Information);
    return 0;
  }
  if (askOverwrite) {
    bool any = false;
    // A stored model name marks an image as already reconstructed; one among the eligible images
    // is enough to ask.
    for (int i : eligible) any = any || !doc.m_arrImages[i].m_strModelName.empty();
    if (any &&
        !platform::GetPrompt().Ask("Some models are already reconstructed\nDo you want to overwrite them?",
                                   platform::Icon::Question))
      return 0;
  }
  if (Chooser()) {
    if (!Chooser()(doc)) return 0;
  } else {
    // Built for its constructor's effect: it stores the profile's step and level in the document,
    // where the process function reads them.
    ProcessSettings settings(doc);
  }

  support::StartTimer();
  process::LogMessage("Start reconstruction...");
  // Lives on this stack frame while the dialog uses its address, so `error` is read after DoModal
  // has returned.
  ProcessArgument arg{&doc, threads, nullptr};
  process::CModalProgressDlg dlg(ReconstructionProcess, &arg, &doc.m_bBusy, &doc.m_bAbort);
  dlg.DoModal();
  const std::string elapsed = support::GetElapsedTime();
  support::ResetTimer();
  const int points = doc.m_pReconstruction ? int(doc.m_pReconstruction->GetNumberOfPoints()) : 0;
  if (arg.error) {
    std::string what = "Reconstruction failed";
    try {
      // Rethrowing is the way to read the text of a stored exception; one not derived from
      // std::exception keeps the general text.
      std::rethrow_exception(arg.error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    process::LogMessage(what);
    platform::GetPrompt().Message(what, platform::Icon::Error);
    return 0;
  }
  if (doc.m_bAbort) {
    // The flag belongs to the document and would otherwise still be set after this command has
    // ended.
    doc.m_bAbort = 0;
    process::LogMessage("Process aborted by user");
    return 0;
  }
  if (!doc.GetTargetModel()) return 0;

  char text[512];
  std::snprintf(text, sizeof text,
                "Process done.\n\n- Point number: %d\n- Process Time: %s\n- Reconstruction Step: %d", points,
                elapsed.c_str(), doc.m_nStep);
  process::LogMessage(text);
  if (doc.m_pReconstruction) doc.SetBundleModelShown(0);
  doc.UpdateStatusText();
  project::WriteImageCounts(doc);
  project::WriteProjectInfo(doc, "Last reconstruction process", elapsed);
  project::WriteProjectInfo(doc, "3d points", std::to_string(points));
  project::WriteProjectInfo(doc, "Reconstruction Step", std::to_string(doc.m_nStep));
  project::GetDocumentHost().RefreshImages(doc);

  ReconstructionSummary summary;
  summary.points = points;
  summary.step = doc.m_nStep;
  summary.totalImages = int(doc.m_arrImages.size());
  // Counts the whole document, not just the eligible images. An image that is neither oriented nor
  // excluded may be in neither count, so the two need not add up to the total.
  for (const CPixoltImage& img : doc.m_arrImages) {
    summary.reconstructedImages += img.IsReconstructed() ? 1 : 0;
    summary.excludedImages += img.m_bExcluded ? 1 : 0;
  }
  summary.processTime = elapsed;
  project::GetDocumentHost().ShowShortReport(ReconstructionReportLines(summary));
  return 1;
}

}  // namespace reconstruction

}  // namespace pixolt
