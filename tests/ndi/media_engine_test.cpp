// The media engine and the capture thread, through the loopback runtime and its test control.

#include "ndi/media_engine.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <variant>
#include <thread>

#include "ndi/capture_thread.h"
#include "ndi/frame_convert.h"
#include "ndi/ndi_init.h"
#include "receive_fixture.h"

namespace ovrex::ndi {
// Counters in failure messages.
void PrintTo(const ReceiverPerformance& p, std::ostream* os) {
  *os << "{video " << p.video_frames << ", audio " << p.audio_frames << ", meta " << p.metadata_frames
      << "; dropped video " << p.dropped_video_frames << ", audio " << p.dropped_audio_frames << ", meta "
      << p.dropped_metadata_frames << "}";
}
}  // namespace ovrex::ndi

namespace ovrex::ndi::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Drives a MediaEngine on a manual clock against the fixture's scripted source. Tests queue frames
// with script and then wait on the runtime's call counters rather than reading the engine's slots,
// because the capture thread may be storing into those slots at that moment.
class MediaEngineTest : public ReceiveTest {
 protected:
  // The runtime's start writes a line of its own: made here, outside the tests' captured output.
  static void SetUpTestSuite() { ensure_ndi_initialized(); }

  // Declared after the fixture's members so it goes first; receivers left behind stop with it.
  ManualClock clock;
  // std::in_place builds the engine inside the optional. Tests reset or emplace it again to
  // rebuild the engine with other settings.
  std::optional<MediaEngine> engine{std::in_place, clock};

  // The default flags are attach_flags(false, 2, 0). The result passes through the fixture's
  // watch, so a test that needs the last holder gone clears watched as well as its own pointers.
  std::shared_ptr<SharedMediaSource> attach_scripted(std::uint32_t flags = attach_flags(false, 2, 0)) {
    return watch(engine->attach(key, scripted, flags));
  }
  void script(tc::ScriptedFrame frame) { tc::script_capture(scripted.name, std::move(frame)); }
  bool drained() {
    // True once the runtime has handed out every scripted frame. A frame handed out may still be
    // in handling, which is why the callers follow this with idle_iterations_passed.
    return eventually([&] { return tc::scripted_left(scripted.name) == 0; });
  }
  // Waits until a capture thread has gone through two more captures: whatever the clock or the
  // script said before the call has then been seen by a whole iteration (its idle path
  // included).
  static bool idle_iterations_passed() {
    // Counts from the captures seen at the call. Two more (for example 10 seen, wait for 12) mean
    // that one whole iteration began after the call and finished.
    const std::uint64_t seen = tc::call_count(tc::Call::RecvCapture);
    return eventually([&] { return tc::call_count(tc::Call::RecvCapture) >= seen + 2; });
  }
  // Waits until the capture thread has taken `n` counter samples in all (each ends with the
  // support probe, its result stored before the next capture) without reading the counters'
  // slot meanwhile: a read at the moment of a sample would make the thread skip that sample.
  static bool samples_taken(std::uint64_t n) {
    // n is the total number of support probes since tc was last reset. samples_taken(2) after one
    // earlier sample waits for the second.
    return eventually([n] { return tc::call_count(tc::Call::RecvPtzIsSupported) >= n; }) && idle_iterations_passed();
  }
};

TEST_F(MediaEngineTest, TwoUsersShareOneReceiverUntilTheLastLeaves) {
  ::testing::internal::CaptureStderr();
  // The first attach creates the receiver with latency 1. The second, with other flags, only
  // raises the user count.
  auto first = attach_scripted(attach_flags(true, 2, 1));
  auto second = attach_scripted(attach_flags(false, 0, 0));
  const auto lines = split_lines(::testing::internal::GetCapturedStderr());
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(lines, (std::vector<std::string>{"[MediaEngine] attach NEW key=\"url::127.0.0.1:9\"",
                                             "[MediaEngine] attach SHARED key=\"url::127.0.0.1:9\" ref_count=2"}));
  EXPECT_EQ(tc::call_count(tc::Call::RecvCreate), 1u);
  EXPECT_EQ(first->users.load(), 2u);
  EXPECT_EQ(first->latency_mode.load(), 1) << "the first attach's settings stay";

  // The first detach only lowers users to 1. The thread keeps running and the key stays
  // registered.
  engine->detach(key);
  EXPECT_EQ(first->users.load(), 1u);
  EXPECT_FALSE(first->stop.load());
  EXPECT_EQ(engine->sources().lock()->count(key), 1u);

  engine->detach(key);
  // The last detach sets stop and removes the key.
  EXPECT_TRUE(first->stop.load());
  EXPECT_EQ(engine->sources().lock()->count(key), 0u);
  EXPECT_TRUE(eventually([&] { return !first->capture_running.load(); }));
  // The capture thread has ended, but first, second and watched still share the record, so the
  // runtime receiver is still alive.
  EXPECT_EQ(tc::live_instances(tc::Kind::Receiver), 1) << "holders keep the handle alive";
  first.reset();
  second.reset();
  watched.clear();
  EXPECT_TRUE(eventually([] { return tc::live_instances(tc::Kind::Receiver) == 0; })) << "the last holder destroys it";
  EXPECT_EQ(tc::call_count(tc::Call::RecvDestroy), 1u);
  // A detach of an absent key must be a no-op, with no second destroy.
  engine->detach(key);  // nothing left: no effect
}

TEST_F(MediaEngineTest, TheFirstAttachDecidesTheReceiverSettings) {
  struct Case {
    std::uint32_t first_flags;
    int color_format;
    int bandwidth;
  };
  // Across the cases, the second argument of attach_flags becomes the color format code (0 is
  // BGRX_BGRA, 2 is RGBX_RGBA, 3 stays 3), and a true first argument selects the lowest bandwidth.
  const Case cases[] = {
      {attach_flags(true, 0, 0), NDIlib_recv_color_format_BGRX_BGRA, NDIlib_recv_bandwidth_lowest},
      {attach_flags(false, 2, 1), NDIlib_recv_color_format_RGBX_RGBA, NDIlib_recv_bandwidth_highest},
      {attach_flags(true, 3, 2), 3, NDIlib_recv_bandwidth_lowest},  // the code is passed unchanged
  };
  for (const Case& c : cases) {
    // Each case starts from a reset runtime, so receivers_created and the call counts hold only
    // this case's receiver.
    tc::reset();
    ::testing::internal::CaptureStderr();
    auto first = attach_scripted(c.first_flags);
    // XOR with 0x0201 flips bits in the two low bytes, so the second attach asks for other
    // settings. The one created receiver must still follow the first.
    auto second = attach_scripted(c.first_flags ^ 0x0000'02'01u);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    const std::vector<tc::ReceiverSettings> created = tc::receivers_created();
    ASSERT_EQ(created.size(), 1u) << "the second attach shares the receiver";
    EXPECT_EQ(created[0].source_name, scripted.name);
    EXPECT_EQ(created[0].source_url, scripted.url);
    EXPECT_EQ(created[0].color_format, c.color_format) << std::hex << c.first_flags;
    EXPECT_EQ(created[0].bandwidth, c.bandwidth) << std::hex << c.first_flags;
    EXPECT_FALSE(created[0].allow_video_fields);
    EXPECT_EQ(created[0].recv_name, "Quarn-Ovrex Receiver");
    EXPECT_EQ(first->flags, c.first_flags) << "the record keeps what it was made with";
    EXPECT_EQ(engine->receiver_flags(key), c.first_flags);
    // force_detach removes the receiver, so the next case creates a new one.
    engine->force_detach(key);
    EXPECT_EQ(engine->receiver_flags(key), std::nullopt) << "no receiver under the key";
  }
}

TEST_F(MediaEngineTest, CaptureTimeOutFollowsTheLatencyCellAtEveryCapture) {
  auto source = attach_scripted(attach_flags(false, 2, 1));
  // Latency 1 from the attach flags gives a 15 ms capture time-out. Each capture reads the cell
  // again, so a store takes effect at the next capture.
  EXPECT_TRUE(eventually([] { return tc::last_capture_timeout() == 15; }));
  source->latency_mode.store(2);  // a window changes it while the receiver runs
  EXPECT_TRUE(eventually([] { return tc::last_capture_timeout() == 5; }));
  source->latency_mode.store(0);
  EXPECT_TRUE(eventually([] { return tc::last_capture_timeout() == 33; }));
  // An out-of-range value such as 9 gives 5 ms, the same as 2.
  source->latency_mode.store(9);
  EXPECT_TRUE(eventually([] { return tc::last_capture_timeout() == 5; }));
}

