#pragma once
// A single-value slot shared between a writer that must never wait (a capture or audio thread)
// and readers. Writers and readers on such threads use the try_ forms, which give up at once
// when the slot is busy (or poisoned): the newest value wins, nothing is queued.

#include <optional>
#include <utility>

#include "common/poison_mutex.h"

namespace ovrex {

template <class T>
class TryLockSlot {
 public:
  TryLockSlot() = default;
  explicit TryLockSlot(T initial) : mutex_(std::move(initial)) {}

  // Stores `value` unless the slot is busy or poisoned; false when the value was skipped.
  bool try_store(T value) {
    auto guard = mutex_.try_lock();
    if (!guard || guard->poisoned()) return false;
    **guard = std::move(value);
    return true;
  }
  // A copy of the value, or none when the slot is busy or poisoned.
  std::optional<T> try_load() const {
    auto guard = mutex_.try_lock();
    if (!guard || guard->poisoned()) return std::nullopt;
    return **guard;
  }
  // Waiting forms, for threads that may block (the main thread); they ignore poisoning.
  void store(T value) { *mutex_.lock() = std::move(value); }
  T load() const { return *mutex_.lock(); }

  // The underlying lock, for in-place updates.
  PoisonMutex<T>& mutex() const { return mutex_; }

 private:
  mutable PoisonMutex<T> mutex_;
};

}  // namespace ovrex
