#pragma once
// The headless mode: the multiviewer engine without a window, driven by a fixed-interval loop on
// the main thread and controlled through the web API, until Ctrl+C, SIGTERM or a shutdown
// request from the API.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "common/clock.h"
#include "core/multiviewer_app.h"
#include "web/web_state.h"

namespace ovrex::app {

struct HeadlessTiming {
  // Sleep after each tick's work; an interrupted sleep goes on for the time left.
  std::chrono::milliseconds tick_sleep{33};
  // Least time between two status lines, measured on the engine's clock.
  std::chrono::nanoseconds status_interval{std::chrono::seconds(10)};
};

// "[headless] {sources} sources | {connected}/{viewers} viewers connected | {routes} routes |
// output={bool} ndi={bool} decklink={bool}".
std::string headless_status_line(const core::MultiviewerApp& app);

// The loop's state between ticks. Everything runs on the main thread; `running` is cleared by
// the "ctrl-c" thread (an atomic store, read once per tick).
class HeadlessLoop {
 public:
  HeadlessLoop(core::MultiviewerApp& app, web::WebState& web, std::shared_ptr<std::atomic<bool>> running,
               std::ostream& out, HeadlessTiming timing = {});

  // Writes the "Running" line and starts the status interval.
  void start();
  // One tick's work, without its sleep: the engine's frame duties (as the window runs them),
  // then the web commands, the shutdown request and the status line; false when the loop ends
  // (the running flag was cleared, or the web API asked for a shutdown, which writes its line).
  bool tick();
  // start, then ticks with their sleeps until one ends the loop; then the shutdown line, the drop
  // of the web command queue (requests waiting for a reply get 503 at once) and the engine's
  // ordered shutdown.
  void run();

 private:
  core::MultiviewerApp& app_;
  web::WebState& web_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::ostream& out_;
  HeadlessTiming timing_;
  Clock::time_point last_status_{};
};

// Sleeps `duration` in full, going on after a signal interrupts it.
void sleep_full(std::chrono::nanoseconds duration);

// The line written at start about the web API: none while it listens (the web side writes its
// address), else that it is off and how to switch it on, or that it could not start.
std::optional<std::string> headless_api_line(const core::MultiviewerApp& app, bool listening);

// Builds the engine (reception in the proxy stream when `proxy`), its web side and the loop, runs
// the loop and shuts everything down. `running` is the flag of the interrupt handler, installed
// before this start-up work: a stop request that came in meanwhile ends the loop at its first
// tick. The process then exits with status 0.
int run_headless(bool proxy, std::shared_ptr<std::atomic<bool>> running);

}  // namespace ovrex::app
