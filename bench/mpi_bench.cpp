// Feature detection and matching of a folder of photographs spread over the ranks of an mpirun
// job, or in one process when started without mpirun: the cost of each stage and the bytes that
// went between rank 0 and the others. One line per figure:
//   mpi.<ranks>.<stage>.time SECONDS s
//   mpi.<ranks>.<stage>.items COUNT          items handed out (images, blocks of pairs)
//   mpi.<ranks>.<stage>.sent BYTES B         rank 0 to the others
//   mpi.<ranks>.<stage>.received BYTES B     the others to rank 0
//   mpi.<ranks>.pairs COUNT / mpi.<ranks>.verified_pairs COUNT
// usage: mpi_bench FOLDER FOCAL_PX       (the feature files and FOLDER/bench.mtc are written there)
// bench/run_mpi_bench.sh runs it for 1, 2, 4 and 8 ranks on a synthesised block.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "distributed/cluster_run.h"
#include "distributed/item_kinds.h"
#include "distributed/rank_farm.h"
#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "project/app_rules.h"

using namespace pixolt;
namespace fs = std::filesystem;

namespace {

int ranks = 1;

void Report(const char* stage, double seconds, distributed::ItemKind kind) {
  std::printf("mpi.%d.%s.time %.2f s\n", ranks, stage, seconds);
  if (ranks < 2) return;
  const distributed::Traffic t = distributed::TrafficOf(kind);
  std::printf("mpi.%d.%s.items %llu\n", ranks, stage, static_cast<unsigned long long>(t.items));
  std::printf("mpi.%d.%s.sent %llu B\n", ranks, stage, static_cast<unsigned long long>(t.sent));
  std::printf("mpi.%d.%s.received %llu B\n", ranks, stage, static_cast<unsigned long long>(t.received));
}

int Bench(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER FOCAL_PX\n", argv[0]);
    return 2;
  }
  const char* env = std::getenv("OMPI_COMM_WORLD_SIZE");
  ranks = env ? std::max(1, std::atoi(env)) : 1;
  std::vector<std::string> images;
  for (const auto& entry : fs::directory_iterator(argv[1]))
    if (entry.path().extension() == ".jpg" || entry.path().extension() == ".tif")
      images.push_back(entry.path().string());
  std::sort(images.begin(), images.end());
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };

  std::vector<int> counters;
  auto t0 = Clock::now();
  if (engine::FindFeatures_SIFT_Parallel(images, counters, project::kCpuImageSize, nullptr, {}, nullptr) <=
      0) {
    std::fprintf(stderr, "no features found\n");
    return 1;
  }
  Report("features", seconds(t0), distributed::kFeatures);

  const std::string mtc = (fs::path(argv[1]) / "bench.mtc").string();
  std::vector<std::string> lines;
  t0 = Clock::now();
  if (engine::MatchFeatures_SIFT_OrthoGPS_Parallel(
          images, "", {}, mtc, std::atof(argv[2]), CSIFTParams(), "key", nullptr,
          [&](const std::string& l) { lines.push_back(l); }, nullptr) != 0) {
    std::fprintf(stderr, "matching failed\n");
    return 1;
  }
  Report("matching", seconds(t0), distributed::kMatches);
  int candidates = 0;
  for (const std::string& l : lines) {
    int n = 0;
    if (std::sscanf(l.c_str(), "Matching %d image pairs", &n) == 1 ||
        std::sscanf(l.c_str(), "Matching %d more image pairs", &n) == 1)
      candidates += n;
  }
  std::vector<engine::PairMatches> pairs;
  engine::ReadMatchFile(mtc, pairs);
  std::printf("mpi.%d.pairs %d\nmpi.%d.verified_pairs %d\n", ranks, candidates, ranks, int(pairs.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (distributed::LaunchedByMpirun()) return distributed::RunAsRank(argc, argv, &Bench);
  return Bench(argc, argv);
}
