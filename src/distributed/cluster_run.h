#pragma once
// pixolt-cli as one rank of an mpirun job: every rank runs the same command line; rank 0 runs the
// command and owns the project, the log, the progress and every file, the other ranks take the
// engine's items from it until it is done.

#include <functional>

namespace pixolt {

namespace distributed {

// True when mpirun (Open MPI or another PMIx launcher) started this process: only then is MPI
// started, so that a plain start of the program never loads it.
bool LaunchedByMpirun();

// Runs `command(argc, argv)` as this rank of the job and returns the rank's exit code. With one
// rank the command runs as without mpirun.
int RunAsRank(int argc, char** argv, const std::function<int(int, char**)>& command);

}  // namespace distributed

}  // namespace pixolt
