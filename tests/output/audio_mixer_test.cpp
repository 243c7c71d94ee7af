// The output audio mixer, pass by pass: chunk sizes, folding of tap frames to one stereo pair,
// mixing with the delayed external audio, rate conversion of the external audio, the thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "output/audio_mixer.h"
#include "output_fakes.h"
#include "support/thread_names.h"
#include "support/wait.h"

namespace ovrex::output::test {
namespace {

using namespace std::chrono_literals;

using ovrex::test::thread_named;

// Tests the output audio mixer one pass at a time, then its chunk queue, its thread and the
// builders of tap settings. MixerRig puts the embedded and external tap settings behind one shared
// lock and hands them to an AudioMixer with a chunk queue of capacity 1024 and an output rate. A
// test fills TestTap fakes, calls pass() (which returns the pause before the next pass) and reads
// the output back through chunks() or floats(). Some tests also look at embedded_buffer,
// delay_line and external_buffer to see what stays behind between passes. Between passes a test
// can take taps->lock() and change or clear the settings, and the next pass follows them.
struct MixerRig {
  explicit MixerRig(std::uint32_t fps, std::optional<SharedAudioTapConfig> embedded,
                    std::optional<SharedAudioTapConfig> external)
      : taps(std::make_shared<PoisonMutex<DualTapConfig>>(DualTapConfig{std::move(embedded), std::move(external)})),
        queue(std::make_shared<AudioChunkQueue>(1024)),
        mixer(taps, queue, fps) {}

  // Pops until the queue is empty, so each call returns only the chunks queued since the last
  // call.
  std::vector<AudioChunk> chunks() {
    std::vector<AudioChunk> out;
    while (auto c = queue->pop()) out.push_back(std::move(*c));
    return out;
  }
  // Every output float, chunk after chunk.
  std::vector<float> floats() {
    std::vector<float> out;
    // Chunks hold interleaved stereo, so the result alternates left and right floats.
    for (const AudioChunk& c : chunks()) out.insert(out.end(), c.samples.begin(), c.samples.end());
    return out;
  }

