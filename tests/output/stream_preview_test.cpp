// The stream preview: the canvas reduced to 960x540 bytes, at most once per interval.

#include "output/stream_preview.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ovrex::output::test {
namespace {

using namespace std::chrono_literals;

// Sample count of a 1920x1080 canvas with four 16-bit samples per pixel: 1920 * 1080 * 4 =
// 8,294,400.
constexpr std::size_t kCanvas = 1920 * 1080 * 4;

// The reduction written the plain way: every second pixel of every second row, samples >> 2.
std::vector<std::uint8_t> reference(const std::vector<std::uint16_t>& canvas) {
  std::vector<std::uint8_t> out;
  // Output order is row, column, channel, and preview pixel (x, y) comes from canvas pixel (2x,
  // 2y); for example, preview pixel (1, 1) reads samples from index (2 * 1920 + 2) * 4.
  for (std::size_t y = 0; y < 540; ++y)
    for (std::size_t x = 0; x < 960; ++x)
      for (std::size_t c = 0; c < 4; ++c) out.push_back(static_cast<std::uint8_t>(canvas[((2 * y) * 1920 + 2 * x) * 4 + c] >> 2));
  return out;
}

// A fixed seed gives the same canvas on every run, and gen() % 1024 keeps every sample a 10-bit
// level from 0 to 1023.
std::vector<std::uint16_t> canvas_of(unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint16_t> canvas(kCanvas);
  for (auto& s : canvas) s = static_cast<std::uint16_t>(gen() % 1024);
  return canvas;
}

TEST(StreamPreview, TheReductionMatchesThePlainOneForEveryLevel) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> canvas;
  };
  std::vector<Case> cases;
  cases.push_back({"noise", canvas_of(1)});
  cases.push_back({"black", std::vector<std::uint16_t>(kCanvas, 0)});
  // 1020 >> 2 is 255, the top byte value.
  cases.push_back({"white", std::vector<std::uint16_t>(kCanvas, 1020)});
  std::vector<std::uint16_t> ramp(kCanvas);
  for (std::size_t i = 0; i < kCanvas; ++i) ramp[i] = static_cast<std::uint16_t>(i % 1024);  // every 10-bit level
  cases.push_back({"ramp", ramp});
  for (const Case& c : cases) {
    // Prefilling with 0xAB makes a byte the reduction fails to write show up as a mismatch
    // wherever the reference byte differs; vectors of different sizes also compare unequal, which
    // checks kStreamPreviewBytes against 960 * 540 * 4.
    std::vector<std::uint8_t> out(kStreamPreviewBytes, 0xAB);
    reduce_canvas_to_preview(c.canvas.data(), out.data());
    EXPECT_EQ(out, reference(c.canvas)) << c.name;
  }
}

TEST(StreamPreview, AtMostOnePreviewPerIntervalEachAWholeReducedCanvas) {
  std::vector<std::vector<std::uint8_t>> sent;
  // The sink keeps each frame and accepts it by returning true, and 100ms is the interval.
  StreamPreview preview([&](std::vector<std::uint8_t> frame) {
    sent.push_back(std::move(frame));
    return true;
  }, 100ms);
  const auto canvas = canvas_of(2);
  const Clock::time_point t0{std::chrono::seconds(50)};
  struct Step {
    std::chrono::milliseconds at;
    bool made;
  };
  // Traced: 0 ms makes a preview, 16 and 99 ms fall inside that 100 ms window, 100 ms makes the
  // next, 150 ms and the backward 40 ms are refused, then 200 ms and 500 ms each make one.
  const Step steps[] = {{0ms, true}, {16ms, false}, {99ms, false}, {100ms, true}, {150ms, false},
                        {40ms, false},  // a clock that went back counts as no time
                        {200ms, true}, {500ms, true}};
  std::size_t made = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(preview.offer(canvas, t0 + s.at), s.made) << "at " << s.at.count();
    // The bool adds as 0 or 1.
    made += s.made;
  }
  // made() must agree with the expected count and with the frames the sink actually received.
  EXPECT_EQ(preview.made(), made);
  ASSERT_EQ(sent.size(), made);
  // Every step offers the same canvas, so checking the first frame is enough.
  EXPECT_EQ(sent[0], reference(canvas));
}

TEST(StreamPreview, ACanvasOfAnotherSizeMakesNoPreview) {
  int calls = 0;
  // ++calls > 0 is always true, so a refused offer can only come from the preview's own size
  // check.
  StreamPreview preview([&](std::vector<std::uint8_t>) { return ++calls > 0; }, 100ms);
  // An empty canvas and one a single pixel (four samples) short are both refused before the sink
  // is reached, and neither counts toward made().
  EXPECT_FALSE(preview.offer({}, Clock::time_point{}));
  EXPECT_FALSE(preview.offer(std::vector<std::uint16_t>(kCanvas - 4), Clock::time_point{}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(preview.made(), 0u);
  // Time zero still works here because no preview has been made yet, so no interval has started.
  EXPECT_TRUE(preview.offer(std::vector<std::uint16_t>(kCanvas), Clock::time_point{}));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ovrex::output::test
