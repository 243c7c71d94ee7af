// The `decklink_` C interface on the stand-in driver: every line it writes, byte for byte.

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "decklink_test_support.h"
#include "output/decklink_api.h"
#include "output/wrapped_video_buffer.h"

namespace ovrex::output::test {
namespace {

using Lines = std::vector<std::string>;

// Tests the `decklink_` C functions against the test driver in `standin`, which is configured
// through `devices()` strings. Each test checks three things: return values, the structs the
// functions fill, and the exact stderr lines captured by `stderr_lines`. A typical test opens a
// handle by device index, starts output either by rate or by mode id, sends video or audio, then
// stops or closes the handle. `standin::record` reports what reached the card. `code` packs a
// four-character literal into the 32-bit identifier used for display modes and pixel formats, with
// the first character in the top byte.
constexpr std::uint32_t code(const char (&c)[5]) {
  // Each byte is cast to unsigned char first, so a character of 0x80 or above cannot sign-extend
  // into the higher bytes.
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

// Adds nothing to DecklinkTest and only gives these tests their own suite name.
class DecklinkApi : public DecklinkTest {};

TEST_F(DecklinkApi, WithoutADriverThereAreNoDevicesAndOpenSaysSo) {
  // With no devices configured, every query returns zero or null and writes nothing; only the open
  // below reports a line.
  EXPECT_EQ(stderr_lines([&] {
              EXPECT_EQ(decklink_device_count(), 0);
              EXPECT_EQ(decklink_device_name(0), nullptr);
              EXPECT_EQ(decklink_output_mode_count(0), 0);
              DecklinkDisplayMode mode{};
              // A capacity of 1 with no modes available still returns the total, which is 0.
              EXPECT_EQ(decklink_output_modes(0, &mode, 1), 0);
            }),
            Lines{});
  EXPECT_EQ(stderr_lines([&] { EXPECT_EQ(decklink_output_open(0), nullptr); }),
            Lines{"DeckLink: failed to create iterator (drivers not installed?)"});
}

TEST_F(DecklinkApi, ListsDevicesAndTheirNames) {
  // Devices are separated by ';' and their fields by ','. The second device has an empty name, and
  // the third has `fail=name`, so reading its name fails. All four still count as devices.
  devices("name=Studio A;name=;name=Edit \xc3\xa9,fail=name;name=Four");
  EXPECT_EQ(decklink_device_count(), 4);
  char* first = decklink_device_name(0);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "Studio A");
  // The returned string belongs to the caller and is released through `decklink_free_string`.
  decklink_free_string(first);
  // An empty name comes back as null, not as an empty string.
  EXPECT_EQ(decklink_device_name(1), nullptr);  // no name
  EXPECT_EQ(decklink_device_name(2), nullptr);  // the name cannot be read
  // An index equal to the count and a negative index are both out of range.
  EXPECT_EQ(decklink_device_name(4), nullptr);
  EXPECT_EQ(decklink_device_name(-1), nullptr);
  // An empty specification leaves no devices at all.
  devices("");
  EXPECT_EQ(decklink_device_count(), 0);
}

TEST_F(DecklinkApi, OpenRefusesAMissingDeviceAndOneWithoutOutput) {
  devices("name=A;name=B,fail=output");
  // The message repeats the requested index as given, including a negative one.
  EXPECT_EQ(stderr_lines([&] { EXPECT_EQ(decklink_output_open(2), nullptr); }),
            Lines{"DeckLink: device index 2 not found"});
  EXPECT_EQ(stderr_lines([&] { EXPECT_EQ(decklink_output_open(-1), nullptr); }),
            Lines{"DeckLink: device index -1 not found"});
  // The device exists, but `fail=output` makes its output interface unavailable, so open fails
  // with a different line.
  EXPECT_EQ(stderr_lines([&] { EXPECT_EQ(decklink_output_open(1), nullptr); }),
            Lines{"DeckLink: device does not support output"});
  DecklinkOutputHandle* handle = decklink_output_open(0);
  ASSERT_NE(handle, nullptr);
  int32_t w = -1;
  // Before any start, `get_size` returns false and leaves `w` at -1, so nothing is written through
  // the pointer.
  EXPECT_FALSE(decklink_output_get_size(handle, &w, nullptr));  // not started
  EXPECT_EQ(w, -1);
  decklink_output_close(handle);
}

TEST_F(DecklinkApi, ModeListFillsAtMostCapacityAndCountsTheRest) {
  devices("name=UHD,modes=uhd");
  // The `uhd` preset lists 30 modes.
  EXPECT_EQ(decklink_output_mode_count(0), 30);
  DecklinkDisplayMode modes[3];
  // Every byte becomes 0x7f, so any int field the call does not write reads 0x7f7f7f7f.
  std::memset(modes, 0x7f, sizeof modes);
  // The return value is always the total mode count, not the number of entries filled; only two
  // are filled here.
  EXPECT_EQ(decklink_output_modes(0, modes, 2), 30);
  EXPECT_EQ(modes[0].width, 720);
  EXPECT_EQ(modes[0].height, 486);
  EXPECT_EQ(modes[0].time_scale, 30000);
  EXPECT_EQ(modes[0].frame_duration, 1001);
  EXPECT_EQ(modes[0].mode_id, code("ntsc"));
  EXPECT_STREQ(modes[0].name, "NTSC");
  EXPECT_STREQ(modes[1].name, "NTSC 23.98");
  EXPECT_EQ(modes[2].width, 0x7f7f7f7f);  // beyond the capacity: untouched
  // A null array or a zero capacity fills nothing but still returns the total, so this call also
  // serves as a count query.
  EXPECT_EQ(decklink_output_modes(0, nullptr, 5), 30);
  EXPECT_EQ(decklink_output_modes(0, modes, 0), 30);
  // Device 1 does not exist, so its mode count is 0.
  EXPECT_EQ(decklink_output_mode_count(1), 0);
}

TEST_F(DecklinkApi, AModeWithoutANameIsNamedBySizeAndRate) {
  // Modes are written as `WxH@num/den` and joined by '+'.
  devices("name=A,modes=1920x1080@25/1+1280x720@60000/1001");
  DecklinkDisplayMode modes[2]{};
  ASSERT_EQ(decklink_output_modes(0, modes, 2), 2);
  // The name is built from the size and the rate to two decimals: 25/1 gives "25.00fps", and
  // 60000/1001 (59.94005…) gives "59.94fps".
  EXPECT_STREQ(modes[0].name, "1920x1080 25.00fps");
  EXPECT_STREQ(modes[1].name, "1280x720 59.94fps");
}

TEST_F(DecklinkApi, StartPicksTheFirstModeWithinHalfAFrameOfTheRate) {
  struct Case {
    const char* modes;
    int n, d;
    std::uint32_t picked;
  };
  // The first two rows list the same pair of modes in opposite orders. Both ask for 30000/1001 and
  // pick whichever comes first, which shows that list order decides between modes close enough to
  // the rate.
  const Case cases[] = {
      {"1080p29.97+1080p30", 30000, 1001, code("Hp29")},
      {"1080p30+1080p29.97", 30000, 1001, code("Hp30")},
      {"hd", 25, 1, code("Hp25")},  // 1080p25 comes before 1080i50
      {"hd", 60, 1, code("Hp59")},  // 59.94 is within half a frame and listed before 60
  };
  for (const auto& c : cases) {
    // Clears the driver between cases, so `record(0)` reflects only the current case.
    standin::reset();
    devices(std::string("name=A,modes=") + c.modes);
    DecklinkOutputHandle* handle = decklink_output_open(0);
    ASSERT_NE(handle, nullptr);
    // A successful start by rate writes exactly these two lines, in this order.
    EXPECT_EQ(stderr_lines([&] { EXPECT_TRUE(decklink_output_start(handle, 1920, 1080, c.n, c.d)); }),
              (Lines{"DeckLink: bmdFormat8BitBGRA confirmed supported for output.", "DeckLink: output started 1920x1080"}));
    const auto record = standin::record(0);
    EXPECT_EQ(record.video_mode, c.picked) << c.modes;
    // A start also enables stereo audio at 48 kHz with 32-bit samples and stream type 0.
    EXPECT_TRUE(record.audio_enabled);
    EXPECT_EQ(record.audio_sample_rate, 48000u);
    EXPECT_EQ(record.audio_sample_type, 32u);
    EXPECT_EQ(record.audio_channels, 2u);
    EXPECT_EQ(record.audio_stream_type, 0u);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(decklink_output_get_size(handle, &w, &h));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // Closing a started handle writes a stop line; it is captured only to keep it out of the test
    // output.
    stderr_lines([&] { decklink_output_close(handle); });
  }
}

TEST_F(DecklinkApi, StartFailuresWriteTheirLines) {
  // Device A has no 60 fps mode, and device B fails when video output is enabled.
  devices("name=A,modes=1080p25+1080p30;name=B,modes=hd,fail=start");
  DecklinkOutputHandle* a = decklink_output_open(0);
  DecklinkOutputHandle* b = decklink_output_open(1);
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_start(a, 1920, 1080, 60, 1)); }),
            Lines{"DeckLink: no matching display mode for 1920x1080 @ 60/1 fps"});
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_start(b, 1920, 1080, 25, 1)); }),
            Lines{"DeckLink: EnableVideoOutput failed (0x80004005)"});
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_start_mode(b, code("Hp25"))); }),
            Lines{"DeckLink: EnableVideoOutput for mode 0x48703235 failed (0x80004005)"});
  // Both start calls return false for a null handle.
  EXPECT_FALSE(decklink_output_start(nullptr, 1920, 1080, 25, 1));
  EXPECT_FALSE(decklink_output_start_mode(nullptr, code("Hp25")));
  EXPECT_EQ(stderr_lines([&] {
              decklink_output_close(a);  // never started: nothing to stop
              decklink_output_close(b);
              decklink_output_close(nullptr);
            }),
            Lines{});
  // Neither handle was started, so closing them disables nothing.
  EXPECT_EQ(standin::record(0).video_disables, 0);
}

