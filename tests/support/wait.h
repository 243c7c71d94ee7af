#pragma once
// Waiting in tests for something another thread or process does, without sleeping long.

#include <chrono>
#include <functional>

namespace ovrex::test {

// Polls `condition` every 2 ms until it holds or `timeout` has passed; true when it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace ovrex::test
