// Fuzz target for the Fotrix container reader. Each input is parsed with and without the
// checksum comparison (so that mutations reach the sections behind it); whatever parses must
// serialise back to the same bytes and survive picking.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fotrix/fotrix_model.h"
#include "fotrix/fotrix_pick.h"
#include "fotrix/fotrix_test_model.h"

namespace pixolt {

std::vector<std::string> PixoltFuzzSeeds() {
  std::vector<std::string> seeds;
  for (const fotrix::FotrixModel& m :
       {fotrix::test::PlaneModel(8, 6, 2), fotrix::test::PlaneModel(16, 12, 8)}) {
    const std::vector<std::uint8_t> bytes = fotrix::SerializeFotrixModel(m);
    seeds.emplace_back(bytes.begin(), bytes.end());
  }
  return seeds;
}

}  // namespace pixolt
using namespace pixolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fotrix::FotrixModel checked, unchecked;
  const auto withSum = fotrix::ParseFotrixBytes(data, size, checked, true);
  const auto withoutSum = fotrix::ParseFotrixBytes(data, size, unchecked, false);
  if (withSum == fotrix::FotrixReadStatus::Ok && withoutSum != fotrix::FotrixReadStatus::Ok) __builtin_trap();
  if (withoutSum != fotrix::FotrixReadStatus::Ok) return 0;
  // Everything but the checksum comes back byte for byte.
  const std::vector<std::uint8_t> again = fotrix::SerializeFotrixModel(unchecked);
  if (again.size() != size || std::memcmp(again.data(), data, size - 4) != 0) __builtin_trap();
  const fotrix::CFotrixPicker picker(unchecked);
  const double w = unchecked.orientation.GetWidth(), h = unchecked.orientation.GetHeight();
  for (const geometry::Point2& pixel : {geometry::Point2(w / 2, h / 2), geometry::Point2(0.0, 0.0)})
    if (const auto p = picker.Pick(pixel); p && !p->allFinite()) __builtin_trap();
  return 0;
}
