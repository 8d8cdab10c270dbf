/*
 * Calibrates a camera and its lens from overlapping photographs and writes the outcome as a camera
 * passport. Import validates the photographs, settles focal length and pixel size and copies the
 * images into a working folder; Calibrate then finds and matches features and runs the bundle on
 * those copies, and FinalStep refines the result and saves it. Import must succeed first, because
 * the later steps live on the folder, passport and image list it leaves in the members. Failures
 * go through Fail, which records the status. Cleanup removes the image copies afterwards, while
 * Discard takes back what the run wrote.
 */
#include "calibration/analyst_process.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>
#include <opencv2/imgcodecs.hpp>

#include "adjustment/tssba_calib.h"
#include "calibration/camera_exif.h"
#include "engine/bundle_run.h"
#include "engine/bundler.h"
#include "geometry/bundle_result.h"
#include "geometry/vtp_io.h"
#include "passport/passport_archive.h"
#include "passport/passport_names.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress_bar.h"
#include "process/run_pumping.h"
#include "support/app_folders.h"
#include "support/atomic_file.h"
#include "support/path_utils.h"
#include "support/profile_keys.h"
#include "support/stopwatch.h"
#include "support/text_number.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace calibration {
namespace {

using platform::Icon;

constexpr int kCpuImageSize = 2000000;
constexpr int kGpuImageSize = 4194304;
// The photographs are verified with a pinhole model before their lens is known: a tight threshold
// keeps only the matches the lens bends least, away from the corners, and the distortion comes
// out too weak (by 1.5 px at the corners of a synthesised lens with 1 px). The bundle and the
// calibrating adjustment reject the outliers this lets through.
constexpr double kVerificationThreshold = 8.0;

std::string Printf(const char* format, double a, double b) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

std::string Printf(const char* format, double a, double b, double c, double d) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  return buffer;
}

