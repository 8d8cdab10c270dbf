// pixolt-gputest WORKFOLDER PROFILE: probes the GPU and writes "GPU"/"Tested", "GPU"/"Supported"
// and "GPU"/"OptimalImageSize" into the given profile file.

#include <cstdio>

#include "support/gpu_probe.h"

using namespace pixolt;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pixolt-gputest WORKFOLDER PROFILE\n");
    return 2;
  }
  if (!support::RunGpuTest(argv[1], argv[2])) {
    std::fprintf(stderr, "pixolt-gputest: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
