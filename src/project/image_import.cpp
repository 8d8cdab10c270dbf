#include "project/image_import.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <gdal_priv.h>

#include "geometry/gdal_roi.h"
#include "passport/camera_passport.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "process/status_progress.h"
#include "project/doc_host.h"
#include "project/exif_side_file.h"
#include "project/geotiff_copy.h"
#include "project/pixolt_doc.h"
#include "project/project_info.h"
#include "support/path_utils.h"
#include "support/profile.h"
#include "support/stopwatch.h"
#include "support/text_case.h"
#include "support/text_number.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace project {

namespace {

// What the copy of one photograph writes, fixed before it starts.
struct CopyPlan {
  std::string source;
  std::string title;
  std::string target;
  std::string exif;
};

// The passport values a copy reads, taken once so that copies can run beside the interface
// thread: the focal length of a micro project changes only between copies, and micro images are
// never resampled.
struct CopySettings {
  std::shared_ptr<const CCameraPassport> passport;
  bool micro = false;
};

struct CopyOutcome {
  bool copied = false;       // the project copy is written: the record may be appended
  bool started = false;      // the side file or the copy may exist
  bool writeFailed = false;  // the copy could not be written (a full disk, a read-only folder)
  double microFocal = 0.0;   // the refined focal length of a micro project, 0 for none
  std::string reason;        // why the photograph is skipped
};

// libjpeg only warns about a cut file and fills the rest grey: the warning becomes an error.
class JpegWarningsFail {
 public:
  JpegWarningsFail() { CPLSetThreadLocalConfigOption("GDAL_ERROR_ON_LIBJPEG_WARNING", "TRUE"); }
  ~JpegWarningsFail() { CPLSetThreadLocalConfigOption("GDAL_ERROR_ON_LIBJPEG_WARNING", nullptr); }
  JpegWarningsFail(const JpegWarningsFail&) = delete;
  JpegWarningsFail& operator=(const JpegWarningsFail&) = delete;
};

// A JPEG ends with its end-of-image marker; a cut copy does not (trailing padding is allowed).
bool JpegEndsWhole(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  unsigned char head[2] = {};
  if (std::fread(head, 1, 2, f.get()) != 2) return false;
  if (head[0] != 0xFF || head[1] != 0xD8) return true;  // not a JPEG: its own reader judges it
  if (std::fseek(f.get(), -4096, SEEK_END) != 0) std::fseek(f.get(), 0, SEEK_SET);
  unsigned char tail[4096];
  std::size_t n = std::fread(tail, 1, sizeof tail, f.get());
  while (n > 0 && (tail[n - 1] == 0x00 || tail[n - 1] == 0xFF)) --n;  // padding after the marker
  return n >= 2 && tail[n - 2] == 0xFF && tail[n - 1] == 0xD9;
}

// Steps 1 to 3 of AddImage: nothing when there is no passport or the title is taken.
std::optional<CopyPlan> PlanCopy(const CPixoltDoc& doc, const std::string& source) {
  if (!doc.m_pPassport) return std::nullopt;
  CopyPlan plan;
  plan.source = source;
  plan.title = support::FileTitle(source);
  for (const CPixoltImage& image : doc.m_arrImages)
    if (support::EqualsNoCase(image.GetName(), plan.title)) return std::nullopt;
  plan.target = CPixoltImage::PathForTitle(doc.GetProjectFolder(), plan.title);
  plan.exif = ExifSideFilePath(plan.target);
  return plan;
}

CopySettings SettingsOf(const CPixoltDoc& doc) {
  CopySettings settings;
  if (doc.m_pPassport) settings.passport = doc.m_pPassport->Clone();
  settings.micro = doc.m_bMicroProject != 0;
  return settings;
}

// Steps 4 to 10 of AddImage; touches nothing of the document. Stops early once `cancel` is set.
CopyOutcome CopyPhotograph(const CopyPlan& plan, const CopySettings& settings,
                           const std::atomic<bool>* cancel) {
  CopyOutcome outcome;
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  if (cancelled() || !settings.passport) return outcome;
  const CCameraPassport& passport = *settings.passport;
  // A FIFO or a device would block the reader forever.
  std::error_code ec;
  if (!fs::is_regular_file(plan.source, ec)) {
    outcome.reason = "not a regular file";
    return outcome;
  }
  if (!JpegEndsWhole(plan.source)) {
    outcome.reason = "the JPEG file is cut short (no end marker)";
    return outcome;
  }
  outcome.started = true;
  try {
    // A photograph without EXIF data is still imported.
    WriteExifSideFile(plan.source, plan.exif);

    geometry::EnsureGdalDrivers();
    const JpegWarningsFail strict;
    geometry::GdalDatasetPtr source(GDALDataset::FromHandle(
        GDALOpenEx(plan.source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!source) {
      outcome.reason = "not a readable image";
      return outcome;
    }
    if (source->GetRasterXSize() != passport.m_nWidth || source->GetRasterYSize() != passport.m_nHeight) {
      outcome.reason = "its raster " + std::to_string(source->GetRasterXSize()) + " x " +
                       std::to_string(source->GetRasterYSize()) + " is not the passport's " +
                       std::to_string(passport.m_nWidth) + " x " + std::to_string(passport.m_nHeight);
      return outcome;
    }
    cv::Mat image;
    if (cancelled()) return outcome;
    if (!geometry::GDALExtractROI(source.get(), image)) {
      outcome.reason = "its pixels cannot be read (a damaged or cut file)";
      return outcome;
    }
    source.reset();

    if (settings.micro) {
      outcome.microFocal = ReadMicroRefinedFocal(plan.source);
    } else if (NeedsResampling(passport)) {
      if (cancelled()) return outcome;
      image = ResampleToIdealCamera(image, passport);
      if (image.empty()) return outcome;
    }
    if (cancelled()) return outcome;
    outcome.copied = WriteImageCopy(plan.target, image);
    if (!outcome.copied) {
      outcome.writeFailed = true;
      const std::string detail = CPLGetLastErrorMsg();
      outcome.reason = "its copy \"" + plan.target + "\" cannot be written" +
                       (detail.empty() ? std::string() : " (" + detail + ")");
    }
  } catch (const std::exception& e) {
    // Out of memory or an OpenCV error on a strange raster: the photograph is skipped.
    fs::remove(plan.target, ec);
    outcome.copied = false;
    outcome.reason = e.what();
  }
  return outcome;
}

void RemoveCopyFiles(const CopyPlan& plan) {
  std::error_code ec;
  fs::remove(plan.target, ec);
  fs::remove(plan.exif, ec);
}

// Steps 7 (the focal length of a micro project) and 11: the record is appended.
CPixoltImage* CommitCopy(CPixoltDoc& doc, const CopyPlan& plan, const CopyOutcome& outcome) {
  if (outcome.microFocal > 0.0) {
    if (doc.m_pPassport) doc.m_pPassport->m_dFocal = outcome.microFocal;
    if (doc.m_pIdealPassport) doc.m_pIdealPassport->m_dFocal = outcome.microFocal;
  }
  if (!outcome.copied) {
    // Nothing of a skipped photograph stays behind (its side file was written first).
    if (outcome.started) RemoveCopyFiles(plan);
    return nullptr;
  }
  doc.m_arrImages.emplace_back(&doc, plan.target);
  return &doc.m_arrImages.back();
}

std::string Format(const char* format, const std::string& title, int a = 0, int b = 0) {
  char text[2048];
  std::snprintf(text, sizeof(text), format, title.c_str(), a, b);
  return text;
}

// The photographs of one import, copied ahead of the one whose turn it is. Records are only
// appended at each photograph's turn, so the project sees the same sequence as one copy after
// the other would give. A photograph whose title equals (in any case) that of an earlier one not
// yet appended waits for its turn: only then is it known whether its title is taken.
class CopyPipeline {
 public:
  CopyPipeline(CPixoltDoc& doc, const std::vector<std::string>& paths, int threads)
      : m_doc(doc), m_paths(paths), m_settings(SettingsOf(doc)), m_jobs(paths.size()) {
    m_threads = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (size_t i = 0; i < paths.size(); ++i)
      m_jobs[i].lowerTitle = support::ToLower(support::FileTitle(paths[i]));
  }
  ~CopyPipeline() { Abandon(); }

  // Starts copies of photographs from `turn` on while threads are free.
  void Feed(int turn) {
    const int count = static_cast<int>(m_jobs.size());
    const int end = std::min(count, turn + 2 * m_threads);
    for (int j = turn; j < end && Running() < m_threads; ++j) {
      Job& job = m_jobs[j];
      if (job.state != Job::Waiting) continue;
      if (j > turn && TitlePendingBefore(j)) continue;
      job.plan = PlanCopy(m_doc, m_paths[j]);
      if (!job.plan) {
        // No passport, or the title is in the project: the records only grow, so that stays.
        job.state = Job::Skipped;
        continue;
      }
      job.state = Job::Started;
      job.future = std::async(std::launch::async, [this, plan = *job.plan] {
        return CopyPhotograph(plan, m_settings, &m_cancel);
      });
    }
  }

  // The photograph's record after its copy has finished (the interface keeps processing
  // messages meanwhile), or null when it is skipped.
  CPixoltImage* Take(int turn, CopyOutcome& taken) {
    Feed(turn);
    Job& job = m_jobs[turn];
    if (job.state == Job::Skipped) {
      job.state = Job::Taken;
      taken = CopyOutcome();
      taken.reason = "an image of that name is already in the project";
      return nullptr;
    }
    while (job.future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      platform::PumpMessages();
      Feed(turn);
    }
    job.state = Job::Taken;
    taken = job.future.get();
    return CommitCopy(m_doc, *job.plan, taken);
  }

  // Stops the copies still running and removes what the unappended ones wrote.
  void Abandon() {
    m_cancel = true;
    for (Job& job : m_jobs) {
      if (job.state != Job::Started) continue;
      const CopyOutcome outcome = job.future.get();
      if (outcome.started) RemoveCopyFiles(*job.plan);
      job.state = Job::Taken;
    }
  }

 private:
  struct Job {
    enum State { Waiting, Skipped, Started, Taken } state = Waiting;
    std::string lowerTitle;
    std::optional<CopyPlan> plan;
    std::future<CopyOutcome> future;
  };

  int Running() const {
    int running = 0;
    for (const Job& job : m_jobs)
      if (job.state == Job::Started &&
          job.future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        ++running;
    return running;
  }

  bool TitlePendingBefore(int j) const {
    for (int k = 0; k < j; ++k) {
      const Job& job = m_jobs[k];
      if ((job.state == Job::Waiting || job.state == Job::Started) && job.lowerTitle == m_jobs[j].lowerTitle)
        return true;
    }
    return false;
  }

  CPixoltDoc& m_doc;
  const std::vector<std::string>& m_paths;
  const CopySettings m_settings;
  std::vector<Job> m_jobs;
  int m_threads = 1;
  std::atomic<bool> m_cancel{false};
};

}  // namespace

int RemoveImportLeftovers(const CPixoltDoc& doc) {
  const std::string folder = doc.GetProjectFolder();
  if (folder.empty()) return 0;
  std::vector<std::string> leftovers;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!support::EqualsNoCase(support::ExtensionOf(name), "exif")) continue;
    const std::string title = support::FileTitle(name);
    const bool listed =
        std::any_of(doc.m_arrImages.begin(), doc.m_arrImages.end(),
                    [&](const CPixoltImage& image) { return support::EqualsNoCase(image.m_strName, title); });
    if (!listed) leftovers.push_back(title);
  }
  for (const std::string& title : leftovers) {
    const std::string copy = CPixoltImage::PathForTitle(folder, title);
    fs::remove(copy, ec);
    fs::remove(ExifSideFilePath(copy), ec);
    fs::remove(folder + title + ".exif", ec);
  }
  return static_cast<int>(leftovers.size());
}

std::vector<std::string> PrepareImportList(std::vector<std::string> paths) {
  paths.erase(std::remove_if(paths.begin(), paths.end(),
                             [](const std::string& p) { return p.find("_thu") != std::string::npos; }),
              paths.end());
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return support::ToLower(a) < support::ToLower(b);
  });
  return paths;
}

