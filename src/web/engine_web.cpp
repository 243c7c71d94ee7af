/*
 * Builds the engine's web side and ties it to the engine. start makes the encoder thread and, when
 * enabled, the server; a failure of either is logged and the rest is kept. connect_preview then
 * gives the engine closures that reach the encoder's sender and the shared watcher count.
 */
#include "web/engine_web.h"

#include "common/log.h"

namespace ovrex::web {

EngineWeb EngineWeb::start(bool enabled, std::uint16_t port, WebOptions options) {
  EngineWeb web;
  web.stream_interval = options.stream_interval;
  // The inactive state is set first, from a copy of the options taken before they are moved below,
  // so a disabled or failed server leaves this one in place.
  web.state = WebState(options);
  if (auto started = PreviewEncoder::start(web.latest)) {
    auto [sender, encoder] = std::move(started).value();
    web.preview.emplace(std::move(sender));
    web.encoder = std::move(encoder);
  } else {
    log_line("Web API: " + started.error());
  }
  if (enabled) {
    if (auto made = WebState::try_new(port, web.latest, std::move(options))) {
      web.state = std::move(made).value();
    } else {
      log_line("Web API: " + made.error());
    }
  }
  return web;
}

void EngineWeb::connect_preview(core::MultiviewerApp& app) {
  if (!preview) {
    app.preview_sender = nullptr;
    app.preview_wanted = nullptr;
    return;
  }
  PreviewSender* sender = &*preview;
  app.preview_sender = [sender](std::vector<std::uint8_t> rgba) { return sender->try_send(PreviewFrame{std::move(rgba)}); };
  // The shared pointer is captured by copy, so the watcher count stays reachable through this
  // closure on its own.
  app.preview_wanted = [latest = latest] { return latest->watchers.load() > 0; };
  app.preview_interval = stream_interval;
}

std::function<void(core::MultiviewerApp&)> start_web_side_into(std::unique_ptr<EngineWeb>& holder, WebOptions options) {
  return [&holder, options = std::move(options)](core::MultiviewerApp& app) {
    holder = std::make_unique<EngineWeb>(EngineWeb::start(app.config.web_api_enabled, app.config.web_api_port, options));
    holder->connect_preview(app);
  };
}

}  // namespace ovrex::web
