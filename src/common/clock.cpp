/*
 * Hands every caller the same SystemClock, created on the first call.
 */
#include "common/clock.h"

namespace ovrex {

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace ovrex
