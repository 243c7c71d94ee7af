// The local audio output's start retry: every 2 s at most, each new failure text logged once.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "core/audio_start_retry.h"

namespace ovrex::core {
namespace {

using namespace std::chrono_literals;

TEST(AudioStartRetry, AFailedStartIsRetriedEveryTwoSecondsAndLoggedOnce) {
  ManualClock clock;
  AudioStartRetry retry;
  const auto t0 = clock.now();
  ASSERT_TRUE(should_poll_audio_stream(retry, false, false, false, t0));
  const Status failed = make_error("no device");
  EXPECT_EQ(record_audio_stream_poll(retry, failed, false, t0), "Audio output unavailable: no device");
  EXPECT_FALSE(should_poll_audio_stream(retry, false, false, false, t0 + 1999ms));
  EXPECT_TRUE(should_poll_audio_stream(retry, true, false, false, t0 + 1ms));   // a device change: at once
  EXPECT_TRUE(should_poll_audio_stream(retry, false, false, true, t0 + 1ms));   // a start under way is collected
  ASSERT_TRUE(should_poll_audio_stream(retry, false, false, false, t0 + 2s));
  EXPECT_EQ(record_audio_stream_poll(retry, failed, false, t0 + 2s), std::nullopt);  // same text: no line
  EXPECT_EQ(record_audio_stream_poll(retry, make_error("busy"), false, t0 + 4s), "Audio output unavailable: busy");
  // A running stream forgets the failure; a later one is written again.
  record_audio_stream_poll(retry, Status::success(), true, t0 + 6s);
  EXPECT_FALSE(should_poll_audio_stream(retry, false, true, false, t0 + 6s));
  EXPECT_EQ(record_audio_stream_poll(retry, make_error("busy"), false, t0 + 7s), "Audio output unavailable: busy");
}

}  // namespace
}  // namespace ovrex::core
