#include "web/engine_web.h"

#include "common/log.h"

namespace ovrex::web {

EngineWeb EngineWeb::start(bool enabled, std::uint16_t port, WebOptions options) {
  EngineWeb web;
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
    return;
  }
  PreviewSender* sender = &*preview;
  app.preview_sender = [sender](std::vector<std::uint8_t> rgba) { return sender->try_send(PreviewFrame{std::move(rgba)}); };
}

}  // namespace ovrex::web
