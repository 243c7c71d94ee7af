/*
 * Tests AudioPump, which moves tap frames through a hold-back queue into a stereo output queue,
 * mixing the enabled stereo pairs and resampling when the input and output rates differ. PumpRig
 * wires one pump to shared queues, rate and channel atomics and pair flags, which a test changes
 * between calls to pass(). Each pass runs one transfer step, and the test then drains the output.
 * At 48 kHz the hold-back is 384 values, 192 stereo frames.
 */
#include "viewer/audio_pump.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovrex::viewer {
namespace {

struct PumpRig {
  std::shared_ptr<audio::StereoQueue> out = std::make_shared<audio::StereoQueue>(100'000);
  std::shared_ptr<std::atomic<std::uint32_t>> out_rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  std::shared_ptr<audio::TapQueue> tap = std::make_shared<audio::TapQueue>(192'000);
  std::shared_ptr<std::atomic<std::size_t>> channels = std::make_shared<std::atomic<std::size_t>>(2);
  std::shared_ptr<std::atomic<std::uint32_t>> in_rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  std::shared_ptr<StereoPairFlags> pairs = std::make_shared<StereoPairFlags>();
  // This stop flag is never set; the tests call pass() directly instead of running a thread.
  AudioPump pump{AudioPumpInputs{audio::AudioProducer(out, out_rate), std::make_shared<std::atomic<bool>>(false),
                                 channels, pairs, tap, in_rate}};

  // A tap frame whose pair p holds (p + 1, -(p + 1)) scaled by `scale`.
  void push_frames(std::size_t n, float scale = 1.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      audio::TapQueue::Frame f{};
      // All eight pairs are filled with distinct values, so the output shows which pairs were
      // mixed: pair 0 is 1/-1, pair 2 is 3/-3.
      for (std::size_t p = 0; p < 8; ++p) {
        f[2 * p] = scale * static_cast<float>(p + 1);
        f[2 * p + 1] = -scale * static_cast<float>(p + 1);
      }
      ASSERT_TRUE(tap->try_push_frame(f));
    }
  }
  std::vector<float> drain() {
    std::vector<float> v(out->size());
    // try_pop_up_to returns how many values came out, and the vector is cut to that count.
    v.resize(out->try_pop_up_to(v));
    return v;
  }
};

TEST(AudioPumpHoldBack, CountsWholeStereoFrames) {
  // The hold-back is 8 ms of interleaved values: 48000 × 0.008 = 384.
  EXPECT_EQ(pump_hold_back(48000), 384u);
  EXPECT_EQ(pump_hold_back(44100), 352u);  // 352.8 rounds to 353, kept even
  EXPECT_EQ(pump_hold_back(0), 0u);
}

TEST(AudioPump, MixesOnlyTheEnabledPairsTheSourceHas) {
  struct Case {
    std::size_t channels;
    std::vector<std::size_t> disabled;
    float left;
  };
  // The expected left sample is the average of the left values of the pairs that were mixed.
  const std::vector<Case> cases = {
      {2, {}, 1.0f},             // one pair: pair 0 only
      {0, {}, 1.0f},             // no channel count yet: taken as one channel
      {16, {1, 3, 4, 5, 6, 7}, 2.0f},  // pairs 0 and 2: (1 + 3) / 2
      {3, {}, 1.5f},             // two pairs: (1 + 2) / 2
      {16, {0, 1, 2, 3, 4, 5, 6, 7}, 0.0f},  // all pairs off: silence
  };
  for (const auto& c : cases) {
    PumpRig rig;
    rig.channels->store(c.channels);
    for (auto p : c.disabled) rig.pairs->enabled[p] = false;
    rig.push_frames(300);  // 600 values: 216 beyond the hold-back
    rig.pump.pass();
    const auto got = rig.drain();
    // Only 128 of the 216 values beyond the hold-back move in one pass, the cap per transfer.
    ASSERT_EQ(got.size(), 128u) << c.channels;
    // Right must be the negated left, so the mix kept the two sides apart.
    EXPECT_FLOAT_EQ(got[0], c.left) << c.channels;
    EXPECT_FLOAT_EQ(got[1], -c.left) << c.channels;
  }
}

TEST(AudioPump, KeepsTheHoldBackAndMovesTwoTo128ValuesPerTransfer) {
  PumpRig rig;
  rig.push_frames(192);  // exactly the hold-back at 48 kHz
  // Nothing lies beyond the hold-back, so pass() answers Sleep rather than asking to be run again
  // soon.
  EXPECT_EQ(rig.pump.pass(), PumpWait::Sleep);
  EXPECT_TRUE(rig.drain().empty());
  EXPECT_EQ(rig.pump.queue.size(), 384u);

  rig.push_frames(1);  // two values beyond: the smallest transfer
  rig.pump.pass();
  EXPECT_EQ(rig.drain().size(), 2u);

  rig.push_frames(100);  // 200 beyond: 128 now, 72 in the next pass
  // Yield means values remain beyond the cap; once the other 72 have moved, the next pass answers
  // Sleep.
  EXPECT_EQ(rig.pump.pass(), PumpWait::Yield);
  EXPECT_EQ(rig.drain().size(), 128u);
  EXPECT_EQ(rig.pump.pass(), PumpWait::Sleep);
  EXPECT_EQ(rig.drain().size(), 72u);
  // After both transfers the queue is back to exactly the hold-back.
  EXPECT_EQ(rig.pump.queue.size(), 384u);
}

TEST(AudioPump, TransfersWholeFramesAt44100) {
  PumpRig rig;
  rig.in_rate->store(44100);
  rig.out_rate->store(44100);
  rig.push_frames(177);  // 354 values, hold-back 352
  rig.pump.pass();
  EXPECT_EQ(rig.drain().size(), 2u);
  EXPECT_EQ(rig.pump.queue.size(), 352u);
  rig.push_frames(40);
  rig.pump.pass();
  // 40 frames are 80 values, under the cap, so all of them move; the queue stays even, so no frame
  // is split.
  EXPECT_EQ(rig.drain().size(), 80u);
  EXPECT_EQ(rig.pump.queue.size() % 2, 0u);
}

TEST(AudioPump, PassesEqualRatesThroughAndResamplesOthers) {
  PumpRig rig;
  // 192 + 64 frames leave 128 values beyond the hold-back, exactly one full transfer.
  rig.push_frames(192 + 64, 0.25f);
  rig.pump.pass();
  const auto same = rig.drain();
  ASSERT_EQ(same.size(), 128u);
  for (std::size_t i = 0; i < same.size(); i += 2) {
    // With equal rates samples pass unchanged: only pair 0 is present, giving 1 × 0.25.
    EXPECT_FLOAT_EQ(same[i], 0.25f);
    EXPECT_FLOAT_EQ(same[i + 1], -0.25f);
  }

  rig.out_rate->store(96000);  // the output doubles: about twice the frames leave
  rig.push_frames(64, 0.25f);
  rig.pump.pass();
  // The resampler picks up the new output rate in the same pass.
  EXPECT_EQ(rig.pump.resampler.input_rate, 48000u);
  EXPECT_EQ(rig.pump.resampler.output_rate, 96000u);
  const auto up = rig.drain();
  // 64 frames are 128 values in; doubling gives about 256 out, allowed a few values either way.
  EXPECT_GE(up.size(), 250u);
  EXPECT_LE(up.size(), 258u);
  EXPECT_EQ(up.size() % 2, 0u);
  // The last value is a right sample, so the output still ends on a whole frame.
  EXPECT_FLOAT_EQ(up.back(), -0.25f);
}

TEST(AudioPump, KeepsOnlyTheHoldBackWhileTheOutputIsOff) {
  PumpRig rig;
  rig.out_rate->store(0);
  rig.push_frames(5000, 0.5f);
  EXPECT_EQ(rig.pump.pass(), PumpWait::Sleep);  // nothing can move: no spinning
  // Even with the output off, the queue is cut to the hold-back: of 10000 values only 384 remain,
  // so 4808 frames are discarded.
  EXPECT_EQ(rig.pump.queue.size(), 384u);
  EXPECT_TRUE(rig.drain().empty());

  rig.out_rate->store(48000);  // the stream starts: only what lies beyond the hold-back leaves
  rig.push_frames(10, 0.5f);
  rig.pump.pass();
  // Only the 10 new frames, 20 values, leave; the audio discarded earlier is not replayed.
  EXPECT_EQ(rig.drain().size(), 20u);
}

TEST(AudioPumpThread, StopsAndJoinsOnRequest) {
  PumpRig rig;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Constructing the thread starts it, so running() is already true.
  AudioPumpThread thread(AudioPumpInputs{audio::AudioProducer(rig.out, rig.out_rate), stop, rig.channels, rig.pairs,
                                         rig.tap, rig.in_rate});
  rig.push_frames(1000);
  EXPECT_TRUE(thread.running());
  // stop() sets the shared flag and returns only once the thread is no longer running.
  thread.stop();
  EXPECT_FALSE(thread.running());
  EXPECT_TRUE(stop->load());
}

}  // namespace
}  // namespace ovrex::viewer
