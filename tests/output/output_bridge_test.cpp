// The output bridge: which encoders it makes, when settings rebuild them, how ticks start them,
// feed the mixer and move audio, and how often a failing start is tried and logged.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <thread>

#include "decklink_standin_control.h"
#include "output/decklink_sender.h"
#include "output/ndi_sender.h"
#include "output/output_bridge.h"
#include "output_fakes.h"
#include "support/wait.h"

namespace ovrex::output::test {
namespace {

using namespace std::chrono_literals;
using config::OutputTargets;
using config::SdiLinkConfig;
using config::VideoLevels;

// Splits captured output into lines. std::getline drops the final newline, so "a\nb\n" gives two
// lines and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only the two enable flags are set; device index, mode, levels and link keep the OutputTargets
// defaults.
OutputTargets targets(bool ndi, bool decklink) {
  OutputTargets t;
  t.ndi = ndi;
  t.decklink = decklink;
  return t;
}

// Replaces the bridge's encoders by fakes sharing `logs`.
void use_fakes(OutputBridge& bridge, const std::vector<std::shared_ptr<EncoderLog>>& logs) {
  // Clearing first destroys the encoders that the constructor built. start_gates is then refilled
  // with one default gate per fake, so encoders and gates stay the same length and no gate state
  // of the old encoders carries over.
  bridge.encoders.clear();
  for (const auto& log : logs) bridge.encoders.push_back(std::make_unique<FakeEncoder>(log));
  bridge.start_gates.assign(bridge.encoders.size(), EncoderStartGate{});
}

class DecklinkEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("OVREX_DECKLINK_DEVICES");
    decklink_standin::test::reset();
  }
  void TearDown() override {
    ::unsetenv("OVREX_DECKLINK_DEVICES");
    decklink_standin::test::reset();
  }
};

// With both flags off there is still one NDI encoder. The blanks around " Out " are trimmed in
// every encoder's name, and only making a DeckLink encoder writes to stderr, two lines each time.
TEST(CreateEncoders, TargetsGiveTheirEncodersInOrderAndAlwaysAtLeastOne) {
  struct Case {
    bool ndi, decklink;
    std::vector<std::string> kinds;
  };
  for (const Case& c : {Case{true, false, {"ndi"}}, Case{false, true, {"decklink"}}, Case{true, true, {"ndi", "decklink"}},
                        Case{false, false, {"ndi"}}}) {
    ::testing::internal::CaptureStderr();
    auto encoders = create_encoders(targets(c.ndi, c.decklink), MediaOutputSettings{" Out ", 0});
    const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(encoders.size(), c.kinds.size());
    for (std::size_t i = 0; i < encoders.size(); ++i) {
      // Any encoder that is not an NdiSender is taken as the DeckLink one.
      const bool is_ndi = dynamic_cast<NdiSender*>(encoders[i].get()) != nullptr;
      EXPECT_EQ(is_ndi ? "ndi" : "decklink", c.kinds[i]);
      EXPECT_EQ(encoders[i]->_name(), "Out");
    }
    EXPECT_EQ(lines.size(), c.decklink ? 2u : 0u);
  }
}

// fps 0 is logged as 1, the name is trimmed, and mode_id appears in decimal: 0x48703330 is
// 1215312688.
TEST(CreateEncoders, DecklinkCreationWritesItsTwoLines) {
  OutputTargets t = targets(false, true);
  t.decklink_device_index = 3;
  t.decklink_mode_id = 0x48703330;
  t.decklink_levels = VideoLevels::Video;
  t.decklink_link = SdiLinkConfig::Quad;
  ::testing::internal::CaptureStderr();
  auto encoders = create_encoders(t, MediaOutputSettings{"  Main  ", 0});
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[DeckLink] Creating DecklinkSender for device index 3");
  EXPECT_EQ(lines[1],
            "[DeckLink] DecklinkSender::new \u2014 device=3 name='Main' fps=1 mode_id=1215312688 levels=Video link=Quad");
}

// The constructor stores the settings untouched, blanks and fps 0 included. The fps field and the
// encoder name already use the sanitised values. The bridge starts disabled and without a mixer.
TEST(OutputBridge, NewKeepsTheSettingsAsGivenAndRaisesFpsZero) {
  OutputBridge bridge(MediaOutputSettings{" Pad ", 0}, targets(true, false));
  EXPECT_EQ(bridge.settings, (MediaOutputSettings{" Pad ", 0}));
  EXPECT_EQ(bridge.fps, 1u);
  EXPECT_FALSE(bridge.enabled);
  EXPECT_FALSE(bridge.audio_mixer);
  ASSERT_EQ(bridge.encoders.size(), 1u);
  EXPECT_EQ(bridge.encoders[0]->_name(), "Pad");
}

