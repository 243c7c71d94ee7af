// Widget pictures in the window: reuse and re-render with a stepped clock, and the blit into the
// 1920 x 1080 canvas (fitting, alpha blending, clipping).
#include <gtest/gtest.h>

#include <set>

#include "window/widget_boxes.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

ndi::SharedVideoFrame solid(std::size_t w, std::size_t h, std::uint16_t r, std::uint16_t a = 1023) {
  auto f = std::make_shared<ndi::ProcessedVideoFrame>();
  f->width = w, f->height = h;
  f->data.resize(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) {
    f->data[i * 4] = r, f->data[i * 4 + 1] = 0, f->data[i * 4 + 2] = 0, f->data[i * 4 + 3] = a;
  }
  return f;
}

struct Renders {
  int calls = 0;
  bool fail = false;
  // The wall-clock second each picture was drawn for.
  std::map<const ndi::ProcessedVideoFrame*, std::chrono::sys_seconds> drawn_for;
  RenderWidget fn() {
    return [this](const config::ViewerBox&, std::uint32_t w, std::uint32_t h, std::optional<std::span<const float>>,
                  std::chrono::system_clock::time_point wall) -> ndi::SharedVideoFrame {
      ++calls;
      if (fail) return nullptr;
      ndi::SharedVideoFrame frame = solid(w, h, static_cast<std::uint16_t>(calls));
      drawn_for[frame.get()] = std::chrono::floor<std::chrono::seconds>(wall);
      return frame;
    };
  }
};

config::ViewerBox clock_box(config::ViewerType type = config::ViewerType::Clock) {
  config::ViewerBox b;
  b.viewer_type = type;
  b.width = b.height = 0.25f;
  return b;
}

TEST(WidgetFrames, ReusedWithinASecondAndDrawnAgainOnAChange) {
  ManualClock clock;
  Renders renders;
  std::map<std::string, core::WidgetFrameEntry> cache;
  config::ViewerBox box = clock_box();
  auto get = [&] { return ensure_widget_frame(renders.fn(), cache, nullptr, "k", box, 40, 20, clock.now(), clock.wall_now(), {}); };
  auto first = get();
  ASSERT_TRUE(first);
  clock.advance(999ms);
  EXPECT_EQ(get(), first);
  EXPECT_EQ(renders.calls, 1);
  box.clock_color = config::Rgba{255, 0, 0, 255};  // a setting changed: drawn again at once
  auto recoloured = get();
  EXPECT_EQ(renders.calls, 2);
  clock.advance(1s);  // a whole second later: drawn again
  get();
  EXPECT_EQ(renders.calls, 3);
  EXPECT_EQ(cache.at("k").last_used, clock.now());
  (void)recoloured;
}

