// Raising and lowering the calling thread's scheduling priority.

#include <gtest/gtest.h>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#endif

#include <thread>

#include "common/thread_priority.h"

namespace ovrex {
namespace {

#if defined(__linux__)
struct Observed {
  int policy = -1;
  int nice = 0;
};

Observed observe_current_thread() {
  Observed seen;
  sched_param param{};
  (void)::pthread_getschedparam(::pthread_self(), &seen.policy, &param);
  seen.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  return seen;
}

// What a raise gets depends on the process's rights (tests run as root, a user's program may
// not): whatever it is, the thread has it and the line says so; a thread started by the raised
// one inherits it, and lowering such a thread puts it on the normal policy behind normal threads.
TEST(ThreadPriority, ARaisedThreadHasWhatTheRaiseSaysAndItsLoweredChildRunsBehindNormalThreads) {
  const int nice_before = observe_current_thread().nice;
  std::thread([nice_before] {
    const PriorityOutcome outcome = raise_current_thread_priority();
    const Observed raised = observe_current_thread();
    switch (outcome.kind) {
      case RaisedPriority::RealTime:
        EXPECT_EQ(raised.policy, SCHED_RR);
        EXPECT_NE(describe_priority("output compositor", outcome).find("runs at real-time priority (SCHED_RR"),
                  std::string::npos);
        break;
      case RaisedPriority::Nice:
        EXPECT_EQ(raised.policy, SCHED_OTHER);
        EXPECT_EQ(raised.nice, kRaisedNice);
        break;
      case RaisedPriority::Unchanged:
        EXPECT_EQ(raised.policy, SCHED_OTHER);
        EXPECT_EQ(raised.nice, nice_before);
        EXPECT_NE(describe_priority("output compositor", outcome).find("runs at normal priority (real time: "),
                  std::string::npos);
        break;
    }
    std::thread([&] {
      const Observed inherited = observe_current_thread();
      EXPECT_EQ(inherited.policy, raised.policy);
      EXPECT_TRUE(lower_current_thread_priority());
      const Observed lowered = observe_current_thread();
      EXPECT_EQ(lowered.policy, SCHED_OTHER);
      EXPECT_GE(lowered.nice, kBackgroundNice);
    }).join();
  }).join();
  EXPECT_EQ(observe_current_thread().nice, nice_before) << "only the calling thread changes";
}

// What a library starts inside the call (a receiver's threads) inherits the lowered priority;
// the caller gets the call's result and stays as it was.
TEST(ThreadPriority, ThreadsStartedInsideALoweredCallRunBehindNormalThreads) {
  const int nice_before = observe_current_thread().nice;
  int started_nice = -100;
  const int result = call_on_lowered_thread([&] {
    std::thread([&] { started_nice = observe_current_thread().nice; }).join();
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_GE(started_nice, kBackgroundNice);
  EXPECT_EQ(observe_current_thread().nice, nice_before);
}
#endif

}  // namespace
}  // namespace ovrex