bool NeedsResampling(const CCameraPassport& passport) {
  // The resampled image's centre is the integer half of its size (odd sizes round down).
  const int centreX = passport.m_nWidth / 2, centreY = passport.m_nHeight / 2;
  return passport.HasDistortion() || passport.m_dPPX != centreX || passport.m_dPPY != centreY;
}

cv::Mat CentrePrincipalPoint(const cv::Mat& image, double ppx, double ppy) {
  const double dx = ppx - image.cols * 0.5;
  const double dy = ppy - image.rows * 0.5;
  // On the canvas the image sits at trunc(|d|) and the window is taken at trunc(|d| + d): the
  // result's pixel u is the image's pixel u + shift.
  const int shiftX = static_cast<int>(std::fabs(dx) + dx) - static_cast<int>(std::fabs(dx));
  const int shiftY = static_cast<int>(std::fabs(dy) + dy) - static_cast<int>(std::fabs(dy));
  cv::Mat result = cv::Mat::zeros(image.size(), image.type());
  const cv::Rect source =
      cv::Rect(shiftX, shiftY, image.cols, image.rows) & cv::Rect(0, 0, image.cols, image.rows);
  if (source.area() > 0) image(source).copyTo(result(source - cv::Point(shiftX, shiftY)));
  return result;
}

