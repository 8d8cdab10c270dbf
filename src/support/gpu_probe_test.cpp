/*
 * Checks the size rule and the choice of device on invented devices, so those tests need no GPU.
 * The last test runs the real probe and accepts either outcome, provided the stored keys agree
 * with a fresh probe and the user's profile stays as it was.
 */
#include "support/gpu_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/profile_keys.h"
#include "support/text_number.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

// 64-bit on purpose: 8192 MiB is 2^33 bytes and would overflow 32 bits.
constexpr std::uint64_t kMiB = 1024ULL * 1024ULL;

// Builds a usable device whose total memory is the deciding limit. It allows memory / 512 pixels,
// while a single allocation of a quarter allows memory / 64 and the image area is far above the
// maximum.
support::GpuDeviceInfo Device(std::uint64_t memory) {
  support::GpuDeviceInfo d;
  d.deviceName = "test device";
  d.globalMemBytes = memory;
  d.maxAllocBytes = memory / 4;
  d.image2dMaxWidth = 16384;
  d.image2dMaxHeight = 16384;
  d.available = d.compilerAvailable = d.imageSupport = d.contextCreated = true;
  return d;
}

TEST(GpuProbe, OptimalImageSizeFollowsDeviceMemoryWithinTheRange) {
  // 8192 MiB would allow 16777216 pixels and is capped at the maximum.
  EXPECT_EQ(support::OptimalImageSizeFor(Device(8192 * kMiB)), support::kGpuImageSizeMax);
  EXPECT_EQ(support::OptimalImageSizeFor(Device(1024 * kMiB)), 2097152);
  // The smallest device that still gets the smallest size, and one byte less.
  EXPECT_EQ(support::OptimalImageSizeFor(Device(128 * kMiB)), support::kGpuImageSizeMin);
  // One byte less gives 262143 pixels, which rounds down to 196608 and falls below the minimum.
  EXPECT_EQ(support::OptimalImageSizeFor(Device(128 * kMiB - 1)), -1);
}

TEST(GpuProbe, DeviceLimitsAndUnusableDevices) {
  auto smallAlloc = Device(8192 * kMiB);
  smallAlloc.maxAllocBytes = 16 * 1048576;  // one float RGBA image of 1048576 pixels
  EXPECT_EQ(support::OptimalImageSizeFor(smallAlloc), 1048576);
  auto smallImages = Device(8192 * kMiB);
  smallImages.image2dMaxWidth = smallImages.image2dMaxHeight = 1000;
  EXPECT_EQ(support::OptimalImageSizeFor(smallImages), 983040);  // 1000000 down to a multiple of 65536
  // Clears one flag at a time on a device with ample memory, so the -1 can come only from that
  // flag.
  for (bool support::GpuDeviceInfo::*flag :
       {&support::GpuDeviceInfo::available, &support::GpuDeviceInfo::compilerAvailable,
        &support::GpuDeviceInfo::imageSupport, &support::GpuDeviceInfo::contextCreated}) {
    auto d = Device(8192 * kMiB);
    d.*flag = false;
    EXPECT_EQ(support::OptimalImageSizeFor(d), -1);
  }
}

TEST(GpuProbe, ChoosesTheLargestUsableDevice) {
  auto none = support::ChooseGpu({});
  EXPECT_FALSE(none.supported);
  EXPECT_EQ(none.optimalImageSize, -1);
  // 512 MiB gives 1048576 pixels and 2048 MiB gives 4194304. The unavailable device has the most
  // memory and the winner comes last, so neither memory alone nor list order explains the choice.
  auto small = Device(512 * kMiB);
  auto large = Device(2048 * kMiB);
  large.deviceName = "large";
  auto broken = Device(8192 * kMiB);
  broken.available = false;
  auto best = support::ChooseGpu({small, broken, large});
  EXPECT_TRUE(best.supported);
  EXPECT_EQ(best.optimalImageSize, 4194304);
  EXPECT_EQ(best.deviceName, "large");
}

TEST(GpuProbe, RunGpuTestWritesTheThreeKeysIntoTheGivenProfile) {
  // Starts from a fresh profile; the final check needs "Tested" to be "0" there.
  pixolt::test::ResetIsolatedEnvironment();
  pixolt::test::TempDir dir;
  // The blanks check that such a path is taken as it is.
  const std::string profilePath = (dir / "profile with blanks.ini").string();
  const std::string work = (dir / "TestGPU").string();
  ASSERT_TRUE(support::RunGpuTest(work, profilePath));
  EXPECT_TRUE(std::filesystem::is_directory(work));

  const support::Profile profile(profilePath);
  EXPECT_EQ(support::GetProfileValue(profile, support::keys::kGpuTested), "1");
  const auto supported =
      support::StringToBoolean(support::GetProfileValue(profile, support::keys::kGpuSupported));
  const auto size =
      support::StringToInt(support::GetProfileValue(profile, support::keys::kGpuOptimalImageSize));
  ASSERT_TRUE(supported.has_value());
  ASSERT_TRUE(size.has_value());
  // Probing again gives the expected values for whatever machine runs the test, with or without a
  // GPU.
  const auto probe = support::ProbeGpu();
  EXPECT_EQ(*supported, probe.supported);
  if (*supported) {
    EXPECT_GE(*size, support::kGpuImageSizeMin);
    EXPECT_LE(*size, support::kGpuImageSizeMax);
  } else {
    EXPECT_EQ(*size, -1);
  }
  // The user's own profile is not touched.
  EXPECT_EQ(support::GetProfileValue(support::keys::kGpuTested), "0");
}

}  // namespace

}  // namespace pixolt
