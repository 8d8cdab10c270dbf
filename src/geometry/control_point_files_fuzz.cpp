// Fuzz target for the control-point file reader: no crash, and what it accepts writes and
// reads back the same.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "geometry/control_point_files.h"

namespace pixolt {

// The one seed holds both record kinds with awkward values: image -1, a label with a space, a nan
// residual and the largest double. The 2 closing the "ex" line matches the two "obs" lines after
// it.
std::vector<std::string> PixoltFuzzSeeds() {
  return {
      "# Pixolt control points 1\n"
      "coll 3 1 1 10 20 30 0.1 0.2 0.3 100.5 200.25 0 0 0 -\n"
      "coll 4 -1 0 11 21 31 0 0 0 0 0 0 0 0 label text\n"
      "ex 3 1 10 20 30 nan 0 0 3 0.1 0.2 0.3 0 1.7976931348623157e+308 2\n"
      "obs 1 -1 -12.5 33.25\n"
      "obs 4 7 0 -0.25\n"};
}

}  // namespace pixolt
using namespace pixolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once per process; the process id keeps fuzzers running in parallel off each other's
  // file.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("pixolt-gcp-fuzz-" + std::to_string(::getpid()) + ".gcp"))
          .string();
  // The temporary stream is destroyed at the end of this statement, so the data are flushed and
  // the file closed before the reader opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  CGCPCollMap colls;
  CGCPCollExMap points;
  if (!geometry::ReadControlPointFile(path, colls, points)) return 0;
  // Overwrites the input, so the second read sees only what the writer produced.
  if (!geometry::WriteControlPointFile(path, colls, points)) __builtin_trap();
  CGCPCollMap colls2;
  CGCPCollExMap points2;
  if (!geometry::ReadControlPointFile(path, colls2, points2) || colls2.size() != colls.size() ||
      points2.size() != points.size())
    __builtin_trap();
  // The counts are compared, not the values. An id lost on the way makes at() throw, which also
  // ends the run.
  for (const auto& [id, e] : points)
    if (points2.at(id).tiePoint.arrColl.size() != e.tiePoint.arrColl.size()) __builtin_trap();
  return 0;
}
