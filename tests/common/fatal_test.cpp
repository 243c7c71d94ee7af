/*
 * Checks that fatal_exit writes only its message and a newline to stderr, then exits with code
 * 101.
 */
#include "common/fatal.h"

#include <gtest/gtest.h>

namespace ovrex {
namespace {

TEST(FatalExit, WritesTheMessageToStandardErrorAndExitsWith101) {
  EXPECT_EXIT(fatal_exit("Failed to open database"), ::testing::ExitedWithCode(101),
              "^Failed to open database\n$");
}

}  // namespace
}  // namespace ovrex
