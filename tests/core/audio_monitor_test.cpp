// The audio monitor's mixing, hold-back and flushing, and its thread on a hand-fed tap.

#include "core/audio_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "audio/stereo_pairs.h"
#include "common/host.h"
#include "support/fake_host.h"
#include "support/wait.h"

namespace ovrex::core {
namespace {

using ovrex::test::eventually;

// Unset or unparsable text gives the 8 ms default. Parsed values are clamped to 0..50, so "75" and
// infinity give 50 while "-3" and "-inf" give 0. Only a whole-string number parses: "1e1" and
// "+20" are accepted, but " 5", "5ms" and "0x10" fall back to the default.
TEST(AudioMonitorPreroll, TheEnvironmentValueIsReadAsMillisecondsWithFallbackAndClamp) {
  struct Case {
    std::optional<std::string> value;
    double ms;
  };
  const Case cases[] = {
      {std::nullopt, 8}, {"0", 0},    {"-3", 0},    {"75", 50},      {"inf", 50}, {"Infinity", 50},
      {"-inf", 0},       {"12.5", 12.5}, {"1e1", 10}, {"abc", 8},      {"", 8},     {" 5", 8},
      {"5ms", 8},        {"0x10", 8},  {"+20", 20},  {"50", 50},
  };
  for (const Case& c : cases) EXPECT_EQ(preroll_ms_from_env(c.value), c.ms) << c.value.value_or("(unset)");
  // NaN maps to zero, not to the default of 8.
  EXPECT_EQ(preroll_ms_from_env(std::string("nan")), 0.0) << "NaN holds nothing back";
}

// The hold-back is milliseconds × rate / 1000 samples, kept even. 8 ms at 48000 Hz is 384 samples.
// At 44100 Hz it is 352.8, which gives 352 rather than an odd count. A rate of 0 counts as 1 Hz,
// and 8 × 1 / 1000 rounds to 0.
TEST(AudioMonitorPreroll, TheHoldBackIsAWholeNumberOfStereoFrames) {
  EXPECT_EQ(holdback_samples(8, 48000), 384u);
  EXPECT_EQ(holdback_samples(8, 44100), 352u) << "353 samples would split a left/right pair";
  EXPECT_EQ(holdback_samples(0, 48000), 0u);
  EXPECT_EQ(holdback_samples(8, 0), 0u) << "rate taken as 1 Hz";
  EXPECT_EQ(holdback_samples(50, 48000), 2400u);
}

// Pair k+1 holds (k+1, −(k+1)). With pairs 1 and 3 selected, the left channel is (1 + 3) / 2 = 2:
// the sum divided by the number of selected pairs.
TEST(AudioMonitorMix, SelectedPairsAreAveragedWithinTheActivePairs) {
  float frame[16];
  for (int k = 0; k < 8; ++k) {
    frame[2 * k] = static_cast<float>(k + 1);        // left of pair k+1
    frame[2 * k + 1] = -static_cast<float>(k + 1);   // right
  }
  StereoPairMask only_six{};
  only_six[5] = true;
  // With 16-channel audio off the limit is four pairs: pair 6 never counts, the result is silence.
  EXPECT_EQ(mix_tap_frame(frame, only_six, 4), (std::array<float, 2>{0.0f, 0.0f}));
  // Raising the active-pair limit to 8 lets pair 6 through, giving (6, −6).
  EXPECT_EQ(mix_tap_frame(frame, only_six, 8), (std::array<float, 2>{6.0f, -6.0f}));
  // A stereo source has one active pair: pair 1 only, whatever the mask says of the others.
  EXPECT_EQ(mix_tap_frame(frame, kAllStereoPairs, 1), (std::array<float, 2>{1.0f, -1.0f}));
  StereoPairMask one_and_three{};
  one_and_three[0] = one_and_three[2] = true;
  EXPECT_EQ(mix_tap_frame(frame, one_and_three, 4), (std::array<float, 2>{2.0f, -2.0f})) << "averaged, not added";
}

// A 100,000-float output queue fed by producer. take() drains everything the queue holds into a
// vector.
struct FlushTarget {
  std::shared_ptr<audio::StereoQueue> queue = std::make_shared<audio::StereoQueue>(100'000);
  audio::AudioProducer producer{queue, std::make_shared<std::atomic<std::uint32_t>>(0)};
  std::vector<float> take() {
    std::vector<float> out(queue->size());
    // try_pop_up_to reports how many samples it popped, and the vector is trimmed to that count.
    out.resize(queue->try_pop_up_to(out));
    return out;
  }
};

// Frame i is (i, −i), so each output value shows both its position in the stream and which channel
// it belongs to.
MonitorBuffer stereo_ramp(std::size_t frames) {
  MonitorBuffer buffer;
  for (std::size_t i = 0; i < frames; ++i) {
    buffer.push_back(static_cast<float>(i));
    buffer.push_back(-static_cast<float>(i));
  }
  return buffer;
}

TEST(AudioMonitorFlush, BeyondTheHoldBackSamplesPassInOrderAndInWholeFrames) {
  struct Case {
    std::uint32_t rate;
    std::size_t kept;
  };
  // The buffer holds 500 frames, or 1000 samples, and flush_ring is called until a call moves
  // nothing. With an 8 ms preroll, 384 samples stay at 48000 Hz and 352 at 44100 Hz, so 616 or 648
  // samples come out.
  for (const Case c : {Case{48000, 384}, Case{44100, 352}}) {
    FlushTarget target;
    MonitorBuffer buffer = stereo_ramp(500);
    audio::StereoResampler resampler(48000, 1);
    std::size_t before = 0;
    do {
      before = buffer.size();
      // Device rate 0 (no stream): no conversion.
      flush_ring(buffer, c.rate, target.producer, 0, resampler, 8.0);
    } while (buffer.size() != before);
    EXPECT_EQ(buffer.size(), c.kept) << c.rate;
    const std::vector<float> out = target.take();
    ASSERT_EQ(out.size(), 1000 - c.kept);
    // out[i] == i/2 shows the oldest samples leave first, with left and right together.
    for (std::size_t i = 0; i < out.size(); i += 2) {
      EXPECT_EQ(out[i], static_cast<float>(i / 2));
      EXPECT_EQ(out[i + 1], -static_cast<float>(i / 2)) << "left and right stay paired";
    }
  }
}

// 200 frames make 400 samples, and one call with no preroll moves only 128 of them. The second
// part gives a 24000 Hz source with a 48000 Hz device: flush_ring sets the resampler to those
// rates and produces more output than the 128 input samples.
TEST(AudioMonitorFlush, OneFlushMovesAtMost128SamplesAndEqualRatesPassUnchanged) {
  FlushTarget target;
  MonitorBuffer buffer = stereo_ramp(200);
  audio::StereoResampler resampler(48000, 48000);
  flush_ring(buffer, 48000, target.producer, 48000, resampler, 0.0);
  EXPECT_EQ(target.take().size(), 128u);
  EXPECT_EQ(buffer.size(), 400u - 128u);

  MonitorBuffer converted = stereo_ramp(64);
  flush_ring(converted, 24000, target.producer, 48000, resampler, 0.0);
  EXPECT_EQ(resampler.input_rate, 24000u);
  EXPECT_EQ(resampler.output_rate, 48000u);
  EXPECT_GT(target.take().size(), 128u) << "doubled rate: more samples out than in";
}

// Runs the real monitor thread on a hand-filled tap. set_preroll drops the current seams before
// installing new ones, so only one ScopedHostSeams exists at a time, and the environment value is
// put in the fake host first so the monitor reads it.
class AudioMonitorThread : public ::testing::Test {
 protected:
  void TearDown() override { seams.reset(); }
  void set_preroll(std::optional<std::string> value) {
    seams.reset();
    if (value) fake.env["MULTIVIEW_AUDIO_PREROLL_MS"] = *value;
    seams.emplace(fake.seams());
  }
  // The tap carries 16 floats per frame; only the first pair is non-zero, and each push must
  // succeed.
  void feed(std::size_t frames, float left, float right) {
    float frame[16] = {};
    frame[0] = left;
    frame[1] = right;
    for (std::size_t i = 0; i < frames; ++i) ASSERT_TRUE(tap->try_push_n(std::span<const float>(frame, 16)));
  }
  // Monitors all pairs of a 2-channel, 48000 Hz source; the final field is 4, the four-pair limit
  // the mask test below relies on.
  AudioMonitorHandle start() {
    return spawn_audio_monitor(AudioMonitorInputs{kAllStereoPairs, tap, channels, rate, target.producer, 0, 4});
  }
  // Raises the stop flag, joins the thread, then checks the thread marked itself finished.
  static void finish(AudioMonitorHandle& handle) {
    handle.stop->store(true);
    handle.thread.join();
    EXPECT_TRUE(handle.finished->load());
  }

