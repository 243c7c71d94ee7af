#pragma once
// Holds a PoisonMutex on another thread for as long as the object lives, as a busy producer or
// compositor would: the code under test then meets a lock that is taken by someone else.

#include <future>
#include <thread>

namespace ovrex::test {

template <class Mutex>
class HeldOnAnotherThread {
 public:
  // `change` runs on that thread with the value while the lock is held (before this returns).
  template <class Change>
  HeldOnAnotherThread(Mutex& mutex, Change change) {
    std::promise<void> locked;
    std::future<void> is_locked = locked.get_future();
    thread_ = std::thread([&mutex, change, &locked, released = release_.get_future()]() mutable {
      auto guard = mutex.lock();
      change(*guard);
      locked.set_value();
      released.wait();
    });
    is_locked.wait();
  }
  explicit HeldOnAnotherThread(Mutex& mutex) : HeldOnAnotherThread(mutex, [](auto&) {}) {}
  ~HeldOnAnotherThread() {
    release_.set_value();
    thread_.join();
  }
  HeldOnAnotherThread(const HeldOnAnotherThread&) = delete;
  HeldOnAnotherThread& operator=(const HeldOnAnotherThread&) = delete;

 private:
  std::promise<void> release_;
  std::thread thread_;
};

}  // namespace ovrex::test
