#pragma once
// GPU probe behind pixolt-gputest: looks for a usable OpenCL GPU device and derives the largest
// image size (pixel count) the GPU feature path should be handed on it.

#include <cstdint>
#include <string>
#include <vector>

#include "support/profile.h"

namespace pixolt {

namespace support {

// Accepted range of the GPU image size, both ends included.
inline constexpr int kGpuImageSizeMin = 262144;
inline constexpr int kGpuImageSizeMax = 4194304;

struct GpuDeviceInfo {
  std::string platformName;
  std::string deviceName;
  std::uint64_t globalMemBytes = 0;
  std::uint64_t maxAllocBytes = 0;
  std::uint64_t image2dMaxWidth = 0;
  std::uint64_t image2dMaxHeight = 0;
  bool available = false;
  bool compilerAvailable = false;
  bool imageSupport = false;
  bool contextCreated = false;  // a context could be made on it
};

struct GpuProbeResult {
  bool supported = false;
  int optimalImageSize = -1;  // within kGpuImageSizeMin..kGpuImageSizeMax when supported
  std::string deviceName;
};

// The OpenCL GPU devices of every platform; empty without OpenCL or without a GPU.
std::vector<GpuDeviceInfo> ListGpuDevices();

// Largest image size the device can take, a multiple of 65536 within the accepted range, or -1
// when the device is not usable or too small for the smallest size.
int OptimalImageSizeFor(const GpuDeviceInfo& device);

// The best device among the given ones.
GpuProbeResult ChooseGpu(const std::vector<GpuDeviceInfo>& devices);
GpuProbeResult ProbeGpu();

// Probes and writes "GPU"/"Tested", "GPU"/"Supported" and "GPU"/"OptimalImageSize" into the
// profile file. The work folder is created when missing. False when the profile cannot be written.
bool RunGpuTest(const std::string& workFolder, const std::string& profilePath);

}  // namespace support

}  // namespace pixolt
