#include "common/thread_priority.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ovrex {

#if defined(__linux__)
namespace {

// On Linux the nice value belongs to a thread: PRIO_PROCESS with a thread id reads or changes
// that thread.
id_t current_thread_id() { return static_cast<id_t>(::syscall(SYS_gettid)); }

int set_current_thread_nice(int nice) {
  return ::setpriority(PRIO_PROCESS, current_thread_id(), nice) == 0 ? 0 : errno;
}

}  // namespace

PriorityOutcome raise_current_thread_priority() {
  // The lowest real-time priority: ahead of every normal thread, behind any real-time work
  // the system runs (audio servers, interrupt threads).
  sched_param param{};
  param.sched_priority = ::sched_get_priority_min(SCHED_RR);
  const int rt_error = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param);
  if (rt_error == 0) {
    return {RaisedPriority::RealTime, "SCHED_RR " + std::to_string(param.sched_priority)};
  }
  const int nice_error = set_current_thread_nice(kRaisedNice);
  if (nice_error == 0) return {RaisedPriority::Nice, "nice " + std::to_string(kRaisedNice)};
  return {RaisedPriority::Unchanged, std::string("real time: ") + std::strerror(rt_error) +
                                         "; nice " + std::to_string(kRaisedNice) + ": " + std::strerror(nice_error)};
}

bool lower_current_thread_priority() {
  // A thread started by a raised one inherits its real-time policy: back to the normal one first
  // (always allowed), then behind the normal threads.
  sched_param param{};
  int policy = SCHED_OTHER;
  if (::pthread_getschedparam(::pthread_self(), &policy, &param) == 0 && policy != SCHED_OTHER) {
    param.sched_priority = 0;
    (void)::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
  }
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, current_thread_id());
  if (errno == 0 && nice >= kBackgroundNice) return true;  // already behind them
  return set_current_thread_nice(kBackgroundNice) == 0;
}

#else

PriorityOutcome raise_current_thread_priority() {
  return {RaisedPriority::Unchanged, "not supported on this system"};
}

bool lower_current_thread_priority() { return false; }

#endif

std::string describe_priority(std::string_view who, const PriorityOutcome& outcome) {
  std::string line(who);
  switch (outcome.kind) {
    case RaisedPriority::RealTime: line += " runs at real-time priority ("; break;
    case RaisedPriority::Nice: line += " runs at raised priority ("; break;
    case RaisedPriority::Unchanged: line += " runs at normal priority ("; break;
  }
  return line + outcome.detail + ")";
}

}  // namespace ovrex