cv::Mat ResampleToIdealCamera(const cv::Mat& image, const CCameraPassport& passport) {
  cv::Mat undistorted = passport.Undistort(image);
  if (undistorted.empty()) return undistorted;
  return CentrePrincipalPoint(undistorted, passport.m_dPPX, passport.m_dPPY);
}

double ReadMicroRefinedFocal(const std::string& sourcePath) {
  const std::string file = support::FolderOf(sourcePath) + "zm_data.ini";
  const std::string text = support::Profile(file).GetString("QuilloMicro2Pixolt", "refined_c", "");
  const std::optional<double> focal = support::StringToDouble(text);
  // A value that is no positive length would leave the project without a camera.
  return focal && *focal > 0.0 && std::isfinite(*focal) ? *focal : 0.0;
}

void ImportImagesWorker(process::CModalProgressDlg* dlg, void* argument) {
  auto& arg = *static_cast<ImportImagesArgument*>(argument);
  CPixoltDoc& doc = *arg.doc;
  const int count = static_cast<int>(arg.paths.size());
  CDocumentHost& host = GetDocumentHost();
  process::ProgressBar& status = process::StatusProgressBar();

  doc.m_bBusy = 1;
  doc.m_bAbort = 0;
  process::ResetProcessReferenceTime();
  support::StartTimer();
  status.Start(count, "Importing images");
  process::LogMessage("Start importing images...");
  dlg->StartProgress(count, "Importing images", "", true);
  host.SetWaitCursor(true);

  CopyPipeline pipeline(doc, arg.paths, arg.threads);
  for (int i = 0; i < count; ++i) {
    platform::PumpMessages();
    if (doc.m_bAbort) {
      pipeline.Abandon();
      dlg->EndProcess();
      process::LogMessage("Process canceled by user...");
      host.SetWaitCursor(false);
      status.SetPos(0);
      doc.m_bBusy = 0;
      doc.m_bAbort = 0;
      arg.interrupted = true;
      platform::GetPrompt().Message("Process interrupted", platform::Icon::Information);
      return;
    }
    const std::string title = support::FileTitle(arg.paths[i]);
    status.SetPos(i);
    const std::string text = Format("Importing image \"%s\" (%d/%d)...", title, i + 1, count);
    process::LogMessage(text);
    dlg->StepProgress(i, text, true);
    CopyOutcome outcome;
    if (pipeline.Take(i, outcome)) {
      ++arg.imported;
      // Saved after each image: a killed import leaves no copy the project does not list.
      if (!doc.DoFileSave()) {
        arg.writeFailed = true;
        pipeline.Abandon();
        break;
      }
    } else {
      // The reason names the fault; the file is named in full for a title found twice.
      process::LogMessage(
          Format("Image \"%s\" skipped", title) +
          (outcome.reason.empty() ? std::string() : ": " + outcome.reason + " (" + arg.paths[i] + ")"));
      ++arg.skipped;
      if (outcome.writeFailed) {
        // The next copies would fail alike: stop instead of losing them one by one.
        arg.writeFailed = true;
        pipeline.Abandon();
        break;
      }
    }
  }

  host.SetWaitCursor(false);
  status.SetPos(0);
  status.SetText("");
  dlg->EndProcess();
  const std::string elapsed = support::GetElapsedTime();
  support::ResetTimer();
  process::LogMessage("End importing images. Elapsed time: " + elapsed);
  if (arg.writeFailed) {
    platform::GetPrompt().Message(
        "Images could not be written into the project folder (is the disk full or the "
        "folder read-only?). See the output log.",
        platform::Icon::Warning);
  } else if (arg.skipped > 0) {
    platform::GetPrompt().Message(std::to_string(arg.skipped) +
                                      " images were skipped.\nPlease check file format and camera passport "
                                      "consistency or if images are "
                                      "already present",
                                  platform::Icon::Warning);
  }
}

