#include "common/worker_pool.h"

#include <algorithm>

#include "common/thread.h"
#include "common/thread_priority.h"

namespace ovrex {
namespace {

// Set on pool workers and inside SerialScope: parallel work asked for here runs inline.
thread_local bool t_run_inline = false;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

WorkerPool::WorkerPool(std::size_t workers, std::chrono::microseconds spin) : spin_(spin) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    threads_.push_back(spawn_named_thread("worker-pool", "failed to spawn worker-pool thread", [this] { worker_loop(); }));
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_all();
  for (std::thread& t : threads_) t.join();
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: threads still composing or converting while the process exits keep a
  // working pool, and exit does not wait for them.
  static WorkerPool* pool = new WorkerPool(std::max(1u, std::thread::hardware_concurrency()) - 1);
  return *pool;
}

void WorkerPool::run_bands(Job& job) {
  for (;;) {
    const std::size_t band = job.next.fetch_add(1, std::memory_order_relaxed);
    if (band >= job.bands) return;
    const std::size_t begin = band * job.grain;
    job.call(job.context, begin, std::min(job.count, begin + job.grain));
  }
}

void WorkerPool::run(std::size_t count, std::size_t grain, BandFn call, void* context) {
  if (count == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t bands = (count + grain - 1) / grain;
  if (bands == 1 || threads_.empty() || t_run_inline) {
    call(context, 0, count);
    return;
  }
  Job job;
  job.call = call;
  job.context = context;
  job.count = count;
  job.grain = grain;
  job.bands = bands;
  {
    std::lock_guard lock(mutex_);
    open_.push_back(&job);
  }
  posted_.fetch_add(1, std::memory_order_release);
  if (bands - 1 >= threads_.size()) {
    posted_.notify_all();
  } else {
    for (std::size_t i = 0; i + 1 < bands; ++i) posted_.notify_one();
  }

  // The caller works too; nested requests from its bands run inline.
  const bool previous = t_run_inline;
  t_run_inline = true;
  run_bands(job);
  t_run_inline = previous;

  // Every band is claimed: close the job to newcomers, then wait for the helpers still running
  // theirs (they leave under the lock, so the job outlives their last touch of it).
  std::unique_lock lock(mutex_);
  open_.erase(std::find(open_.begin(), open_.end(), &job));
  job_done_.wait(lock, [&] { return job.helpers == 0; });
}

bool WorkerPool::spin_for_post(std::uint32_t seen) const {
  if (spin_.count() <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + spin_;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (posted_.load(std::memory_order_acquire) != seen) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

void WorkerPool::worker_loop() {
  t_run_inline = true;
  // The workers mostly convert received frames: behind the program output, whose thread
  // composes alone (SerialScope), and behind the callers, who work on their own bands too.
  (void)lower_current_thread_priority();
  for (;;) {
    // Read before looking at the list: a job posted after the look changes it, so the sleep
    // below returns at once instead of missing that job.
    const std::uint32_t seen = posted_.load(std::memory_order_acquire);
    Job* job = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      for (Job* open : open_) {
        if (open->next.load(std::memory_order_relaxed) < open->bands) {
          job = open;
          ++job->helpers;
          break;
        }
      }
    }
    if (job != nullptr) {
      run_bands(*job);
      std::lock_guard lock(mutex_);
      --job->helpers;
      job_done_.notify_all();
      continue;
    }
    if (spin_for_post(seen) || posted_.load(std::memory_order_acquire) != seen) continue;
    sleeping_.fetch_add(1, std::memory_order_relaxed);
    sleeps_.fetch_add(1, std::memory_order_relaxed);
    posted_.wait(seen, std::memory_order_acquire);
    sleeping_.fetch_sub(1, std::memory_order_relaxed);
  }
}

SerialScope::SerialScope() : previous_(t_run_inline) { t_run_inline = true; }

bool parallel_work_runs_inline() { return t_run_inline; }
SerialScope::~SerialScope() { t_run_inline = previous_; }

}  // namespace ovrex
