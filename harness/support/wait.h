#pragma once
// Waiting in tests for something another thread or process does, without sleeping long.

#include <chrono>
#include <functional>
#include <string>

namespace ovrex::test {

// How long a test waits for something another thread or process does before it calls it a hang.
// It bounds a hang, never a speed: a busy two-core machine running a sanitizer build stays far
// inside it, and a test that passes never waits it out.
inline constexpr std::chrono::seconds kHangTimeout{30};

// The hang time-out in milliseconds, as the test tools' "--timeout" option takes it.
inline std::string hang_timeout_ms() {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(kHangTimeout).count());
}

// Polls `condition` every 2 ms until it holds or `timeout` has passed; true when it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kHangTimeout);

}  // namespace ovrex::test