TEST_F(DecklinkApi, StartByModeTakesTheModesSizeAndWarnsWithoutFailing) {
  // Several failures are joined by '+'. When starting by mode, the BGRA check and the audio enable
  // only warn, so the start still succeeds and the lines arrive in the order shown.
  devices("name=A,modes=hd,fail=bgra+audio");
  DecklinkOutputHandle* handle = decklink_output_open(0);
  EXPECT_EQ(stderr_lines([&] { EXPECT_TRUE(decklink_output_start_mode(handle, code("hp50"))); }),
            (Lines{"DeckLink: WARNING - bmdFormat8BitBGRA not supported for this mode (DoesSupportVideoMode "
                   "hr=0x00000000, supported=0). Output may be black. Consider using a YUV format.",
                   "DeckLink: EnableAudioOutput failed (0x80004005)",
                   "DeckLink: output started 1280x720 (mode 0x68703530)"}));
  int32_t w = 0, h = 0;
  // The size comes from the chosen mode, since `start_mode` takes no width or height.
  EXPECT_TRUE(decklink_output_get_size(handle, &w, &h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  // Audio stays disabled after its enable call failed.
  EXPECT_FALSE(standin::record(0).audio_enabled);
  stderr_lines([&] { decklink_output_close(handle); });
}

TEST_F(DecklinkApi, LinkSettingWritesTheValueAndItsLines) {
  devices("name=A");
  DecklinkOutputHandle* handle = decklink_output_open(0);
  // Value 1 selects Dual. The call writes three lines: the current setting, the read-back check,
  // and the result.
  EXPECT_EQ(stderr_lines([&] { EXPECT_TRUE(decklink_output_set_link_config(handle, 1)); }),
            (Lines{"DeckLink: current SDI link config = 0x6c63736c, setting to Dual (0x6c63646c)",
                   "DeckLink: SDI link verified = 0x6c63646c (expected 0x6c63646c)",
                   "DeckLink: set SDI output link to Dual"}));
  // The second call starts from the Dual value the first one left in place.
  EXPECT_EQ(stderr_lines([&] { EXPECT_TRUE(decklink_output_set_link_config(handle, 2)); }),
            (Lines{"DeckLink: current SDI link config = 0x6c63646c, setting to Quad (0x6c63716c)",
                   "DeckLink: SDI link verified = 0x6c63716c (expected 0x6c63716c)",
                   "DeckLink: set SDI output link to Quad"}));
  const auto record = standin::record(0);
  EXPECT_EQ(record.link_value, 0x6c63716c);
  // Each successful setting also writes to preferences once.
  EXPECT_EQ(record.preference_writes, 2);
  // A null handle is refused.
  EXPECT_FALSE(decklink_output_set_link_config(nullptr, 0));
  decklink_output_close(handle);
}

TEST_F(DecklinkApi, UnknownLinkValuesAreRefusedBeforeAnythingChanges) {
  devices("name=A");
  DecklinkOutputHandle* handle = decklink_output_open(0);
  // Values 3 and -1 are rejected, and the zero counts below show the refusal comes before any
  // setting or preference write.
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_set_link_config(handle, 3)); }),
            Lines{"DeckLink: unknown link config 3"});
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_set_link_config(handle, -1)); }),
            Lines{"DeckLink: unknown link config -1"});
  EXPECT_EQ(standin::record(0).link_sets, 0);
  EXPECT_EQ(standin::record(0).preference_writes, 0);
  decklink_output_close(handle);
}

