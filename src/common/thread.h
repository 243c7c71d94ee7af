#pragma once
// Named threads. A failure (exception) escaping a thread's body ends only that thread, with a
// line on standard error; a lock it held then counts as poisoned (PoisonMutex).

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/fatal.h"
#include "common/log.h"

namespace ovrex {

// Names the calling thread for debuggers and `top` (Linux keeps the first 15 bytes).
void set_current_thread_name(std::string_view name);

// Starts a thread named `name` that runs `body`. When the system cannot create the thread the
// program stops with `spawn_failure_message` (for example "failed to spawn X thread").
template <class F>
std::thread spawn_named_thread(std::string name, std::string_view spawn_failure_message, F&& body) {
  try {
    return std::thread([name = std::move(name), body = std::forward<F>(body)]() mutable {
      set_current_thread_name(name);
      try {
        body();
      } catch (const std::exception& e) {
        log_line("Thread '" + name + "' failed: " + e.what());
      } catch (...) {
        log_line("Thread '" + name + "' failed");
      }
    });
  } catch (const std::system_error&) {
    fatal_exit(spawn_failure_message);
  }
}

}  // namespace ovrex
