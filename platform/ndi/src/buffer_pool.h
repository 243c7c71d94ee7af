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
  explicit BlockPool(size_t max_kept = 8) : max_kept_(max_kept) {}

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
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
        return block;
      }
    }
    Block block;
    block.capacity = size == 0 ? 1 : size;
    block.bytes.reset(new uint8_t[block.capacity]);
    return block;
  }

  void give(Block block) {
    if (!block.bytes) return;
    std::lock_guard lock(mutex_);
    if (kept_.size() < max_kept_) {
      kept_.push_back(std::move(block));
    } else {
      // Keep the larger blocks: they are the expensive ones to make.
      size_t smallest = 0;
      for (size_t i = 1; i < kept_.size(); ++i) {
        if (kept_[i].capacity < kept_[smallest].capacity) smallest = i;
      }
      if (!kept_.empty() && kept_[smallest].capacity < block.capacity) kept_[smallest] = std::move(block);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<Block> kept_;  // guarded by mutex_
  size_t max_kept_;
};

}  // namespace ndi_loopback