TEST_F(DecklinkApi, LinkFailuresWriteTheirLines) {
  // Each device fails at a different step: the configuration interface, the SetInt call, and the
  // preference write.
  devices("name=A,fail=config;name=B,fail=link;name=C,fail=prefs");
  DecklinkOutputHandle* a = decklink_output_open(0);
  DecklinkOutputHandle* b = decklink_output_open(1);
  DecklinkOutputHandle* c = decklink_output_open(2);
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_set_link_config(a, 0)); }),
            Lines{"DeckLink: device does not support configuration interface"});
  // A SetInt failure comes after the current-setting line and makes the call return false.
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_set_link_config(b, 0)); }),
            (Lines{"DeckLink: current SDI link config = 0x6c63736c, setting to Single (0x6c63736c)",
                   "DeckLink: SetInt failed for link config (0x80004005)"}));
  // A preference write failure only warns; the value is still verified, and the call returns true.
  EXPECT_EQ(stderr_lines([&] { EXPECT_TRUE(decklink_output_set_link_config(c, 1)); }),
            (Lines{"DeckLink: current SDI link config = 0x6c63736c, setting to Dual (0x6c63646c)",
                   "DeckLink: WriteConfigurationToPreferences failed (0x80004005)",
                   "DeckLink: SDI link verified = 0x6c63646c (expected 0x6c63646c)",
                   "DeckLink: set SDI output link to Dual"}));
  decklink_output_close(a);
  decklink_output_close(b);
  decklink_output_close(c);
}

