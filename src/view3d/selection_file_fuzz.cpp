// Fuzz target for the selection file reader: no crash, and what it accepts writes and reads
// back to the same indices and colours.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "view3d/selection_file.h"

namespace pixolt {

std::vector<std::string> PixoltFuzzSeeds() {
  return {
      "100\n2\n7\n1.500000\n-2.250000\n1000.000000\n255\n0\n17\n2\n0.000000\n0.000000\n0.000000\n1\n2\n3\n",
      "100\n0\n"};
}

}  // namespace pixolt
using namespace pixolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = view3d::ParseSelectionFile(text);
  if (!parsed) return 0;
  const auto again = view3d::ParseSelectionFile(view3d::FormatSelectionFile(*parsed));
  if (!again || again->size() != parsed->size()) __builtin_trap();
  for (std::size_t k = 0; k < parsed->size(); ++k)
    if ((*again)[k].id != (*parsed)[k].id || (*again)[k].rgb != (*parsed)[k].rgb) __builtin_trap();
  return 0;
}
