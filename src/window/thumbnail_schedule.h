#pragma once
// Which launchpad thumbnails are composed in this frame. A picture whose inputs changed (or that
// has none yet) comes first, in card order; then pictures that are 100 ms old or older, oldest
// first. At most `kThumbnailComposesPerFrame` are composed in one frame: the others keep their
// last picture and come first in a later frame, so the work of nine live launchpads is spread
// over several frames instead of landing in one, and no picture is composed more often than
// every 100 ms unless its inputs change.
//
// Threading: pure functions; main thread only in use.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/clock.h"
#include "window/launchpad_thumbnail.h"

namespace ovrex::window {

inline constexpr std::size_t kThumbnailComposesPerFrame = 2;
// The shortest wait before the next frame when pictures were deferred (about one display frame).
inline constexpr std::chrono::milliseconds kThumbnailDeferredRepaint{16};

enum class ThumbnailState {
  Current,  // may be shown again as it is
  Changed,  // no picture yet, or its inputs changed: compose at the next opportunity
  Stale,    // same inputs, 100 ms old or older
};

struct ThumbnailCandidate {
  ThumbnailState state = ThumbnailState::Current;
  std::chrono::nanoseconds age{0};  // since the picture was composed (0 for Changed)
};

struct ThumbnailPlan {
  std::vector<bool> compose;  // per candidate, in the candidates' order
  // How long the page may wait before drawing again for the thumbnails: one display frame when
  // some were deferred, else until the next one turns 100 ms old; none when nothing is live.
  std::chrono::milliseconds repaint_after{0};
  bool repaint = false;
};

// The candidate of a launchpad whose stored picture is `entry` (null: none yet).
ThumbnailCandidate thumbnail_candidate(const LaunchpadThumbnailEntry* entry, std::uint64_t signature,
                                       Clock::time_point now);

ThumbnailPlan plan_thumbnail_composes(const std::vector<ThumbnailCandidate>& candidates,
                                      std::size_t per_frame = kThumbnailComposesPerFrame);

}  // namespace ovrex::window
