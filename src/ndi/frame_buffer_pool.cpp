/*
 * Recycles frame sample buffers. take hands out a kept buffer of exactly the requested size, or
 * makes a new one. give keeps a returned buffer while fewer than kKept are held. make_pooled_frame
 * gives each frame a deleter that returns its buffers through give when the last shared owner
 * drops it.
 */
#include "ndi/frame_buffer_pool.h"

namespace ovrex::ndi {

FrameSamples FrameBufferPool::take(std::size_t samples) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
      // Only an exact size match is reused; the first match in the list is taken.
      if (it->size() == samples) {
        FrameSamples buffer = std::move(*it);
        spares_.erase(it);
        return buffer;
      }
    }
    // Counted under the lock while the allocation itself happens after it.
    ++allocated_;
  }
  return FrameSamples(samples);  // default-initialised: the pages are touched first by the conversion
}

void FrameBufferPool::give(FrameSamples&& buffer) {
  // Declared before the locked block so that a surplus buffer is freed when the function returns,
  // after the lock is released; on the kept path it stays empty.
  FrameSamples freed;  // released after the lock
  {
    std::lock_guard lock(mutex_);
    if (spares_.size() < kKept) {
      spares_.push_back(std::move(buffer));
      return;
    }
  }
  freed = std::move(buffer);
}

std::size_t FrameBufferPool::allocated() const {
  std::lock_guard lock(mutex_);
  return allocated_;
}

std::size_t FrameBufferPool::kept() const {
  std::lock_guard lock(mutex_);
  return spares_.size();
}

SharedVideoFrame make_pooled_frame(const std::shared_ptr<FrameBufferPool>& pool, FrameSamples data,
                                   std::size_t width, std::size_t height) {
  auto* frame = new ProcessedVideoFrame{std::move(data), width, height, {}};
  // The deleter holds a copy of the pool pointer, so the pool outlives every frame still using its
  // buffers.
  return SharedVideoFrame(frame, [pool](const ProcessedVideoFrame* f) {
    // The frame was created non-const by new, so casting away const in the deleter to move its
    // samples out is allowed.
    auto* owned = const_cast<ProcessedVideoFrame*>(f);
    pool->give(std::move(owned->data));
    delete owned;
  });
}

SharedVideoFrame make_pooled_frame(const std::shared_ptr<FrameBufferPool>& pool, FrameSamples data,
                                   std::size_t width, std::size_t height,
                                   const std::shared_ptr<FrameBufferPool>& reduced_pool,
                                   FrameSamples reduced) {
  auto* frame = new ProcessedVideoFrame{std::move(data), width, height, std::move(reduced)};
  return SharedVideoFrame(frame, [pool, reduced_pool](const ProcessedVideoFrame* f) {
    auto* owned = const_cast<ProcessedVideoFrame*>(f);
    pool->give(std::move(owned->data));
    // An empty reduced buffer is not returned, so the reduced pool never keeps a zero-size buffer
    // from a frame without reduced levels.
    if (!owned->reduced.empty()) reduced_pool->give(std::move(owned->reduced));
    delete owned;
  });
}

}  // namespace ovrex::ndi