TEST_F(MediaEngineTest, ForceDetachStopsWhateverTheUserCountAndTheNextAttachIsNew) {
  auto source = attach_scripted();
  attach_scripted();
  attach_scripted();
  EXPECT_EQ(source->users.load(), 3u);
  // Stops and unregisters even though three users remain.
  engine->force_detach(key);
  EXPECT_TRUE(source->stop.load());
  EXPECT_EQ(engine->sources().lock()->count(key), 0u);
  // After force_detach the key is absent, so this detach changes nothing and does not touch the
  // stopped record.
  engine->detach(key);
  ::testing::internal::CaptureStderr();
  auto again = attach_scripted();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("attach NEW key="));
  EXPECT_NE(again, source);
  EXPECT_EQ(tc::call_count(tc::Call::RecvCreate), 2u);
}

TEST_F(MediaEngineTest, LatencyByteAboveTwoMeansLowest) {
  // A latency byte of 7 is stored as 2, which is why 5 ms follows for any value above two.
  EXPECT_EQ(attach_scripted(attach_flags(false, 2, 7))->latency_mode.load(), 2);
  EXPECT_EQ(capture_timeout_ms(0), 33u);
  EXPECT_EQ(capture_timeout_ms(1), 15u);
  EXPECT_EQ(capture_timeout_ms(2), 5u);
  EXPECT_EQ(capture_timeout_ms(9), 5u);
}

TEST_F(MediaEngineTest, RefusedAttachesReturnNothing) {
  ::testing::internal::CaptureStderr();
  // A source with an empty URL is refused, with the first log line below.
  EXPECT_FALSE(engine->attach("url::", NdiSource{"HOST (No URL)", ""}, 0)) << "a source without a URL";
  // A name with an embedded NUL is also refused, but the expected log shows that it writes no
  // line.
  EXPECT_FALSE(engine->attach("url::x", NdiSource{std::string("A\0B", 3), "1.2.3.4:5"}, 0));
  // With receiver creation failing, the attach logs "Failed to create NDI receiver" and returns
  // nothing.
  tc::set_create_fails(tc::Kind::Receiver, true);
  EXPECT_FALSE(engine->attach(key, scripted, 0));
  const auto lines = split_lines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[MediaEngine] attach refused: source \"HOST (No URL)\" has no URL",
                       "Failed to create NDI receiver"}));
  // No refusal leaves an entry under any key.
  EXPECT_TRUE(engine->sources().lock()->empty());
}

TEST_F(MediaEngineTest, FramesOfEachRgbOrderWithPaddedStridesArePublishedAs16BitRgba) {
  auto source = attach_scripted();
  struct Case {
    NDIlib_FourCC_video_type_e fourcc;
    // This is the expected RGBA of every pixel, where each byte is multiplied by 4. BGRA bytes
    // 1,2,3,4 (B,G,R,A) give R=12, G=8, B=4, A=16, and the X orders put 255*4 = 1020 in place of
    // alpha.
    std::vector<std::uint16_t> first_pixel;
  };
  // Pixel bytes 1, 2, 3, 4; two pixels per row, 3 rows, 8 bytes of padding per row.
  const Case cases[] = {
      {NDIlib_FourCC_video_type_BGRA, {12, 8, 4, 16}},
      {NDIlib_FourCC_video_type_BGRX, {12, 8, 4, 1020}},
      {NDIlib_FourCC_video_type_RGBX, {4, 8, 12, 1020}},
      {NDIlib_FourCC_video_type_RGBA, {4, 8, 12, 16}},
  };
  std::uint64_t expected_count = 0;
  for (const Case& c : cases) {
    // 16 bytes per row: 8 bytes of pixels and then 8 bytes of 0xEE padding, none of which may
    // reach the output.
    std::vector<std::uint8_t> data(16 * 3, 0xEE);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x)
        for (int i = 0; i < 4; ++i) data[y * 16 + x * 4 + i] = static_cast<std::uint8_t>(i + 1);
    auto frame = tc::ScriptedFrame::video_frame(2, 3, c.fourcc, 16, data);
    frame.video.frame_rate_N = 60000;
    frame.video.frame_rate_D = 1001;
    frame.video.timecode = 1234;
    frame.video.frame_format_type = NDIlib_frame_format_type_progressive;
    // Each case moves the manual clock by 1 ms, so after case n, last_frame_ns must read n *
    // 1,000,000.
    clock.advance(1ms);
    script(frame);
    ++expected_count;
    // Waiting on the counter, not the slot, keeps reads from making the thread skip its store.
    ASSERT_TRUE(eventually([&] { return source->frame_count.load() == expected_count; }));
    const SharedVideoFrame published = source->latest_frame.load();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->width, 2u);
    EXPECT_EQ(published->height, 3u);
    FrameSamples expected;
    for (int p = 0; p < 6; ++p) expected.insert(expected.end(), c.first_pixel.begin(), c.first_pixel.end());
    EXPECT_EQ(published->data, expected) << "fourcc " << c.fourcc;
    EXPECT_TRUE(published->reduced.empty()) << "a small frame has no reduced levels";
    const std::optional<VideoFrameMeta> meta = source->frame_meta.load();
    ASSERT_TRUE(meta);
    // The published information always names RGBA, whatever order the source sent.
    EXPECT_EQ(meta->fourcc, static_cast<std::uint32_t>(NDIlib_FourCC_video_type_RGBA));
    EXPECT_EQ(meta->xres, 2);
    EXPECT_EQ(meta->frame_rate_n, 60000);
    EXPECT_EQ(meta->frame_rate_d, 1001);
    EXPECT_EQ(meta->timecode, 1234);
    EXPECT_EQ(meta->frame_format_type, 1);
    EXPECT_GE(meta->conversion_ms, 0.0f);
    EXPECT_EQ(source->last_frame_ns.load(), static_cast<std::uint64_t>(expected_count * 1'000'000));
  }
  EXPECT_EQ(tc::frames_held(), 0) << "every runtime frame was handed back";
}

