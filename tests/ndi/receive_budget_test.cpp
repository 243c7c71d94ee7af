// The largest picture a receiver takes and the budget of its converted pictures: the rules, and
// a capture thread fed scripted frames through the loopback runtime.

#include "ndi/receive_budget.h"

#include <gmock/gmock.h>

#include <vector>

#include "ndi/capture_thread.h"
#include "ndi/ndi_init.h"
#include "receive_fixture.h"

namespace ovrex::ndi::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Each side must be 1 to 8192, and width times height at most 4096 × 4096 = 16777216. So 8192x2048
// (exactly 16777216) is taken, but 8192x2049 and 4097x4096 are not. Zero or negative sides are
// refused, and so are sides of 2^40, whose product would pass 64 bits.
TEST(PictureSize, AReceiverTakesAtMost8192PixelsASideAndThePixelsOf4096By4096) {
  const struct {
    std::int64_t width, height;
    bool taken;
  } cases[] = {
      {1920, 1080, true},  {4096, 4096, true},  {7680, 2160, true},  {8192, 2048, true}, {8192, 1, true},
      {1, 8192, true},     {8193, 1, false},    {1, 8193, false},    {8192, 2049, false}, {4097, 4096, false},
      {8192, 8192, false}, {16384, 16384, false}, {0, 1, false},     {1, -1, false},
      {std::int64_t{1} << 40, std::int64_t{1} << 40, false},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_size_taken(c.width, c.height), c.taken) << c.width << "x" << c.height;
}

// Eight bytes a pixel for the full picture, plus a level halved on each side for every picture at
// least 1280 wide. 640 wide gets no level; 4096 gets levels of 2048 and 1024, which makes 22020096
// pixels, or 176160768 bytes.
TEST(PictureSize, AConvertedPictureTakesEightBytesAPixelAndItsReducedLevels) {
  EXPECT_EQ(converted_picture_bytes(640, 360), 640u * 360 * 8) << "no levels below 1280 wide";
  EXPECT_EQ(converted_picture_bytes(4096, 4096), (4096u * 4096 + 2048 * 2048 + 1024 * 1024) * 8)
      << "the largest picture taken: 168 MiB";
  // Three such pictures must fit in kReceiverPictureBudgetBytes, so the budget is at least 3 × 168
  // = 504 MiB.
  EXPECT_LE(3 * converted_picture_bytes(4096, 4096), kReceiverPictureBudgetBytes)
      << "the largest picture fits the budget beside the pools' spares";
}

// PictureBudget(limit, spares): a reserve passes only while the bytes out plus the new size, plus
// spares times the largest size seen, stay at or below the limit.
TEST(PictureBudgetCount, CountsPicturesOutAndThePoolsMostAgainstTheLimit) {
  PictureBudget budget(100, 2);
  EXPECT_TRUE(budget.reserve(20));   // 20 out + 40 the pools may keep
  EXPECT_TRUE(budget.reserve(20));   // 40 + 40
  EXPECT_TRUE(budget.reserve(20));   // 60 + 40: exactly the limit
  EXPECT_FALSE(budget.reserve(20)) << "one more would pass the limit";
  EXPECT_FALSE(budget.reserve(1)) << "the pools' most stays that of the largest picture";
  EXPECT_EQ(budget.out(), 60u);
  budget.release(20);
  // Out is 40 after the release; with the new 30, and 2 × 30 kept by the pools, the total would be
  // 130, over the limit of 100.
  EXPECT_FALSE(budget.reserve(30)) << "a larger picture raises what the pools may keep: 40 + 30 + 60";
  EXPECT_TRUE(budget.reserve(20));
  // peak records the highest bytes out plus the pools' share: 60 + 2 × 20 = 100.
  EXPECT_EQ(budget.peak(), 100u);
  EXPECT_LE(budget.peak(), budget.limit());

  PictureBudget small(100, 2);
  EXPECT_FALSE(small.reserve(34)) << "with its spares alone it would pass";
  // 2^63 plus twice 2^63 would wrap a 64-bit sum, and the reserve must still be refused.
  EXPECT_FALSE(small.reserve(std::uint64_t{1} << 63)) << "no overflow";
  EXPECT_TRUE(small.reserve(33));
  EXPECT_EQ(small.out(), 33u);
}

