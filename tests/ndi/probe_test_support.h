#pragma once
// Helpers shared by the probe and scan tests: a repaint counter, a gate that holds a fake probe,
// and waiting for a condition with a deadline.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ndi/discovery_records.h"
#include "support/wait.h"

namespace ovrex::test {

struct CountingRepaint final : ndi::RepaintRequester {
  std::atomic<int> requests{0};
  void request_repaint() override { ++requests; }
};

// Holds every caller of wait() until open() is called.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;  // guarded by mutex_
};

// Polls `condition` until it holds or `limit` passes; returns whether it held.
// Probes answer within their own time-outs; waits on them allow twice that and more.
inline constexpr std::chrono::seconds kProbePatience{10};

}  // namespace ovrex::test
