/*
 * Tests the audio level meter. Each process_frame call takes an interleaved block and sets each
 * meter channel's level to the root mean square of that channel's samples. It also updates a
 * per-channel peak that is held for a while and then falls by a factor in whole steps. Levels,
 * peaks and peak times live in a shared state behind a lock, which the fixture's helpers read
 * back. Time comes only from a manual clock and the instants passed in, so every hold and step
 * boundary is exact.
 */
#include "audio/visualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace ovrex::audio {
namespace {

using namespace std::chrono_literals;

class MeterTest : public ::testing::Test {
 protected:
  ManualClock clock;
  // Members start in declaration order, so clock exists before t0 reads it; t0 is the instant
  // every test measures from.
  Clock::time_point t0 = clock.now();

  // Builds a meter on a fresh state of the given channel count whose peak times start at t0; the
  // defaults are a 170 ms hold, 40 ms steps and a 0.85 decay factor.
  AudioVisualizerBackend meter(std::size_t channels, std::chrono::nanoseconds hold = 170ms,
                               std::chrono::nanoseconds step = 40ms, float decay = 0.85f) {
    return AudioVisualizerBackend::with_state({hold, step, channels, decay}, make_visualizer_state(channels, t0),
                                              clock);
  }
  // Each helper locks the shared state just long enough to copy one value out.
  static std::vector<float> levels(const AudioVisualizerBackend& m) { return m.state()->lock()->levels; }
  static float peak(const AudioVisualizerBackend& m, std::size_t c = 0) { return m.state()->lock()->peaks[c]; }
  static Clock::time_point peak_time(const AudioVisualizerBackend& m, std::size_t c = 0) {
    return m.state()->lock()->peak_times[c];
  }
};

TEST_F(MeterTest, ConstantAmplitudeGivesThatLevel) {
  auto m = meter(2);
  std::vector<float> block;
  // The block is 64 frames of +0.5 and -0.5; squaring drops the sign, so each channel's root mean
  // square is exactly 0.5.
  for (int i = 0; i < 64; ++i) block.insert(block.end(), {0.5f, -0.5f});
  m.process_frame(2, 0, block, t0);
  EXPECT_FLOAT_EQ(levels(m)[0], 0.5f);
  EXPECT_FLOAT_EQ(levels(m)[1], 0.5f);
  EXPECT_FLOAT_EQ(peak(m, 1), 0.5f);
}

TEST_F(MeterTest, LevelsFollowTheBlocksChannelCountAndLength) {
  // Each case feeds one block to a fresh four-channel meter. A frame count of zero uses what the
  // block holds, and a larger count is cut to the block: 0.6 and 0.8 give sqrt((0.36 + 0.64) / 2)
  // = sqrt(0.5). A partial trailing frame still feeds the channels it reaches, and block channels
  // beyond the meter's four are ignored.
  struct Case {
    const char* what;
    std::size_t channels, frames;
    std::vector<float> samples;
    std::vector<float> expected;  // levels of a 4-channel meter
  } cases[] = {
      {"empty block", 2, 0, {}, {0, 0, 0, 0}},
      {"zero channels", 0, 0, {1, 1}, {0, 0, 0, 0}},
      {"fewer channels than the meter", 2, 0, {0.5f, 0.25f}, {0.5f, 0.25f, 0, 0}},
      {"more channels than the meter", 6, 0, {0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.9f}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"less than one frame", 8, 0, {-0.5f, 0.25f, 0.75f}, {0.5f, 0.25f, 0.75f, 0}},
      {"frame count beyond the block", 1, 10, {0.6f, 0.8f}, {std::sqrt(0.5f), 0, 0, 0}},
      {"frame count shorter than the block", 1, 1, {0.6f, 0.8f}, {0.6f, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = meter(4);
    m.process_frame(c.channels, c.frames, c.samples, t0);
    auto got = levels(m);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
  }
}

TEST_F(MeterTest, PeakHoldsThenDecaysByWholeSteps) {
  auto m = meter(1);
  m.process_frame(1, 0, std::vector<float>{1.0f}, t0);
  const std::vector<float> silence{0.0f};
  // The first step is due at 210 ms, the 170 ms hold plus one whole 40 ms step; at 209 ms only 39
  // ms of the step have passed.
  for (auto at : {1ms, 100ms, 170ms, 200ms, 209ms}) {
    m.process_frame(1, 0, silence, t0 + at);
    EXPECT_EQ(peak(m), 1.0f) << at.count() << " ms";
  }
  // At 215 ms one whole step has passed, so the peak becomes 1.0 * 0.85. It is then dated 210 ms,
  // which keeps the 5 ms left over.
  m.process_frame(1, 0, silence, t0 + 215ms);
  EXPECT_FLOAT_EQ(peak(m), 0.85f);
  EXPECT_NEAR(std::chrono::duration<double>(peak_time(m) - (t0 + 210ms)).count(), 0.0, 1e-6)
      << "the peak time moves to 5 ms before the update";
  m.process_frame(1, 0, silence, t0 + 250ms);
  EXPECT_FLOAT_EQ(peak(m), 0.85f) << "only 40 ms since the new peak time";
}

// These blocks give no level, but the time they carry alone is enough to decay the peak.
TEST_F(MeterTest, EmptyBlocksAndBlocksWithoutChannelsStillDecayThePeak) {
  struct Case {
    const char* what;
    std::size_t channels;
    std::vector<float> samples;
  } cases[] = {{"empty block", 1, {}}, {"no channels", 0, {0.9f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = meter(1);
    m.process_frame(1, 0, std::vector<float>{1.0f}, t0);
    m.process_frame(c.channels, 0, c.samples, t0 + 215ms);
    EXPECT_EQ(levels(m)[0], 0.0f);
    EXPECT_FLOAT_EQ(peak(m), 0.85f);
  }
}

TEST_F(MeterTest, LongSilenceDecaysSeveralStepsAtOnce) {
  auto m = meter(1);
  m.process_frame(1, 0, std::vector<float>{1.0f}, t0);
  // 295 ms is 125 ms past the hold, and 125 / 40 holds three whole steps, so 0.85 is applied three
  // times.
  m.process_frame(1, 0, std::vector<float>{0.0f}, t0 + 170ms + 125ms);  // three whole steps
  EXPECT_NEAR(peak(m), 0.85f * 0.85f * 0.85f, 1e-6);
}

TEST_F(MeterTest, BlockWithANaNSampleStillDecaysThePeakToANumber) {
  auto m = meter(1);
  m.process_frame(1, 0, std::vector<float>{1.0f}, t0);
  // The NaN must not reach the peak, which ends as the same finite value as after silence.
  m.process_frame(1, 0, std::vector<float>{NAN}, t0 + 170ms + 125ms);
  EXPECT_NEAR(peak(m), 0.85f * 0.85f * 0.85f, 1e-6);
}

// A factor of zero makes a step fall straight to the current level. A factor above one acts like
// one, so the peak never falls.
TEST_F(MeterTest, DecayFactorZeroDropsToTheLevelAndOneHolds) {
  auto zero = meter(1, 170ms, 40ms, 0.0f);
  zero.process_frame(1, 0, std::vector<float>{1.0f}, t0);
  zero.process_frame(1, 0, std::vector<float>{0.2f}, t0 + 300ms);
  EXPECT_FLOAT_EQ(peak(zero), 0.2f);

  auto one = meter(1, 170ms, 40ms, 1.5f);
  one.process_frame(1, 0, std::vector<float>{1.0f}, t0);
  one.process_frame(1, 0, std::vector<float>{0.2f}, t0 + 10s);
  EXPECT_FLOAT_EQ(peak(one), 1.0f);
}

// A level equal to the held peak dates the peak anew, so at 300 ms only 150 ms of the 170 ms hold
// have passed.
TEST_F(MeterTest, EqualLevelRestartsTheHold) {
  auto m = meter(1);
  m.process_frame(1, 0, std::vector<float>{0.5f}, t0);
  m.process_frame(1, 0, std::vector<float>{0.5f}, t0 + 150ms);
  EXPECT_EQ(peak_time(m), t0 + 150ms);
  m.process_frame(1, 0, std::vector<float>{0.0f}, t0 + 300ms);
  EXPECT_EQ(peak(m), 0.5f) << "held from the second block";
}

// A zero hold becomes 1 ms and a zero step 50 ms, so the first step lands at 51 ms.
TEST_F(MeterTest, ZeroHoldAndStepMeanOneAnd50Ms) {
  auto m = meter(1, 0ms, 0ms, 0.5f);
  m.process_frame(1, 0, std::vector<float>{1.0f}, t0);
  m.process_frame(1, 0, std::vector<float>{0.0f}, t0 + 50ms);
  EXPECT_EQ(peak(m), 1.0f) << "49 ms past the 1 ms hold";
  m.process_frame(1, 0, std::vector<float>{0.0f}, t0 + 51ms);
  EXPECT_FLOAT_EQ(peak(m), 0.5f);
}

// with_state fits an existing state to the configured channel count. Kept channels keep their
// peaks and times, and added ones start at zero, dated clock.now(), here t0 + 1 s.
TEST_F(MeterTest, StateOfAnotherSizeIsResizedWithNewChannelsAtTheCurrentInstant) {
  auto state = make_visualizer_state(2, t0);
  state->lock()->peaks = {0.7f, 0.6f};
  clock.advance(1s);
  auto m = AudioVisualizerBackend::with_state({170ms, 40ms, 3, 0.85f}, state, clock);
  {
    auto s = state->lock();
    ASSERT_EQ(s->channels(), 3u);
    EXPECT_EQ(s->peaks[0], 0.7f);
    EXPECT_EQ(s->peaks[2], 0.0f);
    EXPECT_EQ(s->peak_times[0], t0);
    EXPECT_EQ(s->peak_times[2], t0 + 1s);
  }

  { *state->lock() = AudioVisualizerState(1, t0); }  // replaced by one of another size meanwhile
  // The state was swapped for a one-channel one after construction. process_frame fits it to three
  // channels again before writing, so channel 2 reads zero.
  m.process_frame(2, 0, std::vector<float>{0.3f, 0.3f}, t0 + 5s);
  auto s = state->lock();
  ASSERT_EQ(s->channels(), 3u);
  EXPECT_FLOAT_EQ(s->levels[1], 0.3f);
  EXPECT_EQ(s->levels[2], 0.0f);
}

// process_frame only tries the lock: when another thread holds it or it is poisoned, the block is
// dropped rather than waited for.
TEST_F(MeterTest, BusyOrPoisonedStateSkipsTheBlock) {
  auto m = meter(1);
  {
    auto held = m.state()->lock();
    // The feeder needs its own thread because this thread holds the lock; its try fails at once,
    // so join returns.
    std::thread feeder([&] { m.process_frame(1, 0, std::vector<float>{0.9f}, t0); });
    feeder.join();
  }
  EXPECT_EQ(levels(m)[0], 0.0f);
  m.state()->poison_for_test();
  m.process_frame(1, 0, std::vector<float>{0.9f}, t0);
  EXPECT_EQ(levels(m)[0], 0.0f);
}

}  // namespace
}  // namespace ovrex::audio