// note returns the number of drops to report, or nullopt until 10 s have passed since the last
// report: 1 at once, then the drops at 1 s, 9 s and 10 s together (3) at 10 s, then those at 10 s
// + 1 ms and 60 s (2).
TEST(DropReportPacing, TheFirstDropIsReportedAtOnceAndLaterOnesAtMostEveryTenSeconds) {
  DropReport report;
  const Clock::time_point t0{};
  EXPECT_EQ(report.note(t0), 1u);
  EXPECT_EQ(report.note(t0 + 1s), std::nullopt);
  EXPECT_EQ(report.note(t0 + 9s), std::nullopt);
  EXPECT_EQ(report.note(t0 + 10s), 3u) << "the drops since the last line";
  EXPECT_EQ(report.note(t0 + 10s + 1ms), std::nullopt);
  EXPECT_EQ(report.note(t0 + 60s), 2u);
}

class CaptureBudgetTest : public ReceiveTest {
 protected:
  // The runtime is started once for the suite, before any test creates a receiver.
  static void SetUpTestSuite() { ensure_ndi_initialized(); }

  ManualClock clock;
  OwnedThreads threads;  // declared after the clock: joined before it goes

  // A capture thread on the scripted source, its pictures counted against `budget`.
  std::shared_ptr<NdiSession> start(std::shared_ptr<PictureBudget> budget) {
    NDIlib_recv_create_v3_t settings{};
    settings.source_to_connect_to = {scripted.name.c_str(), scripted.url.c_str()};
    settings.color_format = NDIlib_recv_color_format_RGBX_RGBA;
    settings.bandwidth = NDIlib_recv_bandwidth_highest;
    auto session = std::make_shared<NdiSession>();
    session->receiver = std::make_shared<NdiReceiver>(NDIlib_recv_create_v3(&settings));
    session->picture_budget = std::move(budget);
    // The capture thread is given the test's ManualClock, so drop reports are paced by
    // clock.advance rather than by real time.
    EXPECT_TRUE(spawn_capture_thread(threads, session, nullptr, clock));
    // Kept so that TearDown can stop each session and wait for its capture thread before the base
    // class resets the runtime.
    sessions.push_back(session);
    return session;
  }
  void TearDown() override {
    for (const auto& session : sessions) {
      session->stop.store(true);
      EXPECT_TRUE(eventually([&] { return !session->capture_running.load(); }));
    }
    sessions.clear();
    ReceiveTest::TearDown();
  }
  void script_picture(int width, int height, std::uint8_t mark) {
    // Width × height × 4 bytes, each set to `mark`, to match a BGRA stride of width × 4; using
    // size_t keeps the product from overflowing int.
    std::vector<std::uint8_t> data(std::size_t(width) * height * 4, mark);
    tc::script_capture(scripted.name, tc::ScriptedFrame::video_frame(width, height, NDIlib_FourCC_video_type_BGRA,
                                                                     width * 4, std::move(data)));
  }

  std::vector<std::shared_ptr<NdiSession>> sessions;
};

