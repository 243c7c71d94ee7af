#pragma once
// A value guarded by a mutex that remembers when a holder ended abnormally (an exception left
// the scope that held the lock). Locking still succeeds afterwards and tells the caller, who
// decides what to do with possibly half-updated data (as a rule: skip it for this pass).
// The mutex knows which thread holds it: code whose rule is "under this lock" can check it, and a
// thread that asks again for a lock it already holds is stopped in debug builds instead of
// waiting for itself forever.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/thread_check.h"

namespace ovrex {

template <class T>
class PoisonMutex {
 public:
  // Access to the value while the lock is held. Releasing the lock while an exception is
  // propagating poisons the mutex.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          poisoned_(other.poisoned_),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() { unlock(); }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Whether the mutex was poisoned when this lock was taken.
    bool poisoned() const { return poisoned_; }

    // Releases the lock early; the guard is empty afterwards.
    void unlock() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
      owner_->holder_.store(std::thread::id(), std::memory_order_relaxed);
      owner_->mutex_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner)
        : owner_(owner),
          poisoned_(owner->poisoned_.load(std::memory_order_acquire)),
          exceptions_at_lock_(std::uncaught_exceptions()) {
      owner_->holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    PoisonMutex* owner_;
    bool poisoned_;
    int exceptions_at_lock_;
  };

  template <class... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Waits for the lock.
  Guard lock() {
    OVREX_CHECK_THREAD_RULE(!held_by_current_thread(), "a thread locks a PoisonMutex it already holds");
    mutex_.lock();
    return Guard(this);
  }
  // The lock when it is free right now; none when another thread holds it.
  std::optional<Guard> try_lock() {
    OVREX_CHECK_THREAD_RULE(!held_by_current_thread(), "a thread locks a PoisonMutex it already holds");
    if (!mutex_.try_lock()) return std::nullopt;
    return Guard(this);
  }

  // Whether the calling thread holds the lock now (through a guard not yet released).
  bool held_by_current_thread() const {
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }
  // Test hook: marks the mutex as if a holder had ended abnormally.
  void poison_for_test() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::mutex mutex_;
  // Any thread; set when a guard is released during stack unwinding.
  std::atomic<bool> poisoned_{false};
  // The thread holding the lock, or no thread. Written only by the holder, while it holds the
  // lock; another thread may read a stale value, but never its own id unless it holds the lock.
  std::atomic<std::thread::id> holder_{};
  T value_;  // only through a Guard
};

}  // namespace ovrex
