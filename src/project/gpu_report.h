#pragma once
// The texts of the GPU test report and of the GPU status box, from the display adapters and the
// "GPU" keys of the profile.

#include <string>
#include <vector>

namespace pixolt {

namespace project {

// What the GPU tester left in the profile, with the display adapters.
struct GpuFacts {
  std::vector<std::string> adapters;
  std::string tested;     // "GPU"/"Tested"
  std::string supported;  // "GPU"/"Supported"
};

// The adapters of this machine and the profile's values.
GpuFacts ReadGpuFacts();

// The lines of the report after "Test GPU": "Adapter Name: %s" (the first adapter, or
// "Name not found"), "GPU Tested: yes|no", "GPU Supported: yes|no|unknown".
std::vector<std::string> GpuTestReportLines(const GpuFacts& facts);

// The two lines of the GPU status box: "Adapter Name: %s" (or "Adapter Name: not found") and
// "GPU Tested: yes|no | GPU Supported: yes|no".
std::vector<std::string> GpuStatusLines(const GpuFacts& facts);

}  // namespace project

}  // namespace pixolt