  // The mixer holds this same pointer, so a change made under lock() is seen on its next pass.
  SharedDualTapConfig taps;
  SharedAudioChunkQueue queue;
  AudioMixer mixer;
};

TEST(AudioMixer, ChunksHoldOneVideoFrameOfAudioAndThePauseIsHalfAChunk) {
  struct Case {
    std::uint32_t fps;
    std::size_t frames;
    std::chrono::microseconds pause;
  };
  // At 48 kHz a chunk is 48000 / fps frames (25 gives 1920, 30 gives 1600, 60 gives 800). The
  // pause is half a chunk in whole microseconds: 40000 / 2 = 20000, and 33333 / 2 truncates to
  // 16666.
  for (const Case& c : {Case{25, 1920, 20'000us}, Case{30, 1600, 16'666us}, Case{60, 800, 8'333us}}) {
    TestTap tap;
    // Two whole chunks plus 5 frames, so the pass emits two chunks and keeps a remainder.
    tap.push(2 * c.frames + 5, 0.25f, -0.25f);
    MixerRig rig(c.fps, tap.config(), std::nullopt);
    EXPECT_EQ(rig.mixer.pass(), c.pause) << c.fps;
    const std::vector<AudioChunk> chunks = rig.chunks();
    ASSERT_EQ(chunks.size(), 2u) << c.fps;
    EXPECT_EQ(chunks[0].frames, c.frames);
    EXPECT_EQ(chunks[0].samples.size(), 2 * c.frames);
    EXPECT_EQ(chunks[0].sample_rate, 48000u);
    EXPECT_EQ(chunks[0].samples[0], 0.25f);
    EXPECT_EQ(chunks[0].samples[1], -0.25f);
    // The buffer counts floats, two per stereo frame.
    EXPECT_EQ(rig.mixer.embedded_buffer.size(), 10u);  // the 5 frames short of a chunk wait
  }
}

TEST(AudioMixer, FpsZeroCountsAsOneAndRateZeroAsOneHertz) {
  TestTap a(2, 48000);
  a.push(48000, 0.5f, 0.5f);
  // At fps 0 one chunk spans a whole second: 48000 frames at 48 kHz.
  MixerRig one(0, a.config(), std::nullopt);
  one.mixer.pass();
  const auto chunks = one.chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].frames, 48000u);

  // A sample rate of 0 is read as 1 Hz. At 25 fps the chunk comes to one frame, so 3 frames give 3
  // chunks.
  TestTap b(2, 0);
  b.push(3, 0.5f, 0.5f);
  MixerRig slow(25, b.config(), std::nullopt);
  EXPECT_EQ(slow.mixer.pass(), 500ms);  // half of a one-frame chunk at 1 Hz
  const auto tiny = slow.chunks();
  ASSERT_EQ(tiny.size(), 3u);
  EXPECT_EQ(tiny[0].frames, 1u);
  EXPECT_EQ(tiny[0].sample_rate, 1u);
}

TEST(AudioMixer, ExternalAudioAloneDrivesAndPassesUnchanged) {
  TestTap external(2, 48000);
  external.push(1920, 0.125f, -0.5f);
  // No embedded tap and a delay of 0 ms: the external tap alone sets the chunking, 1920 frames
  // into 3840 floats.
  MixerRig rig(25, std::nullopt, external.config(0));
  rig.mixer.pass();
  const std::vector<float> out = rig.floats();
  ASSERT_EQ(out.size(), 3840u);
  for (std::size_t i = 0; i < out.size(); i += 2) {
    ASSERT_EQ(out[i], 0.125f);
    ASSERT_EQ(out[i + 1], -0.5f);
  }
}

TEST(AudioMixer, BothTapsGiveTheMeanOfEmbeddedAndDelayedExternal) {
  TestTap embedded(2, 48000), external(2, 48000);
  embedded.push(1920, 0.5f, 0.25f);
  external.push(1920, 1.0f, -1.0f);
  // Each output float is the mean of the two taps. For the first 480 frames the external side is
  // still silence from the delay line, giving 0.5 / 2 = 0.25 and 0.25 / 2 = 0.125. After that the
  // result is (0.5 + 1) / 2 = 0.75 and (0.25 - 1) / 2 = -0.375.
  MixerRig rig(25, embedded.config(), external.config(10));  // 10 ms = 480 frames
  rig.mixer.pass();
  const std::vector<float> out = rig.floats();
  ASSERT_EQ(out.size(), 3840u);
  for (std::size_t f = 0; f < 1920; ++f) {
    const bool delayed = f < 480;
    ASSERT_EQ(out[2 * f], delayed ? 0.25f : 0.75f) << f;
    ASSERT_EQ(out[2 * f + 1], delayed ? 0.125f : -0.375f) << f;
  }
}

TEST(AudioMixer, PairMasksAverageTheSelectedActivePairs) {
  // A 16-channel frame whose pair p carries p + 1 on the left and -(p + 1) on the right, so an
  // averaged result shows which pairs took part.
  audio::TapQueue::Frame frame{};
  for (std::size_t p = 0; p < 8; ++p) {
    frame[2 * p] = static_cast<float>(p + 1);
    frame[2 * p + 1] = -static_cast<float>(p + 1);
  }
  struct Case {
    std::size_t channels;
    std::array<bool, 8> mask;
    float left;
  };
  // In the first case the mask picks pairs 0 and 2 of the three, whose left values are 1 and 3, so
  // the mean is 2. The 16-channel case picks pairs 1, 3 and 7, with values 2, 4 and 8.
  const Case cases[] = {
      {6, {true, false, true, true, true, true, true, true}, 2.0f},   // 3 active pairs: 1 and 3
      {6, {false, false, false, true, true, true, true, true}, 0.0f}, // none selected among the 3
      {2, {true, true, true, true, true, true, true, true}, 1.0f},    // stereo: pair 0 only
      {1, {true, true, true, true, true, true, true, true}, 1.0f},    // mono counts as one pair
      {16, {false, true, false, true, false, false, false, true}, (2.0f + 4.0f + 8.0f) / 3.0f},
      {0, {true, true, true, true, true, true, true, true}, 1.0f},    // no audio yet: one pair
  };
  for (const Case& c : cases) {
    TestTap tap(c.channels);
    tap.push_frame(frame);
    SharedAudioTapConfig config = tap.config();
    config.pair_mask = c.mask;
    std::array<float, 16> scratch{};
    std::deque<float> out;
    // Folds the one queued frame into a single left and right float pair, using scratch as room
    // for up to 16 channels.
    drain_tap_to_stereo(config, scratch, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], c.left) << c.channels;
    EXPECT_FLOAT_EQ(out[1], -c.left) << c.channels;
  }
}

TEST(AudioMixer, RaisingTheDelayInsertsSilenceAheadOfPendingExternalAudio) {
  TestTap external(2, 48000);
  // At 1 fps each chunk is 48000 frames, so the 100 frames pushed next are not enough to emit one.
  MixerRig rig(1, std::nullopt, external.config(0));  // one chunk is a whole second
  external.push(100, 1.0f, 1.0f);
  rig.mixer.pass();
  EXPECT_TRUE(rig.mixer.delay_line.empty());

  // A 100 ms delay at 48 kHz is 4800 frames, which is 9600 floats of silence put in ahead of the
  // waiting audio.
  rig.taps->lock()->external = external.config(100);
  rig.mixer.pass();
  ASSERT_EQ(rig.mixer.delay_line.size(), 9600u);
  for (float v : rig.mixer.delay_line) ASSERT_EQ(v, 0.0f);

  // This completes the second of audio: 4800 silent frames from the delay line come first, then
  // the 47900 frames pushed now.
  external.push(48000 - 100, 1.0f, 1.0f);
  rig.mixer.pass();
  const std::vector<float> out = rig.floats();
  ASSERT_EQ(out.size(), 96000u);
  EXPECT_EQ(out[2 * 4799], 0.0f);
  EXPECT_EQ(out[2 * 4800], 1.0f);

  // Lowering it again drops the oldest waiting floats.
  rig.taps->lock()->external = external.config(0);
  // Back at 0 ms, the pass drops all the floats the delay line was holding.
  rig.mixer.pass();
  EXPECT_TRUE(rig.mixer.delay_line.empty());
}

TEST(AudioMixer, ExternalAudioAtAnotherRateKeepsItsDurationAtTheEmbeddedRate) {
  // One second of external audio at 44.1 kHz beside silent embedded audio at 48 kHz: the output
  // carries it for one second of 48 kHz frames, not 44,100 of them.
  TestTap embedded(2, 48000), external(2, 44100);
  MixerRig rig(25, embedded.config(), external.config(0));
  // 50 passes at 25 fps give two seconds of embedded frames. The 25 external blocks of 1764 frames
  // are 44100 frames, one second at 44.1 kHz.
  for (int block = 0; block < 50; ++block) {
    embedded.push(1920, 0.0f, 0.0f);
    if (block < 25) external.push(1764, 1.0f, 1.0f);
    rig.mixer.pass();
  }
  const std::vector<float> out = rig.floats();
  ASSERT_EQ(out.size(), 2u * 96000u);
  std::size_t carried = 0;
  for (std::size_t f = 0; f < out.size() / 2; ++f) {
    // The embedded side is silent, so frames that carry external audio average to about 0.5, and
    // those without it are near 0.
    if (out[2 * f] > 0.25f) ++carried;
  }
  EXPECT_NEAR(static_cast<double>(carried), 48000.0, 4.0);
}

TEST(AudioMixer, TheExternalBacklogIsHeldToFourChunks) {
  TestTap embedded(2, 48000), external(2, 48000);
  embedded.push(1920, 0.0f, 0.0f);
  // Ten chunks' worth of external frames arrive beside a single embedded chunk.
  external.push(1920 * 10, 1.0f, 1.0f);
  MixerRig rig(25, embedded.config(), external.config(0));
  rig.mixer.pass();
  // After the pass, four chunks' worth of external floats stay waiting (4 × 3840).
  EXPECT_EQ(rig.mixer.external_buffer.size(), 4u * 3840u);
}

TEST(AudioMixer, WithoutTapsTheMixerIdlesWithEmptyBuffers) {
  TestTap external(2, 48000);
  external.push(10, 1.0f, 1.0f);
  // The external tap has a 50 ms delay, so the first pass puts silence in the delay line.
  MixerRig rig(25, std::nullopt, external.config(50));
  rig.mixer.pass();
  EXPECT_FALSE(rig.mixer.delay_line.empty());
  *rig.taps->lock() = DualTapConfig{};
  // With neither tap set, the pass returns the fixed 5 ms idle pause and empties both buffers.
  EXPECT_EQ(rig.mixer.pass(), 5ms);
  EXPECT_TRUE(rig.mixer.delay_line.empty());
  EXPECT_TRUE(rig.mixer.external_buffer.empty());
}

TEST(AudioChunkQueue, ASeventeenthChunkDropsTheOldest) {
  AudioChunkQueue queue;
  // Seventeen pushes into the default queue: the first chunk, marked 0, is dropped.
  for (int i = 0; i < 17; ++i) queue.push_drop_oldest(AudioChunk{{static_cast<float>(i), 0.0f}, 1, 48000});
  EXPECT_EQ(queue.size(), 16u);
  // The 16 chunks left come out oldest first, marked 1 through 16.
  for (int i = 1; i < 17; ++i) {
    auto chunk = queue.pop();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->samples[0], static_cast<float>(i));
  }
  EXPECT_FALSE(queue.pop());
}

