#pragma once
// A fixed set of worker threads for data-parallel picture work: a caller cuts a range into bands,
// takes part in running them and returns once every band is done. A worker with nothing to do
// spins for a few microseconds (work often comes back to back) and then sleeps in the kernel
// (std::atomic::wait, a futex on Linux) until work is posted, so an idle pool takes no
// processor time.
//
// Threading: any thread may call for_each_band, several at once (the workers help every open
// job). Work asked for from inside a band, or on a thread holding a SerialScope, runs on the
// calling thread alone. A band function must not throw.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace ovrex {

class WorkerPool {
 public:
  // `workers` threads besides the callers; `spin` is how long an idle worker watches for new
  // work before it sleeps.
  explicit WorkerPool(std::size_t workers, std::chrono::microseconds spin = std::chrono::microseconds(20));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process's pool: one worker fewer than the machine has hardware threads. Made at first
  // use and kept until the process ends.
  static WorkerPool& shared();

  // Calls fn(begin, end) for consecutive bands of [0, count), each `grain` long (the last one
  // may be shorter), on the workers and the calling thread; returns when all have run.
  template <class F>
  void for_each_band(std::size_t count, std::size_t grain, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    run(count, grain, [](void* context, std::size_t b, std::size_t e) { (*static_cast<Fn*>(context))(b, e); },
        const_cast<void*>(static_cast<const void*>(&fn)));
  }

  std::size_t worker_count() const { return threads_.size(); }
  // Workers blocked in their sleep right now, and how many times any worker went to sleep.
  std::size_t sleeping() const { return sleeping_.load(std::memory_order_relaxed); }
  std::uint64_t sleeps() const { return sleeps_.load(std::memory_order_relaxed); }

 private:
  using BandFn = void (*)(void*, std::size_t, std::size_t);
  struct Job {
    BandFn call = nullptr;
    void* context = nullptr;
    std::size_t count = 0;
    std::size_t grain = 1;
    std::size_t bands = 0;
    std::atomic<std::size_t> next{0};  // the next band to claim (any thread)
    std::size_t helpers = 0;           // workers inside the job (guarded by mutex_)
  };

  void run(std::size_t count, std::size_t grain, BandFn call, void* context);
  static void run_bands(Job& job);
  void worker_loop();
  // Spins up to spin_ for posted_ to leave `seen`; true when it did.
  bool spin_for_post(std::uint32_t seen) const;

  const std::chrono::microseconds spin_;
  std::mutex mutex_;
  std::condition_variable job_done_;  // a helper left a job (with mutex_)
  std::vector<Job*> open_;            // jobs with bands left to claim (guarded by mutex_)
  bool stop_ = false;                 // guarded by mutex_
  std::atomic<std::uint32_t> posted_{0};  // bumped for every posted job and at stop; workers wait on it
  std::atomic<std::size_t> sleeping_{0};
  std::atomic<std::uint64_t> sleeps_{0};
  std::vector<std::thread> threads_;  // owned here, joined by the destructor
};

// While alive, parallel work the creating thread asks for runs on that thread alone (a
// measurement of one core, for example). Scopes nest.
class SerialScope {
 public:
  SerialScope();
  ~SerialScope();
  SerialScope(const SerialScope&) = delete;
  SerialScope& operator=(const SerialScope&) = delete;

 private:
  bool previous_;
};

// Whether parallel work asked for on the calling thread runs on it alone (inside a SerialScope,
// or on a pool worker).
bool parallel_work_runs_inline();

// for_each_band on the process's pool.
template <class F>
void parallel_bands(std::size_t count, std::size_t grain, F&& fn) {
  WorkerPool::shared().for_each_band(count, grain, std::forward<F>(fn));
}

}  // namespace ovrex
