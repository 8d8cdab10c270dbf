// Speed of the scene synthesiser: 20 photographs of 2000 x 1500 per layout, with the true
// surface. One line per figure: "<name> <value> <unit>".
// Usage: synth_bench [layout ...]   (default: nadir pole orbit facade)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <omp.h>

#include "synth/synth.h"

namespace pixolt {

namespace {

// The figure is the peak of the whole process, not of one layout: ru_maxrss never falls, so a
// layout reports at least what an earlier one in the same run reached. Linux gives it in
// kilobytes, so 2048 becomes 2 MB.
double PeakMemoryMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

}  // namespace pixolt
using namespace pixolt;

int main(int argc, char** argv) {
  std::vector<std::string> layouts;
  for (int i = 1; i < argc; ++i) layouts.push_back(argv[i]);
  if (layouts.empty()) layouts = {"nadir", "pole", "orbit", "facade"};

  // The process id keeps two runs at once from writing into, or deleting, each other's images.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("pixolt_synth_bench_" + std::to_string(::getpid()));
  std::printf("synth.threads %d count\n", omp_get_max_threads());
  int rc = 0;
  for (const std::string& name : layouts) {
    synth::Options options;
    // Names are parsed as their turn comes, so the figures of the layouts before an unknown one
    // are already printed when the run ends with 2.
    try {
      options.layout = synth::ParseLayout(name);
    } catch (const synth::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 2;
    }
    options.outDir = (root / name).string();
    options.images = 20;
    options.width = 2000;
    options.height = 1500;
    options.distortion = {-0.05, 0.01, 0.0002, -0.0001, 0.0};
    options.ppOffsetX = 12.0;
    options.ppOffsetY = -8.0;
    options.noiseSigma = 1.5;
    const auto start = std::chrono::steady_clock::now();
    // A layout that fails only sets the exit code to 1; the ones after it still run.
    try {
      const synth::Result r = synth::Run(options);
      // Taken before any printing, so it covers Run alone, with whatever Run does outside the
      // three stage times.
      const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::string p = "synth." + name + ".";
      std::printf("%simages %zu count\n", p.c_str(), r.images.size());
      std::printf("%sscene_time %.3f s\n", p.c_str(), r.sceneSeconds);
      std::printf("%srender_time %.3f s\n", p.c_str(), r.renderSeconds);
      std::printf("%srender_time_per_image %.3f s\n", p.c_str(),
                  r.renderSeconds / std::max<std::size_t>(1, r.images.size()));
      std::printf("%ssurface_time %.3f s\n", p.c_str(), r.surfaceSeconds);
      std::printf("%ssurface_points %d count\n", p.c_str(), r.surfacePoints);
      std::printf("%scontrol_points %zu count\n", p.c_str(), r.controlPoints.size());
      std::printf("%scontrol_observations %zu count\n", p.c_str(), r.observations.size());
      std::printf("%stotal_time %.3f s\n", p.c_str(), total);
      std::printf("%speak_memory %.0f MB\n", p.c_str(), PeakMemoryMB());
      std::fflush(stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
      rc = 1;
    }
    // Each layout's output goes before the next starts, so the disk holds one at a time. With an
    // error code, a failed removal does not throw and leaves the exit code as it is.
    std::error_code ec;
    std::filesystem::remove_all(root / name, ec);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
