// The pickup and the smoothed frame rate that every viewer record keeps: the layout's viewers (in
// the window and headless) and the receivers kept for the program outputs take their pictures and
// are measured by this one step.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "core/viewer.h"

namespace ovrex::core {
namespace {

using namespace std::chrono_literals;

// Each test starts the clock at the viewer's creation and moves it only through advance. The
// shared counter plays the receiver's running frame count and is attached in SetUp.
struct FrameRateTest : ::testing::Test {
  ManualClock clock;
  MultiviewerViewer viewer = MultiviewerViewer::create(clock.now());
  std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  void SetUp() override { viewer.frame_counter = counter; }
};

TEST_F(FrameRateTest, TheFirstEstimateIsTheRateAndLaterOnesAreSmoothed) {
  // 15 frames over 500 ms give 30 fps, which the first estimate takes as it is. That count and
  // time become the base for the next estimate.
  counter->store(15);
  clock.advance(500ms);
  viewer.estimate_frame_rate(clock.now());
  EXPECT_FLOAT_EQ(viewer.estimated_fps, 30.0f);
  EXPECT_EQ(viewer.frame_counter_base, 15u);
  EXPECT_EQ(viewer.fps_sample_at, clock.now());

  counter->store(75);
  clock.advance(1s);
  viewer.estimate_frame_rate(clock.now());
  // 75 - 15 = 60 frames in 1 s give 60 fps. This is blended 0.3 new to 0.7 old: 18 + 21 = 39.
  EXPECT_FLOAT_EQ(viewer.estimated_fps, 0.3f * 60.0f + 0.7f * 30.0f);
}

TEST_F(FrameRateTest, NothingChangesBeforeHalfASecondWithoutACounterOrWithAClockThatWentBack) {
  counter->store(10);
  // 499 ms is under the half second an estimate needs, so neither the rate nor the base moves.
  clock.advance(499ms);
  viewer.estimate_frame_rate(clock.now());
  EXPECT_EQ(viewer.estimated_fps, 0.0f) << "too early";
  EXPECT_EQ(viewer.frame_counter_base, 0u);

  // A reading earlier than the last sample time is ignored.
  viewer.estimate_frame_rate(clock.now() - 1s);
  EXPECT_EQ(viewer.estimated_fps, 0.0f) << "a clock reading before the last estimate";

  viewer.frame_counter.reset();
  clock.advance(1s);
  viewer.estimate_frame_rate(clock.now());
  EXPECT_EQ(viewer.estimated_fps, 0.0f) << "no receiver";
}

ndi::SharedVideoFrame picture() {
  // Each call makes a new frame object with the same content. The pickup treats each new object as
  // a new picture, so two calls give two different pictures.
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = 2;
  frame->height = 2;
  frame->data.assign(16, 512);
  return frame;
}

// The information of a 2x2 frame at `rate` frames per second.
ndi::VideoFrameMeta meta_at(int rate) {
  ndi::VideoFrameMeta meta;
  meta.xres = 2;
  meta.yres = 2;
  meta.frame_rate_n = rate;
  meta.frame_rate_d = 1;
  return meta;
}

struct PickUpTest : FrameRateTest {
  // The frame and metadata slots are shared with the viewer, so the test writes into them in place
  // of the capture side.
  std::shared_ptr<TryLockSlot<ndi::SharedVideoFrame>> frames = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  std::shared_ptr<TryLockSlot<std::optional<ndi::VideoFrameMeta>>> metas =
      std::make_shared<TryLockSlot<std::optional<ndi::VideoFrameMeta>>>();
  void SetUp() override {
    FrameRateTest::SetUp();
    viewer.frame_slot = frames;
    viewer.meta_slot = metas;
  }
};

TEST_F(PickUpTest, ANewPictureIsTakenAndCountedOnceWithItsTimeAndFrameInformation) {
  const ndi::SharedVideoFrame first = picture();
  frames->store(first);
  metas->store(meta_at(50));
  clock.advance(10ms);
  // A new picture is taken and counted once, stamped with the pickup time, and its frame
  // information, rate 50, is copied from the metadata slot.
  EXPECT_TRUE(viewer.pick_up_frame(clock.now()));
  EXPECT_EQ(viewer.display_frame, first);
  EXPECT_EQ(viewer.frames_taken, 1u);
  EXPECT_EQ(viewer.last_frame_at, clock.now());
  ASSERT_TRUE(viewer.frame_info.has_value());
  EXPECT_EQ(viewer.frame_info->frame_rate_n, 50);

  clock.advance(10ms);
  EXPECT_FALSE(viewer.pick_up_frame(clock.now())) << "the same picture again";
  EXPECT_EQ(viewer.frames_taken, 1u);
  EXPECT_EQ(viewer.last_frame_at, clock.now() - 10ms);

  frames->store(picture());
  EXPECT_TRUE(viewer.pick_up_frame(clock.now()));
  EXPECT_EQ(viewer.frames_taken, 2u);
}

TEST_F(PickUpTest, AnEmptyOrBusySlotKeepsThePictureShown) {
  const ndi::SharedVideoFrame first = picture();
  frames->store(first);
  ASSERT_TRUE(viewer.pick_up_frame(clock.now()));
  frames->store(nullptr);
  EXPECT_FALSE(viewer.pick_up_frame(clock.now()));
  EXPECT_EQ(viewer.display_frame, first);
  frames->store(picture());
  {
    // The capture side holds the slot and never lets go while the pickup runs: nothing waits.
    std::promise<void> held, release;
    // The writer holds the slot's lock until after the pickup returns. A pickup that waited for
    // the lock would hang the test, so a false return shows it gives up at once.
    std::thread writer([&] {
      auto guard = frames->mutex().lock();
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_FALSE(viewer.pick_up_frame(clock.now()));
    release.set_value();
    writer.join();
  }
  EXPECT_EQ(viewer.display_frame, first);
  EXPECT_EQ(viewer.frames_taken, 1u);
}

TEST_F(PickUpTest, AConnectionLossTakesTheFrameInformationAndTheRateMeasuredOnTheLostConnection) {
  auto receiver = std::make_shared<ndi::SharedMediaSource>();
  viewer.shared_source = receiver;
  metas->store(meta_at(50));
  // 15 frames in 500 ms give the first rate, 30 fps.
  counter->store(15);
  clock.advance(500ms);
  viewer.pick_up_frame(clock.now());
  ASSERT_TRUE(viewer.frame_info.has_value());
  ASSERT_FLOAT_EQ(viewer.estimated_fps, 30.0f);

  // The receiver loses its connection: its frame information is gone when it counts the loss.
  metas->store(std::nullopt);
  // The pickup sees the loss count rise. It clears the frame information and rate, and rebases on
  // the current count of 15 at this time, so frames from before the loss never enter the next
  // rate.
  receiver->connection_losses.store(1);
  clock.advance(100ms);
  viewer.pick_up_frame(clock.now());
  EXPECT_FALSE(viewer.frame_info.has_value());
  EXPECT_EQ(viewer.estimated_fps, 0.0f);
  EXPECT_EQ(viewer.frame_counter_base, 15u);
  EXPECT_EQ(viewer.fps_sample_at, clock.now());

  // The frames after it make the next rate on their own, unsmoothed by the earlier one.
  metas->store(meta_at(25));
  counter->store(25);
  clock.advance(500ms);
  // 25 - 15 = 10 frames in 500 ms give 20 fps. This is taken as a first estimate because the loss
  // cleared the old rate.
  viewer.pick_up_frame(clock.now());
  ASSERT_TRUE(viewer.frame_info.has_value());
  EXPECT_EQ(viewer.frame_info->frame_rate_n, 25);
  EXPECT_FLOAT_EQ(viewer.estimated_fps, 20.0f);

  // Each loss is seen once.
  clock.advance(500ms);
  counter->store(40);
  // The loss count is still 1, so nothing resets. 15 frames in 500 ms give 30 fps, blended with 20
  // to get 23.
  viewer.pick_up_frame(clock.now());
  EXPECT_TRUE(viewer.frame_info.has_value());
  EXPECT_FLOAT_EQ(viewer.estimated_fps, 0.3f * 30.0f + 0.7f * 20.0f);
}

// Once the receiver counts, its count tells a new frame: without a picture held (nobody draws
// it), and when a picture is taken up again after a while without one.
TEST_F(PickUpTest, OnceTheReceiverCountsItsCountTellsANewFrame) {
  const ndi::SharedVideoFrame first = picture();
  frames->store(first);
  counter->store(7);
  clock.advance(10ms);
  // With false, the pickup holds no picture. The counter moving from 0 to 7 counts one new frame,
  // not seven, and stamps the time, yet the call returns false.
  EXPECT_FALSE(viewer.pick_up_frame(clock.now(), false)) << "no picture is held";
  EXPECT_EQ(viewer.display_frame, nullptr);
  EXPECT_EQ(viewer.frames_taken, 1u);
  EXPECT_EQ(viewer.last_frame_at, clock.now());

  clock.advance(10ms);
  EXPECT_FALSE(viewer.pick_up_frame(clock.now(), false));
  EXPECT_EQ(viewer.frames_taken, 1u) << "the count did not move";

  clock.advance(10ms);
  // Taking up the same frame again shows it but counts nothing, since the counter has not moved
  // since the last count.
  EXPECT_TRUE(viewer.pick_up_frame(clock.now())) << "the picture is shown again";
  EXPECT_EQ(viewer.display_frame, first);
  EXPECT_EQ(viewer.frames_taken, 1u) << "but it is not a new frame";
  EXPECT_EQ(viewer.last_frame_at, clock.now() - 20ms);

  counter->store(8);
  // The counter moved to 8 while the slot still holds the picture shown, so a frame is counted
  // though nothing new is taken.
  EXPECT_FALSE(viewer.pick_up_frame(clock.now())) << "counted while the slot still holds the picture shown";
  EXPECT_EQ(viewer.frames_taken, 2u);
  frames->store(picture());
  EXPECT_TRUE(viewer.pick_up_frame(clock.now()));
  // The new picture is taken, but the counter step already counted its frame, so the count stays
  // 2.
  EXPECT_EQ(viewer.frames_taken, 2u) << "the same frame is not counted twice";
}

TEST_F(PickUpTest, ThePickupEstimatesTheFrameRate) {
  counter->store(25);
  clock.advance(1s);
  // No picture is stored, so the call returns false, yet it still runs the estimate: 25 frames in
  // 1 s give 25 fps.
  EXPECT_FALSE(viewer.pick_up_frame(clock.now()));
  EXPECT_FLOAT_EQ(viewer.estimated_fps, 25.0f);
}

TEST(PictureGeneration, EveryRecordAndEveryRetirementGetsANewOne) {
  ManualClock clock;
  MultiviewerViewer a = MultiviewerViewer::create(clock.now());
  MultiviewerViewer b = MultiviewerViewer::create(clock.now());
  // Two records created at the same instant still get different generations, and retiring a
  // picture gives a generation that matches neither.
  EXPECT_NE(a.picture_generation, b.picture_generation);
  const std::uint64_t before = a.picture_generation;
  a.retire_picture();
  EXPECT_NE(a.picture_generation, before);
  EXPECT_NE(a.picture_generation, b.picture_generation);
}

}  // namespace
}  // namespace ovrex::core
