// The DeckLink program sender and the device and mode lists, on the stand-in driver.

#include <chrono>
#include <thread>

#include "decklink_test_support.h"
#include "output/decklink_sender.h"
#include "support/wait.h"
#include "support/thread_names.h"

namespace ovrex::output::test {
namespace {

using Lines = std::vector<std::string>;
using config::SdiLinkConfig;
using config::VideoLevels;
using namespace std::chrono_literals;
using ovrex::test::eventually;

// Tests `DecklinkSender` and the `decklink::` device and mode lists on the `standin` driver.
// `start` opens the card by index, applies the SDI link setting, and starts output. With mode id 0
// it starts at 1920x1080 at the output rate; otherwise it uses the given mode. It then runs a
// "decklink-send" thread. `send_video` hands a frame over through a single slot: the thread
// converts it to BGRA at the card's levels and size, then displays it. `send_audio` writes from
// the caller's thread. `stop` shows black, ends the thread, and closes the card. The list
// functions read devices from `OVREX_DECKLINK_DEVICES`.
constexpr std::uint32_t code(const char (&c)[5]) {
  // Packs the characters high byte first; the unsigned char casts stop sign extension.
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

// A full-HD canvas of one colour (10-bit levels, R, G, B, A).
std::vector<std::uint16_t> canvas(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a = 1023,
                                  std::size_t w = 1920, std::size_t h = 1080) {
  // Room for four samples per pixel; each pixel is appended as r, g, b, a.
  std::vector<std::uint16_t> samples;
  samples.reserve(4 * w * h);
  for (std::size_t i = 0; i < w * h; ++i) samples.insert(samples.end(), {r, g, b, a});
  return samples;
}

OutputVideoFrame frame(const std::vector<std::uint16_t>& samples, std::size_t w = 1920, std::size_t h = 1080) {
  // The row stride is 4 × w samples.
  return OutputVideoFrame{samples, w, h, 4 * w, 0};
}

using ovrex::test::thread_named;

class DecklinkSenderTest : public DecklinkTest {
 protected:
  // By default: mode 0 (start at 1080 by rate), 25 fps, full levels, device 0, single link.
  DecklinkSender make(std::uint32_t mode_id = 0, std::uint32_t fps = 25, VideoLevels levels = VideoLevels::Full,
                      std::uint64_t index = 0, SdiLinkConfig link = SdiLinkConfig::Single) {
    // The padded name " Program " is trimmed by the sender, as `_name()` shows in the first test.
    return DecklinkSender(MediaOutputSettings{" Program ", fps}, index, mode_id, levels, link);
  }
  // Starts quietly; false when the start failed.
  bool start_quietly(DecklinkSender& sender) {
    // Start writes to stdout as well as stderr, so both are captured and thrown away.
    bool ok = false;
    ::testing::internal::CaptureStdout();
    stderr_lines([&] { ok = sender.start().ok(); });
    ::testing::internal::GetCapturedStdout();
    return ok;
  }
  void stop_quietly(DecklinkSender& sender) {
    // Swallows the "output stopped" line.
    stderr_lines([&] { sender.stop(); });
  }
};

TEST_F(DecklinkSenderTest, StartsAt1080WithTheOutputRateAndWritesItsLines) {
  devices("name=Card,modes=hd");
  DecklinkSender sender = make(0, 25);
  EXPECT_EQ(sender._name(), "Program");
  Lines err;
  // stdout is captured outside, stderr inside, so each stream's lines are kept separately.
  const Lines out = stdout_lines([&] { err = stderr_lines([&] { EXPECT_TRUE(sender.start().ok()); }); });
  EXPECT_EQ(out, Lines{"DeckLink: opened and started device 0 as \"Program\" at 1920x1080"});
  // The link is set to Single even by default, before output starts.
  EXPECT_EQ(err, (Lines{"[DeckLink] DecklinkSender::start \u2014 opening device index 0",
                        "DeckLink: current SDI link config = 0x6c63736c, setting to Single (0x6c63736c)",
                        "DeckLink: SDI link verified = 0x6c63736c (expected 0x6c63736c)",
                        "DeckLink: set SDI output link to Single",
                        "DeckLink: bmdFormat8BitBGRA confirmed supported for output.",
                        "DeckLink: output started 1920x1080"}));
  // At 25 fps the rate-based start picks the 1080p25 mode.
  EXPECT_EQ(standin::record(0).video_mode, code("Hp25"));
  EXPECT_EQ(sender.width, 1920u);
  EXPECT_EQ(sender.height, 1080u);
  // Polled, because the send thread starts asynchronously.
  EXPECT_TRUE(eventually([] { return thread_named("decklink-send"); }));
  // A second start succeeds and writes nothing.
  EXPECT_TRUE(stderr_lines([&] { EXPECT_TRUE(sender.start().ok()); }).empty());  // started already
  EXPECT_EQ(stderr_lines([&] { sender.stop(); }), Lines{"DeckLink: output stopped"});
  EXPECT_FALSE(sender.started);
  // The thread has ended by the time `stop` returns.
  EXPECT_FALSE(thread_named("decklink-send"));
}

TEST_F(DecklinkSenderTest, ARateWithoutAMatchingModeFailsAndClosesTheCard) {
  devices("name=Card,modes=1080p25+1080p30");
  DecklinkSender sender = make(0, 60);
  // Two attempts show that the failure repeats and that each attempt closes the card again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Status status = Status::success();
    const Lines err = stderr_lines([&] { status = sender.start(); });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Failed to start DeckLink output");
    ASSERT_GE(err.size(), 2u);
    // The driver's line comes second to last, followed by the sender's own line.
    EXPECT_EQ(err[err.size() - 2], "DeckLink: no matching display mode for 1920x1080 @ 60/1 fps");
    EXPECT_EQ(err.back(), "DeckLink: failed to start output \u2014 device may not support this mode");
    EXPECT_EQ(sender.last_failure, std::optional<std::string>("Failed to start DeckLink output"));
    EXPECT_EQ(standin::live_objects(), 0);  // the card was closed again
  }
  EXPECT_FALSE(sender.started);
  // Changing `fps` directly and starting again succeeds, and the success clears `last_failure`.
  sender.fps = 30;  // a start that succeeds forgets the failure
  EXPECT_TRUE(start_quietly(sender));
  EXPECT_FALSE(sender.last_failure.has_value());
  stop_quietly(sender);
}

TEST_F(DecklinkSenderTest, AMissingDeviceFailsToOpen) {
  devices("name=Card");
  // Only one device exists, so index 3 fails when opening.
  DecklinkSender sender = make(0, 25, VideoLevels::Full, 3);
  Status status = Status::success();
  EXPECT_EQ(stderr_lines([&] { status = sender.start(); }),
            (Lines{"[DeckLink] DecklinkSender::start \u2014 opening device index 3", "DeckLink: device index 3 not found",
                   "[DeckLink] decklink_output_open returned null for device 3"}));
  EXPECT_EQ(status.error(), "Failed to open DeckLink device 3");
  EXPECT_EQ(sender.last_failure, std::optional<std::string>("Failed to open DeckLink device 3"));

  // 2^32 does not fit the C interface's int index. The start still fails, with the full number in
  // its message, and video is never enabled.
  DecklinkSender far = make(0, 25, VideoLevels::Full, 4294967296ull);  // beyond the C interface's range
  stderr_lines([&] { status = far.start(); });
  EXPECT_EQ(status.error(), "Failed to open DeckLink device 4294967296");
  EXPECT_EQ(standin::record(0).video_enables, 0);
}

TEST_F(DecklinkSenderTest, ARefusedLinkSettingIsAWarningOnly) {
  // SetInt fails, but the sender only warns and carries on; `err[0]` is the "opening device" line.
  devices("name=Card,fail=link");
  DecklinkSender sender = make(0, 25, VideoLevels::Full, 0, SdiLinkConfig::Quad);
  Lines err = stderr_lines([&] {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(sender.start().ok());
    ::testing::internal::GetCapturedStdout();
  });
  ASSERT_GE(err.size(), 4u);
  EXPECT_EQ(err[1], "DeckLink: current SDI link config = 0x6c63736c, setting to Quad (0x6c63716c)");
  EXPECT_EQ(err[2], "DeckLink: SetInt failed for link config (0x80004005)");
  EXPECT_EQ(err[3], "DeckLink: warning \u2014 failed to set SDI link config, continuing with card default");
  stop_quietly(sender);
}

TEST_F(DecklinkSenderTest, PixelsReachTheCardAsBgraWithLevelMappingAndAlphaKept) {
  // The 10-bit colour is R 1023, G 512, B 0, A 1020.
  const auto picture = canvas(1023, 512, 0, 1020);
  struct Case {
    VideoLevels levels;
    std::vector<std::uint8_t> pixel;  // B, G, R, A
  };
  // Pixels are in card byte order B, G, R, A. Video levels map 0 to 16 and 1023 to 235, and 512
  // lands on 126. Full and Extended give the same bytes here. Alpha is 255 in every case.
  const Case cases[] = {{VideoLevels::Full, {0, 128, 255, 255}},
                        {VideoLevels::Video, {16, 126, 235, 255}},
                        {VideoLevels::Extended, {0, 128, 255, 255}}};
  for (const auto& c : cases) {
    standin::reset();
    devices("name=Card");
    DecklinkSender sender = make(0, 25, c.levels);
    ASSERT_TRUE(start_quietly(sender));
    sender.send_video(frame(picture));
    // Display happens on the send thread, so the test waits for it.
    ASSERT_TRUE(eventually([] { return standin::record(0).frames_shown == 1; }));
    const auto record = standin::record(0);
    ASSERT_EQ(record.last_frame.size(), 4u * 1920 * 1080);
    // The first and last pixels show the whole frame was converted, not just its start.
    EXPECT_EQ(std::vector<std::uint8_t>(record.last_frame.begin(), record.last_frame.begin() + 4), c.pixel);
    EXPECT_EQ(std::vector<std::uint8_t>(record.last_frame.end() - 4, record.last_frame.end()), c.pixel);
    stop_quietly(sender);
  }
}

TEST_F(DecklinkSenderTest, WhiteAndBlackReachAVideoLevelCardAs235And16) {
  devices("name=Card");
  DecklinkSender sender = make(0, 25, VideoLevels::Video);
  ASSERT_TRUE(start_quietly(sender));
  auto picture = canvas(1023, 1023, 1023, 1023);
  // Samples 4·1920 to 8·1920 are the second row; RGB are zeroed, and alpha (every fourth sample)
  // stays 1023.
  for (std::size_t i = 4 * 1920; i < 8 * 1920; ++i) picture[i] = (i % 4 == 3) ? 1023 : 0;  // second row black
  sender.send_video(frame(picture));
  ASSERT_TRUE(eventually([] { return standin::record(0).frames_shown == 1; }));
  const auto shown = standin::record(0).last_frame;
  EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.begin() + 4), (std::vector<std::uint8_t>{235, 235, 235, 255}));
  // Byte 7680 = 4 × 1920 is the start of the second output row, which has the black values.
  EXPECT_EQ(std::vector<std::uint8_t>(shown.begin() + 7680, shown.begin() + 7684),
            (std::vector<std::uint8_t>{16, 16, 16, 255}));
  stop_quietly(sender);
}

