#pragma once
// A channel with room for one value: the sending side offers without waiting (a full slot or a
// receiver that is gone refuses the value), the receiving side waits for the next value. The
// receiver learns that no more values will come once the sender is dropped and the slot is empty.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ovrex::output {

namespace detail {
template <class T>
struct OneSlotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> slot;        // under mutex
  bool sender_alive = true;     // under mutex
  bool receiver_alive = true;   // under mutex
};
}  // namespace detail

template <class T>
class OneSlotSender {
 public:
  explicit OneSlotSender(std::shared_ptr<detail::OneSlotState<T>> state) : state_(std::move(state)) {}
  OneSlotSender(OneSlotSender&&) noexcept = default;
  OneSlotSender& operator=(OneSlotSender&&) = delete;
  OneSlotSender(const OneSlotSender&) = delete;
  ~OneSlotSender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
    state_->ready.notify_all();
  }

  // True when the value went into the empty slot; otherwise it is dropped (outside the lock).
  bool try_send(T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_alive && !state_->slot) {
        state_->slot.emplace(std::move(value));
        state_->ready.notify_all();
        return true;
      }
    }
    return false;
  }

 private:
  std::shared_ptr<detail::OneSlotState<T>> state_;
};

template <class T>
class OneSlotReceiver {
 public:
  explicit OneSlotReceiver(std::shared_ptr<detail::OneSlotState<T>> state) : state_(std::move(state)) {}
  OneSlotReceiver(OneSlotReceiver&&) noexcept = default;
  OneSlotReceiver& operator=(OneSlotReceiver&&) = delete;
  OneSlotReceiver(const OneSlotReceiver&) = delete;
  ~OneSlotReceiver() {
    if (!state_) return;
    std::optional<T> dropped;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->slot);
  }

  // The next value; none once the sender is gone and the slot is empty.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return state_->slot.has_value() || !state_->sender_alive; });
    std::optional<T> value;
    value.swap(state_->slot);
    return value;
  }

 private:
  std::shared_ptr<detail::OneSlotState<T>> state_;
};

template <class T>
std::pair<OneSlotSender<T>, OneSlotReceiver<T>> make_one_slot_channel() {
  auto state = std::make_shared<detail::OneSlotState<T>>();
  return {OneSlotSender<T>(state), OneSlotReceiver<T>(state)};
}

}  // namespace ovrex::output
