#include "distributed/cluster_run.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "distributed/dense_items.h"
#include "distributed/engine_items.h"
#include "distributed/item_kinds.h"
#include "distributed/rank_farm.h"
#include "process/log.h"

namespace pixolt {

namespace distributed {

namespace {

// mpirun ends every rank with SIGTERM when one of them dies or when it is interrupted (Ctrl+C).
// Rank 0 says so before it goes; every file it wrote went through a temporary file renamed into
// place, so the project holds the last complete files and the next run starts from them.
extern "C" void OnJobEnded(int signal) {
  static const char text[] =
      "pixolt-cli: the MPI job is being ended (a rank stopped or the run was interrupted); the project "
      "keeps its last complete files and can be run again\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Threads a worker rank gives its matching (PIXOLT_RANK_THREADS; 0: every core of its machine).
int WorkerThreads() {
  const char* text = std::getenv("PIXOLT_RANK_THREADS");
  return text ? std::max(0, std::atoi(text)) : 0;
}

// Removes the installed stages however the command ends.
struct StagesGuard {
  StagesGuard(engine::RemoteStages* stages, reconstruction::RemotePairStereo* pairs) {
    engine::SetRemoteStages(stages);
    reconstruction::SetRemotePairStereo(pairs);
  }
  ~StagesGuard() {
    engine::SetRemoteStages(nullptr);
    reconstruction::SetRemotePairStereo(nullptr);
  }
  StagesGuard(const StagesGuard&) = delete;
  StagesGuard& operator=(const StagesGuard&) = delete;
};

}  // namespace

bool LaunchedByMpirun() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

int RunAsRank(int argc, char** argv, const std::function<int(int, char**)>& command) {
  try {
    StartMpi(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "pixolt-cli: cannot join the MPI job: " << e.what() << std::endl;
    return 1;
  }
  const int ranks = Ranks();
  if (ranks == 1) {
    const int code = command(argc, argv);
    FinishMpi(false);
    return code;
  }
  if (Rank() != 0) {
    const int threads = WorkerThreads();
    const int code = Serve([threads](std::uint8_t kind, const std::string& request) {
      return kind == kDensePair ? AnswerDensePair(request) : AnswerEngineItem(kind, request, threads);
    });
    FinishMpi(code != 0);
    return code;
  }
  std::signal(SIGTERM, &OnJobEnded);
  ClusterStages stages([](const std::string& line) { process::LogMessage(line); });
  // The working ranks run on machines like this one: a pair per core of each.
  ClusterPairStereo pairs(WorkerThreads() > 0 ? WorkerThreads() : engine::ResolveThreads(0));
  int code = 0;
  {
    StagesGuard guard(&stages, &pairs);
    code = command(argc, argv);
  }
  if (!Dismiss()) {
    // A lost rank would hold the others in MPI's finish for ever.
    std::cerr << "pixolt-cli: not every rank answered to the end; the MPI job is ended" << std::endl;
    FinishMpi(true);
    return 1;
  }
  FinishMpi(false);
  return code;
}

}  // namespace distributed

}  // namespace pixolt
