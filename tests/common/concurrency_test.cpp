/*
 * Tests the threading primitives. They are a bounded ring that drops its oldest entries when full
 * and moves entries in whole groups, and calls and owned threads that can be left behind after a
 * time limit. Also tested: a mutex poisoned when its holder unwinds by an exception, a slot whose
 * try forms skip a busy or poisoned lock, debug-only checks of which thread may call what, and a
 * channel whose ends report when the other side is gone. test::eventually polls until a condition
 * holds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/bounded_call.h"
#include "common/channel.h"
#include "common/drop_oldest_ring.h"
#include "common/owned_threads.h"
#include "common/poison_mutex.h"
#include "common/thread.h"
#include "common/thread_check.h"
#include "common/try_lock_slot.h"
#include "support/wait.h"

namespace ovrex {
namespace {

// Pops one entry at a time until try_pop reports nothing left, keeping pop order.
std::vector<int> drain_all(DropOldestRing<int>& ring) {
  std::vector<int> out;
  int v;
  while (ring.try_pop(v)) out.push_back(v);
  return out;
}

TEST(DropOldestRing, PopsInPushOrderAcrossManyLaps) {
  DropOldestRing<int> ring(3);
  int next = 0, expected = 0;
  // Each round fills the three places and empties them, so positions wrap ten times; ten rounds of
  // three give the 30 values checked in order.
  for (int round = 0; round < 10; ++round) {
    while (ring.try_push(next)) ++next;
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_TRUE(ring.full());
    for (int v : drain_all(ring)) EXPECT_EQ(v, expected++);
    EXPECT_TRUE(ring.empty());
  }
  EXPECT_EQ(expected, 30);
}

TEST(DropOldestRing, FullRingDropsTheOldestAndKeepsTheNewest) {
  DropOldestRing<int> ring(2048);
  for (int i = 0; i < 2048; ++i) ASSERT_TRUE(ring.try_push(i));
  // On the full ring each push_drop_oldest discards the oldest entry and still succeeds: ten
  // pushes drop 0 to 9, keeping 10 to 2057.
  for (int i = 2048; i < 2058; ++i) EXPECT_TRUE(ring.push_drop_oldest(i));
  auto kept = drain_all(ring);
  ASSERT_EQ(kept.size(), 2048u);
  EXPECT_EQ(kept.front(), 10);
  EXPECT_EQ(kept.back(), 2057);
}

TEST(DropOldestRing, GroupsMoveWholeOrNotAtAll) {
  DropOldestRing<int> ring(6);
  const int a[] = {1, 2, 3, 4};
  EXPECT_TRUE(ring.try_push_n(a));
  // A group push needs room for the whole group; with two of six places free it pushes none of the
  // four.
  EXPECT_FALSE(ring.try_push_n(a)) << "only two places left";
  EXPECT_EQ(ring.size(), 4u);
  int out[3];
  EXPECT_TRUE(ring.try_pop_n(out));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 3);
  // A group pop likewise needs the whole group present, so the single remaining entry stays put.
  EXPECT_FALSE(ring.try_pop_n(out)) << "only one entry left";
  EXPECT_EQ(ring.size(), 1u);
}

TEST(DropOldestRing, GroupPushOnAFullRingDropsOneOldestGroup) {
  DropOldestRing<int> ring(4);
  const int first[] = {1, 2}, second[] = {3, 4}, third[] = {5, 6};
  ASSERT_TRUE(ring.try_push_n(first));
  ASSERT_TRUE(ring.try_push_n(second));
  // The full ring drops exactly one oldest group, {1, 2}, to fit {5, 6}.
  EXPECT_TRUE(ring.push_n_drop_oldest(third));
  EXPECT_EQ(drain_all(ring), (std::vector<int>{3, 4, 5, 6}));
}

TEST(DropOldestRing, PopUpToTakesTheReadyEntriesInWholeGroups) {
  DropOldestRing<int> ring(8);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(ring.try_push(i));
  std::vector<int> out(10, -1);
  // From seven entries with room for ten in groups of two, three whole groups (six entries) are
  // taken and out[6] stays untouched.
  EXPECT_EQ(ring.try_pop_up_to(out, 2), 6u);
  EXPECT_EQ(out[5], 5);
  EXPECT_EQ(out[6], -1);
  EXPECT_EQ(ring.try_pop_up_to(out, 2), 0u) << "a lone entry is no whole group";
  // Without a group size one entry is a group, so a one-slot span takes the last entry.
  EXPECT_EQ(ring.try_pop_up_to(std::span(out).first(1)), 1u);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(ring.try_pop_up_to(out), 0u);
}

TEST(DropOldestRing, DrainEmptiesAndCounts) {
  DropOldestRing<int> ring(10);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(ring.try_push(i));
  // drain returns how many entries it removed.
  EXPECT_EQ(ring.drain(2), 8u);
  EXPECT_TRUE(ring.empty());
}

// Several producers push numbered pairs while dropping the oldest and several consumers pop
// pairs singly and in runs; every pair read must be a pair written (never split), and each producer's pairs must
// arrive in order. Run under ThreadSanitizer by the test script.
TEST(DropOldestRing, StressManyProducersAndConsumersKeepPairsWholeAndOrdered) {
  constexpr int kProducers = 3, kConsumers = 3, kPairsEach = 100'000;
  DropOldestRing<std::uint64_t> ring(64);
  std::atomic<int> producers_done{0};
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> popped{0};

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      // Two pairs at a time: both at once when there is room, else each making room.
      for (std::uint64_t i = 0; i < kPairsEach; i += 2) {
        // Each value holds its producer in the high 32 bits and its sequence below. Doubling gives
        // an even first and an odd second element, so a reader can see a pair was never split and
        // recover the tag by halving.
        const std::uint64_t a = (static_cast<std::uint64_t>(p) << 32) | i, b = a + 1;
        const std::uint64_t two[4] = {a * 2, a * 2 + 1, b * 2, b * 2 + 1};
        // If all four values do not fit together, each pair is pushed alone, dropping the oldest
        // as needed, so a producer never waits.
        if (!ring.try_push_n(two)) {
          ring.push_n_drop_oldest(std::span(two, 2));
          ring.push_n_drop_oldest(std::span(two + 2, 2));
        }
      }
      producers_done.fetch_add(1);
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      // Each consumer remembers the last sequence seen per producer. Drops leave gaps, but a
      // number not above the last means reordering or duplication.
      std::vector<std::int64_t> last(kProducers, -1);
      unsigned round = 0;
      for (;;) {
        std::uint64_t pairs[8];
        // Alternates a fixed two-entry pop with a pop of up to four pairs into the eight-slot
        // buffer, so both paths run.
        const std::size_t got = (++round % 2 == 0) ? (ring.try_pop_n(std::span(pairs, 2)) ? 2 : 0)
                                                   : ring.try_pop_up_to(pairs, 2);
        for (std::size_t k = 0; k < got; k += 2) {
          const std::uint64_t* pair = pairs + k;
          const std::uint64_t tag = pair[0] / 2;
          if (pair[0] % 2 != 0 || pair[1] != pair[0] + 1) failed = true;
          const int producer = static_cast<int>(tag >> 32);
          const auto seq = static_cast<std::int64_t>(tag & 0xffffffffu);
          if (producer >= kProducers || seq <= last[producer]) failed = true;
          else last[producer] = seq;
          popped.fetch_add(1);
        }
        // Once every producer is done, an empty pop is retried as a pair. Only when that finds
        // nothing too does the consumer stop, which is what leaves the ring empty.
        if (got == 0 && producers_done.load() == kProducers) {
          std::uint64_t pair[2];
          if (!ring.try_pop_n(pair)) break;
          if (pair[1] != pair[0] + 1) failed = true;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(failed.load());
  EXPECT_GT(popped.load(), 0u);
  EXPECT_TRUE(ring.empty());
}

TEST(BoundedCall, WorkThatAnswersGivesItsResult) {
  EXPECT_EQ(call_within<int>("bounded-test", std::chrono::milliseconds(test::kHangTimeout), [] { return 42; }), 42);
  bool ran = false;
  // run_within joins the work before returning true, so ran is already set.
  EXPECT_TRUE(run_within("bounded-test", std::chrono::milliseconds(test::kHangTimeout), [&ran] { ran = true; }));
  EXPECT_TRUE(ran) << "joined before the call returned";
}

TEST(BoundedCall, WorkThatNeverAnswersIsLeftBehindAndTheCallerGoesOn) {
  // The work waits for a release that comes only after the call has given up on it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // The flags are shared pointers captured by value, so they stay alive for the thread still
  // running after this test returns.
  const std::optional<int> answer = call_within<int>("bounded-test", std::chrono::milliseconds(20), [release, finished] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finished->store(true);
    return 1;
  });
  EXPECT_FALSE(answer.has_value());
  // call_within gave up after 20 ms without waiting for the work, which is still looping.
  EXPECT_FALSE(finished->load());
  release->store(true);
  EXPECT_TRUE(test::eventually([&] { return finished->load(); })) << "the thread left behind still ends";
}

TEST(OwnedThreads, JoinWithinALimitLeavesAThreadThatNeverFinishes) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  OwnedThreads threads;
  threads.start([] {});
  threads.start([release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // The second thread still runs after 20 ms, so join_all_within reports false yet lets go of both
  // threads.
  EXPECT_FALSE(threads.join_all_within(std::chrono::milliseconds(20)));
  EXPECT_EQ(threads.size(), 0u) << "nothing is left to join";
  release->store(true);
  OwnedThreads quick;
  quick.start([] {});
  EXPECT_TRUE(quick.join_all_within(std::chrono::milliseconds(test::kHangTimeout)));
}

TEST(TryLockSlot, SkipsWhenBusyAndWhenPoisoned) {
  TryLockSlot<int> slot(1);
  EXPECT_TRUE(slot.try_store(2));
  EXPECT_EQ(slot.try_load(), 2);
  {
    // This thread holds the slot's lock while another thread calls the try forms, which fail
    // rather than wait.
    auto held = slot.mutex().lock();
    std::thread other([&] {
      EXPECT_FALSE(slot.try_store(3));
      EXPECT_EQ(slot.try_load(), std::nullopt);
    });
    other.join();
  }
  EXPECT_EQ(slot.load(), 2);
  // Once poisoned, the try forms fail even with the lock free, while store and load still work.
  slot.mutex().poison_for_test();
  EXPECT_FALSE(slot.try_store(4));
  EXPECT_EQ(slot.try_load(), std::nullopt);
  slot.store(5);
  EXPECT_EQ(slot.load(), 5) << "waiting forms ignore poisoning";
}

TEST(PoisonMutex, AHolderEndingByAnExceptionPoisonsItAndLockingReportsIt) {
  PoisonMutex<int> mutex(7);
  EXPECT_FALSE(mutex.lock().poisoned());
  try {
    // The guard is destroyed during unwinding, which poisons the mutex; the 8 written before the
    // throw stays.
    auto guard = mutex.lock();
    *guard = 8;
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.is_poisoned());
  auto guard = mutex.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(*guard, 8) << "the data stays reachable";
}

TEST(PoisonMutex, AFailingThreadPoisonsTheLockItHeld) {
  PoisonMutex<int> mutex(0);
  // The worker throws while holding the guard; its unwinding poisons the mutex, and join still
  // returns.
  spawn_named_thread("failing-worker", "failed to spawn failing-worker thread", [&] {
    auto guard = mutex.lock();
    throw std::runtime_error("worker fails");
  }).join();
  EXPECT_TRUE(mutex.is_poisoned());
  auto guard = mutex.try_lock();
  // try_lock on a free but poisoned mutex still yields a guard, flagged as poisoned.
  ASSERT_TRUE(guard.has_value());
  EXPECT_TRUE(guard->poisoned());
}

TEST(PoisonMutex, KnowsWhetherTheCallingThreadHoldsIt) {
  PoisonMutex<int> mutex(0);
  EXPECT_FALSE(mutex.held_by_current_thread());
  {
    auto guard = mutex.lock();
    EXPECT_TRUE(mutex.held_by_current_thread());
    bool held_elsewhere = true;
    // Holding is tracked per thread, so another thread sees false while this one holds the guard.
    std::thread([&] { held_elsewhere = mutex.held_by_current_thread(); }).join();
    EXPECT_FALSE(held_elsewhere) << "another thread does not hold it";
    guard.unlock();
    EXPECT_FALSE(mutex.held_by_current_thread()) << "released early";
  }
  {
    auto guard = mutex.try_lock();
    ASSERT_TRUE(guard.has_value());
    // Moving the guard moves the hold; the lock is released only when moved is destroyed at the
    // end of the block.
    auto moved = std::move(*guard);
    EXPECT_TRUE(mutex.held_by_current_thread()) << "a moved guard still holds it";
  }
  EXPECT_FALSE(mutex.held_by_current_thread());
}

#ifdef OVREX_THREAD_CHECKS
// Set from the OVREX_THREAD_CHECKS build flag, so the death tests skip where the checks are
// compiled out.
constexpr bool kThreadRulesChecked = true;
#else
constexpr bool kThreadRulesChecked = false;
#endif

TEST(ThreadRulesDeathTest, AnOperationOfTheOwningThreadCalledFromAnotherAbortsInADebugBuild) {
  if (!kThreadRulesChecked) GTEST_SKIP() << "thread rules are checked in debug builds only";
  // The dying statement starts a thread, so the threadsafe style is used, which re-runs the test
  // binary in the child instead of forking the current state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const OwningThread owner;
  OVREX_CHECK_OWNING_THREAD(owner, "test rule");  // the owner itself passes
  EXPECT_DEATH(std::thread([&] { OVREX_CHECK_OWNING_THREAD(owner, "only the owner calls this"); }).join(),
               "Thread rule broken: only the owner calls this");
}

TEST(ThreadRulesDeathTest, LockingAPoisonMutexTheThreadAlreadyHoldsAbortsInADebugBuild) {
  if (!kThreadRulesChecked) GTEST_SKIP() << "thread rules are checked in debug builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PoisonMutex<int> mutex(0);
  // Even try_lock, which would not wait, breaks the rule when the calling thread already holds the
  // mutex.
  EXPECT_DEATH(
      {
        auto first = mutex.lock();
        auto second = mutex.try_lock();
      },
      "Thread rule broken: a thread locks a PoisonMutex it already holds");
}

TEST(Channel, OneValueChannelDeliversThenReportsTheEndedSender) {
  // With capacity 1, send fails rather than waits while the one place is taken.
  auto [tx, rx] = make_channel<int>(1);
  std::optional<int> got;
  EXPECT_EQ(rx.try_recv(got), ChannelPoll::Empty);
  EXPECT_TRUE(tx.send(5));
  EXPECT_FALSE(tx.send(6)) << "the one place is taken";
  EXPECT_EQ(rx.try_recv(got), ChannelPoll::Value);
  EXPECT_EQ(got, 5);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv(got), ChannelPoll::Disconnected);
}

TEST(Channel, DroppedReceiverDiscardsWaitingAndLateValues) {
  auto counter = std::make_shared<int>(0);
  auto [tx, rx] = make_channel<std::shared_ptr<int>>(1);
  ASSERT_TRUE(tx.send(counter));
  // The channel holds the second reference while the value waits.
  EXPECT_EQ(counter.use_count(), 2);
  { auto gone = std::move(rx); }
  EXPECT_EQ(counter.use_count(), 1) << "the waiting value is dropped with the receiver";
  // With the receiver gone, send fails and the value passed is released, not kept.
  EXPECT_FALSE(tx.send(counter));
  EXPECT_EQ(counter.use_count(), 1) << "a late value is dropped by the sender";
}

TEST(Channel, UnboundedChannelKeepsOrderAndEndsWithTheLastCopiedSender) {
  auto [tx, rx] = make_channel<int>();
  std::optional<ChannelSender<int>> copy(tx);
  // Even values go through the original and odd ones through the copy; one queue keeps them in
  // send order.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE((i % 2 == 0 ? tx : *copy).send(i));
  std::optional<int> got;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(rx.try_recv(got), ChannelPoll::Value);
    EXPECT_EQ(got, i);
  }
  { auto gone = std::move(tx); }
  // The channel ends only when the last sender, original or copy, is gone.
  EXPECT_EQ(rx.try_recv(got), ChannelPoll::Empty) << "a copy still lives";
  copy.reset();
  EXPECT_EQ(rx.try_recv(got), ChannelPoll::Disconnected);
}

TEST(Channel, WaitingReceiverGetsEveryValueThenNoneOnceTheSenderIsGone) {
  auto [tx, rx] = make_channel<int>(1);
  std::vector<int> received;
  std::thread consumer([&rx = rx, &received] {
    while (std::optional<int> value = rx.recv()) received.push_back(*value);
  });
  {
    // The sender is moved into this scope so it dies at its end; otherwise recv would wait forever
    // and join would hang.
    ChannelSender<int> sender = std::move(tx);
    for (int i = 0; i < 5; ++i) {
      while (!sender.send(i)) std::this_thread::yield();  // the slot is full until taken
    }
  }
  consumer.join();  // returns only once recv reports the end
  EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Channel, SenderAssignedOverLetsItsOldChannelEnd) {
  auto [tx_a, rx_a] = make_channel<int>(1);
  auto [tx_b, rx_b] = make_channel<int>(1);
  // Assigning over tx_a destroys the first channel's only sender.
  tx_a = std::move(tx_b);
  std::optional<int> got;
  EXPECT_EQ(rx_a.try_recv(got), ChannelPoll::Disconnected) << "the first channel's only sender is gone";
  EXPECT_TRUE(tx_a.send(3));
  EXPECT_EQ(rx_b.try_recv(got), ChannelPoll::Value);
  EXPECT_EQ(got, 3);
  EXPECT_FALSE(tx_b.send(4)) << "a moved-from sender sends nothing";
}

TEST(Channel, WaitWithADeadlineEndsEmptyOnTimeOutAndWithTheValueOtherwise) {
  auto [tx, rx] = make_channel<int>(1);
  // A deadline already reached returns at once with nothing.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now()), std::nullopt);
  ASSERT_TRUE(tx.send(7));
  // waiting counts values queued but not yet received.
  EXPECT_EQ(rx.waiting(), 1u);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + ovrex::test::kHangTimeout), 7);
  { auto gone = std::move(tx); }
  // With every sender gone the wait ends at once, however far its deadline.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::time_point::max()), std::nullopt);
}

TEST(OwnedThreads, ReapJoinsOnlyFinishedThreadsAndJoinAllWaitsForTheRest) {
  OwnedThreads threads;
  std::atomic<bool> release{false};
  auto held = std::make_shared<int>(1);
  // held is copied into the lambda, so its use count falling back to 1 shows the capture was
  // destroyed.
  ASSERT_TRUE(threads.start([held] {}));
  ASSERT_TRUE(threads.start([&release] {
    while (!release.load()) std::this_thread::yield();
  }));
  ASSERT_TRUE(ovrex::test::eventually([&] {
    // reap joins only threads that have ended, so it never blocks on the spinning one.
    threads.reap();
    return threads.size() == 1;
  })) << "the finished one is joined, the running one stays";
  EXPECT_EQ(held.use_count(), 1) << "its captures went on its own thread";
  // The release comes from another thread while join_all is waiting, so join_all must wait rather
  // than give up.
  std::thread releaser([&] { release.store(true); });
  threads.join_all();
  releaser.join();
  EXPECT_EQ(threads.size(), 0u);
}

TEST(OwnedThreads, NamedThreadThatFailsStillCountsAsFinished) {
  OwnedThreads threads;
  ::testing::internal::CaptureStderr();
  // The exception ends the thread: one line naming the thread and message goes to stderr, and reap
  // still joins it.
  threads.start_named("owned-test", "failed to spawn owned-test thread", [] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(ovrex::test::eventually([&] {
    threads.reap();
    return threads.size() == 0;
  }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Thread 'owned-test' failed: boom\n");
}

}  // namespace
}  // namespace ovrex