// A rebuild shows as the fake being stopped once and destroyed and the shared audio queue being
// replaced. In every case enabled survives and fps follows the new sanitised settings. A
// difference only in blanks around the name is no change.
TEST(OutputBridge, SetSettingsRebuildsOnlyWhenSomethingThatMattersChanged) {
  const MediaOutputSettings base{"Program", 25};
  const OutputTargets base_targets = targets(true, false);
  struct Case {
    const char* what;
    MediaOutputSettings settings;
    OutputTargets targets;
    bool rebuilt;
  };
  // Copies the base targets and applies one change, so each case differs from the base in a single
  // field.
  auto with = [&](auto change) {
    OutputTargets t = base_targets;
    change(t);
    return t;
  };
  const Case cases[] = {
      {"nothing", base, base_targets, false},
      {"blanks around the name", MediaOutputSettings{"  Program ", 25}, base_targets, false},
      {"name", MediaOutputSettings{"Other", 25}, base_targets, true},
      {"fps", MediaOutputSettings{"Program", 30}, base_targets, true},
      {"ndi", base, with([](OutputTargets& t) { t.ndi = false; }), true},
      {"decklink", base, with([](OutputTargets& t) { t.decklink = true; }), true},
      {"link", base, with([](OutputTargets& t) { t.decklink_link = SdiLinkConfig::Dual; }), true},
      {"levels", base, with([](OutputTargets& t) { t.decklink_levels = VideoLevels::Extended; }), true},
      {"mode", base, with([](OutputTargets& t) { t.decklink_mode_id = 7; }), true},
      {"device", base, with([](OutputTargets& t) { t.decklink_device_index = 1; }), true},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // A fresh bridge per case keeps the counts apart. Stderr is captured because a rebuild with
    // DeckLink on writes creation lines.
    OutputBridge bridge(base, base_targets);
    bridge.enabled = true;
    auto log = std::make_shared<EncoderLog>();
    use_fakes(bridge, {log});
    // Keeps a copy of the queue handle so its identity can be compared after set_settings.
    const SharedAudioChunkQueue queue = bridge.audio_queue;
    bridge.set_settings(c.settings, c.targets);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log->destroyed, c.rebuilt) << c.what;
    EXPECT_EQ(log->stops, c.rebuilt ? 1 : 0) << c.what;
    EXPECT_EQ(bridge.audio_queue != queue, c.rebuilt) << c.what;
    EXPECT_TRUE(bridge.enabled) << c.what;
    EXPECT_EQ(bridge.fps, c.settings.sanitized().fps) << c.what;
    if (c.rebuilt) {
      EXPECT_EQ(bridge.settings, c.settings.sanitized()) << c.what;
    }
  }
}

// The constructor kept " Pad " with fps 0, so comparing against the sanitised {"Pad", 1} finds a
// difference. The bridge rebuilds even though the caller passed the same values again.
TEST(OutputBridge, FirstSetSettingsAfterNewCountsUnsanitizedSettingsAsAChange) {
  OutputBridge bridge(MediaOutputSettings{" Pad ", 0}, targets(true, false));
  auto log = std::make_shared<EncoderLog>();
  use_fakes(bridge, {log});
  bridge.set_settings(MediaOutputSettings{" Pad ", 0}, targets(true, false));
  EXPECT_TRUE(log->destroyed);
  EXPECT_EQ(bridge.settings, (MediaOutputSettings{"Pad", 1}));
}

// While disabled, a tick starts nothing, builds no mixer and leaves the queued chunk in place.
TEST(OutputBridge, ADisabledBridgeIgnoresTicks) {
  OutputBridge bridge(MediaOutputSettings{"P", 25}, targets(true, false));
  auto log = std::make_shared<EncoderLog>();
  use_fakes(bridge, {log});
  bridge.audio_queue->push_drop_oldest(AudioChunk{{0.0f, 0.0f}, 1, 48000});
  TestTap tap;
  bridge.tick(tap.config(), std::nullopt);
  EXPECT_EQ(log->starts, 0);
  EXPECT_FALSE(bridge.audio_mixer);
  EXPECT_EQ(bridge.audio_queue->size(), 1u);
}