TEST_F(DecklinkApi, AudioIsConvertedToThirtyTwoBitIntegers) {
  devices("name=A");
  DecklinkOutputHandle* handle = decklink_output_open(0);
  // Four frames of two interleaved channels.
  const float samples[] = {1.0f, 0.5f, -1.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, -0.25f, 0.0f};
  // Sending audio before a start is refused.
  EXPECT_FALSE(decklink_output_send_audio(handle, samples, 4, 2, 48000));  // not started
  stderr_lines([&] { ASSERT_TRUE(decklink_output_start(handle, 1920, 1080, 25, 1)); });
  // The call accepts a 44100 rate; this test checks only the sample conversion.
  EXPECT_TRUE(decklink_output_send_audio(handle, samples, 4, 2, 44100));
  const auto record = standin::record(0);
  // Samples are scaled by 2^31 and clamped: 1.0 and 2.0 give INT32_MAX, 0.5 gives 2^30 =
  // 1073741824, -0.25 gives -2^29, -1.0 and -2.0 give INT_MIN, and NaN gives 0.
  EXPECT_EQ(record.last_audio, (std::vector<std::int32_t>{2147483647, 1073741824, INT_MIN, INT_MIN, 0, 2147483647,
                                                          -536870912, 0}));
  // The driver counts frames, not samples: 8 samples over 2 channels make 4 frames.
  EXPECT_EQ(record.audio_frames_written, 4u);
  EXPECT_FALSE(decklink_output_send_audio(nullptr, samples, 4, 2, 48000));
  // Zero frames count as a failure.
  EXPECT_FALSE(decklink_output_send_audio(handle, samples, 0, 2, 48000));  // nothing taken
  stderr_lines([&] { decklink_output_close(handle); });
}

