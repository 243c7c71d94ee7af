// Recycling of the sample buffers of published frames.

#include "ndi/frame_buffer_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>

namespace ovrex::ndi {
namespace {

constexpr std::size_t k1080p = 1920 * 1080 * 4;

TEST(FrameBufferPool, AFrameLetGoLendsItsBufferToTheNextFrameOfThatSize) {
  auto pool = std::make_shared<FrameBufferPool>();
  FrameSamples first = pool->take(k1080p);
  const std::uint16_t* first_data = first.data();
  SharedVideoFrame frame = make_pooled_frame(pool, std::move(first), 1920, 1080);
  EXPECT_EQ(frame->data.data(), first_data);
  EXPECT_EQ(frame->width, 1920u);
  frame.reset();  // the last reader lets go
  EXPECT_EQ(pool->kept(), 1u);
  FrameSamples second = pool->take(k1080p);
  EXPECT_EQ(second.data(), first_data) << "the same buffer again";
  EXPECT_EQ(pool->allocated(), 1u);
  EXPECT_EQ(pool->kept(), 0u);
  FrameSamples other = pool->take(640 * 360 * 4);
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
  FrameSamples reduced = reduced_pool->take(reduced_size);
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

// Threads taking and giving back at the same time each wait for the pool's lock: none is handed a
// new buffer while a kept one is there, so two threads that each hold at most one buffer at a
// time never need more than two.
TEST(FrameBufferPool, TakersAndGiversMeetingAtTheLockStillShareTheKeptBuffers) {
  auto pool = std::make_shared<FrameBufferPool>();
  constexpr std::size_t kSamples = 64;
  const auto churn = [&] {
    for (int i = 0; i < 20'000; ++i) pool->give(pool->take(kSamples));
  };
  std::thread other(churn);
  churn();
  other.join();
  EXPECT_LE(pool->allocated(), 2u);
  EXPECT_EQ(pool->kept(), pool->allocated());
}

// A fresh buffer is not zero-filled first: its samples are default-initialised.
TEST(FrameBufferPool, FrameSamplesAreDefaultInitialisedUnlessAValueIsGiven) {
  static_assert(std::is_same_v<decltype(ProcessedVideoFrame::data), FrameSamples>);
  // Value-initialising storage that already holds 5s would write 0; default-initialising leaves it.
  alignas(std::uint16_t) unsigned char storage[sizeof(std::uint16_t)];
  std::memset(storage, 5, sizeof storage);
  DefaultInitAllocator<std::uint16_t> allocator;
  auto* at = reinterpret_cast<std::uint16_t*>(storage);
  std::allocator_traits<DefaultInitAllocator<std::uint16_t>>::construct(allocator, at);
  std::uint16_t after;
  std::memcpy(&after, storage, sizeof after);
  EXPECT_EQ(after, 0x0505) << "constructing without a value writes nothing";
  std::allocator_traits<DefaultInitAllocator<std::uint16_t>>::construct(allocator, at, std::uint16_t{9});
  std::memcpy(&after, storage, sizeof after);
  EXPECT_EQ(after, 9u);
  EXPECT_EQ(FrameSamples(3, 0), (FrameSamples{0, 0, 0})) << "a given value is written";
}

}  // namespace
}  // namespace ovrex::ndi
