#pragma once
// The engine's web side, started by the run mode that builds the engine: the latest-JPEG buffer,
// the "mjpeg-encode" thread with its one-frame channel, and the web server when the settings
// switch it on.

#include <cstdint>
#include <memory>
#include <optional>

#include "web/preview.h"
#include "web/web_state.h"

namespace ovrex::web {

struct EngineWeb {
  SharedLatestJpeg latest = std::make_shared<LatestJpeg>();
  std::optional<PreviewSender> preview;     // none when the encoder thread could not start
  std::unique_ptr<PreviewEncoder> encoder;  // joined when dropped
  WebState state;                           // inactive when the API is off or could not start

  // Starts the encoder, then the server on `port` when `enabled`. A failure of either is written
  // to standard error ("Web API: {error}" for the server) and leaves that part inactive.
  static EngineWeb start(bool enabled, std::uint16_t port, WebOptions options = WebOptions::from_environment());
};

}  // namespace ovrex::web
