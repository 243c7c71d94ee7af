// The wait before a receiver dials its source again. A source that keeps failing or breaking its
// connections is dialled less and less often: the wait starts short and doubles with every dial
// that brought no frame, up to a few seconds; a frame received brings it back to the start.
#pragma once

#include <algorithm>
#include <chrono>

namespace ndi_loopback {

class RedialBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{50};
  static constexpr std::chrono::milliseconds kLongest{3200};

  // The wait before the next dial; the one after it is twice as long (at most kLongest).
  std::chrono::milliseconds next() {
    const std::chrono::milliseconds wait = wait_;
    wait_ = std::min(wait_ * 2, kLongest);
    return wait;
  }
  // A frame came through: the next wait is the first one again.
  void reset() { wait_ = kFirst; }

 private:
  std::chrono::milliseconds wait_ = kFirst;
};

}  // namespace ndi_loopback
