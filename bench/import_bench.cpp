// Speed of the image import: a folder of photographs added to a fresh project, once with a
// passport that needs no resampling and once with lens distortion and an off-centre principal
// point (undistortion and centring on every photograph). One line per figure:
// "<name> <value> <unit>".
// Usage: import_bench FOLDER WIDTH HEIGHT FOCAL_MM PIXEL_MM [THREADS]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "passport/camera_passport.h"
#include "platform/prompt.h"
#include "project/image_import.h"
#include "project/pixolt_doc.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// Linux reports ru_maxrss in kilobytes, so 512000 becomes 500 MB. The value is a high-water mark
// for the whole process and never falls.
double PeakMemoryMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

bool IsPhotograph(const fs::path& p) {
  std::string ext = p.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can give.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff";
}

// Imports the photographs into a new project in `folder`; the seconds taken, or -1.
double Import(const fs::path& folder, const CCameraPassport& passport, const std::vector<std::string>& photos,
              int threads, int& imported) {
  fs::create_directories(folder);
  // The passport is written into the project folder first, because the document refers to it by
  // bare file name and then loads it from there. A failed save or load returns -1 and leaves
  // imported untouched.
  if (!passport.Save((folder / "cam.bcc").string())) return -1;
  CPixoltDoc doc;
  doc.SetPathName((folder / "bench.pxo").string(), false);
  doc.m_strPassportFile = "cam.bcc";
  if (!doc.LoadPassport((folder / "cam.bcc").string())) return -1;
  // The clock starts only after the project is set up, so the time covers AddImagesToProject
  // alone.
  const auto start = std::chrono::steady_clock::now();
  const project::AddImagesOutcome outcome = project::AddImagesToProject(doc, photos, threads);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  imported = outcome.imported;
  return seconds;
}

}  // namespace

}  // namespace pixolt
using namespace pixolt;

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: import_bench FOLDER WIDTH HEIGHT FOCAL_MM PIXEL_MM [THREADS]\n");
    return 2;
  }
  const fs::path images(argv[1]);
  const std::string name = images.filename().string();
  std::vector<std::string> photos;
  std::error_code ec;
  // With the error code, a folder that cannot be opened yields an empty range instead of an
  // exception and ends in the message below.
  for (const auto& entry : fs::directory_iterator(images, ec))
    if (entry.is_regular_file() && IsPhotograph(entry.path())) photos.push_back(entry.path().string());
  if (photos.empty()) {
    std::fprintf(stderr, "no photographs in %s\n", argv[1]);
    return 2;
  }
  const int threads = argc > 6 ? std::atoi(argv[6]) : 0;
  platform::SetPrompt(std::make_shared<platform::ScriptedPrompt>());

  CBCCCameraPassport ideal;
  ideal.m_strCameraName = "bench";
  ideal.m_nWidth = std::atoi(argv[2]);
  ideal.m_nHeight = std::atoi(argv[3]);
  ideal.m_dFocal = std::atof(argv[4]);
  ideal.m_dPixelSize = std::atof(argv[5]);
  // The import's centre: the integer half of the size.
  const int centreX = ideal.m_nWidth / 2, centreY = ideal.m_nHeight / 2;
  ideal.m_dPPX = centreX;
  ideal.m_dPPY = centreY;
  // Copied once every field is set, so the two passports differ only in principal point and
  // distortion.
  CBCCCameraPassport distorted = ideal;
  distorted.m_dPPX += 11.5;
  distorted.m_dPPY -= 7.25;
  distorted.SetOpenCVDistortion({-0.05, 0.01, 0.0002, -0.0001, 0.0});

  // The process id keeps simultaneous runs out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("pixolt_import_bench_" + std::to_string(::getpid()));
  // Used for the printed figure only; Import receives the raw value, 0 included.
  // hardware_concurrency may return 0, hence the minimum of 1.
  const int used =
      threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("import.%s.threads %d count\n", name.c_str(), used);
  std::printf("import.%s.images %zu count\n", name.c_str(), photos.size());
  int rc = 0;
  // The label doubles as the subfolder name, so each case gets a project of its own.
  for (const auto& [label, passport] :
       {std::pair<const char*, const CCameraPassport*>{"copy", &ideal}, {"resample", &distorted}}) {
    int imported = 0;
    const double seconds = Import(root / label, *passport, photos, threads, imported);
    // A partial import counts as a failure, since its time would not be comparable. The other case
    // still runs, but the exit code becomes 1.
    if (seconds < 0 || imported != static_cast<int>(photos.size())) {
      std::fprintf(stderr, "%s: %d of %zu imported\n", label, imported, photos.size());
      rc = 1;
      continue;
    }
    std::printf("import.%s.%s.time %.3f s\n", name.c_str(), label, seconds);
    std::printf("import.%s.%s.time_per_image %.3f s\n", name.c_str(), label, seconds / photos.size());
  }
  // One peak for both cases together, as they share this process.
  std::printf("import.%s.peak_memory %.0f MB\n", name.c_str(), PeakMemoryMB());
  // The error code keeps a failed cleanup from throwing or changing the exit code.
  fs::remove_all(root, ec);
  return rc;
}
