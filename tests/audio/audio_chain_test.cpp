/*
 * Exercises the audio output chain against a fake device backend and a manual clock. It covers
 * queue sizing, overflow and underrun, conversion into each device sample format, device and rate
 * choice, restart timing, start failures and teardown. A producer pushes interleaved stereo floats
 * into the chain's queue, and the fake stream's render calls pull them out in the device's format.
 * ensure_stream begins starts that run on separate start threads. Restart requests show in the
 * stream_error flag and are acted on only once the current stream has played for 500 ms by the
 * chain's clock.
 */
#include "audio/audio_chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <limits>

#include "audio/fake_audio_backend.h"
#include "audio_test_util.h"

namespace ovrex::audio {
namespace {

using namespace std::chrono_literals;
using test::output_device;
using test::settle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class AudioChainTest : public ::testing::Test {
 protected:
  // The backend is shared so a table case can swap in a fresh one, and its use count shows whether
  // a start thread still holds it.
  std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>();
  ManualClock clock;

  // The default config asks for no particular sample rate, and its 16 and 400 size the queue at
  // 307,200 samples.
  AudioChain make_chain(AudioChainConfig config = {std::nullopt, 16, 400}) {
    return AudioChain(config, backend, clock);
  }
  void add_default(FakeDeviceSpec spec) {
    backend->set_default_output(spec.name);
    backend->add_device(std::move(spec));
  }
};

// Capacity is channels times milliseconds times 48 samples, never below 2,048. For example, 16 by
// 400 by 48 gives 307,200, while 1 ms of mono gives 48, which is raised to 2,048. For the largest
// channel count the expected value is the 64-bit maximum divided by 1,000, so an overflowing
// product must stop at the maximum instead of wrapping.
TEST(AudioQueueCapacity, FollowsChannelsAndLengthWithAFloorOf2048) {
  struct Case {
    std::size_t channels;
    std::uint32_t ms;
    std::size_t expected;
  } cases[] = {
      {16, 400, 307'200},
      {1, 1, 2'048},
      {0, 0, 2'048},
      {2, 100, 9'600},
      {std::numeric_limits<std::size_t>::max(), 2, std::numeric_limits<std::uint64_t>::max() / 1'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audio_queue_capacity(c.channels, c.ms), c.expected) << c.channels << " channels, " << c.ms << " ms";
  }
}

TEST_F(AudioChainTest, NewChainHasItsQueueAndOpensNothing) {
  AudioChain chain = make_chain();
  EXPECT_EQ(chain.queue().capacity(), 307'200u);
  EXPECT_FALSE(chain.has_stream());
  EXPECT_FALSE(chain.start_pending());
  EXPECT_EQ(chain.device_rate(), 0u);
  EXPECT_EQ(chain.device_channels(), 0u);
  EXPECT_FALSE(chain.device_name().has_value());
  EXPECT_EQ(backend->build_attempts(), 0u);
}

TEST_F(AudioChainTest, PushIntoAFullQueueDiscardsTheOldest) {
  // One channel for 1 ms gives the 2,048-sample floor, so 2,058 pushed samples overflow it by ten.
  AudioChain chain = make_chain({std::nullopt, 1, 1});
  AudioProducer producer = chain.producer();
  std::vector<float> samples(2'058);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  producer.push_samples(std::span(samples).first(2'048));
  producer.push_samples(std::span(samples).subspan(2'048));
  ASSERT_EQ(chain.queue().size(), 2'048u);
  ASSERT_EQ(chain.queue().frames(), 1'024u) << "stereo frames";
  StereoQueue::Frame first{}, last{};
  ASSERT_TRUE(chain.queue().try_pop_frame(first));
  while (chain.queue().try_pop_frame(last)) {}
  // The ten oldest samples, 0 to 9, were discarded. So the oldest remaining frame is 10 and 11,
  // and the newest is the last pair pushed.
  EXPECT_EQ(first, (StereoQueue::Frame{10.0f, 11.0f}));
  EXPECT_EQ(last, (StereoQueue::Frame{2'056.0f, 2'057.0f}));
}

TEST_F(AudioChainTest, StartsOnTheDefaultDeviceAndPublishesRateAndChannels) {
  add_default(output_device("Speakers", 2, 44'100));
  AudioChain chain = make_chain();
  EXPECT_TRUE(chain.ensure_stream().ok());
  // The start is still pending when ensure_stream returns. Rate and channel count are published
  // only once it completes.
  EXPECT_TRUE(chain.start_pending());
  EXPECT_TRUE(settle(chain).ok());
  EXPECT_TRUE(chain.has_stream());
  EXPECT_EQ(chain.device_rate(), 44'100u);
  EXPECT_EQ(chain.device_channels(), 2u);
  auto stream = backend->last_stream();
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->playing());
  EXPECT_EQ(stream->device_name, "Speakers");
  EXPECT_EQ(stream->config.buffer_frames, 0u) << "the facility's default buffer size";
}

TEST_F(AudioChainTest, NamedDeviceIsUsedAndAMissingNameFallsBackToTheDefault) {
  add_default(output_device("Speakers"));
  backend->add_device(output_device("Headphones"));
  AudioChain chain = make_chain();
  chain.set_device_name("Headphones");
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_EQ(backend->last_stream()->device_name, "Headphones");

  // Output is disabled so the next start is a fresh one. Unplugged matches no device, so that
  // start falls back to the default, Speakers.
  chain.disable_output();
  chain.set_device_name("Unplugged");
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_EQ(backend->last_stream()->device_name, "Speakers");
}

TEST_F(AudioChainTest, RenderConvertsEachFormatAndWritesSilenceOnUnderrun) {
  struct Case {
    SampleFormat format;
    std::vector<double> expected;  // for 1.5, -1.0, 1.0, NaN, 0.25, then one empty frame
  } cases[] = {
      {SampleFormat::F32, {1.5, -1.0, 1.0, NAN, 0.25, 0.0, 0.0, 0.0}},
      {SampleFormat::I16, {32'767, -32'767, 32'767, 0, 8'191, 0, 0, 0}},
      {SampleFormat::U16, {65'535, 0, 65'535, 0, 40'959, 32'767, 32'767, 32'767}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(sample_format_name(c.format)));
    // Each case gets a fresh backend, so last_stream is the stream built for this format.
    backend = std::make_shared<FakeAudioBackend>();
    add_default(output_device("Out", 2, 48'000, c.format));
    AudioChain chain = make_chain();
    ASSERT_TRUE(settle(chain).ok());
    // Six samples fill three stereo frames, so the fourth rendered frame is silence and sets the
    // underrun flag. F32 passes values through unclamped, NaN included. I16 clamps 1.5 to 32,767,
    // turns NaN into 0 and 0.25 into 8,191. U16 maps -1 to 0 and 0.25 to 40,959, and writes 32,767
    // for a zero sample and for silence.
    chain.producer().push_samples(std::vector<float>{1.5f, -1.0f, 1.0f, NAN, 0.25f, 0.0f});
    auto stream = backend->last_stream();
    std::vector<double> got;
    if (c.format == SampleFormat::F32) for (float v : stream->render_f32(4)) got.push_back(v);
    if (c.format == SampleFormat::I16) for (auto v : stream->render_i16(4)) got.push_back(v);
    if (c.format == SampleFormat::U16) for (auto v : stream->render_u16(4)) got.push_back(v);
    ASSERT_EQ(got.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
      if (std::isnan(c.expected[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << i;
      } else {
        EXPECT_EQ(got[i], c.expected[i]) << i;
      }
    }
    EXPECT_TRUE(chain.underrun().load());
  }
}

TEST_F(AudioChainTest, EmptyQueueGivesFormatSilenceAndSetsTheUnderrunFlag) {
  add_default(output_device("Out", 2, 48'000, SampleFormat::U16));
  AudioChain chain = make_chain();
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_FALSE(chain.underrun().load());
  // An unsigned 16-bit device renders silence as 32,767 per channel, not 0.
  EXPECT_THAT(backend->last_stream()->render_u16(1), ElementsAre(32'767, 32'767));
  EXPECT_TRUE(chain.underrun().load());
  chain.flush();
  EXPECT_FALSE(chain.underrun().load());
}

TEST_F(AudioChainTest, FourChannelDeviceTakesConsecutiveStereoFrames) {
  add_default(output_device("Quad", 4));
  AudioChain chain = make_chain();
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_EQ(chain.device_channels(), 4u);
  chain.producer().push_samples(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
  // Each four-channel device frame takes two consecutive stereo frames, so four pushed samples
  // fill exactly one device frame.
  EXPECT_THAT(backend->last_stream()->render_f32(1), ElementsAre(0.1f, 0.2f, 0.3f, 0.4f));
}

TEST_F(AudioChainTest, LeftAndRightNeverSwapOnOddPushesOrUnderruns) {
  add_default(output_device("Out"));
  AudioChain chain = make_chain();
  ASSERT_TRUE(settle(chain).ok());
  AudioProducer producer = chain.producer();
  auto stream = backend->last_stream();

  producer.push_samples(std::vector<float>{1.0f});  // left alone waits for its right
  EXPECT_THAT(stream->render_f32(1), ElementsAre(0.0f, 0.0f));
  producer.push_samples(std::vector<float>{-1.0f, 2.0f});
  // The waiting 1.0 pairs with -1.0, and 2.0 is left waiting in turn. So the second frame is
  // silence instead of 2.0 becoming a right channel.
  EXPECT_THAT(stream->render_f32(2), ElementsAre(1.0f, -1.0f, 0.0f, 0.0f));
  producer.push_samples(std::vector<float>{-2.0f, 3.0f, -3.0f});
  // The held 2.0 now pairs with -2.0, so left and right stay in place across odd pushes and a
  // silent frame.
  EXPECT_THAT(stream->render_f32(2), ElementsAre(2.0f, -2.0f, 3.0f, -3.0f));
}

TEST_F(AudioChainTest, MonoDeviceSpansStereoFramesAcrossBuffers) {
  add_default(output_device("Mono", 1));
  AudioChain chain = make_chain();
  ASSERT_TRUE(settle(chain).ok());
  chain.producer().push_samples(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
  auto stream = backend->last_stream();
  // A mono device takes one sample per frame, so this buffer ends halfway through the second
  // stereo frame. 0.4 opens the next buffer.
  EXPECT_THAT(stream->render_f32(3), ElementsAre(0.1f, 0.2f, 0.3f));
  EXPECT_THAT(stream->render_f32(1), ElementsAre(0.4f));
}

TEST_F(AudioChainTest, RestartWaitsUntilTheStreamHasRunFor500Ms) {
  add_default(output_device("Out"));
  AudioChain chain = make_chain();
  ASSERT_TRUE(settle(chain).ok());
  auto first = backend->last_stream();

  clock.advance(100ms);
  // The restart is requested 100 ms after the stream started, and stays pending until 500 ms have
  // passed.
  chain.request_restart();
  EXPECT_TRUE(chain.ensure_stream().ok());
  EXPECT_TRUE(chain.stream_error().load()) << "the request stays pending";
  EXPECT_FALSE(first->dropped());

  clock.advance(399ms);
  EXPECT_TRUE(chain.ensure_stream().ok());
  EXPECT_FALSE(first->dropped()) << "499 ms after the start";

  // 100 + 399 + 1 = 500 ms, so the guard is met exactly here: the old stream is dropped and the
  // flag cleared.
  clock.advance(1ms);
  EXPECT_TRUE(chain.ensure_stream().ok());
  EXPECT_TRUE(first->dropped()) << "500 ms after the start";
  EXPECT_FALSE(chain.stream_error().load());
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_NE(backend->last_stream(), first);
  EXPECT_TRUE(backend->last_stream()->playing());
}

// A clock that can be set to any reading, earlier ones included.
class SettableClock final : public Clock {
 public:
  time_point now() const override { return time_point(std::chrono::nanoseconds(ns_.load())); }
  std::chrono::system_clock::time_point wall_now() const override { return {}; }
  void set(std::chrono::nanoseconds t) { ns_ = t.count(); }

 private:
  // The clock starts at 10 s, so a later reading can be set before the stream's start time.
  std::atomic<long long> ns_{10'000'000'000LL};
};

TEST_F(AudioChainTest, ClockReadingBeforeTheStartCountsAsTooEarly) {
  add_default(output_device("Out"));
  SettableClock settable;
  AudioChain chain(AudioChainConfig{}, backend, settable);
  ASSERT_TRUE(settle(chain).ok());
  auto first = backend->last_stream();
  settable.set(9s);  // a reading before the start
  chain.request_restart();
  EXPECT_TRUE(chain.ensure_stream().ok());
  // A reading 1 s before the start counts as under 500 ms. The request stays pending and the old
  // stream plays on.
  EXPECT_TRUE(chain.stream_error().load());
  EXPECT_FALSE(first->dropped());
  // 10.5 s is exactly 500 ms after the 10 s start.
  settable.set(10s + 500ms);
  EXPECT_TRUE(chain.ensure_stream().ok());
  EXPECT_TRUE(first->dropped());
}

TEST_F(AudioChainTest, RestartRequestWithoutAStreamStartsAtOnce) {
  add_default(output_device("Out"));
  AudioChain chain = make_chain();
  // With no stream there is nothing to guard, so a start begins at once and the request is
  // cleared.
  chain.request_restart();
  EXPECT_TRUE(chain.ensure_stream().ok());
  EXPECT_TRUE(chain.start_pending());
  EXPECT_FALSE(chain.stream_error().load());
}

TEST_F(AudioChainTest, RestartRequestedDuringAPendingStartIsActedOnAfterItRan500Ms) {
  add_default(output_device("Speakers"));
  backend->add_device(output_device("Headphones"));
  AudioChain chain = make_chain();
  // Holding builds keeps the first start in flight while the device name changes.
  backend->hold_builds();
  EXPECT_TRUE(chain.ensure_stream().ok());
  chain.set_device_name("Headphones");  // chosen while the first start is in flight
  EXPECT_TRUE(chain.ensure_stream().ok());
  backend->release_builds();
  ASSERT_TRUE(settle(chain).ok());
  // The start already under way finishes on Speakers, and the new name waits as a pending restart.
  EXPECT_EQ(backend->last_stream()->device_name, "Speakers");
  EXPECT_TRUE(chain.stream_error().load()) << "the request survives the start";

  EXPECT_TRUE(chain.ensure_stream().ok());
  EXPECT_FALSE(backend->last_stream()->dropped());
  // Only 500 ms after the Speakers stream started does the restart go ahead. The old stream is
  // dropped, leaving one live stream, on Headphones.
  clock.advance(500ms);
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_EQ(backend->last_stream()->device_name, "Headphones");
  EXPECT_EQ(backend->live_streams(), 1u);
}

TEST_F(AudioChainTest, RefusedRateFallsBackToTheDefaultRateWithOneLine) {
  auto spec = output_device("Out", 2, 48'000);
  // The config asks for 44,100 Hz, which the device refuses. The chain falls back to the device's
  // own 48,000 Hz and prints one line.
  spec.refused_rates = {44'100};
  add_default(spec);
  AudioChain chain = make_chain({44'100, 16, 400});
  ::testing::internal::CaptureStderr();
  auto status = settle(chain);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(chain.device_rate(), 48'000u);
  EXPECT_EQ(err, "Audio output device does not support 44100 Hz; using 48000 Hz instead\n");
  EXPECT_EQ(backend->last_stream()->config.sample_rate, 48'000u);
}

TEST_F(AudioChainTest, RequestedRateIsUsedWhenTheDeviceAcceptsIt) {
  add_default(output_device("Out", 2, 48'000));
  AudioChain chain = make_chain();
  // A changed rate requests a restart, and the fake device accepts 96,000 Hz as asked.
  chain.set_sample_rate(96'000);
  EXPECT_TRUE(chain.stream_error().load());
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_EQ(chain.device_rate(), 96'000u);
  chain.stream_error().store(false);
  chain.set_sample_rate(96'000);
  EXPECT_FALSE(chain.stream_error().load()) << "an unchanged rate requests nothing";
  // Zero clears the request back to the device's default rate; because that is a change, it also
  // requests a restart.
  chain.set_sample_rate(0);
  EXPECT_FALSE(chain.sample_rate().has_value());
  EXPECT_TRUE(chain.stream_error().load());
}

TEST_F(AudioChainTest, RequestedRateZeroInTheConfigMeansTheDefaultRate) {
  add_default(output_device("Out", 2, 48'000));
  // A configured rate of 0 counts as no requested rate, so no fallback line is printed.
  AudioChain chain = make_chain({0, 16, 400});
  EXPECT_FALSE(chain.sample_rate().has_value());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(chain.device_rate(), 48'000u);
}

TEST_F(AudioChainTest, StartFailuresReportTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(FakeAudioBackend&)> setup;
    std::string message;
    AudioError kind;
  } cases[] = {
      {"no device", [](FakeAudioBackend&) {}, "No default audio output device available", AudioError::NoDefaultOutputDevice},
      {"config",
       [](FakeAudioBackend& b) {
         auto s = output_device("Out");
         s.output_config_fails = true;
         b.add_device(s);
         b.set_default_output("Out");
       },
       "Failed to query audio output config: output config unreadable", AudioError::OutputConfig},
      {"format",
       [](FakeAudioBackend& b) {
         b.add_device(output_device("Out", 2, 48'000, SampleFormat::I32));
         b.set_default_output("Out");
       },
       "Unsupported audio sample format: i32", AudioError::UnsupportedSampleFormat},
      {"build",
       [](FakeAudioBackend& b) {
         auto s = output_device("Out");
         s.build_error = device_error(DeviceErrorKind::Backend, "device busy");
         b.add_device(s);
         b.set_default_output("Out");
       },
       "Failed to build audio stream: device busy", AudioError::BuildStream},
      {"refused default rate",
       [](FakeAudioBackend& b) {
         // When the default rate itself is refused there is nothing to fall back to, so the start
         // fails with the device's text.
         auto s = output_device("Out");
         s.refused_rates = {48'000};
         b.add_device(s);
         b.set_default_output("Out");
       },
       "Failed to build audio stream: The requested stream configuration is not supported by the device.", AudioError::BuildStream},
      {"play",
       [](FakeAudioBackend& b) {
         auto s = output_device("Out");
         s.play_error = device_error(DeviceErrorKind::Backend, "cannot start");
         b.add_device(s);
         b.set_default_output("Out");
       },
       "Failed to start audio stream: cannot start", AudioError::PlayStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    backend = std::make_shared<FakeAudioBackend>();
    c.setup(*backend);
    AudioChain chain = make_chain();
    auto status = settle(chain);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.message);
    EXPECT_EQ(status.error_code<AudioError>(), c.kind);
    EXPECT_FALSE(chain.has_stream());
    EXPECT_EQ(backend->live_streams(), 0u) << "a stream that failed to start is dropped";
    EXPECT_TRUE(chain.ensure_stream().ok()) << "the next call starts a new attempt";
    EXPECT_TRUE(chain.start_pending());
    EXPECT_FALSE(settle(chain).ok()) << "and fails the same way";
  }
}

TEST_F(AudioChainTest, StreamErrorLogsAndRestartsAfterTheGuard) {
  add_default(output_device("Out"));
  AudioChain chain = make_chain();
  ASSERT_TRUE(settle(chain).ok());
  auto first = backend->last_stream();
  ::testing::internal::CaptureStderr();
  // A stream error prints one line and raises stream_error, which the chain then treats as a
  // restart request.
  first->raise_error("device unplugged");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Audio stream error: device unplugged\n");
  EXPECT_TRUE(chain.stream_error().load());
  // 600 ms is past the 500 ms guard, so the failed stream is dropped and a new one plays.
  clock.advance(600ms);
  ASSERT_TRUE(settle(chain).ok());
  EXPECT_TRUE(first->dropped());
  EXPECT_TRUE(backend->last_stream()->playing());
}

TEST_F(AudioChainTest, StartThreadsAreJoinedByLaterPollsAndByTheChainsEnd) {
  add_default(output_device("Out"));
  {
    AudioChain chain = make_chain();
    EXPECT_TRUE(settle(chain).ok());
    ASSERT_TRUE(chain.has_stream());
    // A finished start thread stays until a later ensure_stream joins it, so polling repeats until
    // the count is zero.
    EXPECT_TRUE(test::eventually([&] {
      (void)chain.ensure_stream();
      return chain.start_threads() == 0;
    })) << "the finished start thread is joined by a poll";
  }
  // A chain that goes while its start is still building: its end waits for the start thread,
  // which then holds nothing of the chain or the facility any more.
  auto chain = std::make_unique<AudioChain>(make_chain());
  backend->hold_builds();
  EXPECT_TRUE(chain->ensure_stream().ok());
  EXPECT_EQ(chain->start_threads(), 1u);
  // Destroying the chain waits for the held start thread. It runs on its own thread so this one
  // can release the build.
  std::thread ending([&] { chain.reset(); });
  backend->release_builds();
  ending.join();
  EXPECT_EQ(backend.use_count(), 1) << "the start thread let go of the facility before the chain ended";
  EXPECT_EQ(backend->live_streams(), 0u) << "the stream it built was dropped";
}

TEST_F(AudioChainTest, DisableOutputWhileStartingDropsTheStartedStream) {
  add_default(output_device("Out"));
  {
    SCOPED_TRACE("result not yet handed over");
    AudioChain chain = make_chain();
    backend->hold_builds();
    EXPECT_TRUE(chain.ensure_stream().ok());
    // Disabling while the build is held means the stream built afterwards is dropped without the
    // chain taking it.
    chain.disable_output();
    EXPECT_FALSE(chain.start_pending());
    backend->release_builds();
    ASSERT_TRUE(test::eventually([&] { return backend->streams().size() == 1; }));
    EXPECT_TRUE(test::eventually([&] { return backend->live_streams() == 0; }));
    EXPECT_FALSE(chain.has_stream());
  }
  {
    SCOPED_TRACE("result already waiting");
    AudioChain chain = make_chain();
    EXPECT_TRUE(chain.ensure_stream().ok());
    // The backend is shared with the first block, so its list already holds one stream and this
    // start makes two.
    ASSERT_TRUE(test::eventually([&] { return backend->streams().size() == 2; }));
    ASSERT_TRUE(test::eventually([&] { return backend->last_stream()->playing(); }));
    chain.disable_output();
    EXPECT_TRUE(backend->last_stream()->dropped()) << "dropped at once";
    EXPECT_EQ(chain.device_rate(), 0u);
  }
}

TEST_F(AudioChainTest, DisableOutputReturnsToIdleAndKeepsTheRequests) {
  add_default(output_device("Out"));
  AudioChain chain = make_chain({44'100, 16, 400});
  chain.set_device_name("Out");
  ASSERT_TRUE(settle(chain).ok());
  // 100 samples are 50 stereo frames, so rendering 100 frames runs dry and sets the underrun flag.
  chain.producer().push_samples(std::vector<float>(100, 0.5f));
  backend->last_stream()->render_f32(100);
  ASSERT_TRUE(chain.underrun().load());
  chain.request_restart();

  // Disabling clears the stream, the rate, both flags and the queue. It keeps what was asked for:
  // device name, sample rate, channel count and the record of the last start.
  chain.disable_output();
  chain.disable_output();  // twice is harmless
  EXPECT_FALSE(chain.has_stream());
  EXPECT_EQ(backend->live_streams(), 0u);
  EXPECT_EQ(chain.device_rate(), 0u);
  EXPECT_FALSE(chain.underrun().load());
  EXPECT_FALSE(chain.stream_error().load());
  EXPECT_TRUE(chain.queue().empty());
  EXPECT_EQ(chain.device_name(), "Out");
  EXPECT_EQ(chain.sample_rate(), 44'100u);
  EXPECT_EQ(chain.device_channels(), 2u);
  EXPECT_TRUE(chain.last_start().has_value());
}

TEST_F(AudioChainTest, DroppingTheChainDropsItsStream) {
  add_default(output_device("Out"));
  {
    AudioChain chain = make_chain();
    ASSERT_TRUE(settle(chain).ok());
    EXPECT_EQ(backend->live_streams(), 1u);
  }
  EXPECT_EQ(backend->live_streams(), 0u);
}

TEST_F(AudioChainTest, ListsOutputDevicesByReadableName) {
  // Input devices and devices whose names cannot be read are left out. An enumeration error yields
  // an empty list rather than a failure.
  EXPECT_TRUE(list_output_devices(*backend).empty());
  backend->add_device(output_device("A"));
  backend->add_device(test::input_device("Mic"));
  auto unreadable = output_device("B");
  unreadable.name_readable = false;
  backend->add_device(unreadable);
  backend->add_device(output_device("C"));
  EXPECT_THAT(list_output_devices(*backend), ElementsAre("A", "C"));
  backend->set_enumeration_error(device_error(DeviceErrorKind::Backend, "gone"));
  EXPECT_TRUE(list_output_devices(*backend).empty());
}

}  // namespace
}  // namespace ovrex::audio
