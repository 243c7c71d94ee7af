#pragma once
// A channel that hands values from sending threads to one receiving owner.
//
// - The capacity bounds how many values may wait (make_channel<T>(1) holds one value: a single
//   result handed back, or a slot a producer offers into without waiting); without a capacity
//   the channel is unbounded.
// - send() never waits: it refuses a value (dropping it outside the lock) when the channel is
//   full or the receiver is gone.
// - Senders may be copied; once the last one is gone and nothing is waiting, the receiver learns
//   that no more values will come.
// - The receiver polls without waiting (try_recv) or waits for the next value (recv). Dropping it
//   discards the values waiting at once and later ones on their sender's thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ovrex {

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : capacity(capacity) {}
  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable ready;  // signalled on a new value and when the last sender goes
  std::deque<T> queue;            // under mutex
  int senders = 1;                // under mutex
  bool receiver_alive = true;     // under mutex
};
}  // namespace detail

inline constexpr std::size_t kUnboundedChannel = std::numeric_limits<std::size_t>::max();

template <class T>
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  ChannelSender(const ChannelSender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  ChannelSender(ChannelSender&& other) noexcept = default;
  ChannelSender& operator=(const ChannelSender&) = delete;
  // Lets go of this end first (as dropping it would), then takes over the other's.
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelSender() { release(); }

  // True when the value now waits for the receiver; false (and the value is destroyed here,
  // outside the lock) when the channel is full or the receiver is gone.
  bool send(T value) {
    if (!state_) return false;  // a moved-from sender
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_alive && state_->queue.size() < state_->capacity) {
        state_->queue.push_back(std::move(value));
        state_->ready.notify_all();
        return true;
      }
    }
    return false;
  }

 private:
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->ready.notify_all();
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

enum class ChannelPoll { Value, Empty, Disconnected };

template <class T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { close(); }

  // Never waits: Value (the oldest value moved into `out`), Empty (a sender is still alive),
  // Disconnected (nothing waits and every sender is gone).
  ChannelPoll try_recv(std::optional<T>& out) {
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) {
      out.emplace(std::move(state_->queue.front()));
      state_->queue.pop_front();
      return ChannelPoll::Value;
    }
    return state_->senders > 0 ? ChannelPoll::Empty : ChannelPoll::Disconnected;
  }

  // The oldest value, without waiting; none when nothing waits.
  std::optional<T> try_recv() {
    std::optional<T> out;
    (void)try_recv(out);
    return out;
  }
  // How many values wait right now.
  std::size_t waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }
  // Waits until `deadline` for the next value; none on time-out, or once every sender is gone
  // and nothing waits.
  template <class Clock, class Duration>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    std::optional<T> value;
    if (!state_->queue.empty()) {
      value.emplace(std::move(state_->queue.front()));
      state_->queue.pop_front();
    }
    return value;
  }
  // Waits for the next value; none once every sender is gone and nothing waits.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    std::optional<T> value;
    if (!state_->queue.empty()) {
      value.emplace(std::move(state_->queue.front()));
      state_->queue.pop_front();
    }
    return value;
  }

 private:
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A connected sender and receiver; `capacity` values may wait at once.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(std::size_t capacity = kUnboundedChannel) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace ovrex
