#pragma once
// The pace of an attempt that can fail and is made again on its own (a receiver, a device's
// stream, an encoder's start): while it fails, the next attempt waits a steady interval after the
// last one, and the run of failures is written to the log once, by its first failure. A success
// ends the run, so a later failure is written again.
//
// Threading: a plain value, used on its owner's thread only.

#include <chrono>
#include <optional>

#include "common/clock.h"

namespace ovrex {

struct RetryPace {
  // When the next attempt may be made; none while nothing failed since the last success.
  std::optional<Clock::time_point> next_attempt;

  // Whether an attempt may be made at `now` (a clock reading before the instant set is too early).
  bool due(Clock::time_point now) const { return !next_attempt || now >= *next_attempt; }
  // A run of failures is under way (and was written when it began).
  bool failing() const { return next_attempt.has_value(); }
  // Records a failed attempt at `now`; the next one is due `interval` later. True for the first
  // failure of a run: the one its owner writes.
  bool failed(Clock::time_point now, Clock::time_point::duration interval) {
    const bool first = !failing();
    next_attempt = now + interval;
    return first;
  }
  // A success ends the run: the next attempt may come at once.
  void succeeded() { next_attempt.reset(); }
};

}  // namespace ovrex