// The conversion in the format has to match T, because the value goes through variadic arguments:
// %d for an int, %lld for a long long, %.4f for a double. Text beyond 255 characters is cut.
template <typename T>
std::string Line(const char* format, T value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The engine's progress on the process's bar (the bar is thread-safe; the engine reports from
// its workers).
class BarAdapter : public CBundlerListener::ProgressBar {
 public:
  explicit BarAdapter(process::ProgressBar& bar) : m_bar(bar) {}
  void SetRange(int lower, int upper) override { m_bar.SetRange(lower, upper); }
  void SetPos(int pos) override { m_bar.SetPos(pos); }

 private:
  process::ProgressBar& m_bar;
};

// Keeps a reference to the function, not a copy, so the function must outlive the adapter. An
// empty function is allowed and simply drops the text.
class PercentAdapter : public CBundlerListener::TextLabel {
 public:
  explicit PercentAdapter(const std::function<void(const std::string&)>& set) : m_set(set) {}
  void SetText(const std::string& text) override {
    if (m_set) m_set(text);
  }

 private:
  const std::function<void(const std::string&)>& m_set;
};

// A folder we may write into: created when missing, and a file can be made in it.
bool WritableFolder(const std::string& folder, bool& created) {
  std::error_code ec;
  // Existence is tested before creating, so that `created` is true only for a folder made here.
  // Discard uses that to decide between removing the whole folder and removing single files.
  const bool existed = fs::is_directory(folder, ec);
  if (!existed && !fs::create_directories(folder, ec)) return false;
  created = !existed;
  const std::string probe = support::TempPathBeside(folder + "probe");
  {
    std::ofstream out(probe);
    if (!out || !(out << "probe") || !out.flush()) {
      // The stream is closed before the removal because some systems refuse to delete an open
      // file. A folder made a moment ago is removed again, so a failed attempt leaves nothing
      // behind and the caller can try another place.
      out.close();
      fs::remove(probe, ec);
      if (created) fs::remove(folder, ec);
      created = false;
      return false;
    }
  }
  fs::remove(probe, ec);
  return true;
}

// Drops the observations whose residual exceeds three times the median one: for normally
// distributed image errors that cuts 0.2 % of the good ones, and it takes out the mismatches that
// the robust loss only weakens (they pulled the principal point of a synthesised lens 3 px off).
void DropOutliers(std::vector<adjustment::ObjectPoint>& points) {
  // The middle element serves as the median; for an even count it is the upper of the two middle
  // ones. With lengths 0.2, 0.3, 0.4, 0.5 and 3.0 the median is 0.4 and the limit 1.2, so only 3.0
  // goes. Points stay in the list even when they lose observations, since FinalStep pairs them by
  // index with their colours and with the unfiltered copy.
  std::vector<double> lengths;
  for (const adjustment::ObjectPoint& p : points)
    for (const adjustment::Observation& o : p.arrObs) lengths.push_back(o.dResLength);
  if (lengths.empty()) return;
  const auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
  std::nth_element(lengths.begin(), middle, lengths.end());
  const double limit = 3.0 * *middle;
  for (adjustment::ObjectPoint& p : points)
    std::erase_if(p.arrObs, [limit](const adjustment::Observation& o) { return o.dResLength > limit; });
}

std::string ParentFolderName(const std::string& path) {
  // The path is made absolute first, so that a bare file name also has a parent. Photographs
  // directly in a root folder give an empty name, which the fallback below replaces.
  const fs::path parent = fs::absolute(fs::path(path)).parent_path();
  std::string name = CleanFileName(parent.filename().string());
  return name.empty() ? "photographs" : name;
}

}  // namespace

const char* StatusText(Status status) {
  switch (status) {
    case Status::Success:
      return "done";
    case Status::NotRun:
      return "not run";
    case Status::InvalidOptions:
      return "invalid options";
    case Status::TooFewPhotographs:
      return "too few photographs";
    case Status::UnreadablePhotograph:
      return "a photograph cannot be read";
    case Status::MixedPhotographs:
      return "photographs of different cameras or sizes";
    case Status::FocalMissing:
      return "focal length unknown";
    case Status::PixelSizeMissing:
      return "pixel size unknown";
    case Status::WorkingFolderFailed:
      return "working folder cannot be written";
    case Status::EngineFailed:
      return "the photographs could not be oriented";
    case Status::TooFewOriented:
      return "too many photographs left unoriented";
    case Status::AdjustmentFailed:
      return "calibrating adjustment failed";
    case Status::WriteFailed:
      return "a file could not be written";
    case Status::Aborted:
      return "aborted";
  }
  // Reached only by a value outside the enumeration. Without a default label, compilers that check
  // enum switches can point out a new status that has no text.
  return "";
}

// Returns the text of the first problem, or nothing when the options can be used. Values that are
// not set are no problem here; Import looks for them elsewhere. The comparisons are written as a
// negated "above zero" so that NaN is refused too.
std::optional<std::string> Options::Problem() const {
  if (focalMm && !(*focalMm > 0.0 && std::isfinite(*focalMm))) return "the focal length must be above 0 mm";
  if (pixelSizeMm && !(*pixelSizeMm > 0.0 && std::isfinite(*pixelSizeMm)))
    return "the pixel size must be above 0 mm";
  if (passportName && CheckFileName(*passportName) != 0) return "Invalid file name!";
  return std::nullopt;
}

// Returns 0 for a usable name, otherwise the number of the first rule it breaks: "a?b" gives 5 and
// "lens." gives 6. The test works on bytes, so the bytes of UTF-8 letters outside ASCII pass and
// the length limit counts them singly.
int CheckFileName(const std::string& name) {
  if (name.empty()) return 1;
  if (name.size() > 200) return 2;  // leaves room for the extension within 255 bytes
  if (name == "." || name == "..") return 3;
  for (unsigned char ch : name) {
    if (ch < 32 || ch == 127) return 4;
    if (std::string("/\\:*?\"<>|").find(static_cast<char>(ch)) != std::string::npos) return 5;
  }
  if (name.back() == '.' || name.back() == ' ') return 6;
  return 0;
}

// Replaces characters instead of dropping them, so "a/b" becomes "a_b" and "lens.." becomes
// "lens__". An empty name stays empty, which ParentFolderName checks for.
std::string CleanFileName(const std::string& name) {
  std::string out = name;
  for (char& ch : out) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 32 || u == 127 || std::string("/\\:*?\"<>|").find(ch) != std::string::npos) ch = '_';
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '_';
  if (out.size() > 200) out.resize(200);
  return out;
}

CAnalystProcess::CAnalystProcess(process::ProgressBar* progress, Options options)
    : m_pProgress(progress), m_options(std::move(options)) {}

CAnalystProcess::~CAnalystProcess() = default;

// Returns false in every case, so that a step can record its status and leave in one statement. An
// empty reason sets the status without writing to the log.
bool CAnalystProcess::Fail(Status status, const std::string& why) {
  m_status = status;
  if (!why.empty()) process::LogMessage("Calibration: " + why);
  return false;
}

// A null pointer means that no abort can be requested; any nonzero value is a request. The status
// is set here, so callers only need to return false.
bool CAnalystProcess::Aborted() {
  if (m_pAbort == nullptr || *m_pAbort == 0) return false;
  Fail(Status::Aborted, "aborted by the user");
  return true;
}