TEST(OutputBridge, TicksStartEncodersMoveQueuedAudioAndSwapTapsWithoutRestartingTheMixer) {
  OutputBridge bridge(MediaOutputSettings{"P", 25}, targets(true, false));
  auto first = std::make_shared<EncoderLog>(), second = std::make_shared<EncoderLog>();
  use_fakes(bridge, {first, second});
  bridge.enabled = true;

  bridge.audio_queue->push_drop_oldest(AudioChunk{{0.5f, -0.5f}, 1, 44100});
  // With no taps both encoders start and no mixer is made. The queued chunk reaches each encoder
  // with its samples and its rate of 44100.
  bridge.tick(std::nullopt, std::nullopt);
  EXPECT_EQ(first->starts, 1);
  EXPECT_EQ(second->starts, 1);
  EXPECT_FALSE(bridge.audio_mixer);  // no tap, no mixer
  ASSERT_EQ(first->audio.size(), 1u);
  EXPECT_EQ(first->audio[0], (std::vector<float>{0.5f, -0.5f}));
  EXPECT_EQ(first->audio_rates[0], 44100u);
  EXPECT_EQ(second->audio.size(), 1u);

  TestTap a, b;
  // The first tap creates the mixer thread. Later ticks change its taps in place, as the unchanged
  // thread id shows.
  bridge.tick(a.config(), std::nullopt);
  ASSERT_TRUE(bridge.audio_mixer);
  const std::thread::id mixer = bridge.audio_mixer->handle->get_id();
  // Ticking without taps keeps the thread running but clears its embedded tap.
  bridge.tick(std::nullopt, std::nullopt);
  ASSERT_TRUE(bridge.audio_mixer);
  EXPECT_EQ(bridge.audio_mixer->handle->get_id(), mixer);
  EXPECT_FALSE(bridge.audio_mixer->taps->lock()->embedded);
  // Passing b as the external tap sets that slot to b's queue and the 20 ms delay.
  bridge.tick(std::nullopt, b.config(20));
  EXPECT_EQ(bridge.audio_mixer->handle->get_id(), mixer);
  {
    auto taps = bridge.audio_mixer->taps->lock();
    EXPECT_FALSE(taps->embedded);
    ASSERT_TRUE(taps->external);
    EXPECT_EQ(taps->external->buffer, b.queue);
    EXPECT_EQ(taps->external->delay_ms, 20u);
  }

  // The running mixer feeds the queue that later ticks drain into the encoders.
  b.push(1920, 0.25f, 0.25f);
  // Keeps ticking until the mixer has turned b's 1920 frames into a block and a tick has moved it
  // to the first encoder. That block is the second one, after the chunk queued at the start.
  ASSERT_TRUE(ovrex::test::eventually([&] {
    bridge.tick(std::nullopt, b.config(0));
    std::lock_guard lock(first->mutex);
    return first->audio.size() >= 2;
  }));
  bridge.stop_audio_mixer();
  EXPECT_FALSE(bridge.audio_mixer);
}

// The manual clock makes the one-second gate exact: 999 ms still holds a retry back, and 1 ms more
// lets one through.
TEST(OutputBridge, AFailedStartIsTriedAtMostOnceASecondAndItsLinesOnlyWhenTheTextChanges) {
  ManualClock clock;
  OutputBridge bridge(MediaOutputSettings{"P", 25}, targets(true, false), clock);
  auto log = std::make_shared<EncoderLog>();
  use_fakes(bridge, {log});
  bridge.enabled = true;
  log->fail_with = "Failed to create NDI sender";

  auto run = [&](int ticks) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < ticks; ++i) bridge.tick(std::nullopt, std::nullopt);
    return lines_of(::testing::internal::GetCapturedStderr());
  };
  // Ten ticks try the start once. The fake's own start line is shown because this failure text is
  // new.
  EXPECT_EQ(run(10), (std::vector<std::string>{"fake: starting"}));
  EXPECT_EQ(log->starts, 1);
  clock.advance(999ms);
  EXPECT_TRUE(run(10).empty());
  EXPECT_EQ(log->starts, 1);
  clock.advance(1ms);
  EXPECT_TRUE(run(10).empty());  // tried again, same failure: nothing new to say
  EXPECT_EQ(log->starts, 2);
  // Within the wait, start_encoder returns the kept failure without calling the encoder, so
  // neither this call nor the one below adds to starts: 1 + 1 + 1 + 3 gives 6.
  EXPECT_FALSE(bridge.start_encoder(0).ok());

  // A new failure text makes the next attempt's lines appear again.
  log->fail_with = "Failed to initialize NDI";
  clock.advance(1s);
  EXPECT_EQ(run(1), (std::vector<std::string>{"fake: starting"}));
  EXPECT_EQ(bridge.start_encoder(0).error(), "Failed to initialize NDI");

  // Once the start has succeeded, each tick calls start again and its line is written every time.
  log->fail_with.reset();
  clock.advance(1s);
  EXPECT_EQ(run(3), (std::vector<std::string>{"fake: starting", "fake: starting", "fake: starting"}));
  EXPECT_EQ(log->starts, 6);  // started: every later start call reaches the encoder at once
}