  test::FakeHost fake;
  std::optional<ScopedHostSeams> seams;
  std::shared_ptr<audio::TapQueue> tap = std::make_shared<audio::TapQueue>(192'000);
  std::shared_ptr<std::atomic<std::size_t>> channels = std::make_shared<std::atomic<std::size_t>>(2);
  std::shared_ptr<std::atomic<std::uint32_t>> rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  FlushTarget target;
};

// 1000 stereo frames give 2000 samples; with the default 8 ms preroll, 384 stay held back at 48000
// Hz.
TEST_F(AudioMonitorThread, TheDefaultHoldBackKeeps384SamplesAt48kHz) {
  set_preroll(std::nullopt);
  AudioMonitorHandle monitor = start();
  feed(1000, 0.5f, -0.5f);
  EXPECT_TRUE(eventually([&] { return target.queue->size() == 2000 - 384; }));
  finish(monitor);
  const std::vector<float> out = target.take();
  ASSERT_EQ(out.size(), 2000u - 384u);
  for (std::size_t i = 0; i < out.size(); i += 2) {
    ASSERT_EQ(out[i], 0.5f);
    ASSERT_EQ(out[i + 1], -0.5f);
  }
}

// The source has 16 channels, but with only four pairs allowed, pair 6 is never mixed. The 50
// frames become 100 silent samples, and with no preroll none are held back.
TEST_F(AudioMonitorThread, WithFourPairsAllowedAMaskOfOnlyPairSixPlaysSilence) {
  set_preroll("0");
  channels->store(16);
  StereoPairMask only_six{};
  only_six[5] = true;
  AudioMonitorHandle monitor =
      spawn_audio_monitor(AudioMonitorInputs{only_six, tap, channels, rate, target.producer, 0, 4});
  float frame[16];
  for (int i = 0; i < 16; ++i) frame[i] = 0.5f;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(tap->try_push_n(std::span<const float>(frame, 16)));
  EXPECT_TRUE(eventually([&] { return target.queue->size() == 100; }));
  finish(monitor);
  for (float sample : target.take()) ASSERT_EQ(sample, 0.0f);
}

// 100 frames give 200 samples, and all of them arrive.
TEST_F(AudioMonitorThread, APrerollOfZeroPassesEverythingOn) {
  set_preroll("0");
  AudioMonitorHandle monitor = start();
  feed(100, 0.25f, 0.75f);
  EXPECT_TRUE(eventually([&] { return target.queue->size() == 200; }));
  finish(monitor);
}

}  // namespace
}  // namespace ovrex::core