TEST_F(DecklinkSenderTest, ACanvasIsScaledToTheCardsPictureSize) {
  struct Case {
    const char* modes;
    std::uint32_t mode_id;
    std::int32_t w, h;
    std::size_t black_above, black_below;
  };
  // A 1920x1080 picture fitted to width 720 is 405 rows tall. PAL's 576 rows leave 171 rows of
  // bars: 85 above and 86 below. 720p has the same shape, so it gets no bars.
  const Case cases[] = {{"720p50", code("hp50"), 1280, 720, 0, 0}, {"PAL", code("pal "), 720, 576, 85, 86}};
  const auto picture = canvas(1023, 1023, 1023, 1023);
  for (const auto& c : cases) {
    standin::reset();
    devices(std::string("name=Card,modes=") + c.modes);
    // An explicit mode id is passed, with a 50 fps output rate.
    DecklinkSender sender = make(c.mode_id, 50);
    ASSERT_TRUE(start_quietly(sender));
    EXPECT_EQ(sender.width, static_cast<std::uint64_t>(c.w));
    sender.send_video(frame(picture));
    ASSERT_TRUE(eventually([] { return standin::record(0).frames_shown == 1; }));
    const auto record = standin::record(0);
    EXPECT_EQ(record.last_width, c.w);
    EXPECT_EQ(record.last_height, c.h);
    EXPECT_EQ(record.last_row_bytes, 4 * c.w);
    const std::size_t row = 4 * static_cast<std::size_t>(c.w);
    auto row_sum = [&](std::size_t y) {
      unsigned long sum = 0;
      for (std::size_t i = 0; i < row; ++i) sum += record.last_frame[y * row + i];
      return sum;
    };
    for (std::size_t y = 0; y < static_cast<std::size_t>(c.h); ++y) {
      const bool bar = y < c.black_above || y >= static_cast<std::size_t>(c.h) - c.black_below;
      // Picture rows are white with full alpha, so every byte is 255; bar rows are zero in every
      // byte, alpha included.
      ASSERT_EQ(row_sum(y), bar ? 0ul : 255ul * row) << c.modes << " row " << y;
    }
    stop_quietly(sender);
  }
}