TEST_F(MediaEngineTest, FullHdBgraFrameIsPublishedAsWidenedRgba) {
  auto source = attach_scripted();
  constexpr int kWidth = 1920, kHeight = 1080, kStride = 7680;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(kStride) * kHeight);
  // The pattern i*7 plus the row index, cut to a byte, makes neighbouring pixels and rows differ,
  // so a swapped channel or a wrong row shows up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / kStride);
  script(tc::ScriptedFrame::video_frame(kWidth, kHeight, NDIlib_FourCC_video_type_BGRA, kStride, data));
  ASSERT_TRUE(eventually([&] { return source->frame_count.load() == 1; }));
  const SharedVideoFrame published = source->latest_frame.load();
  ASSERT_TRUE(published);
  ASSERT_EQ(published->data.size(), std::size_t{kWidth} * kHeight * 4);
  // A step of 4099 pixels spreads the checked pixels across all rows and columns.
  for (std::size_t pixel = 0; pixel < std::size_t{kWidth} * kHeight; pixel += 4099) {
    const std::uint8_t* bgra = &data[pixel * 4];
    const std::uint16_t* rgba = &published->data[pixel * 4];
    // Each expected sample is the matching source byte times 4, in R,G,B,A order taken from bytes
    // 2,1,0,3.
    ASSERT_EQ((std::vector<std::uint16_t>(rgba, rgba + 4)),
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(bgra[2] * 4), static_cast<std::uint16_t>(bgra[1] * 4),
                                          static_cast<std::uint16_t>(bgra[0] * 4), static_cast<std::uint16_t>(bgra[3] * 4)}))
        << "pixel " << pixel;
  }
  EXPECT_EQ(source->frame_meta.load()->fourcc, static_cast<std::uint32_t>(NDIlib_FourCC_video_type_RGBA));
  // A frame this large comes with its reduced levels: pixel (x, y) of level k is frame pixel
  // (x << k, y << k).
  for (std::size_t k = 1; k <= kReducedLevels; ++k) {
    const FrameLevel level = published->level(k);
    ASSERT_NE(level.samples, nullptr) << k;
    // Each level halves by shift. Level 2 of 1920x1080 is 480x270, and odd sizes round down.
    ASSERT_EQ(level.width, std::size_t{kWidth} >> k);
    ASSERT_EQ(level.height, std::size_t{kHeight} >> k);
    for (std::size_t y = 0; y < level.height; y += 37) {
      for (std::size_t x = 0; x < level.width; x += 41) {
        const std::uint16_t* got = level.samples + (y * level.width + x) * 4;
        const std::uint16_t* want = &published->data[((y << k) * kWidth + (x << k)) * 4];
        ASSERT_EQ((std::vector<std::uint16_t>(got, got + 4)), (std::vector<std::uint16_t>(want, want + 4)))
            << "level " << k << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(MediaEngineTest, FrameFindingItsSlotBusyIsCountedButNotPublished) {
  auto source = attach_scripted();
  auto frame_of = [](std::uint8_t value) {
    return tc::ScriptedFrame::video_frame(1, 1, NDIlib_FourCC_video_type_RGBA, 4, std::vector<std::uint8_t>(4, value));
  };
  script(frame_of(1));
  ASSERT_TRUE(eventually([&] { return source->frame_count.load() == 1; }));
  {
    // Holding the slot's mutex makes the capture thread's store of frame 2 fail, while the frame
    // count still rises.
    auto reading = source->latest_frame.mutex().lock();  // a reader holds the slot
    script(frame_of(2));
    ASSERT_TRUE(eventually([&] { return source->frame_count.load() == 2; }));
    // Frame 1 had bytes of value 1, published as 1*4 = 4.
    EXPECT_EQ((*reading)->data, FrameSamples(4, 4)) << "the busy slot keeps its frame";
  }
  EXPECT_EQ(source->latest_frame.load()->data, FrameSamples(4, 4)) << "nothing was queued";
  EXPECT_EQ(source->frame_meta.load()->xres, 1) << "the information slot was free and took it";
  script(frame_of(3));
  ASSERT_TRUE(eventually([&] { return source->frame_count.load() == 3; }));
  // The next free store lands normally: a byte value of 3 is published as 12.
  EXPECT_EQ(source->latest_frame.load()->data, FrameSamples(4, 12));
}

TEST_F(MediaEngineTest, FramesItCannotConvertAreRefusedAndTheReceiverGoesOn) {
  auto source = attach_scripted();
  struct Case {
    const char* what;
    int xres, yres;
    NDIlib_FourCC_video_type_e fourcc;
    int stride;
    std::size_t bytes;
    bool null_data;
  };
  // Each row breaks one check: the format (FourCC 0, NV12, or 2-byte UYVY), missing data, a stride
  // that is too small or negative, a size outside 1..16384, or a product beyond the limits. For
  // example, 0x40000001*4 needs more than 32 bits, and 16384 rows of 131072 bytes come to 2^31.
  const Case cases[] = {
      {"FourCC 0", 2, 2, static_cast<NDIlib_FourCC_video_type_e>(0), 8, 16, false},
      {"NV12", 2, 2, static_cast<NDIlib_FourCC_video_type_e>(NDIlib_FOURCC('N', 'V', '1', '2')), 8, 16, false},
      {"UYVY (2 bytes per pixel)", 4, 2, NDIlib_FourCC_video_type_UYVY, 8, 16, false},
      {"an unknown format without data", 4096, 4096, static_cast<NDIlib_FourCC_video_type_e>(0), 16384, 0, true},
      {"no data", 2, 2, NDIlib_FourCC_video_type_BGRA, 8, 0, true},
      {"a stride below width * 4", 4, 2, NDIlib_FourCC_video_type_RGBA, 15, 32, false},
      {"a negative stride", 2, 2, NDIlib_FourCC_video_type_RGBA, -8, 16, false},
      {"zero width", 0, 2, NDIlib_FourCC_video_type_RGBA, 8, 16, false},
      {"negative height", 2, -2, NDIlib_FourCC_video_type_RGBA, 8, 16, false},
      {"wider than 16384", 16385, 1, NDIlib_FourCC_video_type_RGBA, 65540, 4, false},
      {"width * 4 beyond 32 bits", 0x40000001, 1, NDIlib_FourCC_video_type_RGBA, 4, 4, false},
      {"stride * height beyond 2^31 - 1", 16384, 16384, NDIlib_FourCC_video_type_BGRX, 131072, 4, false},
  };
  for (const Case& c : cases) {
    auto frame = tc::ScriptedFrame::video_frame(c.xres, c.yres, c.fourcc, c.stride, std::vector<std::uint8_t>(c.bytes, 1));
    frame.video_data_null = c.null_data;
    script(frame);
  }
  // This good frame after the bad ones shows that the receiver keeps capturing.
  script(tc::ScriptedFrame::video_frame(2, 2, NDIlib_FourCC_video_type_RGBA, 8, std::vector<std::uint8_t>(16, 1)));
  // A count of exactly 1 means no refused frame was counted as published.
  ASSERT_TRUE(eventually([&] { return source->frame_count.load() == 1; })) << "the good frame after them";
  // Each of the twelve rows adds one refusal.
  EXPECT_EQ(source->refused_video_frames.load(), std::size(cases));
  const SharedVideoFrame published = source->latest_frame.load();
  ASSERT_TRUE(published);
  EXPECT_EQ(published->width, 2u);
  // The good frame's bytes of 1 become 16 samples of 4.
  EXPECT_EQ(published->data, FrameSamples(16, 4));
  EXPECT_EQ(tc::frames_held(), 0) << "refused frames are handed back too";
  EXPECT_EQ(source->frame_meta.load()->xres, 2);
}

TEST(VideoFrameCheck, AcceptsTheFourRgbOrdersWithinTheLimits) {
  for (auto fourcc : {NDIlib_FourCC_video_type_BGRA, NDIlib_FourCC_video_type_BGRX, NDIlib_FourCC_video_type_RGBA,
                      NDIlib_FourCC_video_type_RGBX}) {
    EXPECT_TRUE(video_frame_is_convertible(fourcc, 1920, 1080, 7680, true));
    EXPECT_TRUE(video_frame_is_convertible(fourcc, 16384, 1, 65536, true)) << "the widest picture";
    EXPECT_TRUE(video_frame_is_convertible(fourcc, 2, 2, 12, true)) << "padded rows";
    EXPECT_TRUE(video_frame_is_convertible(fourcc, 16384, 16384, 65536, true)) << "the largest picture";
    // 16384 rows of 131072 bytes reach 2^31, one more than the largest int32, and are refused.
    // Rows of 65536 bytes (2^30 in all) pass.
    EXPECT_FALSE(video_frame_is_convertible(fourcc, 16384, 16384, 131072, true)) << "2 GiB of rows";
  }
}

TEST_F(MediaEngineTest, TallyFollowsMetadataAndLogsOnlyChanges) {
  auto source = attach_scripted();
  struct Step {
    std::optional<std::string> text;
    TallyState expected;
  };
  // The same program tally twice logs once. Upper-case names and values are accepted. A
  // capabilities element and a null text leave the state unchanged. A text that is not XML, and
  // one with a trailing 0xff byte, both give None.
  const Step steps[] = {
      {R"(<ndi_tally_echo on_program="true" on_preview="false"/>)", TallyState::Program},
      {R"(<ndi_tally_echo on_program="true" on_preview="false"/>)", TallyState::Program},
      {R"(<NDI_TALLY ON_PREVIEW="TRUE"/>)", TallyState::Preview},
      {"<ndi_capabilities ptz=\"true\"/>", TallyState::Preview},
      {std::nullopt, TallyState::Preview},
      {"totally", TallyState::None},
      {std::string("<tally on_program=\"true\"/>\xff"), TallyState::None},
  };
  ::testing::internal::CaptureStderr();
  for (const Step& step : steps) {
    script(tc::ScriptedFrame::metadata_frame(step.text));
    // The tally is read once the frame was handled (a read at the moment of the thread's store
    // would make it skip the change).
    ASSERT_TRUE(drained());
    // Taking a frame does not mean it has been handled. Two more captures guarantee that the tally
    // store has happened before the read.
    ASSERT_TRUE(idle_iterations_passed());
    ASSERT_EQ(source->tally.load(), step.expected) << step.text.value_or("<null>");
  }
  // The last frame was taken: the capture after it starts once its handling is done.
  EXPECT_TRUE(eventually([] { return tc::frames_held() == 0; }));
  EXPECT_TRUE(idle_iterations_passed());
  // Only changes are logged, so the repeated program, the capabilities and the null text add no
  // line.
  EXPECT_EQ(split_lines(::testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"tally metadata: None -> Program (pgm=true, pvw=false)",
                                      "tally metadata: Program -> Preview (pgm=false, pvw=true)",
                                      "tally metadata: Preview -> None (pgm=false, pvw=false)"}));
}

TEST_F(MediaEngineTest, TallyThatFindsItsSlotBusyChangesNothing) {
  auto source = attach_scripted();
  const std::string program = R"(<ndi_tally_echo on_program="true" on_preview="false"/>)";
  ::testing::internal::CaptureStderr();
  {
    // With the tally slot held, the capture thread's store fails.
    auto reading = source->tally.mutex().lock();  // a reader holds the slot
    script(tc::ScriptedFrame::metadata_frame(program));
    // The metadata frame has been handed back, so its handling has run.
    ASSERT_TRUE(eventually([] { return tc::call_count(tc::Call::RecvFreeMetadata) == 1; }));
    const auto captures = tc::call_count(tc::Call::RecvCapture);
    // The capture after this one starts once the tally was handled.
    ASSERT_TRUE(eventually([&] { return tc::call_count(tc::Call::RecvCapture) > captures; }));
  }
  // The change was lost and is not retried.
  EXPECT_EQ(source->tally.load(), TallyState::None);
  // The same text again now lands, and it alone writes the log line.
  script(tc::ScriptedFrame::metadata_frame(program));
  ASSERT_TRUE(drained());
  ASSERT_TRUE(idle_iterations_passed());
  EXPECT_EQ(source->tally.load(), TallyState::Program);
  EXPECT_EQ(split_lines(::testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"tally metadata: None -> Program (pgm=true, pvw=false)"});
}

TEST_F(MediaEngineTest, CountersAreSampledOnIdleCapturesEveryFiveSeconds) {
  tc::Performance counters;
  // Totals are video, audio and metadata, with dropped counts in the same order, giving
  // ReceiverPerformance{100, 200, 3, 1, 2, 0}.
  counters.total = {100, 200, 3};
  counters.dropped = {1, 2, 0};
  tc::set_performance(scripted.name, counters);
  tc::set_ptz_supported(scripted.name, true);
  auto source = attach_scripted();
  ASSERT_TRUE(idle_iterations_passed());
  // No sample is taken at attach time 0. The first one waits for five seconds of the manual clock.
  EXPECT_EQ(source->performance.load(), ReceiverPerformance{}) << "not before five seconds";
  EXPECT_FALSE(source->ptz_supported.load());
  clock.advance(4999ms);
  ASSERT_TRUE(idle_iterations_passed());
  EXPECT_EQ(source->performance.load(), ReceiverPerformance{});
  // 4999 ms plus 1 ms reaches exactly 5000 ms, which is enough for a sample.
  clock.advance(1ms);
  ASSERT_TRUE(samples_taken(1));
  EXPECT_EQ(source->performance.load(), (ReceiverPerformance{100, 200, 3, 1, 2, 0}));
  EXPECT_TRUE(source->ptz_supported.load()) << "probed with the same sample";

  counters.total.video_frames = 150;
  tc::set_performance(scripted.name, counters);
  // Four seconds after the first sample is not enough. The next sample needs the full five seconds
  // since the last one.
  clock.advance(4s);
  ASSERT_TRUE(idle_iterations_passed());
  EXPECT_EQ(source->performance.load().video_frames, 100) << "the next sample is five seconds later";
  clock.advance(1s);
  ASSERT_TRUE(samples_taken(2));
  EXPECT_EQ(source->performance.load().video_frames, 150);
}

TEST_F(MediaEngineTest, CounterSampleThatFindsItsSlotBusyStillWaitsFiveSecondsForTheNext) {
  tc::Performance counters;
  counters.total = {42, 0, 0};
  tc::set_performance(scripted.name, counters);
  auto source = attach_scripted();
  {
    // With the slot held, the five-second sample's store fails.
    auto reading = source->performance.mutex().lock();  // a reader holds the slot
    clock.advance(5s);
    // The support probe follows the attempt to store the counters.
    ASSERT_TRUE(eventually([] { return tc::call_count(tc::Call::RecvPtzIsSupported) == 1; }));
  }
  ASSERT_TRUE(idle_iterations_passed());
  // The lost sample does not move the schedule: no second counter read happens until five more
  // seconds pass.
  EXPECT_EQ(source->performance.load(), ReceiverPerformance{}) << "the sample was lost, not retried";
  EXPECT_EQ(tc::call_count(tc::Call::RecvGetPerformance), 1u);
  clock.advance(5s);
  // The probe count includes the lost attempt, so the second sample is number 2.
  ASSERT_TRUE(samples_taken(2));
  EXPECT_EQ(source->performance.load().video_frames, 42);
}

TEST_F(MediaEngineTest, NoCounterSampleWhileFramesKeepArriving) {
  tc::Performance counters;
  counters.total = {7, 0, 0};
  tc::set_performance(scripted.name, counters);
  // 2000 frames are queued before the attach, so the thread always finds a frame until the queue
  // is empty.
  for (int i = 0; i < 2000; ++i) {
    script(tc::ScriptedFrame::video_frame(16, 16, NDIlib_FourCC_video_type_RGBA, 64, std::vector<std::uint8_t>(1024, 9)));
  }
  auto source = attach_scripted();
  // Two whole sample periods pass while frames keep arriving.
  clock.advance(10s);
  // A sample seen while frames were still queued would have been taken between two frames.
  while (true) {
    // The sample count is read before the queue check, so a count above 0 here was taken while
    // frames were still queued.
    const std::uint64_t samples = tc::call_count(tc::Call::RecvGetPerformance);
    if (tc::scripted_left(scripted.name) == 0) break;
    ASSERT_EQ(samples, 0u) << "sampled while frames kept arriving";
  }
  ASSERT_TRUE(samples_taken(1)) << "sampled once idle";
  EXPECT_EQ(source->performance.load().video_frames, 7);
  // Every queued frame was published despite the overdue sample.
  EXPECT_EQ(source->frame_count.load(), 2000u);
}

TEST_F(MediaEngineTest, CaptureErrorsTakeTheIdlePathLikeEmptyCaptures) {
  tc::Performance counters;
  counters.total = {5, 0, 0};
  tc::set_performance(scripted.name, counters);
  // More errors than the thread goes through (2 ms apart) before the hang time-out.
  for (int i = 0; i < 20000; ++i) script(tc::ScriptedFrame::error());
  auto source = attach_scripted();
  // Ten seconds pass while errors are still queued.
  clock.advance(10s);
  ASSERT_TRUE(samples_taken(1));
  EXPECT_EQ(source->performance.load().video_frames, 5);
  // Errors were still left when the sample was taken, so an error capture ran the idle path,
  // sample included.
  EXPECT_GT(tc::scripted_left(scripted.name), 0u) << "sampled between two errors";
}

TEST_F(MediaEngineTest, StatusChangeProbesPtzSupport) {
  auto source = attach_scripted();
  tc::set_ptz_supported(scripted.name, true);
  script(tc::ScriptedFrame::status_change());
  // A status change runs the PTZ support probe without waiting for the five-second sample.
  EXPECT_TRUE(eventually([&] { return source->ptz_supported.load(); }));
}

// A source on program with a picture: its first frame and its tally handled.
class LostConnectionTest : public MediaEngineTest {
 protected:
  static constexpr const char* kProgram = R"(<ndi_tally_echo on_program="true" on_preview="false"/>)";
  static tc::ScriptedFrame frame() {
    return tc::ScriptedFrame::video_frame(2, 2, NDIlib_FourCC_video_type_RGBA, 8, std::vector<std::uint8_t>(16, 1));
  }
  void SetUp() override {
    MediaEngineTest::SetUp();
    // One connection is set before the attach, so the source counts as connected from the start.
    tc::set_connections(scripted.name, 1);
    source = attach_scripted();
    script(frame());
    script(tc::ScriptedFrame::metadata_frame(kProgram));
    ASSERT_TRUE(drained());
    ASSERT_TRUE(idle_iterations_passed());
    ASSERT_EQ(source->tally.load(), TallyState::Program);
    ASSERT_TRUE(source->frame_meta.load().has_value());
  }
  // Moves the clock on to the next counter sample and waits until it was stored (the slot is not
  // read meanwhile: a read at the moment of the sample would make the thread skip it).
  void next_sample() {
    const std::uint64_t samples = tc::call_count(tc::Call::RecvGetPerformance);
    clock.advance(5s);
    // Waits on the runtime's counter-read count instead of the slot.
    ASSERT_TRUE(eventually([&] { return tc::call_count(tc::Call::RecvGetPerformance) > samples; }));
    ASSERT_TRUE(idle_iterations_passed());
  }
  // Scripts a status change and waits until it was handled.
  void status_change() {
    // The status change is where the thread checks the connection count.
    script(tc::ScriptedFrame::status_change());
    ASSERT_TRUE(drained());
    ASSERT_TRUE(idle_iterations_passed());
  }

  std::shared_ptr<SharedMediaSource> source;
};

TEST_F(LostConnectionTest, AStatusChangeWithoutAConnectionClearsTheSourcesTallyAndFrameInformation) {
  // A change while the source stays connected (its PTZ offer, say) keeps them.
  ASSERT_NO_FATAL_FAILURE(status_change());
  EXPECT_EQ(source->tally.load(), TallyState::Program);
  EXPECT_TRUE(source->frame_meta.load().has_value());
  EXPECT_EQ(source->connection_losses.load(), 0u);

  ::testing::internal::CaptureStderr();
  // With no connections, the next status change counts as a loss.
  tc::set_connections(scripted.name, 0);
  ASSERT_NO_FATAL_FAILURE(status_change());
  EXPECT_EQ(split_lines(::testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"[NDI] Connection to the source lost: tally Program -> None"});
  EXPECT_EQ(source->tally.load(), TallyState::None);
  EXPECT_FALSE(source->frame_meta.load().has_value());
  EXPECT_EQ(source->connection_losses.load(), 1u);
  // Clearing information does not reset the frame count or drop the last picture.
  EXPECT_EQ(source->frame_count.load(), 1u) << "the count goes on";
  EXPECT_TRUE(source->latest_frame.load()) << "the last picture stays";

  // The source returns: its own tally and frames again.
  tc::set_connections(scripted.name, 1);
  // Reconnection comes through the same status-change path, followed by the source's own tally and
  // frames.
  script(tc::ScriptedFrame::status_change());
  script(tc::ScriptedFrame::metadata_frame(R"(<ndi_tally_echo on_program="false" on_preview="true"/>)"));
  script(frame());
  ASSERT_TRUE(drained());
  ASSERT_TRUE(idle_iterations_passed());
  EXPECT_EQ(source->tally.load(), TallyState::Preview);
  EXPECT_TRUE(source->frame_meta.load().has_value());
  // A reconnection is not counted; only the loss was.
  EXPECT_EQ(source->connection_losses.load(), 1u);
}

TEST_F(LostConnectionTest, ALostSourcesTallyFallsBackToTheOneStandingInForIt) {
  source->tally_fallback.store(TallyState::Preview);  // as a name saying preview gives
  tc::set_connections(scripted.name, 0);
  ASSERT_NO_FATAL_FAILURE(status_change());
  // After a loss, the tally takes the fallback value instead of None.
  EXPECT_EQ(source->tally.load(), TallyState::Preview);
  EXPECT_FALSE(source->frame_meta.load().has_value());
}

TEST_F(LostConnectionTest, AClearingThatFindsItsSlotsBusyLandsOnceTheyAreFree) {
  tc::set_connections(scripted.name, 0);
  {
    // Readers hold both slots while the loss is handled.
    auto tally = source->tally.mutex().lock();
    // Both slots are held, so the loss handling cannot store either clearing.
    auto meta = source->frame_meta.mutex().lock();
    ASSERT_NO_FATAL_FAILURE(status_change());
    EXPECT_EQ(source->connection_losses.load(), 0u) << "counted once the frame information is gone";
  }
  // Unlike a lost counter sample, the clearing is retried until it lands, and only then is the
  // loss counted.
  EXPECT_TRUE(eventually([&] { return source->connection_losses.load() == 1; }));
  EXPECT_EQ(source->tally.load(), TallyState::None);
  EXPECT_FALSE(source->frame_meta.load().has_value());
}

// The counters of a source on program as the runtime counts them (since the receiver was made).
tc::Performance runtime_counters(std::int64_t video, std::int64_t audio, std::int64_t dropped_video,
                                 std::int64_t dropped_audio) {
  // Metadata frames stay 0 in both totals.
  tc::Performance counters;
  counters.total = {video, audio, 0};
  counters.dropped = {dropped_video, dropped_audio, 0};
  return counters;
}

TEST_F(LostConnectionTest, AReturnedSourcesCountersCountOnlyItsNewConnection) {
  tc::set_performance(scripted.name, runtime_counters(100, 200, 4, 5));
  ASSERT_NO_FATAL_FAILURE(next_sample());
  // The order is video, audio and metadata, then dropped video, audio and metadata.
  ASSERT_EQ(source->performance.load(), (ReceiverPerformance{100, 200, 0, 4, 5, 0}));

  tc::set_connections(scripted.name, 0);
  ASSERT_NO_FATAL_FAILURE(status_change());
  ASSERT_EQ(source->connection_losses.load(), 1u);
  // The loss also clears the counter slot.
  EXPECT_EQ(source->performance.load(), ReceiverPerformance{}) << "nothing counted on the lost connection stays";

  // The runtime's counters go on from where they stood: the new connection's are what they add.
  tc::set_connections(scripted.name, 1);
  ASSERT_NO_FATAL_FAILURE(status_change());
  tc::set_performance(scripted.name, runtime_counters(130, 260, 6, 5));
  ASSERT_NO_FATAL_FAILURE(next_sample());
  // 130-100, 260-200, 6-4 and 5-5 give 30, 60, 2 and 0: the runtime totals at the loss became the
  // new start.
  EXPECT_EQ(source->performance.load(), (ReceiverPerformance{30, 60, 0, 2, 0, 0}));
}

TEST_F(LostConnectionTest, ALossIsCountedOnlyOnceTheLostConnectionsCountersAreGone) {
  tc::set_performance(scripted.name, runtime_counters(100, 200, 4, 5));
  ASSERT_NO_FATAL_FAILURE(next_sample());
  ASSERT_EQ(source->performance.load().video_frames, 100);
  tc::set_connections(scripted.name, 0);
  {
    // With the counter slot held, the clearing cannot land yet.
    auto counters = source->performance.mutex().lock();  // a reader holds the slot
    ASSERT_NO_FATAL_FAILURE(status_change());
    EXPECT_EQ(source->connection_losses.load(), 0u) << "counted once the counters are cleared";
  }
  EXPECT_TRUE(eventually([&] { return source->connection_losses.load() == 1; }));
  EXPECT_EQ(source->performance.load(), ReceiverPerformance{});
}

TEST(ReceiverCounters, WhatTheyCountedSinceAStartValueAndAsIsWhereTheRuntimeStartedThemAfresh) {
  const ReceiverPerformance start{100, 200, 3, 4, 5, 6};
  struct Case {
    ReceiverPerformance now;
    ReceiverPerformance since;
  };
  // Each counter is compared alone. In the last row, video 110-100=10, audio 20 is below 200 and
  // so stays 20, dropped audio 1 is below 5 and stays 1, and the other counters subtract to 0.
  const Case cases[] = {
      {{100, 200, 3, 4, 5, 6}, {}},
      {{130, 260, 3, 6, 5, 7}, {30, 60, 0, 2, 0, 1}},
      {{12, 20, 0, 1, 0, 0}, {12, 20, 0, 1, 0, 0}},    // every counter started afresh
      {{110, 20, 3, 4, 1, 6}, {10, 20, 0, 0, 1, 0}},  // the audio counters started afresh
  };
  for (const Case& c : cases) EXPECT_EQ(c.now.since(start), c.since);
  // Since a zero start, the counters are unchanged.
  EXPECT_EQ(start.since(ReceiverPerformance{}), start) << "the receiver's first connection";
}

TEST_F(MediaEngineTest, AudioReachesEveryTapInStereoPairsHonouringTheChannelStride) {
  auto source = attach_scripted();
  auto tap1 = engine->register_audio_tap(key);
  // Tap ids count up from 1 for each registration.
  auto tap2 = engine->register_audio_tap(key);
  ASSERT_TRUE(tap1 && tap2);
  EXPECT_EQ(tap1->id, 1u);
  EXPECT_EQ(tap2->id, 2u);
  // A key without a receiver gets no tap.
  EXPECT_FALSE(engine->register_audio_tap("url::elsewhere"));

  // 6 channels of 2 samples, each channel padded to 3 floats: channel c holds 10c+s, padding -1.
  std::vector<float> planar;
  // The stride of 12 bytes is three floats, so each channel's padding float -1 must be skipped.
  for (int c = 0; c < 6; ++c) planar.insert(planar.end(), {10.0f * c, 10.0f * c + 1, -1.0f});
  script(tc::ScriptedFrame::audio_frame(44100, 6, 2, 12, planar));
  // Each sample time becomes a 16-float frame with the channels first and zeros after, so two
  // samples fill 32 floats in each tap.
  ASSERT_TRUE(eventually([&] { return tap1->queue->size() == 32 && tap2->queue->size() == 32; }));
  EXPECT_EQ(tap1->channels->load(), 6u);
  EXPECT_EQ(tap1->sample_rate->load(), 44100u);
  std::vector<float> frame(16);
  ASSERT_TRUE(tap1->queue->try_pop_n(frame));
  EXPECT_EQ(frame, (std::vector<float>{0, 10, 20, 30, 40, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(tap1->queue->try_pop_n(frame));
  EXPECT_EQ(frame, (std::vector<float>{1, 11, 21, 31, 41, 51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  engine->unregister_audio_tap(key, 1);
  auto tap3 = engine->register_audio_tap(key);
  EXPECT_EQ(tap3->id, 3u);
  // Stride 0 means packed planar data: channel 0 is 1,2,3 and channel 1 is 4,5,6. Three samples
  // give 48 floats.
  script(tc::ScriptedFrame::audio_frame(48000, 2, 3, 0, {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(eventually([&] { return tap3->queue->size() == 48; }));
  EXPECT_EQ(tap2->queue->size(), 32u + 48u) << "tap 2 still receives";
  EXPECT_TRUE(tap1->queue->empty()) << "the removed tap gets nothing";
  ASSERT_TRUE(tap3->queue->try_pop_n(frame));
  EXPECT_EQ(frame, (std::vector<float>{1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "L0 R0";

  auto silent = tc::ScriptedFrame::audio_frame(0, 0, 0, 0, {});
  silent.audio_data_null = true;
  script(silent);
  ASSERT_TRUE(eventually([&] { return tap3->channels->load() == 0; }));
  // A block with rate 0 and no channels sets channels to 0 and leaves the sample rate reading 1.
  EXPECT_EQ(tap3->sample_rate->load(), 1u);
  // tap3 held 48 floats, one frame of 16 was popped, and the silent block added nothing.
  EXPECT_EQ(tap3->queue->size(), 32u) << "a block without channels feeds nothing";
}

TEST_F(MediaEngineTest, CaptureThreadHandsInterleavedBlocksWithTheirInfoToItsHandler) {
  struct Block {
    AudioInfo info;
    std::vector<float> samples;
  };
  struct Blocks {
    std::mutex mutex;
    std::vector<Block> list;  // under mutex
  };
  struct Recorder final : AudioHandler {
    explicit Recorder(std::shared_ptr<Blocks> blocks) : blocks(std::move(blocks)) {}
    void handle_audio(const AudioInfo& info, std::span<const float> samples) override {
      std::lock_guard lock(blocks->mutex);
      blocks->list.push_back(Block{info, std::vector<float>(samples.begin(), samples.end())});
    }
    std::shared_ptr<Blocks> blocks;
  };
  auto blocks = std::make_shared<Blocks>();
  // The settings are made by hand so the capture thread runs without an engine, on the fixture's
  // clock.
  NDIlib_recv_create_v3_t settings{};
  settings.source_to_connect_to = {scripted.name.c_str(), scripted.url.c_str()};
  settings.color_format = NDIlib_recv_color_format_RGBX_RGBA;
  settings.bandwidth = NDIlib_recv_bandwidth_highest;
  auto session = std::make_shared<NdiSession>();
  session->receiver = std::make_shared<NdiReceiver>(NDIlib_recv_create_v3(&settings));
  OwnedThreads threads;
  // The Recorder gets each block as it is handled, with no engine tap in between.
  ASSERT_TRUE(spawn_capture_thread(threads, session, std::make_unique<Recorder>(blocks), clock));

  // Planar L0 L1 L2 R0 R1 R2.
  script(tc::ScriptedFrame::audio_frame(48000, 2, 3, 0, {1, 2, 3, 11, 12, 13}));
  // A block with channels but no samples must still reach the handler, as an empty block.
  script(tc::ScriptedFrame::audio_frame(48000, 2, 0, 0, {}));
  script(tc::ScriptedFrame::audio_frame(44100, 0, 4, 0, {}));
  const bool all_three = eventually([&] {
    std::lock_guard lock(blocks->mutex);
    return blocks->list.size() == 3;
  });
  // The thread is stopped before the ASSERT, so a failure returns with no capture still running.
  session->stop.store(true);
  EXPECT_TRUE(eventually([&] { return !session->capture_running.load(); }));
  ASSERT_TRUE(all_three);
  // Read without the lock, because the thread has already ended.
  const std::vector<Block>& got = blocks->list;
  EXPECT_EQ(got[0].info.channels, 2);
  EXPECT_EQ(got[0].info.samples, 3);
  EXPECT_EQ(got[0].info.sample_rate, 48000);
  EXPECT_EQ(got[0].samples, (std::vector<float>{1, 11, 2, 12, 3, 13})) << "L0 R0 L1 R1 L2 R2";
  EXPECT_EQ(got[1].info.channels, 2);
  EXPECT_EQ(got[1].info.samples, 0);
  EXPECT_TRUE(got[1].samples.empty()) << "no samples: an empty block";
  EXPECT_EQ(got[2].info.channels, 0);
  EXPECT_EQ(got[2].info.sample_rate, 44100);
  EXPECT_TRUE(got[2].samples.empty()) << "no channels: an empty block";
  EXPECT_EQ(tc::frames_held(), 0);
}

TEST_F(MediaEngineTest, ALongAudioFrameReachesTheHandlerInSmallBlocksThatTogetherHoldIt) {
  struct Blocks {
    std::mutex mutex;
    std::vector<AudioInfo> infos;   // under mutex
    std::vector<float> samples;     // every block's samples in turn; under mutex
    std::size_t largest = 0;        // under mutex
  };
  struct Recorder final : AudioHandler {
    explicit Recorder(std::shared_ptr<Blocks> blocks) : blocks(std::move(blocks)) {}
    void handle_audio(const AudioInfo& info, std::span<const float> samples) override {
      std::lock_guard lock(blocks->mutex);
      blocks->infos.push_back(info);
      blocks->samples.insert(blocks->samples.end(), samples.begin(), samples.end());
      blocks->largest = std::max(blocks->largest, samples.size());
    }
    std::shared_ptr<Blocks> blocks;
  };
  struct LongCase {
    const char* what;
    int channels;
    int samples;
  };
  // Mono of 200,000 samples and three channels of 50,000 samples (150,000 floats) are both well
  // over one block.
  for (const LongCase& c : {LongCase{"mono", 1, 200'000}, LongCase{"three channels", 3, 50'000}}) {
    SCOPED_TRACE(c.what);
    auto blocks = std::make_shared<Blocks>();
    NDIlib_recv_create_v3_t settings{};
    settings.source_to_connect_to = {scripted.name.c_str(), scripted.url.c_str()};
    auto session = std::make_shared<NdiSession>();
    session->receiver = std::make_shared<NdiReceiver>(NDIlib_recv_create_v3(&settings));
    OwnedThreads threads;
    ASSERT_TRUE(spawn_capture_thread(threads, session, std::make_unique<Recorder>(blocks), clock));
    // Planar: channel c's sample s is c * 1e6 + s.
    const auto total = static_cast<std::size_t>(c.channels) * static_cast<std::size_t>(c.samples);
    std::vector<float> planar(total);
    for (int ch = 0; ch < c.channels; ++ch) {
      for (int s = 0; s < c.samples; ++s) planar[static_cast<std::size_t>(ch) * c.samples + s] = ch * 1e6f + s;
    }
    script(tc::ScriptedFrame::audio_frame(48000, c.channels, c.samples, 0, planar));
    const bool all = eventually([&] {
      std::lock_guard lock(blocks->mutex);
      return blocks->samples.size() == total;
    });
    session->stop.store(true);
    EXPECT_TRUE(eventually([&] { return !session->capture_running.load(); }));
    ASSERT_TRUE(all);
    std::lock_guard lock(blocks->mutex);
    EXPECT_GT(blocks->infos.size(), 1u);
    // kAudioBlockFloats bounds every handed block.
    EXPECT_LE(blocks->largest, kAudioBlockFloats);
    int counted = 0;
    for (const AudioInfo& info : blocks->infos) {
      EXPECT_EQ(info.channels, c.channels);
      EXPECT_EQ(info.sample_rate, 48000);
      counted += info.samples;
    }
    EXPECT_EQ(counted, c.samples);
    // Interleaved in order across the blocks.
    for (std::size_t i : {std::size_t{0}, total / 2 + 1, total - 1}) {
      const auto ch = static_cast<int>(i % static_cast<std::size_t>(c.channels));
      const auto s = static_cast<int>(i / static_cast<std::size_t>(c.channels));
      EXPECT_EQ(blocks->samples[i], ch * 1e6f + s) << i;
    }
    EXPECT_EQ(tc::frames_held(), 0);
  }
}

TEST_F(MediaEngineTest, LastFrameCacheKeepsTheFramesOfTheEightMostRecentlyUsedReleasedKeys) {
  auto frame_of = [](std::uint16_t value) {
    return std::make_shared<const ProcessedVideoFrame>(ProcessedVideoFrame{{value, value, value, value}, 1, 1, {}});
  };
  auto key_of = [](int i) { return "url::127.0.0.1:" + std::to_string(100 + i); };
  auto source_of = [](int i) { return NdiSource{"STUDIO (K" + std::to_string(i) + ")", "127.0.0.1:" + std::to_string(100 + i)}; };
  ::testing::internal::CaptureStderr();
  // A key that never had a receiver keeps whatever frame the caller stored, outside the released
  // set.
  engine->set_cached_frame("own-key", frame_of(7));
  for (int i = 0; i <= 10; ++i) {
    ASSERT_TRUE(watch(engine->attach(key_of(i), source_of(i), 0)));
    engine->set_cached_frame(key_of(i), frame_of(static_cast<std::uint16_t>(i)));
  }
  for (int i = 0; i < 10; ++i) {
    engine->detach(key_of(i));
    EXPECT_TRUE(engine->cached_frame(key_of(i))) << "just released: " << i;
    // A lookup refreshes a released key's recency, so key 1 now counts as used after key 4.
    if (i == 4) engine->cached_frame(key_of(1));  // a viewer looks at key 1 again
  }
  // Ten keys released; key 1 was used after 2, 3 and 4, so 0 and 2 were the least recent.
  EXPECT_FALSE(engine->cached_frame(key_of(0)));
  EXPECT_FALSE(engine->cached_frame(key_of(2)));
  for (int i : {1, 3, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(engine->cached_frame(key_of(i))) << i;
  // Key 10 is still attached, so its frame stays whatever the released set does.
  EXPECT_EQ(engine->cached_frame(key_of(10)).value_or(nullptr)->data[0], 10u) << "a live key keeps its frame";
  EXPECT_EQ(engine->cached_frame("own-key").value_or(nullptr)->data[0], 7u) << "keys without a receiver are the caller's";

  // A key attached again leaves the released set; its frame stays whatever is released later.
  ASSERT_TRUE(watch(engine->attach(key_of(3), source_of(3), 0)));
  // Ten more keys are released, 20 through 29, so only the eight most recent (22 to 29) remain
  // beside live keys 3 and 10.
  for (int i = 20; i < 30; ++i) {
    ASSERT_TRUE(watch(engine->attach(key_of(i), source_of(i), 0)));
    engine->set_cached_frame(key_of(i), frame_of(static_cast<std::uint16_t>(i)));
    engine->detach(key_of(i));
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(engine->cached_frame(key_of(3)).value_or(nullptr)->data[0], 3u);
  EXPECT_EQ(engine->cached_frame(key_of(10)).value_or(nullptr)->data[0], 10u);
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 20, 21}) EXPECT_FALSE(engine->cached_frame(key_of(i))) << i;
  for (int i = 22; i < 30; ++i) EXPECT_TRUE(engine->cached_frame(key_of(i))) << i;
}

TEST_F(MediaEngineTest, ReleasedKeysFrameStoredAfterTheReleaseStaysForAQuickSwitchBack) {
  auto frame = std::make_shared<const ProcessedVideoFrame>(ProcessedVideoFrame{{4, 8, 12, 1020}, 1, 1, {}});
  EXPECT_FALSE(engine->cached_frame(key));
  attach_scripted();
  engine->detach(key);
  // The frame is stored after the release, so it joins the released set.
  engine->set_cached_frame(key, frame);
  frame.reset();
  EXPECT_TRUE(engine->cached_frame(key)) << "held by the cache alone";
  attach_scripted();
  // The reattach keeps the cached frame until the new receiver publishes.
  EXPECT_TRUE(engine->cached_frame(key)) << "shown until the first new frame arrives";
}

TEST_F(MediaEngineTest, ALiveReceiversNewestFrameStandsForItsKeyAndItsReleaseKeepsTheLastPicture) {
  auto stored = std::make_shared<const ProcessedVideoFrame>(ProcessedVideoFrame{{4, 8, 12, 1020}, 1, 1, {}});
  const std::weak_ptr<const ProcessedVideoFrame> stored_alive = stored;
  auto source = attach_scripted();
  // No frame has been received yet, so the stored one stands for the key.
  engine->set_cached_frame(key, stored);
  stored.reset();
  EXPECT_FALSE(stored_alive.expired()) << "no frame received yet: the stored one is shown";

  // The byte 9 is published as 36.
  script(tc::ScriptedFrame::video_frame(1, 1, NDIlib_FourCC_video_type_RGBA, 4, {9, 9, 9, 255}));
  ASSERT_TRUE(eventually([&] { return source->frame_count.load() >= 1; }));
  auto live = engine->cached_frame(key);
  ASSERT_TRUE(live && *live);
  EXPECT_EQ((*live)->data[0], 36u) << "the receiver's newest frame";
  // The first published frame replaces the stored one, releasing it.
  EXPECT_TRUE(stored_alive.expired()) << "the older picture is no longer pinned";

  auto later = std::make_shared<const ProcessedVideoFrame>(ProcessedVideoFrame{{1, 1, 1, 1}, 1, 1, {}});
  const std::weak_ptr<const ProcessedVideoFrame> later_alive = later;
  // A frame set while the receiver publishes is dropped at once.
  engine->set_cached_frame(key, std::move(later));
  EXPECT_TRUE(later_alive.expired()) << "not kept beside a publishing receiver";

  // live is released first, so the kept picture comes from the cache and not from this pointer.
  live.reset();
  engine->detach(key);
  auto kept = engine->cached_frame(key);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->data[0], 36u) << "the last picture received stays for a quick switch back";
}

TEST_F(MediaEngineTest, AttachLeavesTheSettleTimeToTheCaptureThread) {
  // A settle time that does not end while the test runs: sixteen attaches that waited for their
  // receivers to settle would never return.
  engine.reset();
  // A one-hour settle time means no capture thread reaches its first capture during the test.
  engine.emplace(clock, std::chrono::hours(1));
  std::vector<std::pair<std::string, NdiSource>> sources;
  for (int i = 0; i < 16; ++i) {
    sources.emplace_back("url::127.0.0.1:" + std::to_string(200 + i),
                         NdiSource{"STUDIO (S" + std::to_string(i) + ")", "127.0.0.1:" + std::to_string(200 + i)});
  }
  ::testing::internal::CaptureStderr();
  std::vector<std::shared_ptr<SharedMediaSource>> attached;
  for (auto& [k, source] : sources) {
    auto got = engine->attach(k, source, 0);
    ASSERT_TRUE(got && *got) << k;
    attached.push_back(*got);
  }
  ::testing::internal::GetCapturedStderr();
  // Each attach connects its receiver and returns at once.
  EXPECT_EQ(tc::call_count(tc::Call::RecvConnect), 16u);
  EXPECT_EQ(tc::call_count(tc::Call::RecvCapture), 0u) << "every capture thread is still settling";
  for (const auto& source : attached) EXPECT_TRUE(source->capture_running.load());
  // Stopping ends the settle waits early: the engine goes without waiting them out.
  engine.reset();
  for (const auto& source : attached) EXPECT_FALSE(source->capture_running.load());
  EXPECT_EQ(tc::call_count(tc::Call::RecvCapture), 0u);
  attached.clear();

  // With the usual settle time, the new thread waits before its first capture.
  tc::reset();
  engine.emplace(clock);
  const auto started = std::chrono::steady_clock::now();
  attach_scripted();
  ASSERT_TRUE(eventually([] { return tc::call_count(tc::Call::RecvCapture) >= 1; }));
  // With the default settle time, the first capture comes no sooner than kReceiverSettleTime after
  // the attach.
  EXPECT_GE(std::chrono::steady_clock::now() - started, kReceiverSettleTime);
}

TEST_F(MediaEngineTest, ConcurrentAttachesOfOneKeyShareOneReceiver) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    std::vector<std::shared_ptr<SharedMediaSource>> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    ::testing::internal::CaptureStderr();
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        // A spin barrier lines the eight threads up, so their attaches overlap as closely as
        // possible.
        while (ready.load() < kThreads) {}
        got[t] = engine->attach(key, scripted, 0).value_or(nullptr);
      });
    }
    for (auto& t : threads) t.join();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // watch runs after the join, on the main thread.
    for (auto& g : got) watch(g);
    ASSERT_TRUE(got[0]);
    for (auto& g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(got[0]->users.load(), std::size_t{kThreads});
    EXPECT_EQ(engine->sources().lock()->size(), 1u);
    // One line per attach: one NEW line and seven SHARED lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kThreads);
    // find and rfind are equal only when "attach NEW" occurs at most once.
    EXPECT_EQ(log.find("attach NEW"), log.rfind("attach NEW")) << "one NEW line";
    // Racing attaches may create receivers that are then dropped, so the count is awaited rather
    // than checked at once.
    EXPECT_TRUE(eventually([] { return tc::live_instances(tc::Kind::Receiver) == 1; })) << "the extra ones go";
    engine->force_detach(key);
    got.clear();
    watched.clear();
    ASSERT_TRUE(eventually([] { return tc::live_instances(tc::Kind::Receiver) == 0; }));
  }
}

TEST_F(MediaEngineTest, EngineDestroyedWhileSourcesStreamJoinsEveryCaptureThread) {
  auto own_clock = std::make_unique<ManualClock>();
  auto own_engine = std::make_unique<MediaEngine>(*own_clock);
  std::vector<std::shared_ptr<SharedMediaSource>> held;
  std::vector<std::optional<AudioTapHandle>> taps;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) {
    const NdiSource source{"STUDIO (Stream" + std::to_string(i) + ")", "127.0.0.1:" + std::to_string(300 + i)};
    // 400 video and 400 audio frames for each source keep all four threads busy until the engine
    // goes.
    for (int f = 0; f < 400; ++f) {
      tc::script_capture(source.name, tc::ScriptedFrame::video_frame(8, 8, NDIlib_FourCC_video_type_BGRA, 32,
                                                                     std::vector<std::uint8_t>(256, 3)));
      tc::script_capture(source.name, tc::ScriptedFrame::audio_frame(48000, 2, 64, 0, std::vector<float>(128, 0.5f)));
    }
    const std::string k = "url::" + source.url;
    held.push_back(*own_engine->attach(k, source, 0));
    taps.push_back(own_engine->register_audio_tap(k));
  }
  // A fifth receiver released just before: its thread may still be ending.
  const NdiSource last{"STUDIO (Stream4)", "127.0.0.1:304"};
  // A fifth source with nothing scripted, detached just before the engine is destroyed.
  held.push_back(*own_engine->attach("url::127.0.0.1:304", last, 0));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(eventually([&] { return held[i]->frame_count.load() > 0; }));
  }
  own_engine->detach("url::127.0.0.1:304");
  own_engine.reset();
  own_clock.reset();  // a thread still running would now read a destroyed clock
  ::testing::internal::GetCapturedStderr();
  for (const auto& source : held) {
    EXPECT_FALSE(source->capture_running.load()) << "joined by the engine's destructor";
    EXPECT_TRUE(source->stop.load());
  }
  const std::uint64_t frames = held[0]->frame_count.load();
  // Destruction joins the threads but does not destroy receivers that users still hold.
  EXPECT_EQ(tc::live_instances(tc::Kind::Receiver), 5) << "the users still hold the receivers";
  // A second read shows no thread is still publishing.
  EXPECT_EQ(held[0]->frame_count.load(), frames) << "nothing changes any more";
  std::vector<float> frame(16);
  // Popping must work after the engine is gone; the count popped is not checked.
  while (taps[0]->queue->try_pop_n(frame)) {}  // what was captured stays readable
  held.clear();
  EXPECT_EQ(tc::live_instances(tc::Kind::Receiver), 0);
}

TEST_F(MediaEngineTest, EndedCaptureThreadsAreJoinedByLaterCallsWithoutWaiting) {
  auto source = attach_scripted();
  EXPECT_EQ(engine->capture_threads(), 1u);
  engine->detach(key);
  // The thread is still counted until a later call reaps it.
  EXPECT_EQ(engine->capture_threads(), 1u) << "detach does not wait for the thread";
  ASSERT_TRUE(eventually([&] { return !source->capture_running.load(); }));
  ASSERT_TRUE(eventually([&] {
    engine->detach("url::absent");  // any later call reaps
    return engine->capture_threads() == 0;
  }));
}

TEST_F(MediaEngineTest, PtzCommandsReachTheSourceAsOneCallEach) {
  tc::set_ptz_supported(scripted.name, true);
  auto source = attach_scripted();
  const PtzHandle ptz = source->ptz_handle();
  EXPECT_TRUE(ptz.send(ptz::RecallPreset{3, 0.5f}));
  EXPECT_TRUE(ptz.send(ptz::ExposureManualV2{0.25f, 0.5f, 0.75f}));
  EXPECT_TRUE(ptz.send(ptz::PanTilt{-1.0f, 0.5f}));
  EXPECT_TRUE(ptz.send(ptz::WhiteBalanceOneShot{}));
  // One runtime call per send, each recorded as one XML string.
  EXPECT_EQ(tc::take_ptz_commands(scripted.name),
            (std::vector<std::string>{R"(<ptz_recall_preset index="3" speed="0.5"/>)",
                                      R"(<ptz_exposure_manual_v2 iris="0.25" gain="0.5" shutter="0.75"/>)",
                                      R"(<ptz_pan_tilt pan="-1" tilt="0.5"/>)", "<ptz_white_balance_oneshot/>"}));
  EXPECT_EQ(tc::call_count(tc::Call::RecvPtzCommand), 4u);

  tc::set_ptz_supported(scripted.name, false);
  // With support off, the runtime call is made and its refusal returned.
  EXPECT_FALSE(ptz.send(ptz::Zoom{0.5f})) << "the runtime's refusal is passed on";

  tc::set_ptz_supported(scripted.name, true);
  engine->detach(key);
  // After the detach, send returns false without a runtime call, so the count stays at 5.
  EXPECT_FALSE(ptz.send(ptz::Zoom{0.5f})) << "a detached receiver takes no command";
  EXPECT_EQ(tc::call_count(tc::Call::RecvPtzCommand), 5u) << "and makes no runtime call";
  // A default handle has no receiver and refuses.
  EXPECT_FALSE(PtzHandle{}.send(ptz::AutoFocus{}));
}

TEST_F(MediaEngineTest, EveryCommandMakesItsOwnRuntimeCallWithItsArgumentsInOrder) {
  tc::set_ptz_supported(scripted.name, true);
  auto source = attach_scripted();
  const PtzHandle ptz = source->ptz_handle();
  struct Case {
    PtzCommand command;
    const char* text;
  };
  const Case cases[] = {
      {ptz::PanTilt{0.25f, -0.5f}, R"(<ptz_pan_tilt pan="0.25" tilt="-0.5"/>)"},
      {ptz::PanTiltSpeed{-0.25f, 0.5f}, R"(<ptz_pan_tilt_speed pan_speed="-0.25" tilt_speed="0.5"/>)"},
      {ptz::Zoom{0.75f}, R"(<ptz_zoom zoom="0.75"/>)"},
      {ptz::ZoomSpeed{-1.0f}, R"(<ptz_zoom_speed zoom_speed="-1"/>)"},
      {ptz::AutoFocus{}, "<ptz_auto_focus/>"},
      {ptz::Focus{0.125f}, R"(<ptz_focus focus="0.125"/>)"},
      {ptz::FocusSpeed{0.5f}, R"(<ptz_focus_speed focus_speed="0.5"/>)"},
      {ptz::RecallPreset{3, 0.5f}, R"(<ptz_recall_preset index="3" speed="0.5"/>)"},
      {ptz::StorePreset{7}, R"(<ptz_store_preset index="7"/>)"},
      {ptz::WhiteBalanceAuto{}, "<ptz_white_balance_auto/>"},
      {ptz::WhiteBalanceIndoor{}, "<ptz_white_balance_indoor/>"},
      {ptz::WhiteBalanceOutdoor{}, "<ptz_white_balance_outdoor/>"},
      {ptz::WhiteBalanceOneShot{}, "<ptz_white_balance_oneshot/>"},
      {ptz::WhiteBalanceManual{0.25f, 0.75f}, R"(<ptz_white_balance_manual red="0.25" blue="0.75"/>)"},
      {ptz::ExposureAuto{}, "<ptz_exposure_auto/>"},
      {ptz::ExposureManual{0.5f}, R"(<ptz_exposure_manual level="0.5"/>)"},
      {ptz::ExposureManualV2{0.25f, 0.5f, 0.75f}, R"(<ptz_exposure_manual_v2 iris="0.25" gain="0.5" shutter="0.75"/>)"},
  };
  // A new PtzCommand alternative fails to compile until a row is added for it.
  static_assert(sizeof(cases) / sizeof(cases[0]) == std::variant_size_v<PtzCommand>, "one row per command");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Rows follow the variant's order, so row i tests alternative i.
    EXPECT_EQ(cases[i].command.index(), i) << "variant number";
    EXPECT_TRUE(ptz.send(cases[i].command)) << cases[i].text;
    EXPECT_EQ(tc::take_ptz_commands(scripted.name), std::vector<std::string>{cases[i].text});
  }
  EXPECT_EQ(tc::call_count(tc::Call::RecvPtzCommand), std::size(cases));
}

TEST_F(MediaEngineTest, DetachWhileCommandsRunNeverUsesADestroyedReceiver) {
  tc::set_ptz_supported(scripted.name, true);
  for (int round = 0; round < 20; ++round) {
    std::shared_ptr<SharedMediaSource> source = *engine->attach(key, scripted, 0);
    std::atomic<bool> go{true};
    std::atomic<std::uint64_t> attempts{0};
    // The thread holds its own copy of the handle, independent of source.
    std::thread commands([handle = source->ptz_handle(), &go, &attempts] {
      while (go.load()) {
        handle.send(ptz::PanTiltSpeed{0.1f, -0.1f});
        attempts.fetch_add(1);
      }
    });
    const std::uint64_t sent = tc::call_count(tc::Call::RecvPtzCommand);
    // Commands are known to be reaching the runtime before the detach, so the detach races live
    // sends.
    ASSERT_TRUE(eventually([&] { return tc::call_count(tc::Call::RecvPtzCommand) > sent; }));
    engine->detach(key);
    ASSERT_TRUE(eventually([&] { return !source->capture_running.load(); }));
    source.reset();  // the command thread is now the last holder
    const std::uint64_t tried = attempts.load();
    // At least two sends are made after the command thread became the last holder, against the
    // detached receiver.
    EXPECT_TRUE(eventually([&] { return attempts.load() > tried + 1; }));
    go.store(false);
    commands.join();
  }
  EXPECT_TRUE(eventually([] { return tc::live_instances(tc::Kind::Receiver) == 0; }));
  // Discards the recorded commands so later tests start with none.
  tc::take_ptz_commands(scripted.name);
}

}  // namespace
}  // namespace ovrex::ndi::test
