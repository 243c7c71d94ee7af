/*
 * Tests FrameQueue, a queue of floats grouped into frames whose size is the template argument.
 * Capacity is rounded down to whole frames. Pushes and pops whose length is not a whole number of
 * frames are refused. The drop-oldest pushes evict frames from the front to make room. TapQueue is
 * the 16-float-frame form used by the input taps.
 */
#include "audio/frame_queue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace ovrex::audio {
namespace {

std::vector<float> counting(std::size_t n, float from = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(FrameQueue, HoldsWholeFramesAndCountsInSamples) {
  FrameQueue<4> queue(10);  // room for two frames of 4; the 2 extra samples make no frame
  EXPECT_EQ(queue.frame_capacity(), 2u);
  EXPECT_EQ(queue.capacity(), 8u);
  EXPECT_FALSE(queue.try_push_n(counting(3))) << "not a whole frame";
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(queue.try_push_n(counting(8)));
  EXPECT_TRUE(queue.full());
  EXPECT_EQ(queue.size(), 8u);
  EXPECT_EQ(queue.frames(), 2u);
  EXPECT_FALSE(queue.try_push_frame({9, 9, 9, 9}));
  std::vector<float> out(6);
  EXPECT_FALSE(queue.try_pop_n(out)) << "not a whole frame";
  FrameQueue<4>::Frame frame{};
  ASSERT_TRUE(queue.try_pop_frame(frame));
  EXPECT_EQ(frame, (FrameQueue<4>::Frame{0, 1, 2, 3}));
  // drain reports how many samples it discarded: one frame of 4 was left after the pop.
  EXPECT_EQ(queue.drain(), 4u);
  EXPECT_TRUE(queue.empty());
}

TEST(FrameQueue, PushIntoAFullQueueDiscardsTheOldestFrames) {
  FrameQueue<2> queue(6);
  EXPECT_TRUE(queue.push_n_drop_oldest(counting(6)));
  EXPECT_TRUE(queue.push_n_drop_oldest(counting(4, 100)));  // two frames make room for themselves
  std::vector<float> out(6);
  ASSERT_TRUE(queue.try_pop_n(out));
  // Before the second push the queue held 0..5 as three frames. Pushing 100..103 evicted the two
  // oldest frames, {0,1} and {2,3}, which leaves 4, 5 and then the new samples.
  EXPECT_EQ(out, (std::vector<float>{4, 5, 100, 101, 102, 103}));
  EXPECT_TRUE(queue.push_frame_drop_oldest({1, 2}));
  EXPECT_FALSE(queue.push_n_drop_oldest(counting(3))) << "not a whole frame";
}

TEST(FrameQueue, PopUpToTakesTheReadyWholeFrames) {
  FrameQueue<2> queue(8);
  ASSERT_TRUE(queue.try_push_n(counting(6)));
  std::vector<float> out(5);
  EXPECT_EQ(queue.try_pop_up_to(out), 4u) << "two whole frames fit";
  EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 4)), (std::vector<float>{0, 1, 2, 3}));
  // What is left is the one remaining frame of 2 samples, and after it nothing is ready, so the
  // call returns 0.
  EXPECT_EQ(queue.try_pop_up_to(out), 2u);
  EXPECT_EQ(queue.try_pop_up_to(out), 0u);
}

TEST(FrameQueue, ATapQueueOf192000SamplesHolds12000Frames) {
  TapQueue queue(192'000);
  // 192000 samples split into frames of 16 floats gives exactly 12000 frames, with nothing rounded
  // off.
  EXPECT_EQ(queue.frame_capacity(), 12'000u);
  EXPECT_EQ(queue.capacity(), 192'000u);
}

}  // namespace
}  // namespace ovrex::audio