// Every photograph must come from the first one's camera at the first one's raster: one passport
// describes one camera and lens.
bool CAnalystProcess::CheckPhotographs() {
  std::optional<CameraExif> first;
  for (const std::string& path : m_arrImages) {
    const std::optional<CameraExif> exif = ReadCameraExif(path);
    if (!exif || exif->width <= 0 || exif->height <= 0)
      return Fail(Status::UnreadablePhotograph, "cannot read the photograph " + path);
    if (!first) {
      first = exif;
      continue;
    }
    // Model, width and height must all be equal. Two photographs without a model compare equal, so
    // a set with no camera names at all passes as long as the sizes agree.
    if (exif->model != first->model || exif->width != first->width || exif->height != first->height) {
      const std::string text =
          "The photograph \"" + path + "\" (" + (exif->model.empty() ? "no camera" : exif->model) + ", " +
          std::to_string(exif->width) + " x " + std::to_string(exif->height) +
          ") does not match the first one (" + (first->model.empty() ? "no camera" : first->model) + ", " +
          std::to_string(first->width) + " x " + std::to_string(first->height) +
          ").\nAll the photographs of a calibration must come from one camera and lens "
          "at one size.";
      platform::GetPrompt().Message(text, Icon::Warning);
      return Fail(Status::MixedPhotographs, "photograph of another camera or size: " + path);
    }
  }
  return true;
}

bool CAnalystProcess::ChooseWorkingFolder() {
  const std::string first = support::FolderOf(fs::absolute(fs::path(m_arrImages.front())).string());
  // The trailing slash matters: file names are appended to the folder directly, and Cleanup
  // compares the string with the folder of each image.
  std::string folder = first + "calibration/";
  if (WritableFolder(folder, m_bCreatedFolder)) {
    m_strFolder = folder;
    return true;
  }
  // Photographs often sit on read-only media (a memory card, a shared folder).
  folder = support::AppDataFolder() + "/Calibration/" + ParentFolderName(m_arrImages.front()) + "/";
  if (!WritableFolder(folder, m_bCreatedFolder))
    return Fail(Status::WorkingFolderFailed, "cannot write the working folder " + folder);
  m_strFolder = folder;
  process::LogMessage("Calibration: the folder of the photographs cannot be written, working in " + folder);
  return true;
}

