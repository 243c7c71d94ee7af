/*
 * Tests interleaved_to_stereo_pairs, which spreads interleaved channels over a fixed number of
 * stereo pairs, padding with zeros and cutting extra channels. It also tests StereoResampler,
 * which interpolates stereo frames between two rates. The resampler carries the last frame and a
 * fractional position from one process call to the next.
 */
#include "audio/resampler.h"
#include "audio/stereo_pairs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ovrex::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<float> frame16(std::initializer_list<float> head) {
  std::vector<float> f(head);
  f.resize(16, 0.0f);
  return f;
}
std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(StereoPairs, ZeroChannelsOrPairsGiveNothing) {
  // Zero channels, or zero pairs, give an empty result.
  EXPECT_THAT(interleaved_to_stereo_pairs(std::vector<float>{1, 2}, 0, 8), IsEmpty());
  EXPECT_THAT(interleaved_to_stereo_pairs(std::vector<float>{1, 2}, 2, 0), IsEmpty());
}

TEST(StereoPairs, SplitsEachLayoutIntoEightPairs) {
  struct Case {
    const char* what;
    std::vector<float> samples;
    std::size_t channels;
    std::vector<float> expected;
  } cases[] = {
      {"mono fills both sides of pair 0", {1, 2}, 1, concat(frame16({1, 1}), frame16({2, 2}))},
      {"stereo stays in pair 0", {1, 2, 3, 4}, 2, concat(frame16({1, 2}), frame16({3, 4}))},
      {"three channels", {7, 8, 9}, 3, frame16({7, 8, 9, 0})},
      {"trailing partial frame", {0, 1, 2, 3, 4}, 2, concat(concat(frame16({0, 1}), frame16({2, 3})), frame16({4, 0}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(interleaved_to_stereo_pairs(c.samples, c.channels, 8), c.expected);
  }
}

TEST(StereoPairs, TwentyChannelsKeepTheFirstSixteen) {
  std::vector<float> frame(20);
  for (int i = 0; i < 20; ++i) frame[i] = static_cast<float>(i);
  // 8 pairs leave 16 slots, so channels 16 to 19 are dropped.
  auto out = interleaved_to_stereo_pairs(frame, 20, 8);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(out.front(), 0.0f);
  EXPECT_EQ(out.back(), 15.0f);
}

// Frames as interleaved floats: A = (1, -1), B = (2, -2), ...
std::vector<float> frames(std::initializer_list<float> lefts) {
  std::vector<float> out;
  for (float l : lefts) out.insert(out.end(), {l, -l});
  return out;
}

TEST(StereoResampler, UpsamplingByTwoInterpolatesAndCarriesTheLastFrame) {
  StereoResampler r(24'000, 48'000);
  // The step is 0.5, so outputs fall halfway between input frames. Output stops before frame 4,
  // which is carried with position 0. The next call then starts from 4 and interpolates toward 5.
  EXPECT_THAT(r.process(frames({1, 2, 3, 4})), ElementsAreArray(frames({1, 1.5f, 2, 2.5f, 3, 3.5f})));
  EXPECT_TRUE(r.has_last_frame);
  EXPECT_EQ(r.last_frame, std::make_pair(4.0f, -4.0f));
  EXPECT_EQ(r.position, 0.0);
  EXPECT_THAT(r.process(frames({5, 6})), ElementsAreArray(frames({4, 4.5f, 5, 5.5f})));
}

TEST(StereoResampler, DownsamplingByTwoSkipsFramesAndKeepsTheFraction) {
  StereoResampler r(96'000, 48'000);
  // The step is 2, so frames 1 and 3 are emitted. Position 4 would land on frame 5, the last
  // frame, which is carried with position 0.
  EXPECT_THAT(r.process(frames({1, 2, 3, 4, 5})), ElementsAreArray(frames({1, 3})));
  EXPECT_EQ(r.last_frame.first, 5.0f);
  EXPECT_EQ(r.position, 0.0);
  EXPECT_THAT(r.process(frames({6, 7, 8})), ElementsAreArray(frames({5, 7})));
  // From carried 5 through 8, positions 0 and 2 give 5 and 7. The next position, 4, is one frame
  // past the new carried frame 8, hence 1.0.
  EXPECT_EQ(r.position, 1.0);
}

TEST(StereoResampler, TooShortBlocksOnlyCarry) {
  StereoResampler r(24'000, 48'000);
  EXPECT_THAT(r.process(std::vector<float>{0.5f}), IsEmpty());
  EXPECT_FALSE(r.has_last_frame);
  EXPECT_EQ(r.position, 0.0);
  EXPECT_THAT(r.process(frames({1})), IsEmpty());
  EXPECT_TRUE(r.has_last_frame);
  EXPECT_EQ(r.last_frame.first, 1.0f);
  // Only with a carried frame and a new one is there something to interpolate between: 1 then 1.5.
  EXPECT_THAT(r.process(frames({2})), ElementsAreArray(frames({1, 1.5f})));
  // A lone float leaves the carried frame and the position as they were.
  r.position = 0.25;
  EXPECT_THAT(r.process(std::vector<float>{0.5f}), IsEmpty());
  EXPECT_TRUE(r.has_last_frame);
  EXPECT_EQ(r.last_frame, std::make_pair(2.0f, -2.0f));
  EXPECT_EQ(r.position, 0.25);
}

TEST(StereoResampler, OddTrailingSampleIsIgnored) {
  StereoResampler r(24'000, 48'000);
  auto block = frames({1, 2});
  block.push_back(99.0f);
  EXPECT_THAT(r.process(block), ElementsAreArray(frames({1, 1.5f})));
  EXPECT_EQ(r.last_frame.first, 2.0f);
}

TEST(StereoResampler, EqualOrZeroRatesPassWholeFramesThrough) {
  for (auto [in, out] : {std::pair{48'000u, 48'000u}, std::pair{0u, 48'000u}, std::pair{48'000u, 0u}}) {
    StereoResampler r(48'000, 48'000);
    r.set_rates(in, out);
    r.position = 0.5;
    // With equal rates, or with either rate zero, frames pass through unchanged, the position
    // resets, and the last frame is remembered.
    EXPECT_THAT(r.process(frames({1, 2})), ElementsAreArray(frames({1, 2})));
    EXPECT_EQ(r.position, 0.0);
    EXPECT_EQ(r.last_frame, std::make_pair(2.0f, -2.0f));
    // An odd block hands on whole frames only, so left and right stay in place.
    EXPECT_THAT(r.process(std::vector<float>{3, -3, 4}), ElementsAre(3.0f, -3.0f));
    EXPECT_EQ(r.last_frame, std::make_pair(3.0f, -3.0f));
    EXPECT_THAT(r.process(std::vector<float>{}), IsEmpty());
  }
}

TEST(StereoResampler, SetRatesRestartsTheInterpolationOnlyOnAChange) {
  StereoResampler r(24'000, 48'000);
  r.process(frames({1, 2, 3}));
  r.position = 1.75;
  r.set_rates(24'000, 48'000);
  EXPECT_TRUE(r.has_last_frame);
  EXPECT_EQ(r.position, 1.75);
  // Same rates keep the state. A change forgets the carried frame, moves the position from 1.75 to
  // 1.0, and recomputes step as the input rate over the output rate.
  r.set_rates(44'100, 48'000);
  EXPECT_FALSE(r.has_last_frame);
  EXPECT_EQ(r.position, 1.0);
  EXPECT_DOUBLE_EQ(r.step, 44'100.0 / 48'000.0);
}

}  // namespace
}  // namespace ovrex::audio
