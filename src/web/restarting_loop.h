#pragma once
// Runs a server thread's loop so that an unexpected failure (an exception leaving it) does not
// leave the thread dead: the failure is logged and the loop starts again, until it returns.

#include <exception>
#include <string>
#include <string_view>

#include "common/log.h"

namespace ovrex::web {

template <class F>
void run_restarting(std::string_view name, F&& loop) {
  for (;;) {
    try {
      loop();
      return;
    } catch (const std::exception& e) {
      log_line("Web API: thread '" + std::string(name) + "' failed: " + e.what() + "; restarting it");
    } catch (...) {
      log_line("Web API: thread '" + std::string(name) + "' failed; restarting it");
    }
  }
}

}  // namespace ovrex::web
