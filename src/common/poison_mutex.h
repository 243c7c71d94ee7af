#pragma once
// A value guarded by a mutex that remembers when a holder ended abnormally (an exception left
// the scope that held the lock). Locking still succeeds afterwards and tells the caller, who
// decides what to do with possibly half-updated data (as a rule: skip it for this pass).

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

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
      owner_->mutex_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner)
        : owner_(owner),
          poisoned_(owner->poisoned_.load(std::memory_order_acquire)),
          exceptions_at_lock_(std::uncaught_exceptions()) {}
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
    mutex_.lock();
    return Guard(this);
  }
  // The lock when it is free right now; none when another thread holds it.
  std::optional<Guard> try_lock() {
    if (!mutex_.try_lock()) return std::nullopt;
    return Guard(this);
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }
  // Test hook: marks the mutex as if a holder had ended abnormally.
  void poison_for_test() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::mutex mutex_;
  // Any thread; set when a guard is released during stack unwinding.
  std::atomic<bool> poisoned_{false};
  T value_;  // only through a Guard
};

}  // namespace ovrex