// start_error gives the failure of the first failing encoder in order, and only while the bridge
// is enabled. It is empty again once every encoder has started.
TEST(OutputBridge, TheFirstFailingEncodersStartErrorIsKeptWhileEnabledUntilItStarts) {
  ManualClock clock;
  OutputBridge bridge(MediaOutputSettings{"P", 25}, targets(true, true), clock);
  auto first = std::make_shared<EncoderLog>();
  auto second = std::make_shared<EncoderLog>();
  use_fakes(bridge, {first, second});
  second->fail_with = "Failed to open DeckLink device 0";
  ::testing::internal::CaptureStderr();
  // While disabled the tick attempts nothing, so there is no error to report.
  bridge.tick(std::nullopt, std::nullopt);
  EXPECT_EQ(bridge.start_error(), std::nullopt) << "disabled: nothing was tried";

  bridge.enabled = true;
  bridge.tick(std::nullopt, std::nullopt);
  EXPECT_EQ(bridge.start_error(), "Failed to open DeckLink device 0");
  first->fail_with = "Failed to create NDI sender";
  // A second passes, so both encoders are tried again and the first one's new failure takes
  // precedence over the second's.
  clock.advance(1s);
  bridge.tick(std::nullopt, std::nullopt);
  EXPECT_EQ(bridge.start_error(), "Failed to create NDI sender") << "the first encoder's comes first";

  // Disabling alone, without any tick, empties start_error.
  bridge.enabled = false;
  EXPECT_EQ(bridge.start_error(), std::nullopt) << "a switched-off output is not failing";
  bridge.enabled = true;
  first->fail_with.reset();
  second->fail_with.reset();
  clock.advance(1s);
  bridge.tick(std::nullopt, std::nullopt);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(bridge.start_error(), std::nullopt) << "both started";
}

TEST_F(DecklinkEnv, AMissingCardIsLoggedOnceAndOnceMoreWhenItComes) {
  ManualClock clock;
  ::testing::internal::CaptureStderr();
  // Building the sender writes its creation lines, which are discarded here.
  OutputBridge bridge(MediaOutputSettings{"Card", 25}, targets(false, true), clock);
  ::testing::internal::GetCapturedStderr();
  bridge.enabled = true;

  ::testing::internal::CaptureStderr();
  // Five seconds of 25 ticks each make 125 ticks. The gate allows about one attempt a second and
  // repeated identical failures stay silent, so at most four lines appear.
  for (int second = 0; second < 5; ++second) {
    for (int i = 0; i < 25; ++i) bridge.tick(std::nullopt, std::nullopt);
    clock.advance(1s);
  }
  const std::vector<std::string> failing = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_FALSE(failing.empty());
  EXPECT_EQ(failing.front(), "[DeckLink] DecklinkSender::start \u2014 opening device index 0");
  EXPECT_EQ(failing.back(), "[DeckLink] decklink_output_open returned null for device 0");
  EXPECT_LE(failing.size(), 4u);

  ::setenv("OVREX_DECKLINK_DEVICES", "name=Studio", 1);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  bridge.tick(std::nullopt, std::nullopt);
  bridge.tick(std::nullopt, std::nullopt);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::vector<std::string> recovered = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_FALSE(recovered.empty());
  EXPECT_EQ(recovered.front(), "[DeckLink] DecklinkSender::start \u2014 opening device index 0");
  EXPECT_EQ(out, "DeckLink: opened and started device 0 as \"Card\" at 1920x1080\n");
  ::testing::internal::CaptureStderr();
  // Dropping the encoders stops the sender, which writes to stderr, so that output is captured and
  // thrown away.
  bridge.encoders.clear();
  ::testing::internal::GetCapturedStderr();
}

// 25 chunks of 1764 frames at 44.1 kHz make 44100 frames, one second, so about 48000 frames should
// reach the card after resampling. A tolerance of 2 allows for rounding.
TEST_F(DecklinkEnv, AudioAtAnotherRateReachesTheCardAt48kHz) {
  ::setenv("OVREX_DECKLINK_DEVICES", "name=Studio", 1);
  DecklinkSender sender(MediaOutputSettings{"Card", 25}, 0, 0, VideoLevels::Full, SdiLinkConfig::Single);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(sender.start().ok());
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  // One second of 44.1 kHz stereo in 25 chunks.
  const std::vector<float> chunk(2 * 1764, 0.25f);
  for (int i = 0; i < 25; ++i) sender.send_audio(OutputAudioFrame{chunk, 2, 1764, 44100});
  EXPECT_NEAR(static_cast<double>(decklink_standin::test::record(0).audio_frames_written), 48000.0, 2.0);
  // 48 kHz goes through untouched.
  const std::uint64_t before = decklink_standin::test::record(0).audio_frames_written;
  const std::vector<float> native(2 * 1920, 0.25f);
  sender.send_audio(OutputAudioFrame{native, 2, 1920, 48000});
  // At 48 kHz a 1920-frame block adds exactly 1920 frames.
  EXPECT_EQ(decklink_standin::test::record(0).audio_frames_written - before, 1920u);
  ::testing::internal::CaptureStderr();
  sender.stop();
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace ovrex::output::test
