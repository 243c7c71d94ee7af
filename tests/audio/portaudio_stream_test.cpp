// Real device streams through PortAudio. Without sound hardware this needs a JACK server with
// its dummy driver, which scripts/test.sh starts; without one the test is skipped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "audio/audio_chain.h"
#include "audio/input.h"
#include "audio/portaudio_backend.h"
#include "audio_test_util.h"

namespace ovrex::audio {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Used as the skip or failure reason when jack_device_name() finds no server.
constexpr const char* kNoJack =
    "No JACK server is running. Start one with `jackd --no-realtime -d dummy -r 48000 -p 256 -C 2 -P 2 &` "
    "(scripts/test.sh does) to run real PortAudio streams without sound hardware.";

// scripts/test.sh sets OVREX_REQUIRE_JACK after starting a server: then a missing server fails.
#define OVREX_JACK_DEVICE_OR_SKIP(device)                              \
  auto device = PortAudioBackend::jack_device_name();                  \
  if (!device) {                                                       \
    if (std::getenv("OVREX_REQUIRE_JACK") != nullptr) FAIL() << kNoJack; \
    GTEST_SKIP() << kNoJack;                                           \
  }

TEST(PortAudioStreams, OutputChainPlaysTheQueueAtTheDevicePace) {
  // Declares device as the JACK device's name. If there is none, the test is skipped, or fails
  // when OVREX_REQUIRE_JACK is set.
  OVREX_JACK_DEVICE_OR_SKIP(device);
  auto backend = std::make_shared<PortAudioBackend>();
  EXPECT_THAT(list_output_devices(*backend), ::testing::Contains(*device));

  AudioChain chain(AudioChainConfig{std::nullopt, 2, 400}, backend);
  chain.set_device_name(*device);
  // settle repeats ensure_stream until the start worker has finished, and returns its last status.
  Status status = test::settle(chain);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(chain.has_stream());
  EXPECT_EQ(chain.device_rate(), 48'000u);
  EXPECT_EQ(chain.device_channels(), 2u);

  // 0.2 s of a tone: a paced device needs about that long to play it.
  std::vector<float> tone;
  // 9600 stereo frames at 48000 Hz make 0.2 s of a 440 Hz tone at amplitude 0.25, with the same
  // value in both channels.
  for (int i = 0; i < 9'600; ++i) {
    float v = 0.25f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48'000.0f);
    tone.insert(tone.end(), {v, v});
  }
  // Cleared before the push, so the later check sees only an underrun raised after the tone ran
  // out.
  chain.underrun().store(false);
  const auto start = std::chrono::steady_clock::now();
  chain.producer().push_samples(tone);
  ASSERT_TRUE(eventually([&] { return chain.queue().empty(); })) << "the render callback runs";
  const auto took = std::chrono::steady_clock::now() - start;
  // 100 ms is half the tone's length. The check allows for slack but fails a callback that empties
  // the queue without pacing.
  EXPECT_GE(took, 100ms) << "callbacks are paced, not free-running";
  // Once the queue is empty the callback has nothing to play, and the underrun flag is expected to
  // rise.
  EXPECT_TRUE(eventually([&] { return chain.underrun().load(); }));

  chain.disable_output();
  EXPECT_FALSE(chain.has_stream());
}

TEST(PortAudioStreams, RefusedRequestedRateFallsBackToTheDeviceRate) {
  OVREX_JACK_DEVICE_OR_SKIP(device);
  auto backend = std::make_shared<PortAudioBackend>();
  // 44100 Hz is requested, but the dummy JACK server runs at 48000 Hz, so the chain is expected to
  // fall back and warn on stderr.
  AudioChain chain(AudioChainConfig{44'100, 2, 400}, backend);
  chain.set_device_name(*device);
  ::testing::internal::CaptureStderr();
  Status status = test::settle(chain);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(chain.has_stream());
  EXPECT_EQ(chain.device_rate(), 48'000u);
  EXPECT_THAT(err, ::testing::HasSubstr("Audio output device does not support 44100 Hz; using 48000 Hz instead\n"));
  chain.disable_output();
}

TEST(PortAudioStreams, InputTapReceivesFramesAndMeters) {
  OVREX_JACK_DEVICE_OR_SKIP(device);
  auto backend = std::make_shared<PortAudioBackend>();
  auto devices = input::list_input_devices(*backend);
  auto it = std::find_if(devices.begin(), devices.end(), [&](const InputDeviceInfo& d) { return d.name == *device; });
  ASSERT_NE(it, devices.end());
  EXPECT_EQ(it->max_channels, 2u);
  EXPECT_EQ(it->default_sample_rate, 48'000u);

  AudioInputEngine engine(backend);
  InputTapHandle tap = engine.register_tap(*device, 0, 2);
  auto session = engine.session(*device);
  ASSERT_TRUE(eventually([&] {
    engine.ensure_streams();
    return session->lock()->stream != nullptr;
  })) << (session->lock()->last_error ? session->lock()->last_error->message : "no result");
  EXPECT_EQ(tap.sample_rate->load(), 48'000u);
  // 1024 tap frames of 16 floats each.
  ASSERT_TRUE(eventually([&] { return tap.queue->size() >= 16 * 1'024; })) << "captured frames arrive";
  EXPECT_EQ(tap.queue->size() % 16, 0u) << "whole tap frames";
  EXPECT_EQ(tap.meter->lock()->channels(), 2u);

  engine.unregister_tap(*device, tap.tap_id);
  // Removing the only tap erases the session.
  EXPECT_FALSE(engine.session(*device));
}

}  // namespace
}  // namespace ovrex::audio
