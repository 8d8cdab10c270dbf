#include "orientation/feature_stage.h"

#include "project/path_utils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/prompt.h"
#include "process/log.h"
#include "project/app_rules.h"
#include "project/pixolt_doc.h"

namespace orientation {
namespace {

bool UseGpu(const app::GpuStatus& gpu) {
  return gpu.m_bGpuSupported && gpu.m_bGpuEnabled;
}

// Paths in fixed buffers of 4096 characters, as the engine's callers always passed them.
struct PathArray {
  explicit PathArray(const std::vector<std::string>& paths) : buffers(paths.size()) {
    for (size_t k = 0; k < paths.size(); ++k) {
      std::snprintf(buffers[k].data(), buffers[k].size(), "%s", paths[k].c_str());
      pointers.push_back(buffers[k].data());
    }
  }
  std::vector<std::array<char, 4096>> buffers;
  std::vector<const char*> pointers;
};

}  // namespace

void PumpingStageRunner::Run(int steps, const std::string& caption,
                             const std::function<void(CBundlerListener*, const BundlerLogCallback&)>& work) {
  (void)steps;
  (void)caption;
  std::mutex mutex;
  std::deque<std::string> lines;
  bool done = false;
  BundlerLogCallback log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  };
  CBundlerListener listener(nullptr, nullptr, nullptr);
  std::thread worker([&] {
    work(&listener, log);
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  });
  for (;;) {
    std::deque<std::string> batch;
    bool finished;
    {
      std::lock_guard<std::mutex> lock(mutex);
      batch.swap(lines);
      finished = done;
    }
    for (const std::string& line : batch) process::LogMessage(line);
    if (finished) break;
    platform::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  worker.join();
}

std::vector<std::string> ImagesWithoutFeatures(const CPixoltDoc& doc) {
  std::vector<std::string> paths;
  for (const CPixoltImage& img : doc.m_arrImages)
    if (!img.HasFeatures()) paths.push_back(img.m_strPath);
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return project::ToLower(a) < project::ToLower(b);
  });
  return paths;
}

bool HasMatches(const CPixoltDoc& doc) {
  if (doc.m_arrImages.empty()) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(
      std::fopen(doc.GetProjectFilePath("", "mtc").c_str(), "r"), &std::fclose);
  if (!f) return false;
  int i, j, n;
  return std::fscanf(f.get(), "%d %d", &i, &j) == 2 && std::fscanf(f.get(), "%d", &n) == 1;
}

bool FindFeatures(CPixoltDoc& doc, const app::GpuStatus& gpu, StageRunner& runner) {
  const std::vector<std::string> paths = ImagesWithoutFeatures(doc);
  if (paths.empty()) return true;
  const bool useGpu = UseGpu(gpu);
  const std::string gpuPath = doc.GetProjectFilePath("", "gpu");
  process::LogMessage("Start finding features...");
  runner.Run(int(paths.size()), "finding features",
             [&](CBundlerListener* listener, const BundlerLogCallback& log) {
               PathArray array(paths);
               std::vector<int> counters(paths.size(), 0);
               const int count = int(paths.size());
               if (useGpu) {
                 FindFeatures_GPU_Ortho(array.pointers.data(), count, counters.data(), gpuPath.c_str(),
                                        gpu.m_nGpuImageSize, 0, 0, listener, log, &doc.m_bAbort);
               } else {
                 FindFeatures_SIFT_Parallel(array.pointers.data(), count, counters.data(),
                                            gpu.m_nCpuImageSize, 0, 0, listener, log, &doc.m_bAbort);
               }
             });
  process::LogMessage("End finding features");
  return !doc.m_bAbort;
}

bool MatchFeatures(CPixoltDoc& doc, const app::GpuStatus& gpu, StageRunner& runner) {
  if (HasMatches(doc)) return true;
  const bool useGpu = UseGpu(gpu);
  process::LogMessage("Start matching features...");
  int result = 0;
  runner.Run(int(doc.m_arrImages.size()), "matching features",
             [&](CBundlerListener* listener, const BundlerLogCallback& log) {
               const double focal = doc.m_pIdealPassport ? doc.m_pIdealPassport->GetFocalPixels() : 0.0;
               std::vector<std::string> paths;
               for (const CPixoltImage& img : doc.m_arrImages)
                 paths.push_back(CPixoltImage::PathForTitle(doc.GetProjectFolder(), img.m_strName));
               PathArray array(paths);
               std::vector<double> positions(3 * paths.size(), 0.0);
               const int count = int(paths.size());
               const std::string mtc = doc.GetProjectFilePath("", "mtc");
               if (useGpu) {
                 CGPUParams params;
                 params.m_nNeighbours = 32;
                 params.m_nMinInliers = 20;
                 params.m_dThreshold = 5.0;
                 result = MatchFeatures_GPU_OrthoGPS(
                     array.pointers.data(), ".tif", positions.data(), count, mtc.c_str(), focal, params,
                     doc.GetProjectFilePath("", "gpu").c_str(), "key", listener, log, &doc.m_bAbort);
               } else {
                 CSIFTParams params;
                 params.m_nNeighbours = 32;
                 params.m_nMinInliers = 20;
                 params.m_dThreshold = 1.0;
                 result = MatchFeatures_SIFT_OrthoGPS_Parallel(
                     array.pointers.data(), ".tif", positions.data(), count, mtc.c_str(), focal, params,
                     "key", listener, nullptr, &doc.m_bAbort);
               }
             });
  if (result != 0) {
    process::LogMessage("Process canceled by user...");
    platform::GetPrompt().Message("Process interrupted", platform::Icon::Information);
  } else {
    process::LogMessage("Matching feature done");
  }
  process::LogMessage("End matching features");
  return !doc.m_bAbort;
}

}  // namespace orientation
