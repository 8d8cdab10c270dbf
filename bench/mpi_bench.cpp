// Feature detection and matching of a folder of photographs, or the dense stage of a bundled
// project, spread over the ranks of an mpirun job, or in one process when started without mpirun:
// the cost of each stage and the bytes that went between rank 0 and the others. One line per
// figure:
//   mpi.<ranks>.<stage>.time SECONDS s
//   mpi.<ranks>.<stage>.items COUNT          items handed out (images, blocks of pairs, dense pairs)
//   mpi.<ranks>.<stage>.sent BYTES B         rank 0 to the others
//   mpi.<ranks>.<stage>.received BYTES B     the others to rank 0
//   mpi.<ranks>.pairs COUNT / mpi.<ranks>.verified_pairs COUNT
//   mpi.<ranks>.dense.pairs COUNT            pairs of the stage, stereo run or not (.items: run)
//   mpi.<ranks>.dense.rank0_cpu SECONDS s    processor time of rank 0 (of the one process) in the
//                                            pairs: the part of the stage that stays serial
//   mpi.<ranks>.merge.time SECONDS s         the merge of the models after the pairs (rank 0)
// usage: mpi_bench FOLDER FOCAL_PX       (the feature files and FOLDER/bench.mtc are written there)
//        mpi_bench --dense PROJECT STEP  (its models, masks and target model are written there;
//                                         one pair at a time in one process)
// bench/run_mpi_bench.sh runs it for 1, 2, 4 and 8 ranks on a synthesised block.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "distributed/cluster_run.h"
#include "distributed/item_kinds.h"
#include "distributed/rank_farm.h"
#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "process/log.h"
#include "project/app_rules.h"
#include "project/pixolt_doc.h"
#include "reconstruction/process_settings.h"
#include "reconstruction/reconstruction_command.h"

using namespace pixolt;
namespace fs = std::filesystem;

namespace {

int ranks = 1;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Report(const char* stage, double seconds, distributed::ItemKind kind) {
  std::printf("mpi.%d.%s.time %.2f s\n", ranks, stage, seconds);
  if (ranks < 2) return;
  const distributed::Traffic t = distributed::TrafficOf(kind);
  std::printf("mpi.%d.%s.items %llu\n", ranks, stage, static_cast<unsigned long long>(t.items));
  std::printf("mpi.%d.%s.sent %llu B\n", ranks, stage, static_cast<unsigned long long>(t.sent));
  std::printf("mpi.%d.%s.received %llu B\n", ranks, stage, static_cast<unsigned long long>(t.received));
}

// Times the dense stage by its log lines: the pairs run from the start of the pair loop (the line
// before the tie points' frame) to the start of the merge. Lines reach the sink on this thread
// within a few milliseconds of being logged.
class DenseClock : public process::OutputSink {
 public:
  void AddLine(const std::string& line) override {
    if (line.find("GCP handling") != std::string::npos) {
      m_pairsStart = Clock::now();
      m_cpu = -ProcessorSeconds();
    }
    if (line.find("Merging models.") != std::string::npos) {
      m_mergeStart = Clock::now();
      m_cpu += ProcessorSeconds();
    }
    if (line.find("Reconstruction process completed.") != std::string::npos) m_end = Clock::now();
    if (line.find("processing image") != std::string::npos) ++m_commits;
  }
  void Clear() override {}
  bool Complete() const { return m_pairsStart && m_mergeStart && m_end; }
  double Pairs() const { return std::chrono::duration<double>(*m_mergeStart - *m_pairsStart).count(); }
  double Merge() const { return std::chrono::duration<double>(*m_end - *m_mergeStart).count(); }
  int Commits() const { return m_commits; }
  double Processor() const { return m_cpu; }

 private:
  static double ProcessorSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
  }
  std::optional<Clock::time_point> m_pairsStart, m_mergeStart, m_end;
  int m_commits = 0;
  double m_cpu = 0.0;
};

int Dense(const std::string& project, int step) {
  CPixoltDoc doc;
  if (!doc.OnOpenDocument(project)) {
    std::fprintf(stderr, "cannot open %s\n", project.c_str());
    return 1;
  }
  reconstruction::SetSettingsChooser([step](CPixoltDoc& d) {
    reconstruction::ProcessSettings settings(d);
    d.m_nStep = step;
    return true;
  });
  DenseClock clock;
  process::SetOutputSink(&clock);
  // One process matches one pair at a time, as each working rank does (PIXOLT_RANK_THREADS=1).
  const int done = reconstruction::RunReconstruction(doc, false, 1);
  process::SetOutputSink(nullptr);
  reconstruction::SetSettingsChooser(nullptr);
  if (!done || !clock.Complete()) {
    std::fprintf(stderr, "the dense stage of %s failed\n", project.c_str());
    return 1;
  }
  Report("dense", clock.Pairs(), distributed::kDensePair);
  std::printf("mpi.%d.dense.pairs %d\n", ranks, clock.Commits());
  std::printf("mpi.%d.dense.rank0_cpu %.2f s\n", ranks, clock.Processor());
  std::printf("mpi.%d.merge.time %.2f s\n", ranks, clock.Merge());
  return 0;
}

int Bench(int argc, char** argv) {
  const char* env = std::getenv("OMPI_COMM_WORLD_SIZE");
  ranks = env ? std::max(1, std::atoi(env)) : 1;
  if (argc == 4 && std::string(argv[1]) == "--dense") return Dense(argv[2], std::max(1, std::atoi(argv[3])));
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER FOCAL_PX | --dense PROJECT STEP\n", argv[0]);
    return 2;
  }
  std::vector<std::string> images;
  for (const auto& entry : fs::directory_iterator(argv[1]))
    if (entry.path().extension() == ".jpg" || entry.path().extension() == ".tif")
      images.push_back(entry.path().string());
  std::sort(images.begin(), images.end());

  std::vector<int> counters;
  auto t0 = Clock::now();
  if (engine::FindFeatures_SIFT_Parallel(images, counters, project::kCpuImageSize, nullptr, {}, nullptr) <=
      0) {
    std::fprintf(stderr, "no features found\n");
    return 1;
  }
  Report("features", Seconds(t0), distributed::kFeatures);

  const std::string mtc = (fs::path(argv[1]) / "bench.mtc").string();
  std::vector<std::string> lines;
  t0 = Clock::now();
  if (engine::MatchFeatures_SIFT_OrthoGPS_Parallel(
          images, "", {}, mtc, std::atof(argv[2]), CSIFTParams(), "key", nullptr,
          [&](const std::string& l) { lines.push_back(l); }, nullptr) != 0) {
    std::fprintf(stderr, "matching failed\n");
    return 1;
  }
  Report("matching", Seconds(t0), distributed::kMatches);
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
