#pragma once
// The headless mode's stop request from the terminal or a service manager: SIGINT and SIGTERM
// only wake the "ctrl-c" thread. The first one clears the running flag (the ordered shutdown
// follows); a second one ends the process at once, so a shutdown stuck in a device can always
// be cut short.

#include <atomic>
#include <memory>

namespace ovrex::app {

// Installs the handlers for SIGINT and SIGTERM (with restart of interrupted system calls) and
// starts the "ctrl-c" thread. On the first signal the thread stores false into `running` and
// writes a line on standard error; on a
// later one it writes a line on standard error and ends the process by that signal's default
// action. The thread is never stopped; it ends with the process. Only the first call of a
// process installs anything; a failure is ignored (the loop then only ends through the web API).
// Called before the engine is built, so a request during start-up is kept until the loop reads
// the flag.
void install_interrupt_handler(std::shared_ptr<std::atomic<bool>> running);

}  // namespace ovrex::app
