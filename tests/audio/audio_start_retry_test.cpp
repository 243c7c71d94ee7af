// The local audio output's start retry: every 2 s at most, each new failure text logged once.
#include <gtest/gtest.h>

#include "audio/audio_start_retry.h"

#include <string>
#include <vector>

#include "audio/fake_audio_backend.h"
#include "audio_test_util.h"
#include "common/clock.h"

namespace ovrex::audio {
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

TEST(PollOutputStream, ADeviceThatCannotStartIsTriedEveryTwoSecondsWithOneLineAndItsStartIsWritten) {
  ManualClock clock;
  auto backend = std::make_shared<FakeAudioBackend>();
  FakeDeviceSpec busy = test::output_device("Out");
  busy.build_error = device_error(DeviceErrorKind::Backend, "device busy");
  backend->add_device(busy);
  backend->set_default_output("Out");
  AudioChain chain({std::nullopt, 2, 400}, backend, clock);
  AudioStartRetry retry;
  std::vector<std::string> lines;
  // One frame's poll; true when it left a start in flight.
  const auto poll = [&] {
    for (std::string& line : poll_output_stream(chain, retry, clock.now())) lines.push_back(std::move(line));
    return chain.start_pending();
  };
  const auto settled = [&] { return test::eventually([&] { return !poll(); }); };

  ASSERT_TRUE(poll()) << "the first frame starts the device";
  ASSERT_TRUE(settled());
  EXPECT_EQ(lines, std::vector<std::string>{"Audio output unavailable: Failed to build audio stream: device busy"});
  const std::size_t attempts = backend->build_attempts();
  for (int frame = 0; frame < 20; ++frame) {
    clock.advance(99ms);
    EXPECT_FALSE(poll()) << "no start within 2 s of the failed one";
  }
  EXPECT_EQ(backend->build_attempts(), attempts);
  clock.advance(20ms);
  ASSERT_TRUE(poll()) << "tried again 2 s after";
  ASSERT_TRUE(settled());
  EXPECT_EQ(lines.size(), 1u) << "the same failure is written once";

  // The device can be opened again: the next try starts it and says so.
  backend->remove_device("Out");
  backend->add_device(test::output_device("Out", 2, 48'000));
  clock.advance(2s);
  ASSERT_TRUE(poll());
  ASSERT_TRUE(settled());
  EXPECT_TRUE(chain.has_stream());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Audio output started: 48000 Hz, 2 channels");
  EXPECT_FALSE(poll()) << "a running stream is left alone";
}

}  // namespace
}  // namespace ovrex::audio