TEST_F(DecklinkSenderTest, AFrameThatFindsTheSlotFullIsDropped) {
  devices("name=Card");
  DecklinkSender sender = make(0, 25);
  ASSERT_TRUE(start_quietly(sender));
  // Display calls now block inside the driver until the matching release.
  standin::hold(standin::Call::Display);
  const auto first = canvas(1023, 0, 0), second = canvas(0, 1023, 0), third = canvas(0, 0, 1023);
  sender.send_video(frame(first));  // taken by the thread, which waits in the display call
  ASSERT_TRUE(eventually([] { return standin::waiting(standin::Call::Display) == 1; }));
  sender.send_video(frame(second));  // fills the slot
  sender.send_video(frame(third));   // finds it full
  standin::release(standin::Call::Display);
  // After the release, the thread shows the first frame and then the one in the slot.
  ASSERT_TRUE(eventually([] { return standin::record(0).frames_shown == 2; }));
  const auto shown = standin::record(0).last_frame;
  // Green in BGRA order, so the second frame was the one displayed.
  EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.begin() + 4), (std::vector<std::uint8_t>{0, 255, 0, 255}));
  stop_quietly(sender);
  EXPECT_EQ(standin::record(0).frames_shown, 3u);  // the stop's black frame; the third never came
}

TEST_F(DecklinkSenderTest, FramesAndAudioBeforeTheStartAreIgnored) {
  devices("name=Card");
  DecklinkSender sender = make();
  const auto picture = canvas(0, 0, 0);
  const std::vector<float> audio(4, 0.5f);
  // Before a start, sends and stop write nothing, and the driver is never opened.
  EXPECT_TRUE(stderr_lines([&] {
                sender.send_video(frame(picture));
                sender.send_audio(OutputAudioFrame{audio, 2, 2, 48000});
                sender.stop();  // never started: nothing to do
              }).empty());
  EXPECT_FALSE(sender.started);
  EXPECT_EQ(standin::record(0).video_enables, 0);
  EXPECT_EQ(standin::calls(standin::Call::Open), 0u);
}

