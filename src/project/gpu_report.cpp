#include "project/gpu_report.h"

#include "outside/tools/profile_keys.h"
#include "outside/tools/system_info.h"
#include "outside/tools/text_number.h"

namespace app {

namespace {
const char* YesNo(bool value) {
  return value ? "yes" : "no";
}
bool IsTrue(const std::string& text) {
  return tools::StringToBoolean(text).value_or(false);
}
}  // namespace

GpuFacts ReadGpuFacts() {
  return {tools::GetDisplayAdaptersList(), tools::GetProfileValue(tools::keys::kGpuTested),
          tools::GetProfileValue(tools::keys::kGpuSupported)};
}

std::vector<std::string> GpuTestReportLines(const GpuFacts& facts) {
  const auto supported = tools::StringToBoolean(facts.supported);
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

}  // namespace app
