#pragma once
// The audio queues: bounded lock-free queues whose element is one whole interleaved frame of N
// samples (a stereo frame for the monitoring output, a tap frame of 8 stereo pairs for taps),
// so each frame carries one position stamp instead of one per sample and a reader never sees
// a frame split. Producers and consumers work in frames, or in sample spans that hold whole
// frames; a full queue discards its oldest frames to make room, and nothing ever waits.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>

#include "audio/stereo_pairs.h"
#include "common/drop_oldest_ring.h"

namespace ovrex::audio {

template <std::size_t N>
class FrameQueue {
  static_assert(N > 0);

 public:
  using Frame = std::array<float, N>;
  static constexpr std::size_t kFrameSamples = N;

  // Room for capacity_samples / N whole frames (at least one).
  explicit FrameQueue(std::size_t capacity_samples) : ring_(std::max<std::size_t>(capacity_samples / N, 1)) {}
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Frames.
  bool try_push_frame(const Frame& frame) { return ring_.try_push(frame); }
  // Discards the oldest frame when the queue is full; false when another producer took the room
  // first (this frame is then dropped).
  bool push_frame_drop_oldest(const Frame& frame) { return ring_.push_drop_oldest(frame); }
  bool try_pop_frame(Frame& out) { return ring_.try_pop(out); }
  std::size_t frames() const { return ring_.size(); }
  std::size_t frame_capacity() const { return ring_.capacity(); }

  // Sample spans; their length must be a whole number of frames, else nothing happens (false).
  // All of `samples` or nothing.
  bool try_push_n(std::span<const float> samples) {
    if (samples.size() % N != 0) return false;
    return ring_.try_push_with(samples.size() / N, [&](std::size_t i, Frame& slot) {
      std::memcpy(slot.data(), samples.data() + i * N, sizeof(Frame));
    });
  }
  // All frames at once when there is room, otherwise frame by frame, each discarding the oldest
  // frame of a full queue. False when a frame was dropped (another producer took its room).
  bool push_n_drop_oldest(std::span<const float> samples) {
    if (samples.size() % N != 0) return false;
    if (try_push_n(samples)) return true;
    bool all = true;
    for (std::size_t i = 0; i < samples.size(); i += N) {
      auto write = [&](std::size_t, Frame& slot) { std::memcpy(slot.data(), samples.data() + i, sizeof(Frame)); };
      if (ring_.try_push_with(1, write)) continue;
      ring_.discard(1);
      if (!ring_.try_push_with(1, write)) all = false;
    }
    return all;
  }
  // The out.size() / N oldest frames, or nothing when fewer are ready.
  bool try_pop_n(std::span<float> out) {
    if (out.size() % N != 0) return false;
    return ring_.try_pop_with(out.size() / N, [&](std::size_t i, const Frame& slot) {
      std::memcpy(out.data() + i * N, slot.data(), sizeof(Frame));
    });
  }
  // As many whole frames as are ready, up to out.size() / N; returns the samples taken.
  std::size_t try_pop_up_to(std::span<float> out) {
    const std::size_t taken = ring_.try_pop_up_to_with(out.size() / N, 1, [&](std::size_t i, const Frame& slot) {
      std::memcpy(out.data() + i * N, slot.data(), sizeof(Frame));
    });
    return taken * N;
  }

  // Counts in samples (snapshots; exact only while no other thread works on the queue).
  std::size_t size() const { return ring_.size() * N; }
  std::size_t capacity() const { return ring_.capacity() * N; }
  bool empty() const { return ring_.empty(); }
  bool full() const { return ring_.full(); }
  // Pops every ready frame; returns the samples popped.
  std::size_t drain() { return ring_.drain() * N; }

 private:
  DropOldestRing<Frame> ring_;
};

// A tap's queue: frames of 8 interleaved stereo pairs.
using TapQueue = FrameQueue<kTapFrameFloats>;

}  // namespace ovrex::audio
