// Time and peak memory of the three point-cloud filters with the reconstruction's settings.
//
//   filters_bench [--points=1000000,5000000,20000000] [--filters=remove,smooth,thin] [--step=15]
//
// The cloud has a mean point spacing of 1, which is one reconstruction step of `step` pixels:
// the ground step g is 1 / step and the filters get the finalisation's arguments (8 g, 16 g,
// step * g). One line per case:
//   filter=thin points=1000000 a=1 seconds=1.23 points_out=999000 input_rss_mb=60 peak_rss_mb=456

#include <cstdio>
#include <string>

#include "point_cloud_bench_util.h"
#include "reconstruction/point_cloud_filters.h"

using namespace pixolt;

int main(int argc, char** argv) {
  const auto counts = bench::ParseCounts(bench::Option(argc, argv, "points"), {1000000, 5000000, 20000000});
  std::string filters = bench::Option(argc, argv, "filters");
  if (filters.empty()) filters = "remove,smooth,thin";
  const std::string stepText = bench::Option(argc, argv, "step");
  const double step = stepText.empty() ? 15.0 : std::stod(stepText);
  const double g = 1.0 / step;

  struct Filter {
    const char* name;
    double a;
  };
  for (const Filter& filter : {Filter{"remove", 8 * g}, Filter{"smooth", 16 * g}, Filter{"thin", step * g}}) {
    if (filters.find(filter.name) == std::string::npos) continue;
    for (long long count : counts) {
      const bool ok = bench::RunIsolated([&] {
        auto cloud = bench::TerrainCloud(count);
        const double inputMb = bench::StatusMegabytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const std::string name = filter.name;
        if (name == "remove")
          reconstruction::RemoveOutliers(cloud, false, filter.a);
        else if (name == "smooth")
          reconstruction::SmoothCloud(cloud, filter.a);
        else
          reconstruction::ThinCloud(cloud, filter.a);
        const double seconds = bench::Seconds(start);
        std::printf(
            "filter=%s points=%lld a=%.4g seconds=%.3f points_out=%lld input_rss_mb=%.0f peak_rss_mb=%.0f\n",
            filter.name, count, filter.a, seconds, static_cast<long long>(cloud->GetNumberOfPoints()),
            inputMb, bench::StatusMegabytes("VmHWM"));
      });
      if (!ok) std::printf("filter=%s points=%lld failed=1\n", filter.name, count);
    }
  }
  return 0;
}
