/*
 * Turns the display adapters and two profile texts into lines for display. ReadGpuFacts does all
 * the reading, so the two line builders depend on nothing but the GpuFacts they are given.
 */
#include "project/gpu_report.h"

#include "support/profile_keys.h"
#include "support/system_info.h"
#include "support/text_number.h"

namespace pixolt {

namespace project {

namespace {
const char* YesNo(bool value) {
  return value ? "yes" : "no";
}
// Text that is no boolean counts as false, so an empty or garbled value reads as no.
bool IsTrue(const std::string& text) {
  return support::StringToBoolean(text).value_or(false);
}
}  // namespace

GpuFacts ReadGpuFacts() {
  return {support::GetDisplayAdaptersList(), support::GetProfileValue(support::keys::kGpuTested),
          support::GetProfileValue(support::keys::kGpuSupported)};
}

std::vector<std::string> GpuTestReportLines(const GpuFacts& facts) {
  // Kept optional so that the report can tell a definite no from an unreadable value.
  const auto supported = support::StringToBoolean(facts.supported);
  return {
      "Adapter Name: " + (facts.adapters.empty() ? std::string("Name not found") : facts.adapters.front()),
      std::string("GPU Tested: ") + YesNo(IsTrue(facts.tested)),
      std::string("GPU Supported: ") + (supported ? YesNo(*supported) : "unknown"),
  };
}

std::vector<std::string> GpuStatusLines(const GpuFacts& facts) {
  return {
      facts.adapters.empty() ? std::string("Adapter Name: not found")
                             : "Adapter Name: " + facts.adapters.front(),
      std::string("GPU Tested: ") + YesNo(IsTrue(facts.tested)) +
          " | GPU Supported: " + YesNo(IsTrue(facts.supported)),
  };
}

}  // namespace project

}  // namespace pixolt
