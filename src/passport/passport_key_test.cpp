/*
 * Checks the order in which the key's sources are asked, adding them from the weakest to the
 * strongest so that each one must override the last.
 */
#include "passport/passport_key.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/profile.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

TEST(PassportKey, EnvironmentThenProfileThenDefault) {
  pixolt::test::ResetIsolatedEnvironment();
  unsetenv("PIXOLT_PASSPORT_KEY");
  const std::string builtIn = passport::GetPassportKey();
  EXPECT_EQ(builtIn.size(), 16u);
  EXPECT_EQ(passport::GetPassportKey(), builtIn) << "the default is the same on every call";

  ASSERT_TRUE(support::WriteUserProfileString("Passport", "Key", "from profile"));
  EXPECT_EQ(passport::GetPassportKey(), "from profile");

  setenv("PIXOLT_PASSPORT_KEY", "from env", 1);
  EXPECT_EQ(passport::GetPassportKey(), "from env");
  // The profile value written above is still there, so an empty variable must fall back to it and
  // not to the default.
  setenv("PIXOLT_PASSPORT_KEY", "", 1);
  EXPECT_EQ(passport::GetPassportKey(), "from profile") << "an empty variable does not count";

  unsetenv("PIXOLT_PASSPORT_KEY");
  // Clears the profile key as well, so that later tests do not pick it up.
  pixolt::test::ResetIsolatedEnvironment();
}

}  // namespace

}  // namespace pixolt