// Prepares a run in a fixed order: checks that cost little, then the values that may need a
// question, and only then the working folder and the copies. A refused input or a cancelled
// question therefore leaves no files behind.
bool CAnalystProcess::Import() {
  m_status = Status::NotRun;
  // The original paths are kept here because the copy loop below overwrites m_arrImages with the
  // working copies.
  m_arrSources = m_arrImages;
  if (m_pProgress == nullptr) return Fail(Status::InvalidOptions, "no progress bar");
  if (const auto problem = m_options.Problem()) return Fail(Status::InvalidOptions, *problem);
  if (static_cast<int>(m_arrImages.size()) < kMinPhotographs) {
    platform::GetPrompt().Message("Almost 5 images are needed to complete the process?", Icon::Warning);
    return Fail(Status::TooFewPhotographs,
                "at least 5 photographs are needed, " + std::to_string(m_arrImages.size()) + " given");
  }
  if (!CheckPhotographs()) return false;
  // CheckPhotographs has just read this same photograph, hence the dereference without a test.
  const CameraExif exif = *ReadCameraExif(m_arrImages.front());

  auto passport = std::make_unique<CBCCCameraPassport>();
  passport->m_strCameraName = exif.model;

  // Nominal focal length.
  if (m_options.focalMm) {
    m_dFocal = *m_options.focalMm;
    m_nNominalFocal = static_cast<int>(m_dFocal);
  } else if (exif.focalMm != 0.0) {
    m_dFocal = exif.focalMm;
    m_nNominalFocal = static_cast<int>(exif.focalMm);
  } else {
    if (!m_options.askMissing)
      return Fail(Status::FocalMissing, "the photographs do not give the focal length");
    const auto typed = platform::GetPrompt().InputText(
        "Insert camera nominal focal length",
        support::GetProfileValue(support::keys::kPassportExtractionFocalLength));
    if (!typed) return Fail(Status::FocalMissing, "no focal length given");
    std::string text = *typed;
    // A decimal comma is accepted: "4,3" is parsed as "4.3". The profile gets the entry as typed
    // and offers it as the default the next time.
    std::replace(text.begin(), text.end(), ',', '.');
    m_dFocal = support::LeadingDouble(text);
    m_nNominalFocal = support::LeadingInt(text);
    support::WriteProfileValue(support::keys::kPassportExtractionFocalLength, *typed);
  }
  // One test covers all three sources, including a typed text that yields no positive number.
  if (!(m_dFocal > 0.0)) return Fail(Status::FocalMissing, "the focal length must be above 0 mm");

  // Pixel size.
  if (m_options.pixelSizeMm) {
    m_dPixelSize = *m_options.pixelSizeMm;
  } else if (exif.PixelSizeMm() > 0.0) {
    m_dPixelSize = exif.PixelSizeMm();
  } else {
    if (!m_options.askMissing)
      return Fail(Status::PixelSizeMissing, "the photographs do not give the focal-plane resolution");
    const auto typed = platform::GetPrompt().InputText(
        "Insert Camera Pixel Size", support::GetProfileValue(support::keys::kPassportExtractionPixelSize));
    if (!typed) return Fail(Status::PixelSizeMissing, "no pixel size given");
    std::string text = *typed;
    std::replace(text.begin(), text.end(), ',', '.');
    m_dPixelSize = support::LeadingDouble(text);
    support::WriteProfileValue(support::keys::kPassportExtractionPixelSize, text);
  }
  if (!(m_dPixelSize > 0.0)) return Fail(Status::PixelSizeMissing, "the pixel size must be above 0 mm");

  // The raster as the file stores it: the EXIF block may state the size before a resize.
  passport->m_nWidth = exif.width;
  passport->m_nHeight = exif.height;
  if (exif.exifWidth > 0 && (exif.exifWidth != exif.width || exif.exifHeight != exif.height))
    process::LogMessage(
        "Calibration: the EXIF raster differs from the photograph's; the photograph's is used");
  // The principal point starts at the centre of the raster, at (3000, 2000) for 6000 x 4000
  // pixels. FinalStep measures image points from it and then estimates the real one.
  passport->m_dPPX = exif.width / 2.0;
  passport->m_dPPY = exif.height / 2.0;
  passport->m_dPixelSize = m_dPixelSize;
  passport->m_dFocal = m_dFocal;
  passport->m_nNominalFocal = m_nNominalFocal;

  if (!ChooseWorkingFolder()) return false;
  const std::string factory = m_strFolder + "factory.bcc";
  Track(factory);
  if (!passport->Save(factory)) return Fail(Status::WriteFailed, "cannot write " + factory);
  // The passport the later steps use is the one read back from the file, so a file that cannot be
  // loaded stops the run here instead of during the calibration.
  m_pPassport = CCameraPassport::New(factory);
  if (!m_pPassport) return Fail(Status::WriteFailed, "cannot read back " + factory);
  // Reading the EXIF block does not prove that the pixels can be decoded. The reduced greyscale
  // load is a cheap test of the first photograph; dropping the passport on failure makes Calibrate
  // refuse to start.
  if (cv::imread(m_arrImages.front(), cv::IMREAD_REDUCED_GRAYSCALE_8).empty()) {
    m_pPassport.reset();
    return Fail(Status::UnreadablePhotograph, "cannot load the photograph " + m_arrImages.front());
  }

  m_pProgress->Start(static_cast<int>(m_arrImages.size()), "Importing images");
  for (std::size_t i = 0; i < m_arrImages.size(); ++i) {
    std::string ext = fs::path(m_arrImages[i]).extension().string();
    char name[32];
    // Copies are named by index, 0000, 0001 and so on, with the original extension. Photographs
    // from different folders that share a file name therefore do not overwrite one another.
    std::snprintf(name, sizeof name, "%04d", static_cast<int>(i));
    const std::string copy = m_strFolder + name + ext;
    Track(copy);
    std::error_code ec;
    // A copy that fails would only surface as a missing image later: stop here instead.
    if (!fs::copy_file(m_arrImages[i], copy, fs::copy_options::overwrite_existing, ec)) {
      m_pProgress->Start(0, "");
      return Fail(Status::WriteFailed, "cannot copy " + m_arrImages[i] + " to " + copy);
    }
    // Replaced one at a time: if a later copy fails, the list holds working copies followed by
    // originals. Cleanup tells them apart by their folder.
    m_arrImages[i] = copy;
    m_pProgress->SetPos(static_cast<int>(i) + 1);
    platform::PumpMessages();
  }
  m_pProgress->Start(0, "");
  process::LogMessage("Calibration: " + std::to_string(m_arrImages.size()) + " photographs imported into " +
                      m_strFolder);
  return true;
}

