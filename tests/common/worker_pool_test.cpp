/*
 * Tests WorkerPool::for_each_band, which splits a count of indices into bands of a given grain and
 * runs a callback on each band, using the calling thread and the pool's worker threads. The cases
 * check that every index runs exactly once and that bands are contiguous and grain long. They also
 * check that workers really take part and that idle workers block instead of spinning. Nested
 * calls and calls under SerialScope must stay on one thread, concurrent callers must each get
 * their own work done, and destroying a pool must end its threads.
 */
#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/thread_names.h"
#include "support/wait.h"

namespace ovrex {
namespace {

using std::chrono::microseconds;

// Runs one job and returns how often each index was visited.
std::vector<int> visit_counts(WorkerPool& pool, std::size_t count, std::size_t grain) {
  // One atomic counter per index, because bands of one job may run on different threads at once. A
  // result of 2 means an index ran twice, and 0 means it was skipped.
  std::vector<std::atomic<int>> hits(count);
  pool.for_each_band(count, grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
  });
  std::vector<int> out;
  for (auto& h : hits) out.push_back(h.load());
  return out;
}

TEST(WorkerPool, EveryIndexRunsExactlyOnce) {
  struct Case {
    std::size_t workers, count, grain;
  };
  // Edge cases: no workers, an empty range, a zero grain and a grain of one. Also counts that are
  // and are not multiples of the grain: 1080 is 135 × 8, while 1079 with grain 16 leaves a short
  // last band of 7. Finally one exact band (64/64), one index over it (65/64), and more workers
  // than indices (5 workers, 3 indices).
  const Case cases[] = {{0, 100, 8}, {1, 1, 1},    {3, 0, 4},     {3, 7, 0},  {3, 1000, 1},
                        {3, 1080, 8}, {7, 1079, 16}, {2, 64, 64}, {2, 65, 64}, {5, 3, 1}};
  for (const Case& c : cases) {
    // A fresh pool for each case, so workers left from one case cannot affect the next; it is
    // destroyed at the end of each loop pass.
    WorkerPool pool(c.workers, microseconds(0));
    const std::vector<int> counts = visit_counts(pool, c.count, c.grain);
    // ASSERT stops at the first bad index, so one broken case reports one failure instead of up to
    // a thousand.
    ASSERT_EQ(counts.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(counts[i], 1) << "workers " << c.workers << " count " << c.count << " grain " << c.grain << " index " << i;
    }
  }
}

TEST(WorkerPool, BandsAreGrainLongAndCoverTheRangeInOrder) {
  WorkerPool pool(3, microseconds(0));
  std::mutex m;
  // A set of pairs orders by begin, so iterating it walks the bands from the start of the range.
  // The mutex is needed because bands insert from several threads.
  std::set<std::pair<std::size_t, std::size_t>> bands;
  pool.for_each_band(50, 8, [&](std::size_t b, std::size_t e) {
    std::lock_guard lock(m);
    bands.insert({b, e});
  });
  // Each band must begin where the previous one ended and span 8 indices, except the last, which
  // is clipped to 50: [0,8), [8,16) … [40,48), then [48,50). Ending at 50 shows nothing is missing
  // at the tail.
  std::size_t next = 0;
  for (const auto& [b, e] : bands) {
    EXPECT_EQ(b, next);
    EXPECT_EQ(e, std::min<std::size_t>(b + 8, 50));
    next = e;
  }
  EXPECT_EQ(next, 50u);
}

TEST(WorkerPool, WorkersHelpTheCaller) {
  WorkerPool pool(3, microseconds(0));
  // The caller's own band holds until another thread has run one: only a worker can.
  std::atomic<bool> other_ran{false};
  const auto caller = std::this_thread::get_id();
  // Set by exchange, so only the first band the caller runs waits; a second caller band, if there
  // is one, goes straight through.
  std::atomic<bool> caller_blocked{false};
  pool.for_each_band(2, 1, [&](std::size_t, std::size_t) {
    if (std::this_thread::get_id() == caller && !caller_blocked.exchange(true)) {
      // With two one-index bands and the caller held on its first, the other band can only be run
      // by a worker thread; if no worker takes it, this expectation fails.
      EXPECT_TRUE(test::eventually([&] { return other_ran.load(); }));
    } else if (std::this_thread::get_id() != caller) {
      other_ran = true;
    }
  });
  EXPECT_TRUE(other_ran.load());
}

TEST(WorkerPool, IdleWorkersSleepInsteadOfSpinning) {
  WorkerPool pool(3, microseconds(0));
  // Right after construction the three workers have nothing to do, and the test waits until all of
  // them report as blocked before giving them work.
  EXPECT_TRUE(test::eventually([&] { return pool.sleeping() == 3; }));
  // Twenty jobs of 64 bands each (256 indices with grain 4) wake the workers over and over.
  for (int round = 0; round < 20; ++round) visit_counts(pool, 256, 4);
  // After the work every worker blocks again (one that saw the last job posted late may look
  // once more first); while idle no worker wakes up to look around.
  EXPECT_TRUE(test::eventually([&] { return pool.sleeping() == 3; }));
  // The 200 ms pause lets a worker that rechecks once after the last job settle. After that, the
  // sleeps() total must stay the same for 100 ms, which it would not if an idle worker woke up and
  // went back to sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t sleeps = pool.sleeps();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pool.sleeps(), sleeps);
  EXPECT_EQ(pool.sleeping(), 3u);
}

TEST(WorkerPool, WorkersWithASpinStillSleepOnceIdle) {
  // The second argument is nonzero here (200 µs); the workers are still expected to end up blocked
  // once the job is done.
  WorkerPool pool(2, microseconds(200));
  visit_counts(pool, 100, 1);
  EXPECT_TRUE(test::eventually([&] { return pool.sleeping() == 2; }));
}

TEST(WorkerPool, WorkAskedForInsideABandRunsInline) {
  WorkerPool pool(2, microseconds(0));
  std::atomic<int> inner{0};
  std::atomic<bool> other_thread{false};
  // Eight outer one-index bands, each of which asks for sixteen inner bands from inside a pool
  // band.
  pool.for_each_band(8, 1, [&](std::size_t, std::size_t) {
    const auto outer = std::this_thread::get_id();
    pool.for_each_band(16, 1, [&](std::size_t b, std::size_t e) {
      inner += static_cast<int>(e - b);
      if (std::this_thread::get_id() != outer) other_thread = true;
    });
  });
  // 8 × 16 = 128 inner indices in total, and none of them ran on a thread other than the one
  // running its outer band.
  EXPECT_EQ(inner.load(), 8 * 16);
  EXPECT_FALSE(other_thread.load());
}

TEST(WorkerPool, SerialScopeKeepsTheWorkOnTheCallingThread) {
  WorkerPool pool(3, microseconds(0));
  // No mutex: the test expects that only the calling thread ever inserts while serial is alive.
  std::set<std::thread::id> threads;
  {
    SerialScope serial;
    pool.for_each_band(100, 1, [&](std::size_t, std::size_t) { threads.insert(std::this_thread::get_id()); });
  }
  // All 100 bands ran on this thread, none on the three workers.
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(WorkerPool, SeveralCallersAtOnceEachGetTheirWorkDone) {
  WorkerPool pool(3, microseconds(0));
  constexpr int kCallers = 4, kRounds = 50;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        // Counts differ by caller and by round, so jobs of different sizes overlap. For example,
        // caller 3 in round 49 asks for 100 + 111 + 49 = 260 indices.
        const std::size_t count = 100 + static_cast<std::size_t>(c * 37 + round);
        for (int v : visit_counts(pool, count, 3)) {
          // Failures are counted in one atomic and checked once after the joins, so no gtest
          // assertion runs on the caller threads.
          if (v != 1) ++wrong;
        }
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(WorkerPool, DestroyingAnIdlePoolEndsItsWorkers) {
  // Counts the live threads named "worker-pool", as listed by test::thread_names.
  const auto workers = [] {
    const std::vector<std::string> names = test::thread_names();
    return std::count(names.begin(), names.end(), std::string("worker-pool"));
  };
  const auto before = workers();  // the shared pool's, if it has started
  for (int i = 0; i < 10; ++i) {
    {
      // Odd rounds pass 50 µs and even rounds pass zero, and rounds 0, 3, 6 and 9 run a job. Pools
      // that were used and pools that never were are destroyed with both settings.
      WorkerPool pool(4, microseconds(i % 2 == 0 ? 0 : 50));
      if (i % 3 == 0) visit_counts(pool, 64, 1);
      // The pool's four named threads must appear while it is still in scope.
      EXPECT_TRUE(test::eventually([&] { return workers() == before + 4; })) << "round " << i;
    }
    // The destructor has joined them: they are gone (the system may list an ended thread a moment
    // longer).
    EXPECT_TRUE(test::eventually([&] { return workers() == before; })) << "round " << i;
  }
}

}  // namespace
}  // namespace ovrex
