/*
 * Runs the registered tests after pointing the environment at fresh folders.
 */
#include <gtest/gtest.h>

#include "testing/test_env.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  pixolt::test::ResetIsolatedEnvironment();
  return RUN_ALL_TESTS();
}
