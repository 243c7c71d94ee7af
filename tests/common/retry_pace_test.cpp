// The pace of an attempt made again while it fails: a steady interval after each failure, and
// one line for each run of failures.

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/retry_pace.h"

namespace ovrex {
namespace {

using namespace std::chrono_literals;

TEST(RetryPace, AFailedAttemptWaitsTheIntervalAndARunIsWrittenOnceUntilASuccess) {
  ManualClock clock;
  const Clock::time_point t0 = clock.now();
  RetryPace pace;
  EXPECT_TRUE(pace.due(t0)) << "nothing failed: at once";
  EXPECT_FALSE(pace.failing());

  EXPECT_TRUE(pace.failed(t0, 2s)) << "the first failure of a run is the one written";
  EXPECT_TRUE(pace.failing());
  EXPECT_FALSE(pace.due(t0));
  EXPECT_FALSE(pace.due(t0 + 1999ms));
  EXPECT_FALSE(pace.due(t0 - 1s)) << "a clock reading before the failure is too early";
  EXPECT_TRUE(pace.due(t0 + 2s));

  EXPECT_FALSE(pace.failed(t0 + 2s, 2s)) << "the same run: not written again";
  EXPECT_FALSE(pace.due(t0 + 3999ms)) << "the interval counts from the latest failure";
  EXPECT_TRUE(pace.due(t0 + 4s));

  pace.succeeded();
  EXPECT_FALSE(pace.failing());
  EXPECT_TRUE(pace.due(t0 + 4s));
  EXPECT_TRUE(pace.failed(t0 + 5s, 1s)) << "a failure after a success opens a new run";
  EXPECT_FALSE(pace.due(t0 + 5s + 999ms));
  EXPECT_TRUE(pace.due(t0 + 6s));
}

}  // namespace
}  // namespace ovrex
