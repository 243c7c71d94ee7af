#pragma once
// Sample buffers of a receiver's finished frames. A buffer comes back here when the last reader
// lets go of its frame, and the next frame of the same size is converted into it, so a running
// receiver neither maps and faults in 16 MB of fresh pages per 1080p frame nor keeps more
// buffers than this recycling needs.
//
// Threading: `take` runs on the capture thread; `give` on whichever thread drops a frame last.
// Both hold the pool's lock only to move a buffer handle in or out of the list (a new buffer is
// made and a surplus one freed outside it), so either waits for the lock rather than going
// without the pool.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ndi/processed_frame.h"

namespace ovrex::ndi {

class FrameBufferPool {
 public:
  // Buffers kept for reuse: two. The frames that readers still hold (the newest frame's slot,
  // the compositor's and the window's current pictures) are theirs, not the pool's; as those
  // readers move on at their own pace, two buffers come back between two frames often enough
  // that keeping only one would make a fresh 16 MB buffer for about one frame in seven (measured
  // with two readers), against one in a hundred with two.
  static constexpr std::size_t kKept = 2;

  // A buffer of `samples` samples (contents unspecified, never zero-filled): a kept one of that
  // size, else a new one.
  FrameSamples take(std::size_t samples);
  // Keeps `buffer` when there is room, else frees it.
  void give(FrameSamples&& buffer);

  // New buffers made by `take` so far, and buffers kept now.
  std::size_t allocated() const;
  std::size_t kept() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FrameSamples> spares_;  // under mutex_
  std::size_t allocated_ = 0;         // under mutex_
};

// A published frame whose samples go back to `pool` when its last reader lets go.
SharedVideoFrame make_pooled_frame(const std::shared_ptr<FrameBufferPool>& pool, FrameSamples data,
                                   std::size_t width, std::size_t height);
// The same with reduced levels (ProcessedVideoFrame::reduced), whose samples go back to
// `reduced_pool` (when there are any).
SharedVideoFrame make_pooled_frame(const std::shared_ptr<FrameBufferPool>& pool, FrameSamples data,
                                   std::size_t width, std::size_t height,
                                   const std::shared_ptr<FrameBufferPool>& reduced_pool,
                                   FrameSamples reduced);

}  // namespace ovrex::ndi