TEST_F(DecklinkSenderTest, AudioIsWrittenToTheCardOnTheCallersThread) {
  devices("name=Card");
  DecklinkSender sender = make();
  ASSERT_TRUE(start_quietly(sender));
  const std::vector<float> audio = {0.5f, -0.5f, 1.0f, -1.0f};
  // The sender ignores audio with zero frames.
  sender.send_audio(OutputAudioFrame{audio, 2, 0, 48000});  // no frames
  EXPECT_EQ(standin::record(0).audio_frames_written, 0u);
  // 3 frames of 2 channels need 6 samples, but only 4 are given, so the audio is ignored.
  sender.send_audio(OutputAudioFrame{audio, 2, 3, 48000});  // claims more than it holds
  EXPECT_EQ(standin::record(0).audio_frames_written, 0u);
  sender.send_audio(OutputAudioFrame{audio, 2, 2, 48000});  // the card's own rate: as it is
  const auto record = standin::record(0);
  EXPECT_EQ(record.audio_frames_written, 2u);
  // -1.0 gives INT_MIN. It is written as -2147483647 - 1 because the literal 2147483648 does not
  // fit an int.
  EXPECT_EQ(record.last_audio, (std::vector<std::int32_t>{1073741824, -1073741824, 2147483647, -2147483647 - 1}));
  stop_quietly(sender);
}