// Runs the stages on the copies made by Import, each reading the files of the one before. The
// timer starts first because FinalStep reports the elapsed time. Aborted is asked after each long
// stage, before its result is judged, so that a stop by the user is not reported as an engine
// failure.
bool CAnalystProcess::Calibrate() {
  support::StartTimer();
  if (m_strFolder.empty() || m_strName.empty()) return Fail(Status::InvalidOptions, "nothing imported");
  if (!m_pPassport) {
    platform::GetPrompt().Message("Unable to load camera certificate!", Icon::Information);
    return Fail(Status::InvalidOptions, "no passport");
  }
  if (m_pProgress == nullptr) return Fail(Status::InvalidOptions, "no progress bar");
  if (m_dPixelSize == 0.0) return Fail(Status::PixelSizeMissing, "pixel size 0");
  if (static_cast<int>(m_arrImages.size()) < kMinPhotographs) return Fail(Status::TooFewPhotographs, "");
  if (Aborted()) return false;

  // Image list.
  std::string list = std::to_string(m_arrImages.size()) + "\n";
  // The first line holds the count, followed by bare file names without a folder: 5, then
  // 0000.jpg, 0001.jpg and so on.
  for (const std::string& path : m_arrImages) list += fs::path(path).filename().string() + "\n";
  const std::string ims = m_strFolder + m_strName + ".ims";
  Track(ims);
  if (!support::WriteTextFileAtomically(ims, list)) return Fail(Status::WriteFailed, "cannot write " + ims);

  for (const std::string& path : m_arrImages) {
    Track(support::ReplaceExtension(path, "key"));
    Track(support::ReplaceExtension(path, "keyRGB"));
  }
  const std::string gpuPath = m_strFolder + m_strName + ".gpu";
  Track(gpuPath);
  // The listener keeps pointers to these adapters, so they are declared before it and live until
  // the end of the function, beyond the last engine call.
  BarAdapter bar(*m_pProgress);
  PercentAdapter percent(m_percentText);
  CBundlerListener listener(&bar, nullptr, &percent);
  const engine::BundlerLogCallback log = [](const std::string& line) { process::LogMessage(line); };

  m_pProgress->Start(static_cast<int>(m_arrImages.size()), "Find features");
  std::vector<int> counters;
  // The work captures local variables by reference. That holds because RunPumping hands back the
  // value the work returns, so the work has ended by then.
  const int found = process::RunPumping([&] {
    if (m_options.useGpu)
      return engine::FindFeatures_GPU_Ortho(m_arrImages, counters, gpuPath, kGpuImageSize, &listener, log,
                                            m_pAbort);
    return engine::FindFeatures_SIFT_Parallel(m_arrImages, counters, kCpuImageSize, &listener, log, m_pAbort);
  });
  if (Aborted()) return false;
  if (found < 0) {
    m_pProgress->SetText("");
    return Fail(Status::EngineFailed, "no features found");
  }

  char ext[16];
  engine::GetMTCExt(ext, sizeof ext);
  const std::string mtc = m_strFolder + m_strName + ext;
  // The focal length in pixels: 35 mm with pixels of 0.005 mm gives 7000.
  const double focalPx = m_dFocal / m_dPixelSize;
  Track(mtc);
  Track(m_strFolder + m_strName + ".iml");
  m_pProgress->SetText("Match features");
  process::RunPumping([&] {
    // Both branches use the same neighbour count, inlier minimum and threshold. Change them
    // together, or the choice of GPU would alter which matches are accepted.
    if (m_options.useGpu) {
      CGPUParams params;
      params.m_nNeighbours = 32;
      params.m_nMinInliers = 20;
      params.m_dThreshold = kVerificationThreshold;
      return engine::MatchFeatures_GPU_OrthoGPS(m_arrImages, "", {}, mtc, focalPx, params, gpuPath, "key",
                                                &listener, log, m_pAbort);
    }
    CSIFTParams params;
    params.m_nNeighbours = 32;
    params.m_nMinInliers = 20;
    params.m_dThreshold = kVerificationThreshold;
    return engine::MatchFeatures_SIFT_OrthoGPS_Parallel(m_arrImages, "", {}, mtc, focalPx, params, "key",
                                                        &listener, log, m_pAbort);
  });
  if (Aborted()) return false;

  const std::string output = m_strFolder + m_strName;
  Track(output);
  std::error_code ec;
  fs::create_directories(output, ec);
  CDoBundleParams params;
  params.m_strImageList = m_strFolder + m_strName + ".iml";
  params.m_strMatchFile = mtc;
  // The nominal focal length is only the starting value: refinement of the focal length and of the
  // distortion is switched on below, with a prior weight on the focal length.
  params.m_dFocal = focalPx;
  params.m_bFixedInterior = 0;
  params.m_bRefineFocal = 1;
  params.m_dFocalPriorWeight = 1e6;
  params.m_nInitImage1 = -1;
  params.m_nInitImage2 = -1;
  params.m_bRefineDistortion = 1;
  params.m_dPnPThreshold = -1.0;
  params.m_dMaxReprojError = -1.0;
  params.m_dMinTriAngle = -1.0;
  params.m_dInitMinAngle = -1.0;
  params.m_strResultName = m_strName + ".bro";
  params.m_strOutputFolder = output;
  params.m_dMergeMaxReprojError = 7.0;
  const engine::BundleFiles files = engine::BundleFilesFor(params);
  Track(files.result);
  Track(files.pairScores);
  fs::remove(files.result, ec);  // a result of an earlier run must not be read for this one

  m_pProgress->SetText("Evaluate Bundle Orientation");
  const engine::BundleStatus status = process::RunPumping([&] {
    engine::RunControl run(&listener, log, m_pAbort);
    const engine::EngineInputRead read = engine::ReadEngineInput(params.m_strImageList, mtc, run);
    if (read.status != engine::BundleStatus::Success) return read.status;
    const engine::BundleOutcome outcome =
        engine::RunBundle(read.input, engine::BundleOptionsFrom(params), run);
    // Only these two outcomes skip the writing. With any other status the outcome is still handed
    // to WriteBundleFiles, whose own status then becomes that of the stage.
    if (outcome.status == engine::BundleStatus::Aborted ||
        outcome.status == engine::BundleStatus::InvalidOptions)
      return outcome.status;
    return engine::WriteBundleFiles(outcome, files, run);
  });
  listener.Stop("");
  if (Aborted()) return false;
  if (status == engine::BundleStatus::Aborted) return Fail(Status::Aborted, "aborted by the user");
  // The return code decides, not the status alone: a status other than Success whose code is 0 is
  // logged below and the run goes on. On failure the result file is removed so that nothing can
  // read it later.
  if (engine::BundleReturnCode(status) != 0) {
    fs::remove(files.result, ec);
    return Fail(Status::EngineFailed,
                std::string("the bundle of the photographs failed: ") + engine::StatusName(status));
  }
  if (status != engine::BundleStatus::Success)
    process::LogMessage(std::string("Calibration: the bundle of the photographs: ") +
                        engine::StatusName(status));
  m_nResult = FinalStep(files.result) ? 1 : 0;
  return m_nResult != 0;
}

