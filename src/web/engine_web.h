#pragma once
// The engine's web side, started by the run mode that builds the engine: the latest-JPEG buffer,
// the "mjpeg-encode" thread with its one-frame channel, and the web server when the settings
// switch it on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/multiviewer_app.h"
#include "web/preview.h"
#include "web/web_state.h"

namespace ovrex::web {

struct EngineWeb {
  SharedLatestJpeg latest = std::make_shared<LatestJpeg>();
  std::optional<PreviewSender> preview;     // none when the encoder thread could not start
  std::unique_ptr<PreviewEncoder> encoder;  // joined when dropped
  WebState state;                           // inactive when the API is off or could not start
  std::chrono::milliseconds stream_interval{100};  // the stream clients' rate, previews' too

  // Starts the encoder, then the server on `port` when `enabled`. A failure of either is written
  // to standard error ("Web API: {error}" for the server) and leaves that part inactive.
  static EngineWeb start(bool enabled, std::uint16_t port, WebOptions options = WebOptions::from_environment());

  // Lets the engine's output driver offer preview frames to this encoder (made on the
  // compositor's thread, at the stream's rate, while a stream client watches). This record must
  // outlive the engine's use of it: callers drop the engine (or call this with nothing left to
  // send) before this record goes.
  void connect_preview(core::MultiviewerApp& app);
};

// The engine's start of its web side (core::EngineEnvironment::start_web_side): starts it with
// the engine's loaded `web_api_enabled` and `web_api_port` into `holder` and connects the
// preview. `holder` must outlive the engine.
std::function<void(core::MultiviewerApp&)> start_web_side_into(std::unique_ptr<EngineWeb>& holder,
                                                               WebOptions options = WebOptions::from_environment());

}  // namespace ovrex::web
