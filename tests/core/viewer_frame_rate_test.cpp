// The smoothed frame rate that every viewer record keeps: the layout's viewers and the receivers
// kept for the program outputs are measured by this one estimator.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/viewer.h"

namespace ovrex::core {
namespace {

using namespace std::chrono_literals;

struct FrameRateTest : ::testing::Test {
  ManualClock clock;
  MultiviewerViewer viewer = MultiviewerViewer::create(clock.now());
  std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  void SetUp() override { viewer.frame_counter = counter; }
};

TEST_F(FrameRateTest, TheFirstEstimateIsTheRateAndLaterOnesAreSmoothed) {
  counter->store(15);
  clock.advance(500ms);
  viewer.estimate_frame_rate(clock.now());
  EXPECT_FLOAT_EQ(viewer.estimated_fps, 30.0f);
  EXPECT_EQ(viewer.frame_counter_base, 15u);
  EXPECT_EQ(viewer.fps_sample_at, clock.now());

  counter->store(75);
  clock.advance(1s);
  viewer.estimate_frame_rate(clock.now());
  EXPECT_FLOAT_EQ(viewer.estimated_fps, 0.3f * 60.0f + 0.7f * 30.0f);
}

TEST_F(FrameRateTest, NothingChangesBeforeHalfASecondWithoutACounterOrWithAClockThatWentBack) {
  counter->store(10);
  clock.advance(499ms);
  viewer.estimate_frame_rate(clock.now());
  EXPECT_EQ(viewer.estimated_fps, 0.0f) << "too early";
  EXPECT_EQ(viewer.frame_counter_base, 0u);

  viewer.estimate_frame_rate(clock.now() - 1s);
  EXPECT_EQ(viewer.estimated_fps, 0.0f) << "a clock reading before the last estimate";

  viewer.frame_counter.reset();
  clock.advance(1s);
  viewer.estimate_frame_rate(clock.now());
  EXPECT_EQ(viewer.estimated_fps, 0.0f) << "no receiver";
}

TEST(PictureGeneration, EveryRecordAndEveryRetirementGetsANewOne) {
  ManualClock clock;
  MultiviewerViewer a = MultiviewerViewer::create(clock.now());
  MultiviewerViewer b = MultiviewerViewer::create(clock.now());
  EXPECT_NE(a.picture_generation, b.picture_generation);
  const std::uint64_t before = a.picture_generation;
  a.retire_picture();
  EXPECT_NE(a.picture_generation, before);
  EXPECT_NE(a.picture_generation, b.picture_generation);
}

}  // namespace
}  // namespace ovrex::core
