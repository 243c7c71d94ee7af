#pragma once
// The engine's handle on its web server: the listener, the HTTP thread that takes the whole
// requests one at a time (the control page, its images, the live stream, the published read-only
// documents, and every other API request through `dispatch`), and the main loop's end of the
// command queue. The HTTP thread queues a command and goes on; a "web-reply" thread of its own
// waits for that command's reply and hands it to the client's connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/poison_mutex.h"
#include "common/result.h"
#include "web/dispatch.h"
#include "web/http_server.h"
#include "web/preview.h"
#include "web/read_snapshots.h"
#include "web/web_command.h"

namespace ovrex::core {
class MultiviewerApp;
}

namespace ovrex::web {

struct WebOptions {
  // The listening address; "0.0.0.0" unless the environment variable OVREX_WEB_BIND_ADDRESS
  // names another.
  std::string bind_host = "0.0.0.0";
  HttpLimits limits;
  DispatchOptions dispatch;
  std::chrono::milliseconds stream_interval{100};
  std::size_t max_stream_clients = 16;

  static WebOptions from_environment();
};

// Every field is empty while inactive (no listener, no thread).
//
// The state owns its HTTP thread: dropping a running WebState (the engine going away) or
// assigning another one over it stops the server and joins the thread, as `stop` does.
class WebState {
 public:
  WebState() : WebState(WebOptions::from_environment()) {}
  explicit WebState(WebOptions options) : options_(std::move(options)) {}
  WebState(WebState&& other) noexcept;
  WebState& operator=(WebState&& other) noexcept;
  ~WebState();

  // Binds "{bind_host}:{port}", writes "Web API listening on http://{address}" to standard
  // output and starts the HTTP thread. Error: "failed to bind to {address}: {error}".
  static Result<WebState> try_new(std::uint16_t port, SharedLatestJpeg latest,
                                  WebOptions options = WebOptions::from_environment());

  // Brings the server in line with the two settings; a failed move keeps the running listener.
  // Main thread.
  void apply_config(bool enabled, std::uint16_t port, SharedLatestJpeg latest);

  // The program stops: no command runs from here on. The queue goes, so that a request waiting
  // for its command, and every command that comes until `stop`, is answered 503 "App shutting
  // down" at once (its connection then closes); the listener stays open and the page, its
  // images and the published documents are still served. Main thread.
  void refuse_commands();

  // Stops the HTTP thread and releases the listener: new connections are refused from then on.
  // Commands still queued are dropped and their requests answered 503 "App shutting down" at
  // once; so is every request read from then on (the server's closing answer), and each such
  // connection then closes. Replies already given are still written; streams and connections
  // waiting for a request end. A second call does nothing. Main thread.
  void stop();

  bool running() const { return port.has_value(); }

  // The latest-JPEG buffer the server streams from (null while inactive), and its options.
  const SharedLatestJpeg& latest_jpeg() const { return latest_; }
  const WebOptions& options() const { return options_; }

  // For a command that runs inside `update` and changes the server: the server becomes `next`
  // (already bound) once that command's reply has been sent, or stops then. The HTTP thread that
  // is stopped is the one writing the reply, so neither may happen before.
  void replace_after_reply(WebState next);
  void stop_after_reply();
  // For a command that changed the discovery settings: the engine's finder is made again once
  // that command's reply is sent (it is primed off the main thread and takes the old one's place
  // when ready).
  void refresh_sources_after_reply() { refresh_sources_requested_ = true; }

  // Main thread: the oldest queued command; none when the queue is empty or the state inactive.
  std::optional<WebCommand> try_recv_command();

  // Main thread, once per frame: executes every queued command against the engine, in queue
  // order, and answers each; then publishes the read-only documents clients ask for, which the
  // HTTP thread answers without waiting for a frame. Returns at once while the server is not
  // running. The caller takes this state out of whatever holds it for the call, so that a
  // command may reconfigure it.
  void update(core::MultiviewerApp& app);

  // The documents published for the HTTP thread (null while inactive). Main thread.
  ReadSnapshots* read_snapshots() { return snapshots_.get(); }

  // Fields, each empty while inactive.
  std::unique_ptr<PoisonMutex<CommandReceiver>> command_rx;  // locked by the main thread only
  std::shared_ptr<HttpServer> server;                        // the HTTP thread holds a second handle
  std::thread server_thread;
  std::shared_ptr<std::atomic<bool>> stop_flag;  // set once by stop; read by the HTTP thread
  std::optional<std::uint16_t> port;

 private:
  // Runs what a command asked for with replace_after_reply or stop_after_reply. Main thread.
  void apply_after_reply();

  WebOptions options_;
  SharedLatestJpeg latest_;                // handed to every listener this state starts
  std::shared_ptr<ReadSnapshots> snapshots_;  // the HTTP thread holds a second handle
  std::unique_ptr<WebState> replacement_;  // main thread; set and used within one update
  bool stop_requested_ = false;            // main thread; set and used within one update
  bool refresh_sources_requested_ = false;  // main thread; set and used within one update
};

// Writes one JSON reply: `Content-Type: application/json`, `Cache-Control` and the CORS headers
// of an allowed cross-port Origin. A write error is ignored. After a 503 "App shutting down" the
// connection closes.
void respond(HttpRequest& request, std::uint16_t status, std::string body,
             const std::vector<HttpHeader>& cors = {});

}  // namespace ovrex::web
