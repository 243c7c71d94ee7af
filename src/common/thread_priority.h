#pragma once
// Scheduling priority of the calling thread. The program output must keep its rate however busy
// the receivers are, so its thread runs ahead of normal threads, and the threads that receive and
// convert sources, whose work can wait a little, run behind them. Each call changes the calling
// thread only (threads it starts afterwards inherit the change).
//
// Linux: the output goes to a low real-time priority (round-robin) when the process may use one
// (CAP_SYS_NICE or RLIMIT_RTPRIO), else to a raised nice value (CAP_SYS_NICE or RLIMIT_NICE);
// the background threads get a higher nice value, which any process may give its own threads.
// Elsewhere both calls leave the thread as it is.

#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace ovrex {

enum class RaisedPriority { RealTime, Nice, Unchanged };

struct PriorityOutcome {
  RaisedPriority kind = RaisedPriority::Unchanged;
  std::string detail;  // what was set ("SCHED_RR 1", "nice -10"), or why nothing was
};

// The nice value a raised thread gets when real time is refused, and the one background threads get.
inline constexpr int kRaisedNice = -10;
inline constexpr int kBackgroundNice = 5;

// Raises the calling thread as far as the system allows (see above).
PriorityOutcome raise_current_thread_priority();
// Puts the calling thread behind normal threads (a real-time policy it inherited goes back to the
// normal one); false when the system refuses the nice value.
bool lower_current_thread_priority();

// Runs `make` on a short-lived thread put behind normal threads and returns its result, for
// calls that start threads of a library (which inherit the priority of the thread that starts
// them): a receiver's reading and converting threads made this way run behind the program
// output too. `make` must not wait long: the caller waits for it. When no thread can be
// started, `make` runs on the calling thread.
template <class Make>
auto call_on_lowered_thread(Make&& make) -> decltype(make()) {
  decltype(make()) result{};
  try {
    std::thread helper([&] {
      (void)lower_current_thread_priority();
      result = make();
    });
    helper.join();
  } catch (const std::system_error&) {
    result = make();
  }
  return result;
}

// The line that says what a raise got for `who` (for example "[Output] compositor"), e.g.
// "[Output] compositor runs at real-time priority (SCHED_RR 1)".
std::string describe_priority(std::string_view who, const PriorityOutcome& outcome);

}  // namespace ovrex
