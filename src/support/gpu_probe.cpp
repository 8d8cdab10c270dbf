/*
 * Finds OpenCL GPU devices, works out how many pixels an image may have on each and stores the
 * best result in a profile. RunGpuTest drives the whole path: ListGpuDevices collects the raw
 * device facts, ChooseGpu rates them with OptimalImageSizeFor, and the outcome is written as three
 * keys. Only the listing touches OpenCL, so the rating also works on made-up devices. In a build
 * without OpenCL the list is empty and the result is "not supported" with size -1.
 */
#include "support/gpu_probe.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "support/profile_keys.h"

#ifdef PIXOLT_HAVE_OPENCL
#ifndef CL_TARGET_OPENCL_VERSION
// Selects the OpenCL 1.2 interface and must be defined before the header is included.
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>
#endif

namespace pixolt {

namespace support {

namespace {

// The GPU feature path keeps a float scale space, its differences and gradients of the image:
// about 128 bytes per pixel. It may take a quarter of the device memory; the rest stays for the
// display and other programs.
constexpr std::uint64_t kBytesPerPixel = 128;
// Example: 1024 MiB / 4 / 128 bytes gives 2097152 pixels.
constexpr std::uint64_t kMemoryShare = 4;
// One RGBA float copy of the image must fit in a single allocation.
constexpr std::uint64_t kBytesPerPixelSingleBuffer = 16;
// Sizes are rounded down to this step. Both ends of the accepted range are multiples of it: 4 and
// 64 steps.
constexpr std::uint64_t kSizeStep = 65536;

#ifdef PIXOLT_HAVE_OPENCL
// Asks for the length first and then for the text. The length includes the closing NUL, so the
// string is cut there; otherwise comparisons and output would carry it along.
std::string PlatformText(cl_platform_id platform, cl_platform_info what) {
  size_t size = 0;
  if (clGetPlatformInfo(platform, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
  std::string text(size, '\0');
  if (clGetPlatformInfo(platform, what, size, text.data(), nullptr) != CL_SUCCESS) return {};
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

// Works like PlatformText. An empty name after a failed query does not rule the device out, since
// the rating does not look at names.
std::string DeviceText(cl_device_id device, cl_device_info what) {
  size_t size = 0;
  if (clGetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
  std::string text(size, '\0');
  if (clGetDeviceInfo(device, what, size, text.data(), nullptr) != CL_SUCCESS) return {};
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

// T must be the exact OpenCL type of the queried value, because its size is passed as the buffer
// size. A failed query gives zero or false, which later makes OptimalImageSizeFor reject the
// device.
template <typename T>
T DeviceValue(cl_device_id device, cl_device_info what) {
  T value{};
  if (clGetDeviceInfo(device, what, sizeof(T), &value, nullptr) != CL_SUCCESS) return T{};
  return value;
}
#endif

}  // namespace

std::vector<GpuDeviceInfo> ListGpuDevices() {
  std::vector<GpuDeviceInfo> devices;
#ifdef PIXOLT_HAVE_OPENCL
  cl_uint platformCount = 0;
  // An ICD loader without any vendor answers with an error: no platform, no GPU.
  if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) return devices;
  std::vector<cl_platform_id> platforms(platformCount);
  if (clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) return devices;
  for (cl_platform_id platform : platforms) {
    cl_uint deviceCount = 0;
    // A platform without GPUs answers with an error. It is skipped, and the platforms after it are
    // still asked.
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 0, nullptr, &deviceCount) != CL_SUCCESS ||
        deviceCount == 0)
      continue;
    std::vector<cl_device_id> ids(deviceCount);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, deviceCount, ids.data(), nullptr) != CL_SUCCESS)
      continue;
    for (cl_device_id id : ids) {
      GpuDeviceInfo info;
      info.platformName = PlatformText(platform, CL_PLATFORM_NAME);
      info.deviceName = DeviceText(id, CL_DEVICE_NAME);
      info.globalMemBytes = DeviceValue<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_SIZE);
      info.maxAllocBytes = DeviceValue<cl_ulong>(id, CL_DEVICE_MAX_MEM_ALLOC_SIZE);
      info.image2dMaxWidth = DeviceValue<size_t>(id, CL_DEVICE_IMAGE2D_MAX_WIDTH);
      info.image2dMaxHeight = DeviceValue<size_t>(id, CL_DEVICE_IMAGE2D_MAX_HEIGHT);
      info.available = DeviceValue<cl_bool>(id, CL_DEVICE_AVAILABLE) == CL_TRUE;
      info.compilerAvailable = DeviceValue<cl_bool>(id, CL_DEVICE_COMPILER_AVAILABLE) == CL_TRUE;
      info.imageSupport = DeviceValue<cl_bool>(id, CL_DEVICE_IMAGE_SUPPORT) == CL_TRUE;
      // Making a context is the practical trial of a device that calls itself available. It is
      // released at once, as only the outcome is kept.
      if (info.available) {
        cl_int err = CL_SUCCESS;
        cl_context context = clCreateContext(nullptr, 1, &id, nullptr, nullptr, &err);
        info.contextCreated = context != nullptr && err == CL_SUCCESS;
        if (context) clReleaseContext(context);
      }
      devices.push_back(std::move(info));
    }
  }
#endif
  return devices;
}

int OptimalImageSizeFor(const GpuDeviceInfo& device) {
  if (!device.available || !device.compilerAvailable || !device.imageSupport || !device.contextCreated)
    return -1;
  // Starts at the upper end of the range and lets each device limit lower it, so the smallest
  // limit decides.
  std::uint64_t pixels = static_cast<std::uint64_t>(kGpuImageSizeMax);
  pixels = std::min(pixels, device.globalMemBytes / kMemoryShare / kBytesPerPixel);
  pixels = std::min(pixels, device.maxAllocBytes / kBytesPerPixelSingleBuffer);
  // Bounds the pixel count by the largest image area, not the single sides.
  pixels = std::min(pixels, device.image2dMaxWidth * device.image2dMaxHeight);
  pixels -= pixels % kSizeStep;
  // Tested after rounding: 100 MiB allows 204800 pixels, rounded to 196608, which is below the
  // minimum and gives -1.
  if (pixels < static_cast<std::uint64_t>(kGpuImageSizeMin)) return -1;
  return static_cast<int>(pixels);
}

GpuProbeResult ChooseGpu(const std::vector<GpuDeviceInfo>& devices) {
  GpuProbeResult best;
  for (const GpuDeviceInfo& device : devices) {
    const int size = OptimalImageSizeFor(device);
    // The best size starts at -1, so an unusable device, also -1, cannot win. Of two equal devices
    // the first one listed stays.
    if (size > best.optimalImageSize) {
      best.supported = true;
      best.optimalImageSize = size;
      best.deviceName = device.deviceName;
    }
  }
  return best;
}

GpuProbeResult ProbeGpu() {
  return ChooseGpu(ListGpuDevices());
}

bool RunGpuTest(const std::string& workFolder, const std::string& profilePath) {
  std::error_code ec;
  // The error code keeps a failure from throwing; the return value depends on the profile writes
  // alone.
  if (!workFolder.empty()) std::filesystem::create_directories(workFolder, ec);
  const GpuProbeResult result = ProbeGpu();
  const Profile profile(profilePath);
  // Supported and size first, "Tested" last: a reader never sees a tested GPU without its values.
  bool ok = WriteProfileValue(profile, support::keys::kGpuSupported, result.supported ? "1" : "0");
  // The write stands left of "&&", so it is carried out even when an earlier one failed.
  ok = WriteProfileValue(profile, support::keys::kGpuOptimalImageSize,
                         std::to_string(result.optimalImageSize)) &&
       ok;
  ok = WriteProfileValue(profile, support::keys::kGpuTested, "1") && ok;
  return ok;
}

}  // namespace support

}  // namespace pixolt
