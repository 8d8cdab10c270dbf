// Fuzz target for the bundle result reader.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "geometry/bundle_result.h"

namespace pixolt {

// One small valid file: two cameras, a point seen by both and a point with a single view, so
// MakeTiePoints both keeps and drops a point.
std::vector<std::string> PixoltFuzzSeeds() {
  return {
      "# header\n2 2\n"
      "1000 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n"
      "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n"
      "1 2 3\n255 0 10\n2 0 5 1.5 -2.5 1 7 3.25 4\n"
      "4 5 6\n1 2 3\n1 0 1 0 0\n"};
}

}  // namespace pixolt
using namespace pixolt;

// The process id in the file name keeps parallel runs from overwriting each other's input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("pixolt-bro-fuzz-" + std::to_string(::getpid()) + ".bro"))
          .string();
  // The temporary stream is closed at the end of this statement, so the data is in the file before
  // it is read.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto all = geometry::ReadBundleResult(path, true);
  const auto cameras = geometry::ReadBundleResult(path, false);
  // Both modes accept and reject the same files.
  if (all.has_value() != cameras.has_value()) __builtin_trap();
  // In an accepted file, observations must refer to existing cameras.
  if (all) {
    for (const CSIFTPoint& tp : geometry::MakeTiePoints(*all))
      for (const CSIFTColl& obs : tp.arrColl)
        if (obs.nImage < 0 || obs.nImage >= static_cast<int>(all->cameras.size())) __builtin_trap();
  }
  return 0;
}