// At every frame rate a clock's picture is drawn once for each second of the wall clock, at the
// first frame in that second: every picture shows the second of the frame that shows it, so none
// is skipped, and no second is drawn twice, over long enough for the frames' drift to add up.
TEST(WidgetFrames, AClockShowsEverySecondOnceAtEveryFrameRate) {
  struct Rate {
    const char* name;
    std::chrono::microseconds frame;
  };
  const Rate rates[] = {{"25", 40000us}, {"29.97", 33367us}, {"30", 33333us},
                        {"50", 20000us}, {"59.94", 16683us}, {"60", 16666us}};
  const std::chrono::sys_seconds start(std::chrono::seconds(1'700'000'000));
  for (const config::ViewerType type :
       {config::ViewerType::Clock, config::ViewerType::ClockDate, config::ViewerType::StudioClock}) {
    for (const Rate& rate : rates) {
      for (const std::chrono::milliseconds phase : {0ms, 500ms, 999ms}) {
        ManualClock clock;
        clock.set_wall(start + phase);
        Renders renders;
        std::map<std::string, core::WidgetFrameEntry> cache;
        const config::ViewerBox box = clock_box(type);
        std::set<std::chrono::sys_seconds> seconds;
        for (; clock.wall_now() < start + 40s; clock.advance(rate.frame)) {
          const auto second = std::chrono::floor<std::chrono::seconds>(clock.wall_now());
          seconds.insert(second);
          const ndi::SharedVideoFrame frame =
              ensure_widget_frame(renders.fn(), cache, nullptr, "k", box, 40, 20, clock.now(), clock.wall_now(), {});
          ASSERT_TRUE(frame);
          ASSERT_EQ(renders.drawn_for.at(frame.get()), second)
              << rate.name << " fps, start +" << phase.count() << " ms: a frame at "
              << (clock.wall_now() - start).count() << " ns shows another second";
        }
        ASSERT_GE(seconds.size(), 40u);
        EXPECT_EQ(renders.calls, static_cast<int>(seconds.size())) << rate.name << " fps: a second drawn twice";
      }
    }
  }
}

TEST(WidgetFrames, AudioBarsAreDrawnOnEveryCall) {
  ManualClock clock;
  Renders renders;
  std::map<std::string, core::WidgetFrameEntry> cache;
  const config::ViewerBox box = clock_box(config::ViewerType::AudioBars);
  for (int i = 0; i < 3; ++i) ensure_widget_frame(renders.fn(), cache, nullptr, "k", box, 40, 20, clock.now(), clock.wall_now(), {});
  EXPECT_EQ(renders.calls, 3);
}

TEST(WidgetFrames, AFailingRendererKeepsTheLastGoodPicture) {
  ManualClock clock;
  Renders renders;
  std::map<std::string, core::WidgetFrameEntry> cache;
  const config::ViewerBox box = clock_box(config::ViewerType::Logo);
  renders.fail = true;
  EXPECT_EQ(ensure_widget_frame(renders.fn(), cache, nullptr, "k", box, 4, 4, clock.now(), clock.wall_now(), {}), nullptr);
  renders.fail = false;
  auto good = ensure_widget_frame(renders.fn(), cache, nullptr, "k", box, 4, 4, clock.now(), clock.wall_now(), {});
  renders.fail = true;
  clock.advance(2s);
  EXPECT_EQ(ensure_widget_frame(renders.fn(), cache, nullptr, "k", box, 4, 4, clock.now(), clock.wall_now(), {}), good);
  EXPECT_EQ(cache.at("k").last_used, clock.now());
}

std::vector<std::uint16_t> canvas(std::uint16_t alpha = 1023) {
  std::vector<std::uint16_t> c(static_cast<std::size_t>(kCanvasWidth) * kCanvasHeight * 4, 0);
  for (std::size_t i = 3; i < c.size(); i += 4) c[i] = alpha;
  return c;
}

std::uint16_t red_at(const std::vector<std::uint16_t>& c, int x, int y) {
  return c[(static_cast<std::size_t>(y) * kCanvasWidth + x) * 4];
}

TEST(Blit, FullHdIntoASquareBoxFillsAStripeCentredVertically) {
  auto c = canvas();
  blit_viewer_frame(c, *solid(1920, 1080, 700), 100, 100, 400, 400);
  // 400 x 225 starting (400 - 225) / 2 = 87 rows below the box's top.
  EXPECT_EQ(red_at(c, 100, 186), 0);
  EXPECT_EQ(red_at(c, 100, 187), 700);
  EXPECT_EQ(red_at(c, 499, 187 + 224), 700);
  EXPECT_EQ(red_at(c, 499, 187 + 225), 0);
  EXPECT_EQ(red_at(c, 500, 200), 0);
}

TEST(Blit, BlendsByAlpha) {
  auto c = canvas();
  blit_viewer_frame(c, *solid(2, 2, 1000, 512), 0, 0, 2, 2);
  // 0.5005 x 1000 over black, rounded; the alpha stays opaque.
  EXPECT_EQ(red_at(c, 0, 0), 500);
  EXPECT_EQ(c[3], 1023);
  auto clear = canvas(0);
  blit_viewer_frame(clear, *solid(2, 2, 1000, 0), 0, 0, 2, 2);
  EXPECT_EQ(red_at(clear, 0, 0), 0);  // alpha 0 leaves the canvas
}

TEST(Blit, ClipsToTheCanvasAndSkipsEmptyPictures) {
  auto c = canvas();
  blit_viewer_frame(c, *solid(100, 100, 300), 1900, 1060, 100, 100);
  EXPECT_EQ(red_at(c, 1919, 1079), 300);
  EXPECT_EQ(red_at(c, 1899, 1079), 0);
  blit_viewer_frame(c, *solid(100, 100, 300), -50, -50, 100, 100);
  EXPECT_EQ(red_at(c, 0, 0), 300);
  EXPECT_EQ(red_at(c, 50, 50), 0);
  auto empty = std::make_shared<ndi::ProcessedVideoFrame>();
  blit_viewer_frame(c, *empty, 0, 0, 10, 10);  // nothing happens
  // Scaled: a 4 x 2 picture into 8 x 4 doubles every pixel (nearest neighbour).
  auto f = solid(4, 2, 0);
  auto& d = const_cast<ndi::FrameSamples&>(f->data);
  d[(1 * 4 + 3) * 4] = 900;  // pixel (3, 1)
  auto s = canvas();
  blit_viewer_frame(s, *f, 500, 500, 8, 4);
  EXPECT_EQ(red_at(s, 506, 502), 900);
  EXPECT_EQ(red_at(s, 507, 503), 900);
  EXPECT_EQ(red_at(s, 505, 503), 0);
}

}  // namespace
}  // namespace ovrex::window
