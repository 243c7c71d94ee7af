#pragma once
// The live preview the stream clients watch: the composed 1920x1080 canvas reduced to 960x540
// 8-bit RGBA on the compositor's thread, at most once per interval, and handed to the preview
// encoder's channel. The output driver attaches one to a launchpad's slot only while a stream
// client is connected, so nothing is reduced or encoded while nobody watches.
//
// Threading: `offer` runs on the compositor thread only; `made` may be read from any thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/clock.h"

namespace ovrex::output {

inline constexpr std::size_t kStreamPreviewWidth = 960;
inline constexpr std::size_t kStreamPreviewHeight = 540;
inline constexpr std::size_t kStreamPreviewBytes = kStreamPreviewWidth * kStreamPreviewHeight * 4;

// Reduces a whole 1920x1080 canvas (16-bit samples holding 8-bit values times 4) to 960x540
// bytes: every second pixel of every second row, each sample shifted right by 2. `out` holds
// kStreamPreviewBytes bytes. Vector code where the processor has it.
void reduce_canvas_to_preview(const std::uint16_t* canvas, std::uint8_t* out);

class StreamPreview {
 public:
  // Offers one reduced frame; false when it was dropped (the encoder still busy or gone).
  using Send = std::function<bool(std::vector<std::uint8_t>)>;

  StreamPreview(Send send, std::chrono::milliseconds interval) : send_(std::move(send)), interval_(interval) {}

  // After a launchpad's canvas is composed at `now`: when no preview was made yet, or at least
  // the interval has passed since the last (an earlier `now` counts as no time), reduces a whole
  // canvas and offers it. True when a preview was made.
  bool offer(const std::vector<std::uint16_t>& canvas, Clock::time_point now);

  // Previews made so far.
  std::uint64_t made() const { return made_.load(std::memory_order_relaxed); }

 private:
  Send send_;
  std::chrono::milliseconds interval_;
  std::optional<Clock::time_point> last_;  // compositor thread only
  std::atomic<std::uint64_t> made_{0};
};

using SharedStreamPreview = std::shared_ptr<StreamPreview>;

}  // namespace ovrex::output
