#pragma once
// The "output-compositor" thread: one per process while launchpads are composed. At the output
// frame rate it copies the shared CompositorInput and composes every composed launchpad
// (compositor.h). CompositorThread is the owner's handle: it starts the thread, holds the shared
// input and stops and joins the thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "common/clock.h"
#include "output/compositor.h"
#include "output/compositor_input.h"

namespace ovrex::output {

// How the loop waits between ticks: one sleep until the tick's time on the loop's clock, no
// spinning (the real wait asks the system for a timer slack of a few microseconds instead, so a
// tick starts close to its time). It may return early; the loop then waits again. Tests give one
// that moves a manual clock.
class CompositorWait {
 public:
  virtual ~CompositorWait() = default;
  virtual void sleep_until(Clock::time_point deadline) = 0;
};
CompositorWait& real_compositor_wait();

// The output frame pacing: the next deadline and the interval for the input's frame rate.
//
// Deadlines follow the output clock, one interval apart, whenever the loop wakes. A tick that
// wakes late composes at once, and the ticks it made late follow back to back until the loop is
// on time again, so a late wake costs the output no frames while the machine can compose them;
// only ticks more than kMaxOwedTicks behind are given up (a stall of the machine never causes a
// long burst), and then the deadlines stay on the same clock. Two: a burst stays within the few
// frames that senders and receivers queue (three on the loopback runtime); longer ones were
// dropped there.
struct CompositorPacing {
  static constexpr int kMaxOwedTicks = 2;

  std::uint32_t fps = 25;
  std::chrono::microseconds interval{40'000};
  Clock::time_point deadline{};

  // After a wait: the deadline one interval on, moved on by whole intervals when that leaves it
  // more than kMaxOwedTicks intervals before `now`.
  Clock::time_point next_deadline(Clock::time_point now) const;
  // Takes the input's rate (0 and 1 mean 1): a new rate changes the interval to 1,000,000 / f us.
  void set_fps(std::uint32_t input_fps);
};

// The thread's body: runs until `stop` is set, the input's `stop` is set, or the input's mutex is
// poisoned. `compositor` holds the caches (a fresh one for a real thread).
void compositor_loop(const std::atomic<bool>& stop, const SharedCompositorInput& input, Compositor& compositor,
                     const Clock& clock, CompositorWait& wait);

// Threading: `stop`, `input` and `handle` belong to the owner (the main thread); the thread gets
// shares of `stop` and `input`.
struct CompositorThread {
  // Starts "output-compositor" on `first` (the program stops with "failed to spawn output
  // compositor thread" when the system refuses it). `clock` and `wait` must outlive the thread.
  static CompositorThread start(CompositorInput first, const Clock& clock = system_clock(),
                                CompositorWait& wait = real_compositor_wait());

  CompositorThread() = default;
  CompositorThread(CompositorThread&&) = default;
  CompositorThread& operator=(CompositorThread&&);
  ~CompositorThread() { stop(); }

  // Sets the stop flag and the input's `stop` (unless its mutex is poisoned), then joins the
  // thread once; a later call only sets the flags again.
  void stop();

  std::shared_ptr<std::atomic<bool>> stop_flag;
  SharedCompositorInput input;
  std::optional<std::thread> handle;
};

}  // namespace ovrex::output
