// Reusable byte blocks for frame data. A 1080p frame is several megabytes; taking a block that an
// earlier frame gave back avoids allocating and page-faulting that memory for every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ndi_loopback {

// Uninitialised bytes with their capacity.
struct Block {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;

  uint8_t* data() const { return bytes.get(); }
};

// Thread-safe: any thread may take and give back blocks (one mutex, held for a few pointer moves).
class BlockPool {
 public:
  // Keeps at most `max_kept` blocks of at most `max_kept_bytes` together; bigger ones are freed.
  explicit BlockPool(size_t max_kept = 8, size_t max_kept_bytes = size_t{512} << 20)
      : max_kept_(max_kept), max_kept_bytes_(max_kept_bytes) {}

  // A block of at least `size` bytes (contents undefined).
  Block take(size_t size) {
    {
      std::lock_guard lock(mutex_);
      size_t best = kept_.size();
      for (size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].capacity >= size && (best == kept_.size() || kept_[i].capacity < kept_[best].capacity)) {
          best = i;
        }
      }
      if (best != kept_.size()) {
        Block block = std::move(kept_[best]);
        kept_bytes_ -= block.capacity;
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
        return block;
      }
    }
    Block block;
    block.capacity = size == 0 ? 1 : size;
    block.bytes.reset(new uint8_t[block.capacity]);
    return block;
  }

  // Capacity of the blocks kept now.
  size_t kept_bytes() {
    std::lock_guard lock(mutex_);
    return kept_bytes_;
  }

  // Frees every kept block.
  void clear() {
    std::vector<Block> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(kept_);
      kept_bytes_ = 0;
    }
  }

  void give(Block block) {
    if (!block.bytes || block.capacity > max_kept_bytes_) return;
    std::lock_guard lock(mutex_);
    // Keep the larger blocks: they are the expensive ones to make. Smaller ones make room.
    while (!kept_.empty() && (kept_.size() >= max_kept_ || kept_bytes_ + block.capacity > max_kept_bytes_)) {
      size_t smallest = 0;
      for (size_t i = 1; i < kept_.size(); ++i) {
        if (kept_[i].capacity < kept_[smallest].capacity) smallest = i;
      }
      if (kept_[smallest].capacity >= block.capacity) return;
      kept_bytes_ -= kept_[smallest].capacity;
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(smallest));
    }
    if (max_kept_ == 0) return;
    kept_bytes_ += block.capacity;
    kept_.push_back(std::move(block));
  }

 private:
  std::mutex mutex_;
  std::vector<Block> kept_;  // guarded by mutex_
  size_t kept_bytes_ = 0;    // guarded by mutex_: capacity of kept_ together
  size_t max_kept_;
  size_t max_kept_bytes_;
};

}  // namespace ndi_loopback
