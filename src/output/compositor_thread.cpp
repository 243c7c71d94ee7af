#include "output/compositor_thread.h"

#include <atomic>
#include <utility>

#include "common/log.h"
#include "common/thread.h"
#include "common/thread_priority.h"
#include "common/worker_pool.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace ovrex::output {
namespace {

// The loop's clock is the system's steady clock, so its deadlines are steady-clock times.
class RealWait final : public CompositorWait {
 public:
  void sleep_until(Clock::time_point deadline) override { std::this_thread::sleep_until(deadline); }
};

// Timers of this thread may fire this late (the default slack is 50 us).
constexpr unsigned long kTimerSlackNs = 5'000;

// The output keeps its rate before any receive work is done: the thread (and the encoders'
// send threads it starts, which inherit its priority) runs ahead of the receive and conversion
// threads as far as the system allows. What it got is said once per process.
void raise_compositor_priority() {
  static std::atomic<bool> said{false};
  const PriorityOutcome outcome = raise_current_thread_priority();
  if (!said.exchange(true)) log_line("[Multiviewer] ", describe_priority("output compositor", outcome));
}

}  // namespace

CompositorWait& real_compositor_wait() {
  static RealWait wait;
  return wait;
}

Clock::time_point CompositorPacing::next_deadline(Clock::time_point now) const {
  Clock::time_point next = deadline + interval;
  const auto owed_limit = interval * kMaxOwedTicks;
  if (now - next > owed_limit) {
    const auto given_up = (now - next - owed_limit + interval - Clock::time_point::duration(1)) / interval;  // rounded up
    next += given_up * interval;
  }
  return next;
}

void CompositorPacing::set_fps(std::uint32_t input_fps) {
  const std::uint32_t f = input_fps < 2 ? 1 : input_fps;
  if (f == fps) return;
  fps = f;
  interval = std::chrono::microseconds(1'000'000 / f);
}

void compositor_loop(const std::atomic<bool>& stop, const SharedCompositorInput& input, Compositor& compositor,
                     const Clock& clock, CompositorWait& wait) {
  CompositorPacing pacing;
  pacing.deadline = clock.now();
  CompositorInput copy;
  for (;;) {
    while (clock.now() < pacing.deadline) {
      wait.sleep_until(pacing.deadline);
      if (stop.load(std::memory_order_relaxed)) return;
    }
    const Clock::time_point next = pacing.next_deadline(clock.now());
    {
      auto guard = input->lock();
      if (guard.poisoned() || guard->stop) return;
      pacing.set_fps(guard->fps);
      // The copy shares every slot handle; its lists keep their storage from tick to tick.
      copy.sources = guard->sources;
      copy.bridges = guard->bridges;
      copy.source_captions = guard->source_captions;
      copy.offline_since = guard->offline_since;
      copy.offline_slate_path = guard->offline_slate_path;
      copy.meter_orange_db = guard->meter_orange_db;
      copy.meter_red_db = guard->meter_red_db;
      copy.show_names = guard->show_names;
      copy.show_tally = guard->show_tally;
      copy.show_audio = guard->show_audio;
      copy.framed = guard->framed;
    }
    compositor.compose(copy, clock.now(), clock.wall_now());
    pacing.deadline = next;
    copy.sources.clear();
    copy.bridges.clear();
    if (stop.load(std::memory_order_relaxed)) return;
  }
}

CompositorThread CompositorThread::start(CompositorInput first, const Clock& clock, CompositorWait& wait) {
  CompositorThread thread;
  thread.stop_flag = std::make_shared<std::atomic<bool>>(false);
  thread.input = std::make_shared<PoisonMutex<CompositorInput>>(std::move(first));
  thread.handle = spawn_named_thread("output-compositor", "failed to spawn output compositor thread",
                                     [stop = thread.stop_flag, input = thread.input, &clock, &wait] {
#if defined(__linux__)
                                       ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
#endif
                                       raise_compositor_priority();
                                       // Every tick runs on this thread alone. The process's pool
                                       // also converts every receiver's frames: waiting there for
                                       // bands that busy capture threads hold made ticks late
                                       // (16 full-HD sources at 60 fps: 36-47 program frames a
                                       // second through the pool, 49-55 alone), while one thread
                                       // composes a 4x4 of full-HD sources in about 2 ms.
                                       const SerialScope alone;
                                       Compositor compositor;
                                       compositor_loop(*stop, input, compositor, clock, wait);
                                     });
  return thread;
}

CompositorThread& CompositorThread::operator=(CompositorThread&& other) {
  if (this != &other) {
    stop();
    stop_flag = std::move(other.stop_flag);
    input = std::move(other.input);
    handle = std::move(other.handle);
  }
  return *this;
}

void CompositorThread::stop() {
  if (stop_flag) stop_flag->store(true, std::memory_order_relaxed);
  if (input) {
    auto guard = input->lock();
    if (!guard.poisoned()) guard->stop = true;
  }
  if (handle) {
    std::optional<std::thread> thread = std::move(handle);
    handle.reset();
    if (thread->joinable()) thread->join();
  }
}

}  // namespace ovrex::output
