/*
 * Drives AudioInputEngine against FakeAudioBackend with a ManualClock. Taps on one device share a
 * session whose stream is started on a worker thread, so the fixture's tap helper settles the
 * session before returning. Buffers captured through the fake stream are routed into each tap's
 * TapQueue as 16-float frames of eight stereo pairs, with a meter per tap. The tests cover tap
 * ids, teardown when the last tap goes, conversion of integer formats, drops on a locked router or
 * a full queue, start failures kept in last_error, retry pacing by the clock, and the joining of
 * start threads.
 */
#include "audio/input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "audio/fake_audio_backend.h"
#include "audio_test_util.h"

namespace ovrex::audio {
namespace {

using namespace std::chrono_literals;
using test::input_device;
using test::eventually;
using test::settle;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

// C++ initialises members in declaration order, so the backend and the clock exist before the
// engine that is built from them.
class InputEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>();
  ManualClock clock;
  AudioInputEngine engine{backend, clock};

  // Registers a tap and waits until the device's stream runs.
  InputTapHandle tap(const std::string& device, std::size_t offset, std::size_t count) {
    InputTapHandle handle = engine.register_tap(device, offset, count);
    // register_tap only begins the start. settle repeats the session's ensure_stream until nothing
    // is pending, so the tests see either a running stream or a stored error.
    settle(engine.session(device));
    return handle;
  }
  // Takes frames one at a time until the queue is empty and returns them flattened, in order.
  std::vector<float> pop_all(TapQueue& queue) {
    std::vector<float> out;
    TapQueue::Frame frame;
    while (queue.try_pop_frame(frame)) out.insert(out.end(), frame.begin(), frame.end());
    return out;
  }
  // One frame of the tap layout: 8 stereo pairs.
  static std::vector<float> tap_frame(std::initializer_list<float> head) {
    std::vector<float> frame(head);
    // Pads the given head with zeros to the 16 floats of one tap frame.
    frame.resize(16, 0.0f);
    return frame;
  }
};

TEST_F(InputEngineTest, TwoTapsShareOneStreamThatTheLastOneCloses) {
  backend->add_device(input_device("Interface", 16));
  InputTapHandle a = tap("Interface", 0, 2);
  InputTapHandle b = tap("Interface", 2, 2);
  EXPECT_EQ(a.tap_id, 1u);
  EXPECT_EQ(b.tap_id, 2u);
  EXPECT_EQ(backend->streams().size(), 1u);
  EXPECT_EQ(a.sample_rate->load(), 48'000u);
  EXPECT_EQ(a.sample_rate, b.sample_rate) << "one rate cell per device";

  // b is still registered, so removing a leaves the shared stream playing and the session in
  // place.
  engine.unregister_tap("Interface", a.tap_id);
  EXPECT_TRUE(backend->last_stream()->playing());
  ASSERT_TRUE(engine.session("Interface"));

  // Removing the last tap drops the stream and erases the session, so session() then gives an
  // empty handle.
  engine.unregister_tap("Interface", b.tap_id);
  EXPECT_TRUE(backend->last_stream()->dropped());
  EXPECT_FALSE(engine.session("Interface"));

  InputTapHandle again = tap("Interface", 0, 2);
  EXPECT_EQ(again.tap_id, 1u) << "a new session counts from 1 again";
}

TEST_F(InputEngineTest, UnregisteringAnUnknownDeviceOrIdChangesNothing) {
  backend->add_device(input_device("Interface"));
  InputTapHandle a = tap("Interface", 0, 2);
  // The id exists, but only under "Interface", so this call finds nothing to remove.
  engine.unregister_tap("Other", a.tap_id);
  // An id that was never issued.
  engine.unregister_tap("Interface", 99);
  EXPECT_EQ(engine.session("Interface")->lock()->tap_count, 1u);
  EXPECT_TRUE(backend->last_stream()->playing());
}

TEST_F(InputEngineTest, TapTakesItsChannelRangeIntoPairZeroAndOne) {
  backend->add_device(input_device("Interface", 16));
  InputTapHandle t = tap("Interface", 14, 4);
  std::vector<float> buffer(32);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<float>(i) / 100.0f;
  ASSERT_TRUE(backend->last_stream()->capture_f32(buffer));
  // The tap asks for channels 14 to 17 of a 16-channel device. In the first frame, channels 14 and
  // 15 hold 0.14 and 0.15, and the nonexistent 16 and 17 come out as zeros in pair one. The second
  // frame starts at index 16, giving 0.30 and 0.31.
  auto expected = tap_frame({0.14f, 0.15f, 0.0f, 0.0f});
  auto second = tap_frame({0.30f, 0.31f, 0.0f, 0.0f});
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(pop_all(*t.queue), expected);
  // channels reports the 4 that were requested, not the 2 that exist.
  EXPECT_EQ(t.channels->load(), 4u);
}

TEST_F(InputEngineTest, MonoTapIsDuplicatedIntoBothSidesOfPairZero) {
  backend->add_device(input_device("Interface", 2));
  InputTapHandle t = tap("Interface", 1, 1);
  // One two-channel frame: channel 0 holds 0.1 and the tapped channel 1 holds 0.5.
  ASSERT_TRUE(backend->last_stream()->capture_f32(std::vector<float>{0.1f, 0.5f}));
  EXPECT_EQ(pop_all(*t.queue), tap_frame({0.5f, 0.5f}));
  auto meter = t.meter->lock();
  ASSERT_EQ(meter->channels(), 1u);
  EXPECT_FLOAT_EQ(meter->levels[0], 0.5f);
}

TEST_F(InputEngineTest, TapWithNoChannelsGetsNothingAndASilentMeter) {
  backend->add_device(input_device("Interface", 2));
  // An empty channel range pushes no frames, yet the meter still reports one channel, at level
  // zero.
  InputTapHandle t = tap("Interface", 0, 0);
  ASSERT_TRUE(backend->last_stream()->capture_f32(std::vector<float>{0.9f, 0.9f}));
  EXPECT_TRUE(t.queue->empty());
  auto meter = t.meter->lock();
  ASSERT_EQ(meter->channels(), 1u);
  EXPECT_EQ(meter->levels[0], 0.0f);
}

TEST_F(InputEngineTest, IntegerDevicesAreConvertedToFloat) {
  backend->add_device(input_device("U16", 1, 48'000, SampleFormat::U16));
  backend->add_device(input_device("I16", 1, 48'000, SampleFormat::I16));
  InputTapHandle u = tap("U16", 0, 1);
  ASSERT_TRUE(backend->last_stream()->capture_u16(std::vector<std::uint16_t>{32'768, 0, 65'535}));
  // The U16 capture comes before this tap opens a second stream, because last_stream() is then
  // used for the I16 device.
  InputTapHandle i = tap("I16", 0, 1);
  ASSERT_TRUE(backend->last_stream()->capture_i16(std::vector<std::int16_t>{16'384, -32'768}));

  auto us = pop_all(*u.queue);
  // Three mono samples become three tap frames of 16 floats, so their values sit at indices 0, 16
  // and 32.
  ASSERT_EQ(us.size(), 48u);
  // 0 maps to -1 and 65535 maps to 1, while the midpoint 32768 lands just above zero, at about
  // 1.53e-5.
  EXPECT_NEAR(us[0], 0.0000153f, 1e-7);
  EXPECT_GT(us[0], 0.0f);
  EXPECT_EQ(us[16], -1.0f);
  EXPECT_EQ(us[32], 1.0f);
  auto is = pop_all(*i.queue);
  ASSERT_EQ(is.size(), 32u);
  // For I16, 16384 gives about 0.50002, and -32768 is expected to fall just below -1.
  EXPECT_NEAR(is[0], 0.50002f, 1e-5);
  EXPECT_LT(is[16], -1.0f);
}

TEST_F(InputEngineTest, BusyRouterDropsTheWholeBuffer) {
  backend->add_device(input_device("Interface", 2));
  InputTapHandle t = tap("Interface", 0, 2);
  auto session = engine.session("Interface");
  SharedInputRouter router = session->lock()->router;
  {
    auto held = router->lock();
    // The capture runs on its own thread while this scope holds the router lock. join can return
    // only because the callback gives up on the busy lock instead of waiting, and the buffer is
    // lost.
    std::thread callback([&] { backend->last_stream()->capture_f32(std::vector<float>{0.1f, 0.2f}); });
    callback.join();
  }
  EXPECT_TRUE(t.queue->empty());
  ASSERT_TRUE(backend->last_stream()->capture_f32(std::vector<float>{0.1f, 0.2f}));
  // One stereo frame becomes one tap frame of 16 floats.
  EXPECT_EQ(t.queue->size(), 16u);
}

TEST_F(InputEngineTest, FullTapQueueDropsItsOldestFrames) {
  backend->add_device(input_device("Interface", 2));
  InputTapHandle t = tap("Interface", 0, 2);
  std::vector<float> buffer(2 * 12'000 + 2, 0.0f);  // one frame more than the queue holds
  buffer[0] = 0.7f;                                  // the first frame is the one dropped
  buffer[2] = 0.3f;
  ASSERT_TRUE(backend->last_stream()->capture_f32(buffer));
  EXPECT_EQ(t.queue->size(), kTapQueueCapacity);
  float first[16];
  // A 16-float array is exactly one tap frame, so try_pop_n accepts it.
  ASSERT_TRUE(t.queue->try_pop_n(first));
  EXPECT_EQ(first[0], 0.3f);
}

TEST_F(InputEngineTest, StreamErrorLogsThenThePollReopensAndAMissingDeviceIsReported) {
  backend->add_device(input_device("USB Interface", 2));
  tap("USB Interface", 0, 2);
  auto session = engine.session("USB Interface");
  auto first = backend->last_stream();

  ::testing::internal::CaptureStderr();
  first->raise_error("device unplugged");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Audio input stream error (USB Interface): device unplugged\n");

  // The device is removed before the poll, so the restart that ensure_streams begins finds no
  // device.
  backend->remove_device("USB Interface");
  // After a stream error, the poll drops the failed stream and starts again without waiting for
  // the clock.
  engine.ensure_streams();
  EXPECT_TRUE(first->dropped());
  settle(session);
  {
    auto s = session->lock();
    EXPECT_FALSE(s->stream);
    ASSERT_TRUE(s->last_error.has_value());
    EXPECT_EQ(s->last_error->message, "Requested audio input device not found");
    EXPECT_EQ(s->last_error->code_as<AudioError>(), AudioError::InputDeviceNotFound);
  }

  backend->add_device(input_device("USB Interface", 2));
  clock.advance(kInputStartRetry);  // the failed start's pace
  engine.ensure_streams();
  settle(session);
  auto s = session->lock();
  EXPECT_TRUE(s->stream);
  // A successful start clears the stored error.
  EXPECT_FALSE(s->last_error.has_value());
  EXPECT_TRUE(backend->last_stream()->playing());
}

TEST_F(InputEngineTest, StartFailuresAreKeptInTheSession) {
  struct Case {
    const char* what;
    FakeDeviceSpec spec;
    std::string message;
    AudioError kind;
  };
  auto config_fails = input_device("Dev");
  config_fails.input_config_fails = true;
  auto build_fails = input_device("Dev");
  build_fails.build_error = device_error(DeviceErrorKind::Backend, "busy");
  auto play_fails = input_device("Dev");
  play_fails.play_error = device_error(DeviceErrorKind::Backend, "no clock");
  Case cases[] = {
      {"config", config_fails, "Failed to query audio input config: input config unreadable", AudioError::InputConfig},
      {"format", input_device("Dev", 2, 48'000, SampleFormat::F64), "Unsupported audio sample format: f64",
       AudioError::UnsupportedSampleFormat},
      {"build", build_fails, "Failed to build audio stream: busy", AudioError::BuildStream},
      {"play", play_fails, "Failed to start audio stream: no clock", AudioError::PlayStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh backend and engine, so no session or failure carries over from the
    // previous case.
    auto fresh = std::make_shared<FakeAudioBackend>();
    fresh->add_device(c.spec);
    AudioInputEngine local(fresh, clock);
    InputTapHandle t = local.register_tap("Dev", 0, 2);
    auto session = local.session("Dev");
    settle(session);
    auto s = session->lock();
    ASSERT_TRUE(s->last_error.has_value());
    EXPECT_EQ(s->last_error->message, c.message);
    EXPECT_EQ(s->last_error->code_as<AudioError>(), c.kind);
    EXPECT_FALSE(s->stream);
    // A failed start leaves the rate cell at 0.
    EXPECT_EQ(t.sample_rate->load(), 0u);
  }
}

// A device that cannot start (busy, unplugged) is not opened again at every poll of the owner's
// loop: at most every 2 s, with one line for the run of failures; a later run is written again.
TEST_F(InputEngineTest, ADeviceThatCannotStartIsTriedEveryTwoSecondsWithOneLinePerRunOfFailures) {
  auto busy = input_device("Dev", 2);
  busy.build_error = device_error(DeviceErrorKind::Backend, "busy");
  backend->add_device(busy);
  ::testing::internal::CaptureStderr();
  engine.register_tap("Dev", 0, 2);
  auto session = engine.session("Dev");
  settle(session);
  // The start begun by register_tap fails once. Its line is written, and its time starts the 2 s
  // wait.
  EXPECT_EQ(backend->build_attempts(), 1u);
  // The owner's polls of the next two seconds (every 33 ms) start none.
  for (int poll = 0; poll < 60; ++poll) {
    clock.advance(33ms);
    engine.ensure_streams();
  }
  // 60 polls of 33 ms reach 1980 ms. 19 ms more makes 1999 ms, one short of the retry.
  clock.advance(19ms);
  engine.ensure_streams();
  EXPECT_FALSE(session->lock()->pending.has_value()) << "no start before 2 s";
  // Exactly 2000 ms after the failure, the next start begins.
  clock.advance(1ms);
  engine.ensure_streams();
  settle(session);
  EXPECT_EQ(backend->build_attempts(), 2u) << "one at 2 s";
  clock.advance(2s);
  engine.ensure_streams();
  settle(session);
  EXPECT_EQ(backend->build_attempts(), 3u);
  // Three failed builds with the same text have produced one line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Audio input unavailable (Dev): Failed to build audio stream: busy\n")
      << "one line for the run";

  // The device is free again: the next start, at its time, runs the stream.
  backend->remove_device("Dev");
  backend->add_device(input_device("Dev", 2));
  clock.advance(2s);
  engine.ensure_streams();
  settle(session);
  ASSERT_TRUE(session->lock()->stream);
  // It is unplugged: the stream error restarts at once, and the new run of failures is written.
  ::testing::internal::CaptureStderr();
  backend->remove_device("Dev");
  // The device is removed first, so the restart after the error fails and opens a new run of
  // failures, which is written again.
  backend->last_stream()->raise_error("device unplugged");
  engine.ensure_streams();
  settle(session);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Audio input stream error (Dev): device unplugged\n"
            "Audio input unavailable (Dev): Requested audio input device not found\n");
}

TEST(ListInputDevices, ListsReadableInputDevicesWithTheirDefaultConfiguration) {
  auto backend = std::make_shared<FakeAudioBackend>();
  EXPECT_TRUE(input::list_input_devices(*backend).empty());
  backend->add_device(input_device("Interface", 2, 44'100));
  backend->add_device(test::output_device("Speakers"));
  auto unreadable = input_device("Hidden");
  unreadable.name_readable = false;
  backend->add_device(unreadable);
  auto no_config = input_device("Broken");
  no_config.input_config_fails = true;
  backend->add_device(no_config);
  // Only "Interface" qualifies. "Speakers" has no input, "Hidden" has an unreadable name, and
  // "Broken" fails its config query. An enumeration error later gives an empty list.
  auto list = input::list_input_devices(*backend);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Interface");
  EXPECT_EQ(list[0].max_channels, 2u);
  EXPECT_EQ(list[0].default_sample_rate, 44'100u);
  backend->set_enumeration_error(device_error(DeviceErrorKind::Backend, "gone"));
  EXPECT_TRUE(input::list_input_devices(*backend).empty());
}

TEST_F(InputEngineTest, StartThreadsAreJoinedByLaterPollsAndByTheEnginesEnd) {
  backend->add_device(input_device("Dev", 2));
  InputTapHandle t = tap("Dev", 0, 2);
  // Each poll joins start threads that have finished, so the count drops to zero once the worker
  // ends.
  EXPECT_TRUE(eventually([&] {
    engine.ensure_streams();
    return engine.start_threads() == 0;
  })) << "the finished start thread is joined by a poll";

  auto local_backend = std::make_shared<FakeAudioBackend>();
  local_backend->add_device(input_device("Dev", 2));
  auto local = std::make_unique<AudioInputEngine>(local_backend, clock);
  // Builds are held so that the start thread is still running when the engine is destroyed.
  local_backend->hold_builds();
  local->register_tap("Dev", 0, 2);
  EXPECT_EQ(local->start_threads(), 1u);
  // The engine is destroyed on another thread because its end waits for the held start. Releasing
  // the builds here lets both finish.
  std::thread ending([&] { local.reset(); });
  local_backend->release_builds();
  ending.join();
  // A count of 1 means only this test still holds the backend.
  EXPECT_EQ(local_backend.use_count(), 1) << "the start thread let go of the facility before the engine ended";
  EXPECT_EQ(local_backend->live_streams(), 0u) << "the stream it built was dropped";
}

}  // namespace
}  // namespace ovrex::audio
