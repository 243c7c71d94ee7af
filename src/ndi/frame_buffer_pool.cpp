#include "ndi/frame_buffer_pool.h"

namespace ovrex::ndi {

std::vector<std::uint16_t> FrameBufferPool::take(std::size_t samples) {
  std::vector<std::uint16_t> buffer;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) {
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
      if (it->size() == samples) {
        buffer = std::move(*it);
        spares_.erase(it);
        return buffer;
      }
    }
    ++allocated_;
  }
  buffer.resize(samples);
  return buffer;
}

void FrameBufferPool::give(std::vector<std::uint16_t>&& buffer) {
  std::vector<std::uint16_t> freed;  // released after the lock
  std::lock_guard lock(mutex_);
  if (spares_.size() < kKept) {
    spares_.push_back(std::move(buffer));
  } else {
    freed = std::move(buffer);
  }
}

std::size_t FrameBufferPool::allocated() const {
  std::lock_guard lock(mutex_);
  return allocated_;
}

std::size_t FrameBufferPool::kept() const {
  std::lock_guard lock(mutex_);
  return spares_.size();
}

SharedVideoFrame make_pooled_frame(const std::shared_ptr<FrameBufferPool>& pool, std::vector<std::uint16_t> data,
                                   std::size_t width, std::size_t height) {
  auto* frame = new ProcessedVideoFrame{std::move(data), width, height, {}};
  return SharedVideoFrame(frame, [pool](const ProcessedVideoFrame* f) {
    auto* owned = const_cast<ProcessedVideoFrame*>(f);
    pool->give(std::move(owned->data));
    delete owned;
  });
}

SharedVideoFrame make_pooled_frame(const std::shared_ptr<FrameBufferPool>& pool, std::vector<std::uint16_t> data,
                                   std::size_t width, std::size_t height,
                                   const std::shared_ptr<FrameBufferPool>& reduced_pool,
                                   std::vector<std::uint16_t> reduced) {
  auto* frame = new ProcessedVideoFrame{std::move(data), width, height, std::move(reduced)};
  return SharedVideoFrame(frame, [pool, reduced_pool](const ProcessedVideoFrame* f) {
    auto* owned = const_cast<ProcessedVideoFrame*>(f);
    pool->give(std::move(owned->data));
    if (!owned->reduced.empty()) reduced_pool->give(std::move(owned->reduced));
    delete owned;
  });
}

}  // namespace ovrex::ndi