// Turns the bundle result into the input of the calibrating adjustment, repeats that adjustment
// while dropping outliers, then warns about implausible values and writes tie points and passport.
// The status becomes Success only after the last file is written.
bool CAnalystProcess::FinalStep(const std::string& resultPath) {
  std::string error;
  const std::optional<geometry::BundleResult> result = geometry::ReadBundleResult(resultPath, true, &error);
  if (!result) return Fail(Status::EngineFailed, "cannot read the bundle result: " + error);

  // Oriented cameras get consecutive slots; the others none.
  std::vector<int> slot(result->cameras.size(), -1);
  std::vector<adjustment::Camera> cameras;
  int unoriented = 0;
  for (std::size_t i = 0; i < result->cameras.size(); ++i) {
    const geometry::BundleCamera& c = result->cameras[i];
    if (!c.IsOriented()) {
      ++unoriented;
      continue;
    }
    // With the second of three cameras unoriented the slots are 0, -1, 1. Observations refer to
    // these slots and not to image numbers, because `cameras` holds only the oriented ones.
    slot[i] = static_cast<int>(cameras.size());
    cameras.push_back({c.position, geometry::Matrix3(c.R.transpose())});
  }
  const double ppx = m_pPassport->m_dPPX, ppy = m_pPassport->m_dPPY;
  std::vector<adjustment::ObjectPoint> points;
  std::vector<std::array<std::uint8_t, 3>> colours;
  for (const geometry::BundlePoint& p : result->points) {
    // A point seen in a single image has no depth to adjust.
    if (p.views.size() < 2) continue;
    adjustment::ObjectPoint op;
    op.pt = p.position;
    for (const geometry::BundleView& v : p.views) {
      if (v.image < 0 || v.image >= static_cast<int>(slot.size()) || slot[v.image] < 0) continue;
      adjustment::Observation o;
      o.nCamera = slot[v.image];
      // Bundle coordinates are relative to the principal point with y upwards, whereas pixels
      // count downwards from the top. With the centre at (3000, 2000), the view (100, 50) becomes
      // pixel (3100, 1950).
      o.ptPixel = geometry::Point2(ppx + v.x, ppy - v.y);
      op.arrObs.push_back(o);
    }
    // Points and colours are appended together, so that one index serves both when the tie points
    // are written.
    points.push_back(op);
    colours.push_back(p.rgb);
  }
  // Up to two unoriented photographs are tolerated; the third ends the run.
  if (unoriented >= 3)
    return Fail(Status::TooFewOriented, std::to_string(unoriented) + " of " +
                                            std::to_string(result->cameras.size()) +
                                            " photographs could not be oriented (too little overlap)");
  if (cameras.empty() || points.empty())
    return Fail(Status::TooFewOriented, "no photograph oriented, no tie point (too little overlap)");
  if (Aborted()) return false;

  const double f = m_dFocal / m_dPixelSize;
  geometry::Matrix3 K;
  K << f, 0, ppx, 0, f, ppy, 0, 0, 1;
  adjustment::CalibSettings settings;
  settings.nMode = -1;
  settings.dSigma0 = 2.0;
  settings.nMinIterations = 3;
  settings.nMaxIterations = 500;
  settings.dConvergence = 1e-5;
  settings.nDistortion = 4;
  adjustment::Distortion distortion{0, 0, 0, 0};
  geometry::Matrix3 Kout = K;
  // The huge starting value keeps the first pass from looking converged, so at least one round of
  // outlier removal takes place before the loop can stop.
  double previous = 1e11, residual = -1.0;
  // A full copy taken before any observation is dropped; the residual over every observation is
  // computed from it after the loop.
  const std::vector<adjustment::ObjectPoint> measured = points;
  m_pProgress->SetText("Camera calibration");
  // Each pass starts from the matrix and distortion of the previous one. The loop ends once the
  // average residual changes by no more than 0.01 px, or after ten passes: 0.80, 0.50, 0.495 stops
  // at the third. It leaves before DropOutliers in that case, so the residual belongs to the
  // observations that were just adjusted.
  for (int call = 0; call < 10; ++call) {
    int iterations = 0;
    // A separate copy, because Kout is also the output of the call and must not change the
    // starting matrix while it is in use.
    geometry::Matrix3 start = Kout;
    residual = process::RunPumping([&] {
      return adjustment::TSSBACalib(start, points, cameras, settings, iterations, Kout, distortion);
    });
    if (residual < 0.0) return Fail(Status::AdjustmentFailed, "the calibrating adjustment did not converge");
    process::LogMessage(Line("Calibration: average residual %.4f px", residual) +
                        Line(" after %d iterations", iterations));
    if (Aborted()) return false;
    if (std::fabs(residual - previous) <= 0.01) break;
    previous = residual;
    DropOutliers(points);
  }
  m_dResidualPx = residual;
  // Over every observation of the tie points, the dropped ones included.
  double sum = 0.0;
  long long count = 0;
  for (std::size_t i = 0; i < measured.size(); ++i)
    for (const adjustment::Observation& o : measured[i].arrObs) {
      geometry::Point2 pixel;
      // The observation comes from the unfiltered copy, the position from the adjusted list; both
      // use the same index. An observation that cannot be projected is left out of the sum and of
      // the count.
      if (!adjustment::ProjectCalibrated(Kout, distortion, cameras[o.nCamera], points[i].pt, pixel)) continue;
      sum += (pixel - o.ptPixel).norm();
      ++count;
    }
  m_dResidualAllPx = count > 0 ? sum / static_cast<double>(count) : 0.0;
  process::LogMessage(Line("Calibration: average residual %.4f px over every observation", m_dResidualAllPx) +
                      Line(" (%lld)", count));

  m_values.cx = Kout(0, 0);
  m_values.cy = Kout(1, 1);
  m_values.ppx = Kout(0, 2);
  m_values.ppy = Kout(1, 2);
  m_values.k1 = distortion[0];
  m_values.k2 = distortion[1];
  m_values.t1 = distortion[2];
  m_values.t2 = distortion[3];
  // The mean of the two focal lengths, converted back to millimetres: 7000 and 7010 px with pixels
  // of 0.005 mm give 35.025 mm.
  const double c = (m_values.cx + m_values.cy) / 2.0 * m_dPixelSize;
  const int width = m_pPassport->m_nWidth, height = m_pPassport->m_nHeight;
  // More than 20 % off the nominal value only warns: for 35 mm that is below 28 or above 42. The
  // calibration is still saved.
  if (std::fabs(c - m_dFocal) > 0.2 * m_dFocal)
    platform::GetPrompt().Message(
        Printf("Warning: evaluated focal length is %.2f. Nominal focal length is %.2f", c, m_dFocal),
        Icon::Warning);
  // A quarter of the width is the tolerance in both directions, 1500 px for a width of 6000. This
  // too is only a warning.
  const double tolerance = width / 4.0;
  if (std::fabs(m_values.ppx - width / 2.0) > tolerance || std::fabs(m_values.ppy - height / 2.0) > tolerance)
    platform::GetPrompt().Message(
        Printf("Warning: evaluated principal point is (%.2f, %.2f). Ideal principal point is (%.2f, %.2f)",
               m_values.ppx, m_values.ppy, width / 2.0, height / 2.0),
        Icon::Warning);

  const std::string date = passport::CalibrationDateText(std::time(nullptr));
  // The default name is needed even if the user picks another: it names the tie point file, and
  // the working passport when nothing goes into the archive.
  const std::string defaultName = CleanFileName(passport::MakeCalibrationPassportName(
      m_pPassport->m_strCameraName, m_pPassport->m_strCameraSN, m_pPassport->m_nNominalFocal, date));
  const std::optional<std::string> name = AskArchiveName(
      platform::GetPrompt(), passport::GetPassportArchiveFolder(), defaultName, m_options.passportName);
  if (Aborted()) return false;

  // The tie points first: once the archive holds the passport nothing may fail any more.
  {
    auto xyz = vtkSmartPointer<vtkPoints>::New();
    auto vertices = vtkSmartPointer<vtkCellArray>::New();
    auto rgb = vtkSmartPointer<vtkUnsignedCharArray>::New();
    rgb->SetName("RGB");
    rgb->SetNumberOfComponents(3);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const vtkIdType id = xyz->InsertNextPoint(points[i].pt.data());
      rgb->InsertNextTypedTuple(colours[i].data());
      // Each point gets a vertex cell of its own, since VTK draws cells and would show nothing for
      // bare points. The three unsigned char components serve directly as the colour.
      vertices->InsertNextCell(1, &id);
    }
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->SetPoints(xyz);
    polyData->SetVerts(vertices);
    polyData->GetPointData()->SetScalars(rgb);
    const std::string vtp = m_strFolder + defaultName + ".vtp";
    Track(vtp);
    if (!geometry::WriteVtpPolyData(polyData, vtp)) return Fail(Status::WriteFailed, "cannot write " + vtp);
  }

  const CVCPassportIdentity identity = CVCPassportIdentity::From(*m_pPassport);
  // The working folder gets its passport whether or not a name was chosen; only the archive copy
  // depends on one.
  m_strWorkingPassport = m_strFolder + (name ? *name : defaultName) + ".cvcc";
  Track(m_strWorkingPassport);
  if (passport::WriteCVCPassport(identity, date, m_values, {m_strWorkingPassport, "", ""}) != 1)
    return Fail(Status::WriteFailed, "cannot write " + m_strWorkingPassport);
  if (name) {
    support::CreateAppFolders();
    const std::string archive = passport::GetPassportArchiveFolder() + "/" + *name + ".cvcc";
    if (passport::WriteCVCPassport(identity, date, m_values, {archive, "", ""}) != 1)
      return Fail(Status::WriteFailed, "cannot write " + archive);
    // Stored only after the write has succeeded, so Discard does not touch an archive file that
    // this run did not finish.
    m_strArchivePassport = archive;
  }

  const int tiePoints = static_cast<int>(points.size());
  // "Used" counts the cameras in the bundle result, "Bundled" only the oriented ones. The residual
  // is converted from pixels to micrometres: 0.4 px with pixels of 0.005 mm gives 2.
  m_arrReport = {
      Line("Used Images: %d", static_cast<int>(result->cameras.size())),
      Line("Bundled images: %d", static_cast<int>(cameras.size())),
      Line("Tie Points number: %d", tiePoints),
      Line("Average residual (um): %.3f", residual * m_dPixelSize * 1000.0),
      Line("Calibrated Focal Length (mm): %.3f", c),
      "Process time: " + support::GetElapsedTime(),
  };
  process::LogMessage(Line("Calibration: focal length %.2f px", m_values.cx) +
                      Line(" x %.2f px", m_values.cy) + Line(", principal point (%.2f", m_values.ppx) +
                      Line(", %.2f)", m_values.ppy) + Line(", k1 %.6g", m_values.k1) +
                      Line(", k2 %.6g", m_values.k2) + Line(", p1 %.6g", m_values.t1) +
                      Line(", p2 %.6g", m_values.t2));
  m_status = Status::Success;
  return true;
}

