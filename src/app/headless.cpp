#include "app/headless.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "common/log.h"
#include "web/engine_web.h"

namespace ovrex::app {

namespace {

const char* bool_text(bool b) { return b ? "true" : "false"; }

// A shorter status interval for the end-to-end tests, which cannot wait 10 s per case; unset or
// unreadable keeps the normal interval.
HeadlessTiming timing_from_environment() {
  HeadlessTiming timing;
  if (const char* text = std::getenv("OVREX_TEST_STATUS_INTERVAL_MS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const unsigned long long ms = std::strtoull(text, &end, 10);
    if (end != nullptr && *end == '\0' && ms > 0) timing.status_interval = std::chrono::milliseconds(ms);
  }
  return timing;
}

}  // namespace

std::string headless_status_line(const core::MultiviewerApp& app) {
  std::size_t connected = 0;
  for (const core::MultiviewerViewer& viewer : app.viewers) connected += viewer.frame_slot ? 1 : 0;
  const config::MultiviewerConfig& cfg = app.config;
  return "[headless] " + std::to_string(app.sources.size()) + " sources | " + std::to_string(connected) + "/" +
         std::to_string(app.viewers.size()) + " viewers connected | " + std::to_string(app.router.routes().size()) +
         " routes | output=" + bool_text(cfg.output_launchpads_enabled) + " ndi=" + bool_text(cfg.output_targets.ndi) +
         " decklink=" + bool_text(cfg.output_targets.decklink);
}

HeadlessLoop::HeadlessLoop(core::MultiviewerApp& app, web::WebState& web, std::shared_ptr<std::atomic<bool>> running,
                           std::ostream& out, HeadlessTiming timing)
    : app_(app),
      web_(web),
      running_(std::move(running)),
      out_(out),
      timing_(timing) {}

void HeadlessLoop::start() {
  out_ << "[headless] Running. Press Ctrl+C to stop." << std::endl;
  last_status_ = app_.clock().now();
}

bool HeadlessLoop::tick() {
  if (!running_->load()) return false;
  // The engine's duties with no front end of its own: frames are counted, no picture is held.
  app_.run_frame_duties();
  web_.update(app_);
  if (std::exchange(app_.shutdown_requested, false)) {
    out_ << "[headless] Shutdown requested via Web API." << std::endl;
    return false;
  }
  const Clock::time_point now = app_.clock().now();
  if (now - last_status_ >= timing_.status_interval) {
    out_ << headless_status_line(app_) << std::endl;
    last_status_ = now;
  }
  return true;
}

std::optional<std::string> headless_api_line(const core::MultiviewerApp& app, bool listening) {
  if (listening) return std::nullopt;
  if (app.config.web_api_enabled) {
    return "[headless] Web API is not listening: port " + std::to_string(app.config.web_api_port) +
           " could not be used (the reason is in the log)";
  }
  return "[headless] Web API is off: stop the program, set web_api_enabled to true in " +
         app.database.path().string() + " and start it again";
}

void HeadlessLoop::run() {
  start();
  while (tick()) sleep_full(timing_.tick_sleep);
  out_ << "[headless] Shutting down..." << std::endl;
  // No command runs from here on: the queue goes first, so that a request waiting for its reply,
  // or one that comes while the engine stops (which may take seconds), is answered 503 "App
  // shutting down" at once instead of a 504 that says its command may still run. The listener
  // stays open until the web side stops, after the engine.
  web_.refuse_commands();
  app_.shutdown_all();
}

void sleep_full(std::chrono::nanoseconds duration) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration);
  timespec left{static_cast<time_t>(secs.count()), static_cast<long>((duration - secs).count())};
  timespec rest{};
  while (nanosleep(&left, &rest) != 0 && errno == EINTR) left = rest;
}

int run_headless(bool proxy, std::shared_ptr<std::atomic<bool>> running) {
  // The banner goes out before any line the engine's parts write straight to the descriptor.
  std::cout << std::flush;
  // The web side outlives the engine, which offers it preview frames; the engine starts it.
  std::unique_ptr<web::EngineWeb> web;
  core::EngineEnvironment env;
  env.run_mode = core::EngineRunMode::Headless;
  env.start_web_side = web::start_web_side_into(web);
  std::unique_ptr<core::MultiviewerApp> app = core::MultiviewerApp::create(proxy, false, env);
  app->refresh_sources_internal(false);
  if (auto line = headless_api_line(*app, web->state.running())) std::cout << *line << std::endl;
  {
    HeadlessLoop loop(*app, web->state, running, std::cout, timing_from_environment());
    loop.run();
  }
  running.reset();
  app.reset();  // runs the ordered shutdown once more, which changes nothing
  // The loop dropped the command queue: a request still waiting has its answer. The server ends:
  // what it has read is answered, then the connections and the listener close.
  web->state.stop();
  return 0;
}

}  // namespace ovrex::app