TEST_F(DecklinkSenderTest, StopEndsTheThreadAndClosesTheCardAndAStartOpensItAnew) {
  devices("name=Card");
  DecklinkSender sender = make();
  ASSERT_TRUE(start_quietly(sender));
  stop_quietly(sender);
  // After a stop, no driver objects, frame channel or send thread remain.
  EXPECT_EQ(standin::live_objects(), 0);
  EXPECT_FALSE(sender.frame_tx.has_value());
  EXPECT_EQ(sender.send_thread.size(), 0u);
  ASSERT_TRUE(start_quietly(sender));
  // A restart opens the card anew, so video has now been enabled twice.
  EXPECT_EQ(standin::record(0).video_enables, 2);
  stop_quietly(sender);
}

TEST_F(DecklinkSenderTest, DestroyingAStartedSenderStopsIt) {
  devices("name=Card");
  {
    DecklinkSender sender = make();
    ASSERT_TRUE(start_quietly(sender));
    ::testing::internal::CaptureStderr();
  }
  EXPECT_EQ(split(::testing::internal::GetCapturedStderr()), Lines{"DeckLink: output stopped"});
  EXPECT_EQ(standin::live_objects(), 0);
  EXPECT_EQ(standin::record(0).video_disables, 1);
}

TEST(DecklinkLists, DevicesAreListedInOrderAndNamelessOnesByPosition) {
  ::setenv("OVREX_DECKLINK_DEVICES", "name=;name=Studio \xff" "B;name=", 1);
  standin::reset();
  const auto devices = decklink::enumerate_devices();
  ASSERT_EQ(devices.size(), 3u);
  // A nameless device is named "DeckLink" plus its 1-based position, while `index` stays 0-based.
  EXPECT_EQ(devices[0].name, "DeckLink 1");
  EXPECT_EQ(devices[0].index, 0u);
  // The invalid 0xff byte becomes U+FFFD.
  EXPECT_EQ(devices[1].name, "Studio \ufffd" "B");  // invalid UTF-8 replaced
  EXPECT_EQ(devices[2].name, "DeckLink 3");
  EXPECT_EQ(devices[2].index, 2u);
  ::unsetenv("OVREX_DECKLINK_DEVICES");
  // Without the variable there are no devices.
  EXPECT_TRUE(decklink::enumerate_devices().empty());
  EXPECT_EQ(standin::live_objects(), 0);
}

TEST(DecklinkLists, OutputModesAreCopiedInDriverOrder) {
  ::setenv("OVREX_DECKLINK_DEVICES", "name=A,modes=hd;name=B,modes=1080p25+1280x720@60000/1001", 1);
  standin::reset();
  const auto hd = decklink::enumerate_output_modes(0);
  // The `hd` preset has 21 modes, from NTSC to 720p60.
  ASSERT_EQ(hd.size(), 21u);
  EXPECT_EQ(hd.front().name, "NTSC");
  EXPECT_EQ(hd.back().name, "720p60");
  const auto b = decklink::enumerate_output_modes(1);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].name, "1080p25");
  EXPECT_EQ(b[0].width, 1920);
  EXPECT_EQ(b[0].height, 1080);
  // The preset 1080p25 mode has a time scale of 25000 and a frame duration of 1000, which is 25
  // fps.
  EXPECT_EQ(b[0].time_scale, 25000);
  EXPECT_EQ(b[0].frame_duration, 1000);
  EXPECT_EQ(b[0].mode_id, code("Hp25"));
  EXPECT_EQ(b[1].name, "1280x720 59.94fps");
  // Out-of-range and negative indices both give empty lists.
  EXPECT_TRUE(decklink::enumerate_output_modes(2).empty());
  EXPECT_TRUE(decklink::enumerate_output_modes(-1).empty());
  ::unsetenv("OVREX_DECKLINK_DEVICES");
  EXPECT_TRUE(decklink::enumerate_output_modes(0).empty());
  EXPECT_EQ(standin::live_objects(), 0);
}

}  // namespace
}  // namespace ovrex::output::test
