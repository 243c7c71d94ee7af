// Recycling of the sample buffers of published frames.

#include "ndi/frame_buffer_pool.h"

#include <gtest/gtest.h>

namespace ovrex::ndi {
namespace {

constexpr std::size_t k1080p = 1920 * 1080 * 4;

TEST(FrameBufferPool, AFrameLetGoLendsItsBufferToTheNextFrameOfThatSize) {
  auto pool = std::make_shared<FrameBufferPool>();
  std::vector<std::uint16_t> first = pool->take(k1080p);
  const std::uint16_t* first_data = first.data();
  SharedVideoFrame frame = make_pooled_frame(pool, std::move(first), 1920, 1080);
  EXPECT_EQ(frame->data.data(), first_data);
  EXPECT_EQ(frame->width, 1920u);
  frame.reset();  // the last reader lets go
  EXPECT_EQ(pool->kept(), 1u);
  std::vector<std::uint16_t> second = pool->take(k1080p);
  EXPECT_EQ(second.data(), first_data) << "the same buffer again";
  EXPECT_EQ(pool->allocated(), 1u);
  EXPECT_EQ(pool->kept(), 0u);
  std::vector<std::uint16_t> other = pool->take(640 * 360 * 4);
  EXPECT_EQ(other.size(), 640u * 360u * 4u);
  EXPECT_EQ(pool->allocated(), 2u) << "another size needs a buffer of its own";
}

TEST(FrameBufferPool, AtMostTwoBuffersAreKeptWhateverComesBack) {
  auto pool = std::make_shared<FrameBufferPool>();
  std::vector<SharedVideoFrame> held;
  for (int i = 0; i < 4; ++i) held.push_back(make_pooled_frame(pool, pool->take(k1080p), 1920, 1080));
  EXPECT_EQ(pool->allocated(), 4u) << "readers held every frame";
  held.clear();
  EXPECT_EQ(pool->kept(), FrameBufferPool::kKept);
  EXPECT_EQ(FrameBufferPool::kKept, 2u);
}

TEST(FrameBufferPool, AFrameWithReducedLevelsReturnsThemToTheirOwnPool) {
  auto pool = std::make_shared<FrameBufferPool>();
  auto reduced_pool = std::make_shared<FrameBufferPool>();
  const std::size_t reduced_size = reduced_level_samples(1920, 1080);
  std::vector<std::uint16_t> reduced = reduced_pool->take(reduced_size);
  const std::uint16_t* reduced_data = reduced.data();
  SharedVideoFrame frame = make_pooled_frame(pool, pool->take(k1080p), 1920, 1080, reduced_pool, std::move(reduced));
  EXPECT_EQ(frame->reduced.data(), reduced_data);
  EXPECT_NE(frame->level(2).samples, nullptr);
  frame.reset();
  EXPECT_EQ(pool->kept(), 1u);
  EXPECT_EQ(reduced_pool->kept(), 1u);
  EXPECT_EQ(reduced_pool->take(reduced_size).data(), reduced_data);
  // A frame without levels gives nothing to the levels' pool.
  make_pooled_frame(pool, pool->take(16), 2, 2, reduced_pool, {}).reset();
  EXPECT_EQ(reduced_pool->kept(), 0u);
}

TEST(FrameBufferPool, AFrameOutlivingThePoolsOwnerStillReturnsItsBuffer) {
  SharedVideoFrame frame;
  std::weak_ptr<FrameBufferPool> watched;
  {
    auto pool = std::make_shared<FrameBufferPool>();
    watched = pool;
    frame = make_pooled_frame(pool, pool->take(16), 2, 2);
  }
  EXPECT_FALSE(watched.expired()) << "the frame keeps its pool";
  frame.reset();
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace ovrex::ndi
