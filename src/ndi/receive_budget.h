#pragma once
// What one receiver keeps of its converted pictures, and the largest picture it takes.
//
// A converted picture is 16-bit RGBA (8 bytes a pixel) with its reduced levels: eight times a
// 4-byte-per-pixel source frame and more. A receiver counts each of its pictures from the moment
// its buffers are taken for the conversion until its last reader (the newest frame's slot, the
// window, the program output, the preview, the frame cache) lets go; the buffers its pools keep
// for reuse are counted at the most they can hold. A picture that would take the count over the
// receiver's budget is not converted: it is dropped and counted, and the pictures already handed
// out stay as they are. Pictures larger than the bound below are dropped before any of that.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/clock.h"
#include "ndi/frame_buffer_pool.h"

namespace ovrex::ndi {

// The largest picture a receiver takes: at most 8192 pixels a side and at most the pixels of
// 4096 x 4096 (7680 x 2160 fits, 8192 x 8192 does not). Converted with its levels such a picture
// takes 168 MiB, so the budget below holds it with its pools' spares and a few readers.
inline constexpr std::int64_t kMaxReceivedSide = 8192;
inline constexpr std::int64_t kMaxReceivedPixels = std::int64_t{4096} * 4096;
// The bytes of converted pictures one receiver keeps at most.
inline constexpr std::uint64_t kReceiverPictureBudgetBytes = std::uint64_t{1} << 30;

// Whether a receiver takes a picture of this size: both sides from 1 to kMaxReceivedSide and at
// most kMaxReceivedPixels pixels (computed in 64 bits).
bool picture_size_taken(std::int64_t width, std::int64_t height);

// The bytes of the converted width x height picture with its reduced levels.
std::uint64_t converted_picture_bytes(std::size_t width, std::size_t height);

// One receiver's count of its converted pictures against its budget. `reserve` runs on the
// receiver's capture thread only; `release` on whichever thread lets go of a picture last; the
// readings anywhere.
class PictureBudget {
 public:
  // `spares` is how many buffers each of the receiver's pools keeps for reuse at most.
  explicit PictureBudget(std::uint64_t limit = kReceiverPictureBudgetBytes,
                         std::uint64_t spares = FrameBufferPool::kKept);

  // Counts a picture of `bytes` about to be converted when it fits: the pictures out, this one and
  // the most the pools can keep (`spares` times the largest picture counted so far) together
  // within the limit. False (nothing counted) when it does not fit.
  bool reserve(std::uint64_t bytes);
  // The picture of `bytes` reserved before has been let go.
  void release(std::uint64_t bytes);

  std::uint64_t limit() const { return limit_; }
  // Bytes of the pictures out now.
  std::uint64_t out() const { return out_.load(std::memory_order_relaxed); }
  // The most this receiver ever counted: pictures out and the pools' most, together.
  std::uint64_t peak() const { return peak_.load(std::memory_order_relaxed); }

 private:
  const std::uint64_t limit_;
  const std::uint64_t spares_;
  std::atomic<std::uint64_t> out_{0};      // raised by reserve, lowered by release (any thread)
  std::atomic<std::uint64_t> largest_{0};  // written by reserve only
  std::atomic<std::uint64_t> peak_{0};     // written by reserve only
};

// Paces the log lines of one kind of dropped frame of one receiver: the first drop is reported
// at once, later ones at most once per kDropReportInterval with the number dropped since the
// line before. Used by the capture thread alone.
class DropReport {
 public:
  static constexpr std::chrono::seconds kDropReportInterval{10};

  // Notes one drop at `now`; the drops since the last line (this one included) when a line is
  // due, else nothing.
  std::optional<std::uint64_t> note(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_line_;
  std::uint64_t since_line_ = 0;
};

}  // namespace ovrex::ndi