TEST_F(CaptureBudgetTest, PicturesOverTheBudgetAreDroppedWhileReadersHoldTheOthersAndFlowAgainOnceLetGo) {
  constexpr int kWidth = 1280, kHeight = 720;
  const std::uint64_t bytes = converted_picture_bytes(kWidth, kHeight);
  // Three pictures out, beside what the pools may keep.
  auto budget = std::make_shared<PictureBudget>(5 * bytes, 2);
  auto session = start(budget);

  std::vector<SharedVideoFrame> held;  // a reader that keeps every picture
  for (std::uint8_t n = 1; n <= 3; ++n) {
    script_picture(kWidth, kHeight, n);
    // Waits until each picture has been converted before taking it, so each held pointer refers to
    // a different picture.
    ASSERT_TRUE(eventually([&] { return session->frame_count.load() == n; }));
    held.push_back(session->latest_frame.load());
    ASSERT_TRUE(held.back());
    // The converted picture's first byte is the mark shifted left by two.
    EXPECT_EQ(held.back()->data[0], n << 2);
  }
  EXPECT_EQ(budget->out(), 3 * bytes);

  ::testing::internal::CaptureStderr();
  // With three pictures held, both new pictures would pass the budget and are dropped; the second
  // drop falls within ten seconds of the first, so DropReport writes no line for it.
  script_picture(kWidth, kHeight, 4);
  script_picture(kWidth, kHeight, 5);
  ASSERT_TRUE(eventually([&] { return session->over_budget_video_frames.load() == 2; }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(session->frame_count.load(), 3u) << "nothing converted";
  EXPECT_EQ(session->latest_frame.load()->data[0], 3 << 2) << "the newest picture stays";
  EXPECT_THAT(log, HasSubstr("[NDI] Capture: 1280x720 picture dropped: the receiver's pictures would pass their "));
  EXPECT_EQ(log.find("[NDI] Capture:"), log.rfind("[NDI] Capture:")) << "one line: " << log;
  // Handed back by the capture thread once it is done with the dropped frame, just after it counts it.
  EXPECT_TRUE(eventually([] { return tc::frames_held() == 0; })) << "the runtime's frames are handed back";

  held.clear();  // the slot keeps only the newest
  // Once the reader lets go, only the session's latest_frame still holds a picture, so out falls
  // to one picture's bytes.
  EXPECT_EQ(budget->out(), bytes);
  script_picture(kWidth, kHeight, 6);
  ASSERT_TRUE(eventually([&] { return session->frame_count.load() == 4; }));
  EXPECT_EQ(session->latest_frame.load()->data[0], 6 << 2);
  EXPECT_LE(budget->peak(), budget->limit());
  // The new picture took a reservation and the picture it replaced in latest_frame gave its bytes
  // back, so out stays at one picture.
  EXPECT_EQ(budget->out(), bytes) << "the picture it replaced went back";
}

TEST_F(CaptureBudgetTest, PicturesLargerThanAReceiverTakesAreDroppedBeforeAnyBufferWithOneLine) {
  auto budget = std::make_shared<PictureBudget>();
  auto session = start(budget);
  ::testing::internal::CaptureStderr();
  // Only the record is read: the data need not hold the picture.
  for (const auto& [width, height] : {std::pair{8192, 8192}, std::pair{8193, 2}, std::pair{8192, 4096}}) {
    // 8192x8192 passes the pixel limit, 8193x2 passes the side limit, and 8192x4096 (33554432
    // pixels) passes the pixel limit; four bytes of data suffice because each is refused on its
    // size alone.
    tc::script_capture(scripted.name, tc::ScriptedFrame::video_frame(width, height, NDIlib_FourCC_video_type_BGRA,
                                                                     width * 4, std::vector<std::uint8_t>(4, 1)));
  }
  // A small picture that is taken; its conversion shows that the capture thread has gone past the
  // three refused frames.
  script_picture(16, 8, 7);
  ASSERT_TRUE(eventually([&] { return session->frame_count.load() == 1; }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(session->refused_video_frames.load(), 3u);
  EXPECT_EQ(session->latest_frame.load()->width, 16u) << "the receiver goes on with pictures it takes";
  // The 16x8 picture is under 1280 wide and so has no levels; the peak is its bytes plus two
  // spares of the same size, three times its size.
  EXPECT_EQ(budget->peak(), 3 * converted_picture_bytes(16, 8)) << "only the picture taken was counted";
  EXPECT_THAT(log, HasSubstr("[NDI] Capture: 8192x8192 picture dropped: a receiver takes at most 8192 pixels a side "
                             "and 16777216 pixels (1 dropped since the last report)"));
  EXPECT_EQ(log.find("[NDI] Capture:"), log.rfind("[NDI] Capture:")) << "one line in ten seconds: " << log;

  // Advancing by the report interval makes the next refusal due for a line, which counts the two
  // unreported refusals plus this one: 3.
  clock.advance(DropReport::kDropReportInterval);
  ::testing::internal::CaptureStderr();
  tc::script_capture(scripted.name, tc::ScriptedFrame::video_frame(8192, 8192, NDIlib_FourCC_video_type_BGRA, 32768,
                                                                   std::vector<std::uint8_t>(4, 1)));
  ASSERT_TRUE(eventually([&] { return session->refused_video_frames.load() == 4; }));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("(3 dropped since the last report)"));
}

}  // namespace
}  // namespace ovrex::ndi::test
