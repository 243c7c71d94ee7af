#pragma once
// Threads owned by one object, which joins every one of them. The owner never waits for a
// running thread on its hot path: reap() joins only threads that have already finished their
// work, and join_all() (also run by the destructor) waits for the rest when the owner goes.
// Neither holds the internal lock while joining, so a thread may take any lock of its own.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/thread.h"

namespace ovrex {

class OwnedThreads {
 public:
  OwnedThreads() = default;
  ~OwnedThreads() { join_all(); }
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Runs `body` on a new unnamed thread owned here. The body's captures are destroyed on that
  // thread before it counts as finished. False (nothing runs) when the system refuses a thread.
  template <class F>
  bool start(F&& body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread([body = std::forward<F>(body), finished]() mutable {
        {
          auto run = std::move(body);
          run();
        }
        finished->store(true, std::memory_order_release);
      });
      add(std::move(thread), std::move(finished));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // Runs `body` on a new thread named `name` owned here; an exception leaving the body ends only
  // that thread, with a line on standard error. When the system cannot create the thread the
  // program stops with `spawn_failure_message`.
  template <class F>
  void start_named(std::string name, std::string_view spawn_failure_message, F&& body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = spawn_named_thread(
        std::move(name), spawn_failure_message, [body = std::forward<F>(body), finished]() mutable {
          struct MarkFinished {
            std::atomic<bool>& flag;
            ~MarkFinished() { flag.store(true, std::memory_order_release); }
          } mark{*finished};
          auto run = std::move(body);
          run();
        });
    add(std::move(thread), std::move(finished));
  }

  // Joins the threads that have finished; never waits for one that is still working.
  void reap() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mutex_);
      for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->finished->load(std::memory_order_acquire)) {
          done.push_back(std::move(it->thread));
          it = threads_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (std::thread& t : done) t.join();
  }

  // Waits for every thread started so far.
  void join_all() {
    std::vector<Entry> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (Entry& e : all) {
      if (e.thread.joinable()) e.thread.join();
    }
  }

  // Joins every thread that finishes within `limit`, polling; the ones still working then are
  // detached and left to end with the process. True when all were joined.
  bool join_all_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      reap();
      if (size() == 0) return true;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<Entry> left;
    {
      std::lock_guard lock(mutex_);
      left.swap(threads_);
    }
    for (Entry& e : left) {
      if (e.thread.joinable()) e.thread.detach();
    }
    return false;
  }

  // Threads started and not yet joined.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;  // set by the thread as its last act
  };
  void add(std::thread thread, std::shared_ptr<std::atomic<bool>> finished) {
    std::lock_guard lock(mutex_);
    threads_.push_back(Entry{std::move(thread), std::move(finished)});
  }

  mutable std::mutex mutex_;
  std::vector<Entry> threads_;  // under mutex_
};

}  // namespace ovrex