TEST_F(DecklinkApi, AFrameIsShownFromTheCallersBytesAndItsWrapperReleased) {
  devices("name=A,modes=720p50");
  DecklinkOutputHandle* handle = decklink_output_open(0);
  // Four bytes per pixel, so a row is 1280 × 4 = 5120 bytes. The `i * 7` pattern wraps at 256, so
  // a byte-exact comparison catches any shifted or reordered bytes.
  std::vector<std::uint8_t> bgra(4 * 1280 * 720);
  for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>(i * 7);
  // Sending video before a start is refused.
  EXPECT_FALSE(decklink_output_send_video(handle, bgra.data(), 1280, 720, 5120));  // not started
  stderr_lines([&] { ASSERT_TRUE(decklink_output_start_mode(handle, code("hp50"))); });
  EXPECT_EQ(stderr_lines([&] { EXPECT_TRUE(decklink_output_send_video(handle, bgra.data(), 1280, 720, 5120)); }),
            Lines{});
  auto record = standin::record(0);
  EXPECT_EQ(record.frames_shown, 1u);
  // The bytes shown are exactly the caller's buffer, in BGRA format with the caller's row size.
  EXPECT_EQ(record.last_frame, bgra);
  EXPECT_EQ(record.last_pixel_format, code("BGRA"));
  EXPECT_EQ(record.last_row_bytes, 5120);
  // The caller's reference and the frame's while it was shown; none left afterwards.
  EXPECT_EQ(standin::buffer_references_during_display(), 2u);
  // No wrapper object is left alive once the frame has been shown.
  EXPECT_EQ(WrappedVideoBuffer::live_count(), 0);
  stderr_lines([&] { decklink_output_close(handle); });
}

TEST_F(DecklinkApi, FrameFailuresWriteTheirLines) {
  // `fail=frame` breaks frame creation, and `fail=display` breaks the synchronous display call.
  devices("name=A,fail=frame;name=B,fail=display");
  DecklinkOutputHandle* a = decklink_output_open(0);
  DecklinkOutputHandle* b = decklink_output_open(1);
  // The start lines and return values are not checked here.
  stderr_lines([&] {
    decklink_output_start(a, 1920, 1080, 25, 1);
    decklink_output_start(b, 1920, 1080, 25, 1);
  });
  std::vector<std::uint8_t> bgra(4 * 1920 * 1080);
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_send_video(a, bgra.data(), 1920, 1080, 7680)); }),
            Lines{"DeckLink: CreateVideoFrameWithBuffer failed (0x80004005)"});
  EXPECT_EQ(stderr_lines([&] { EXPECT_FALSE(decklink_output_send_video(b, bgra.data(), 1920, 1080, 7680)); }),
            Lines{"DeckLink: DisplayVideoFrameSync failed (0x80004005)"});
  // Both failure paths release the wrapper.
  EXPECT_EQ(WrappedVideoBuffer::live_count(), 0);
  stderr_lines([&] {
    decklink_output_close(a);
    decklink_output_close(b);
  });
}

TEST_F(DecklinkApi, StopLeavesTheCardBlackWithOutputsDisabledAndCanStartAgain) {
  devices("name=A,modes=PAL");
  DecklinkOutputHandle* handle = decklink_output_open(0);
  stderr_lines([&] { ASSERT_TRUE(decklink_output_start_mode(handle, code("pal "))); });
  // A 720 × 576 frame of 255s with 4 × 720 = 2880 row bytes.
  std::vector<std::uint8_t> white(4 * 720 * 576, 255);
  ASSERT_TRUE(decklink_output_send_video(handle, white.data(), 720, 576, 2880));
  // A stop writes one line.
  EXPECT_EQ(stderr_lines([&] { decklink_output_stop(handle); }), Lines{"DeckLink: output stopped"});
  auto record = standin::record(0);
  // Two frames were shown: the caller's white frame, then an all-zero frame shown by the stop.
  EXPECT_EQ(record.frames_shown, 2u);
  EXPECT_EQ(record.last_frame, std::vector<std::uint8_t>(4 * 720 * 576, 0));
  EXPECT_FALSE(record.video_enabled);
  EXPECT_FALSE(record.audio_enabled);
  // Stopping disables audio and video once each.
  EXPECT_EQ(record.audio_disables, 1);
  EXPECT_EQ(record.video_disables, 1);
  // After a stop, `get_size` fails again; it is called here with null pointers.
  EXPECT_FALSE(decklink_output_get_size(handle, nullptr, nullptr));
  // A second stop does nothing and writes nothing.
  EXPECT_EQ(stderr_lines([&] { decklink_output_stop(handle); }), Lines{});  // stopped already
  stderr_lines([&] { EXPECT_TRUE(decklink_output_start_mode(handle, code("pal "))); });
  // The handle can be started again, and closing it then stops it once more, so video has now been
  // disabled twice.
  EXPECT_EQ(stderr_lines([&] { decklink_output_close(handle); }), Lines{"DeckLink: output stopped"});
  EXPECT_EQ(standin::record(0).video_disables, 2);
}

}  // namespace
}  // namespace ovrex::output::test
