#pragma once
// A channel for one result handed from a worker thread to an owner that polls without waiting.
// Dropping the receiving end discards a result already waiting (at once) or sent later (when
// it arrives, on the sender's thread). Dropping the sending end without a send tells the
// receiver that no result will come.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ovrex {

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;     // under mutex
  bool sender_alive = true;   // under mutex
  bool receiver_alive = true; // under mutex
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) = delete;
  OneShotSender(const OneShotSender&) = delete;
  ~OneShotSender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }

  // Hands `value` over; false (and `value` is destroyed here) when the receiver is gone or a
  // value was already sent.
  bool send(T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_alive && !state_->value) {
        state_->value.emplace(std::move(value));
        return true;
      }
    }
    return false;  // `value` is destroyed outside the lock
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

enum class OneShotPoll { Value, Empty, Disconnected };

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { close(); }

  // Never waits. Value moves the result into `out`; Disconnected means the sender ended
  // without sending.
  OneShotPoll try_recv(std::optional<T>& out) {
    std::lock_guard lock(state_->mutex);
    if (state_->value) {
      out.emplace(std::move(*state_->value));
      state_->value.reset();
      return OneShotPoll::Value;
    }
    return state_->sender_alive ? OneShotPoll::Empty : OneShotPoll::Disconnected;
  }

 private:
  void close() {
    if (!state_) return;
    std::optional<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped = std::move(state_->value);
      state_->value.reset();
    }
    state_.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace ovrex