TEST(AudioMixerThread, StopsWhenAskedAndDeliversChunksMeanwhile) {
  TestTap tap(2, 48000);
  auto taps = std::make_shared<PoisonMutex<DualTapConfig>>(DualTapConfig{tap.config(), std::nullopt});
  auto queue = std::make_shared<AudioChunkQueue>();
  // The thread reads the same shared settings and queue as the pass-by-pass tests.
  AudioMixerThread mixer = start_audio_mixer_thread(taps, queue, 25);
  tap.push(1920, 0.5f, 0.5f);
  ASSERT_TRUE(ovrex::test::eventually([&] { return queue->size() > 0; }));
  // One chunk's worth of frames was pushed, so exactly one chunk comes out.
  EXPECT_EQ(queue->size(), 1u);
  EXPECT_TRUE(thread_named("audio-output-mi"));  // the name cut to the system's 15 bytes
  // The thread sees the flag after its pass: the join returns (a thread that ignored the flag
  // would run on for ever).
  mixer.stop_flag->store(true);
  mixer.handle->join();
}

}  // namespace
}  // namespace ovrex::output::test

namespace ovrex::output::test {
namespace {

TEST(TapConfigs, ShareTheTapsQueueAndCountersWithTheirSettings) {
  // A receiver tap with 6 channels at 48 kHz. The last field is 3.
  ndi::AudioTapHandle receiver_tap{std::make_shared<audio::TapQueue>(160), std::make_shared<std::atomic<std::size_t>>(6),
                                   std::make_shared<std::atomic<std::uint32_t>>(48000), nullptr, 3};
  const std::array<bool, 8> mask{true, false, true, false, false, false, false, false};
  const SharedAudioTapConfig embedded = embedded_tap_config(receiver_tap, mask);
  // Equal shared_ptrs mean the settings point at the handle's own queue and counters, so later
  // changes through the handle show through the settings.
  EXPECT_EQ(embedded.buffer, receiver_tap.queue);
  EXPECT_EQ(embedded.channels, receiver_tap.channels);
  EXPECT_EQ(embedded.sample_rate, receiver_tap.sample_rate);
  EXPECT_EQ(embedded.pair_mask, mask);
  // The embedded settings take 8 pairs per frame and no delay, whatever the handle reports.
  EXPECT_EQ(embedded.pairs_per_frame, 8u);
  EXPECT_EQ(embedded.delay_ms, 0u);

  audio::InputTapHandle device_tap{std::make_shared<audio::TapQueue>(160), std::make_shared<std::atomic<std::size_t>>(2),
                                   std::make_shared<std::atomic<std::uint32_t>>(44100), nullptr, 1};
  // The delay given here is stored as the external tap's delay_ms.
  const SharedAudioTapConfig external = external_tap_config(device_tap, 120);
  EXPECT_EQ(external.buffer, device_tap.queue);
  EXPECT_EQ(external.sample_rate, device_tap.sample_rate);
  EXPECT_EQ(external.delay_ms, 120u);
  // Every pair of the external tap is selected.
  for (bool on : external.pair_mask) EXPECT_TRUE(on);
}

}  // namespace
}  // namespace ovrex::output::test
