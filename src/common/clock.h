#pragma once
// Clock seam: code that measures time asks a Clock, so tests can move time by hand.

#include <atomic>
#include <chrono>

namespace ovrex {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Wall-clock time (for anything shown to people).
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
};

// The real clocks.
class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
};

const Clock& system_clock();

// A clock that only moves when told to. Thread-safe: the offsets are atomics.
class ManualClock final : public Clock {
 public:
  time_point now() const override {
    return time_point(std::chrono::nanoseconds(steady_ns_.load()));
  }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(wall_ns_.load())));
  }
  void advance(std::chrono::nanoseconds by) {
    steady_ns_ += by.count();
    wall_ns_ += by.count();
  }
  void set_wall(std::chrono::system_clock::time_point t) {
    wall_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }

 private:
  // Starts well away from zero so "time_point{}" never equals a real reading.
  std::atomic<long long> steady_ns_{1'000'000'000'000LL};
  std::atomic<long long> wall_ns_{0};
};

}  // namespace ovrex
