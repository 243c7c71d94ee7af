/*
 * Applies a receiver's picture limits. These are a size check done in 64 bits, the byte size of a
 * converted picture with its levels, an atomic count of reserved bytes against a limit, and a
 * pacer for drop log lines.
 */
#include "ndi/receive_budget.h"

#include <algorithm>
#include <utility>

#include "ndi/processed_frame.h"

namespace ovrex::ndi {

bool picture_size_taken(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > kMaxReceivedSide || height > kMaxReceivedSide) return false;
  return width * height <= kMaxReceivedPixels;
}

std::uint64_t converted_picture_bytes(std::size_t width, std::size_t height) {
  // Widening to 64 bits before multiplying keeps the product exact. For 1920 x 1080 this is
  // 8,294,400 + 2,592,000 samples, or 21,772,800 bytes.
  const std::uint64_t samples = std::uint64_t{width} * height * 4 + reduced_level_samples(width, height);
  return samples * sizeof(std::uint16_t);
}

PictureBudget::PictureBudget(std::uint64_t limit, std::uint64_t spares) : limit_(limit), spares_(spares) {}

bool PictureBudget::reserve(std::uint64_t bytes) {
  // Only this thread raises the count: a release meanwhile only makes the check stricter than
  // needed, never looser.
  const std::uint64_t largest = std::max(largest_.load(std::memory_order_relaxed), bytes);
  const std::uint64_t kept = spares_ * largest;
  const std::uint64_t out = out_.load(std::memory_order_relaxed);
  // Each test subtracts only from a value already known to be larger, so no unsigned subtraction
  // wraps. Together the three tests mean out + bytes + kept <= limit_.
  if (bytes > limit_ || kept > limit_ - bytes || out > limit_ - bytes - kept) return false;
  out_.fetch_add(bytes, std::memory_order_relaxed);
  largest_.store(largest, std::memory_order_relaxed);
  const std::uint64_t counted = out + bytes + kept;
  if (counted > peak_.load(std::memory_order_relaxed)) peak_.store(counted, std::memory_order_relaxed);
  return true;
}

void PictureBudget::release(std::uint64_t bytes) { out_.fetch_sub(bytes, std::memory_order_relaxed); }

std::optional<std::uint64_t> DropReport::note(Clock::time_point now) {
  ++since_line_;
  // The first drop has no earlier line, so it is always reported.
  if (last_line_ && now - *last_line_ < kDropReportInterval) return std::nullopt;
  last_line_ = now;
  return std::exchange(since_line_, 0);
}

}  // namespace ovrex::ndi