AddImagesOutcome AddImagesToProject(CPixoltDoc& doc, const std::vector<std::string>& selection, int threads) {
  ImportImagesArgument arg;
  arg.doc = &doc;
  arg.paths = PrepareImportList(selection);
  arg.threads = threads;

  // Matches are recomputed once the images have changed.
  std::error_code ec;
  fs::remove(doc.GetProjectFilePath("", "mtc"), ec);

  process::CModalProgressDlg dlg(ImportImagesWorker, &arg, &doc.m_bBusy, &doc.m_bAbort);
  dlg.DoModal();

  AddImagesOutcome outcome;
  outcome.imported = arg.imported;
  outcome.skipped = arg.skipped;
  outcome.interrupted = arg.interrupted;
  outcome.writeFailed = arg.writeFailed;
  outcome.saved = doc.DoFileSave();
  process::LogMessage(outcome.saved ? "Project saved..." : doc.GetLastError());
  doc.UpdateStatusText();
  WriteImageCounts(doc);
  return outcome;
}

}  // namespace project

CPixoltImage* CPixoltDoc::AddImage(const std::string& sourcePath) {
  const std::optional<project::CopyPlan> plan = project::PlanCopy(*this, sourcePath);
  if (!plan) return nullptr;
  const project::CopyOutcome outcome = project::CopyPhotograph(*plan, project::SettingsOf(*this), nullptr);
  return project::CommitCopy(*this, *plan, outcome);
}

}  // namespace pixolt
