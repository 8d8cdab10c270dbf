/*
 * Checks how a device description becomes an image size, how one device is chosen from several,
 * and what RunGpuTest leaves in a profile. The first three tests feed made-up devices from Device
 * and need no GPU. The last one probes the real machine, so it compares the stored keys with a
 * fresh probe instead of fixed values.
 */
#include "outside/tools/gpu_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "outside/tools/profile_keys.h"
#include "outside/tools/text_number.h"
#include "support/test_env.h"

namespace {

constexpr std::uint64_t kMiB = 1024ULL * 1024ULL;

tools::GpuDeviceInfo Device(std::uint64_t memory) {
  tools::GpuDeviceInfo d;
  d.deviceName = "test device";
  d.globalMemBytes = memory;
  d.maxAllocBytes = memory / 4;
  d.image2dMaxWidth = 16384;
  d.image2dMaxHeight = 16384;
  d.available = d.compilerAvailable = d.imageSupport = d.contextCreated = true;
  return d;
}

TEST(GpuProbe, OptimalImageSizeFollowsDeviceMemoryWithinTheRange) {
  EXPECT_EQ(tools::OptimalImageSizeFor(Device(8192 * kMiB)), tools::kGpuImageSizeMax);
  // The expected size amounts to 512 bytes of device memory per pixel: 1024 MiB / 512 = 2097152.
  EXPECT_EQ(tools::OptimalImageSizeFor(Device(1024 * kMiB)), 2097152);
  // The smallest device that still gets the smallest size, and one byte less.
  EXPECT_EQ(tools::OptimalImageSizeFor(Device(128 * kMiB)), tools::kGpuImageSizeMin);
  EXPECT_EQ(tools::OptimalImageSizeFor(Device(128 * kMiB - 1)), -1);
}

TEST(GpuProbe, DeviceLimitsAndUnusableDevices) {
  // Memory stays large in both cases, so only the lowered limit can decide the result.
  auto smallAlloc = Device(8192 * kMiB);
  smallAlloc.maxAllocBytes = 16 * 1048576;  // one float RGBA image of 1048576 pixels
  EXPECT_EQ(tools::OptimalImageSizeFor(smallAlloc), 1048576);
  auto smallImages = Device(8192 * kMiB);
  smallImages.image2dMaxWidth = smallImages.image2dMaxHeight = 1000;
  EXPECT_EQ(tools::OptimalImageSizeFor(smallImages), 983040);  // 1000000 down to a multiple of 65536
  // Each flag is cleared alone on an otherwise good device, so one false flag is enough to rule it
  // out.
  for (bool tools::GpuDeviceInfo::*flag :
       {&tools::GpuDeviceInfo::available, &tools::GpuDeviceInfo::compilerAvailable,
        &tools::GpuDeviceInfo::imageSupport, &tools::GpuDeviceInfo::contextCreated}) {
    auto d = Device(8192 * kMiB);
    d.*flag = false;
    EXPECT_EQ(tools::OptimalImageSizeFor(d), -1);
  }
}

TEST(GpuProbe, ChoosesTheLargestUsableDevice) {
  auto none = tools::ChooseGpu({});
  EXPECT_FALSE(none.supported);
  EXPECT_EQ(none.optimalImageSize, -1);
  auto small = Device(512 * kMiB);
  auto large = Device(2048 * kMiB);
  large.deviceName = "large";
  // The unusable device has the most memory, so it would win if the choice went by size alone.
  auto broken = Device(8192 * kMiB);
  broken.available = false;
  auto best = tools::ChooseGpu({small, broken, large});
  EXPECT_TRUE(best.supported);
  EXPECT_EQ(best.optimalImageSize, 4194304);
  EXPECT_EQ(best.deviceName, "large");
}

TEST(GpuProbe, RunGpuTestWritesTheThreeKeysIntoTheGivenProfile) {
  // The reset must come first, since the last check expects the user's profile to read as
  // untested.
  pixolt::test::ResetIsolatedEnvironment();
  pixolt::test::TempDir dir;
  const std::string profilePath = (dir / "profile with blanks.ini").string();
  const std::string work = (dir / "TestGPU").string();
  ASSERT_TRUE(tools::RunGpuTest(work, profilePath));
  EXPECT_TRUE(std::filesystem::is_directory(work));

  const tools::Profile profile(profilePath);
  EXPECT_EQ(tools::GetProfileValue(profile, tools::keys::kGpuTested), "1");
  const auto supported = tools::StringToBoolean(tools::GetProfileValue(profile, tools::keys::kGpuSupported));
  const auto size = tools::StringToInt(tools::GetProfileValue(profile, tools::keys::kGpuOptimalImageSize));
  ASSERT_TRUE(supported.has_value());
  ASSERT_TRUE(size.has_value());
  // Probing again gives the reference, so the test holds with or without a usable GPU.
  const auto probe = tools::ProbeGpu();
  EXPECT_EQ(*supported, probe.supported);
  if (*supported) {
    EXPECT_GE(*size, tools::kGpuImageSizeMin);
    EXPECT_LE(*size, tools::kGpuImageSizeMax);
  } else {
    EXPECT_EQ(*size, -1);
  }
  // The user's own profile is not touched.
  EXPECT_EQ(tools::GetProfileValue(tools::keys::kGpuTested), "0");
}

}  // namespace