// Repeats until it has a usable name. Cancelling or leaving the name empty returns nothing, which
// FinalStep takes as "do not archive". An existing passport is replaced only after a yes; a no
// leads back to the question for a name.
std::optional<std::string> AskArchiveName(platform::Prompt& prompt, const std::string& archiveFolder,
                                          const std::string& defaultName, std::optional<std::string> given) {
  for (;;) {
    std::optional<std::string> name =
        given ? given : prompt.InputText("Insert camera passport name", defaultName);
    // A name given in the options is tried once. Without the reset, an invalid or declined one
    // would come round again for ever.
    given.reset();
    if (!name || name->empty()) return std::nullopt;
    if (CheckFileName(*name) != 0) {
      prompt.Message("Invalid file name!", Icon::Warning);
      continue;
    }
    std::error_code ec;
    if (fs::exists(archiveFolder + "/" + *name + ".cvcc", ec) &&
        !prompt.Ask("A camera passport with this name already exists.\nDo you want to overwrite it?",
                    Icon::Question))
      continue;
    return name;
  }
}

// Removes the image copies and the feature files beside them, leaving the passport and the tie
// points in the folder. Errors are ignored, since some of these files may not exist for a given
// run.
void CAnalystProcess::Cleanup() {
  std::error_code ec;
  for (const std::string& path : m_arrImages) {
    // After an import that stopped early the list can still contain the user's original
    // photographs, which must not be deleted.
    if (support::FolderOf(path) != m_strFolder) continue;  // only our working copies
    fs::remove(path, ec);
    for (const char* ext : {"key", "keyrgb", "keyRGB", "mtc"})
      fs::remove(support::ReplaceExtension(path, ext), ec);
  }
}

// Takes the results back as well, the archived passport included. A folder created by the run goes
// as a whole; in one that existed before, only the paths in m_arrWritten are removed, so that
// other files there survive.
void CAnalystProcess::Discard() {
  std::error_code ec;
  if (!m_strArchivePassport.empty()) fs::remove(m_strArchivePassport, ec);
  m_strArchivePassport.clear();
  // Without a working folder nothing else was written, and an empty path must not reach the
  // removal below.
  if (m_strFolder.empty()) return;
  if (m_bCreatedFolder) {
    fs::remove_all(m_strFolder, ec);
  } else {
    for (const std::string& path : m_arrWritten) fs::remove_all(path, ec);
  }
  m_strWorkingPassport.clear();
}

}  // namespace calibration

}  // namespace pixolt
