#pragma once
// The headless mode's stop request from the terminal or a service manager: SIGINT and SIGTERM
// only wake the "ctrl-c" thread, which clears the running flag.

#include <atomic>
#include <memory>

namespace ovrex::app {

// Installs the handlers for SIGINT and SIGTERM (with restart of interrupted system calls) and
// starts the "ctrl-c" thread, which stores false into `running` each time a signal arrives. The
// thread is never stopped; it ends with the process. Only the first call of a process installs
// anything; a failure is ignored (the loop then only ends through the web API).
void install_interrupt_handler(std::shared_ptr<std::atomic<bool>> running);

}  // namespace ovrex::app
