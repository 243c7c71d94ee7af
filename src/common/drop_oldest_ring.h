#pragma once
// Bounded lock-free ring of small trivially copyable values (audio samples) that any number of
// threads may push and pop at once. A producer that finds the ring full makes room itself by
// popping the oldest entries (push_drop_oldest), so producers are consumers too and every
// operation is safe with several consumers.
//
// Group operations (try_push_n, try_pop_n, push_n_drop_oldest) move a whole group of entries
// or nothing: when every producer and consumer of a ring works in groups of the same size (an
// interleaved audio frame), a reader never sees a group split, so channels never shift.
//
// Each slot has a stamp naming the position it is ready for. A position is a 64-bit number made
// of a lap (high bits) and an index below the capacity (low bits), so positions only grow and
// never repeat in practice. No operation ever waits for another thread: a slot that another
// thread has claimed but not finished reads as "not ready" (empty for a pop, full for a push).

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace ovrex {

template <class T>
class DropOldestRing {
  static_assert(std::is_trivially_copyable_v<T>, "ring entries are copied bytewise");

 public:
  // `capacity` entries (at least 1).
  explicit DropOldestRing(std::size_t capacity)
      : capacity_(capacity == 0 ? 1 : capacity),
        one_lap_(std::bit_ceil(static_cast<std::uint64_t>(capacity_) + 1)),
        index_mask_(one_lap_ - 1),
        slots_(std::make_unique<Slot[]>(capacity_)) {
    for (std::size_t i = 0; i < capacity_; ++i) slots_[i].stamp.store(i, std::memory_order_relaxed);
  }

  DropOldestRing(const DropOldestRing&) = delete;
  DropOldestRing& operator=(const DropOldestRing&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Appends `value`; false when the ring is full.
  bool try_push(const T& value) { return try_push_n(std::span<const T>(&value, 1)); }

  // Takes the oldest entry into `out`; false when there is none ready.
  bool try_pop(T& out) { return try_pop_n(std::span<T>(&out, 1)); }

  // Appends `value`, first discarding the oldest entry when the ring is full. When another
  // producer fills the ring again in between, `value` itself is dropped (returns false).
  bool push_drop_oldest(const T& value) {
    return push_n_drop_oldest(std::span<const T>(&value, 1));
  }

  // Appends all of `values` (at most capacity() of them) or nothing.
  bool try_push_n(std::span<const T> values) {
    return try_push_with(values.size(), [&](std::size_t i, T& slot) { slot = values[i]; });
  }

  // Appends `n` entries (at most capacity()) or nothing; `write(i, slot)` fills the i-th of them
  // in place (for entries copied from another layout without a temporary).
  template <class Write>
  bool try_push_with(std::size_t n, Write&& write) {
    if (n == 0) return true;
    if (n > capacity_) return false;
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    for (;;) {
      bool stale = false;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t pos = advance(tail, i);
        const std::uint64_t stamp = slot(pos).stamp.load(std::memory_order_acquire);
        if (stamp == pos) continue;  // free for this position
        if (stamp + one_lap_ == pos + 1) {
          // The slot still holds the value of the previous lap: no room, unless our tail is
          // out of date.
          const std::uint64_t now = tail_.load(std::memory_order_seq_cst);
          if (now == tail) return false;
          tail = now;
          stale = true;
          break;
        }
        tail = tail_.load(std::memory_order_relaxed);
        stale = true;
        break;
      }
      if (stale) continue;
      if (tail_.compare_exchange_weak(tail, advance(tail, n), std::memory_order_seq_cst,
                                      std::memory_order_relaxed)) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t pos = advance(tail, i);
          Slot& s = slot(pos);
          write(i, s.value);
          s.stamp.store(pos + 1, std::memory_order_release);
        }
        return true;
      }
    }
  }

  // Takes the out.size() oldest entries, or nothing when fewer are ready.
  bool try_pop_n(std::span<T> out) {
    return try_pop_with(out.size(), [&](std::size_t i, const T& slot) { out[i] = slot; });
  }

  // Takes the `n` oldest entries (at most capacity()), or nothing when fewer are ready;
  // `read(i, slot)` copies the i-th of them out.
  template <class Read>
  bool try_pop_with(std::size_t n, Read&& read) {
    if (n == 0) return true;
    if (n > capacity_) return false;
    std::uint64_t head = head_.load(std::memory_order_relaxed);
    for (;;) {
      bool stale = false;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t pos = advance(head, i);
        const std::uint64_t stamp = slot(pos).stamp.load(std::memory_order_acquire);
        if (stamp == pos + 1) continue;  // written for this position
        if (stamp == pos) {
          // Not written yet (empty, or a producer is still writing it): nothing to take,
          // unless our head is out of date.
          const std::uint64_t now = head_.load(std::memory_order_seq_cst);
          if (now == head) return false;
          head = now;
          stale = true;
          break;
        }
        head = head_.load(std::memory_order_relaxed);
        stale = true;
        break;
      }
      if (stale) continue;
      if (head_.compare_exchange_weak(head, advance(head, n), std::memory_order_seq_cst,
                                      std::memory_order_relaxed)) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t pos = advance(head, i);
          Slot& s = slot(pos);
          read(i, s.value);
          s.stamp.store(pos + one_lap_, std::memory_order_release);
        }
        return true;
      }
    }
  }

  // Takes as many of the oldest entries as are ready, in whole groups of `group`, up to
  // out.size(); returns how many were taken (a multiple of `group`, possibly 0).
  std::size_t try_pop_up_to(std::span<T> out, std::size_t group = 1) {
    return try_pop_up_to_with(out.size(), group, [&](std::size_t i, const T& slot) { out[i] = slot; });
  }

  // The same for up to `limit` entries, each copied out by `read(i, slot)`.
  template <class Read>
  std::size_t try_pop_up_to_with(std::size_t limit, std::size_t group, Read&& read) {
    if (group == 0) group = 1;
    limit = std::min(limit, capacity_) / group * group;
    if (limit == 0) return 0;
    std::uint64_t head = head_.load(std::memory_order_relaxed);
    for (;;) {
      std::size_t ready = 0;
      bool stale = false;
      for (; ready < limit; ++ready) {
        const std::uint64_t pos = advance(head, ready);
        const std::uint64_t stamp = slot(pos).stamp.load(std::memory_order_acquire);
        if (stamp == pos + 1) continue;
        if (stamp != pos) stale = ready == 0;  // a slot already taken: our head is behind
        break;
      }
      if (stale) {
        head = head_.load(std::memory_order_relaxed);
        continue;
      }
      const std::size_t n = ready / group * group;
      if (n == 0) {
        const std::uint64_t now = head_.load(std::memory_order_seq_cst);
        if (now == head) return 0;
        head = now;
        continue;
      }
      if (head_.compare_exchange_weak(head, advance(head, n), std::memory_order_seq_cst,
                                      std::memory_order_relaxed)) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t pos = advance(head, i);
          Slot& s = slot(pos);
          read(i, s.value);
          s.stamp.store(pos + one_lap_, std::memory_order_release);
        }
        return n;
      }
    }
  }

  // Appends the group, first discarding the oldest group of the same size when there is no
  // room. False when the group was dropped (another producer took the room first, or the
  // group is larger than the ring). Groups of up to 64 entries are supported.
  bool push_n_drop_oldest(std::span<const T> values) {
    if (try_push_n(values)) return true;
    if (values.size() > capacity_ || values.size() > kMaxGroup) return false;
    discard(values.size());
    return try_push_n(values);
  }

  // Pops and forgets the `n` oldest entries (at most capacity()), or nothing when fewer are
  // ready.
  bool discard(std::size_t n) {
    return try_pop_with(n, [](std::size_t, const T&) {});
  }

  // Number of entries (a snapshot; exact only while no other thread works on the ring).
  std::size_t size() const {
    for (;;) {
      const std::uint64_t tail = tail_.load(std::memory_order_seq_cst);
      const std::uint64_t head = head_.load(std::memory_order_seq_cst);
      if (tail_.load(std::memory_order_seq_cst) != tail) continue;
      const std::uint64_t t = linear(tail), h = linear(head);
      if (t <= h) return 0;
      return static_cast<std::size_t>(t - h > capacity_ ? capacity_ : t - h);
    }
  }
  bool empty() const { return size() == 0; }
  bool full() const { return size() == capacity_; }

  // Pops groups of `group` entries until none is ready; returns the number of entries popped.
  std::size_t drain(std::size_t group = 1) {
    if (group == 0 || group > kMaxGroup) group = 1;
    std::size_t popped = 0;
    while (discard(group)) popped += group;
    return popped;
  }

  static constexpr std::size_t kMaxGroup = 64;

 private:
  struct Slot {
    std::atomic<std::uint64_t> stamp{0};
    T value{};
  };

  // The position `k` places after `pos` (k <= capacity).
  std::uint64_t advance(std::uint64_t pos, std::size_t k) const {
    std::uint64_t index = (pos & index_mask_) + k;
    std::uint64_t lap = pos & ~index_mask_;
    if (index >= capacity_) {
      index -= capacity_;
      lap += one_lap_;
    }
    return lap | index;
  }
  Slot& slot(std::uint64_t pos) const { return slots_[pos & index_mask_]; }
  // Entries passed before `pos`, counted from the very first position.
  std::uint64_t linear(std::uint64_t pos) const {
    return (pos / one_lap_) * capacity_ + (pos & index_mask_);
  }

  const std::size_t capacity_;
  const std::uint64_t one_lap_;     // a power of two above the capacity
  const std::uint64_t index_mask_;  // one_lap_ - 1
  std::unique_ptr<Slot[]> slots_;
  // Next position to pop and to push. Any thread; changed only by compare-and-swap.
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace ovrex
