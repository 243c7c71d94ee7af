#include "web/web_state.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "common/log.h"
#include "common/owned_threads.h"
#include "common/thread.h"
#include "web/request_guard.h"
#include "web/restarting_loop.h"
#include "web/static_assets.h"
#include "web/stream.h"

namespace ovrex::web {

namespace {

constexpr std::string_view kNoStore = "no-store, no-cache, must-revalidate";

void write_stdout_line(const std::string& line) {
  std::string text = line + "\n";
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string address_text(const std::string& host, std::uint16_t port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

// This machine's names, looked up once, by the first thread that asks: the HTTP thread as it
// starts, so that the server's closing answer finds them ready.
class MachineNames {
 public:
  const HostNames& get() {
    std::call_once(once_, [this] { names_ = HostNames::of_this_machine(); });
    return names_;
  }

 private:
  std::once_flag once_;
  HostNames names_;  // written once under once_
};

// The answer to a request that comes once the program stops: refused as at any time when its
// `Host` or `Origin` is, else 503 "App shutting down" with the API's headers. Its connection
// then closes (respond). Any thread.
void answer_shutting_down(HttpRequest& request, const HostNames& names) {
  const RequestAccess access = check_request_access(request.authority(), request.header("Origin"), names);
  if (access.refusal) {
    request.end_connection_after_reply();
    respond(request, 403, *access.refusal);
    return;
  }
  respond(request, 503, std::string(kShuttingDownBody), cors_headers(access));
}

struct HttpThreadContext {
  std::shared_ptr<HttpServer> server;
  CommandSender sender;
  SharedLatestJpeg latest;
  std::shared_ptr<std::atomic<bool>> stop;
  WebOptions options;
  std::shared_ptr<ReadSnapshots> snapshots;
  std::shared_ptr<MachineNames> names;  // the server's closing answer holds a second handle
};

// What the HTTP thread keeps while it runs; its own.
struct HttpThreadParts {
  const HostNames& names;
  std::vector<std::string> script_hashes = inline_script_hashes(control_page_html());
  StreamClients streams;
  OwnedThreads reply_waiters;  // one per request whose command is queued
};

// One static reply; a write error is ignored.
void serve_static(HttpRequest& request, std::string_view type, std::string_view body,
                  std::vector<HttpHeader> extra = {}) {
  std::vector<HttpHeader> headers{{"Content-Type", std::string(type)}};
  for (HttpHeader& h : extra) headers.push_back(std::move(h));
  (void)request.respond(200, headers, std::string(body));
}

// Serves one request; false when the HTTP thread is to end after it.
bool serve_request(HttpThreadContext& ctx, std::unique_ptr<HttpRequest>& held, HttpThreadParts& parts) {
  HttpRequest& request = *held;
  std::atomic<bool>& stop = *ctx.stop;
  const std::string method = request.method();
  const std::string& target = request.target();
  const std::string path = target.substr(0, target.find('?'));

  const RequestAccess access = check_request_access(request.authority(), request.header("Origin"), parts.names);
  if (access.refusal) {
    respond(request, 403, *access.refusal);
    return true;
  }
  const std::vector<HttpHeader> cors = cors_headers(access);

  if (path == "/" || path == "/index.html") {
    serve_static(request, "text/html; charset=utf-8", control_page_html(),
                 {{"Cache-Control", std::string(kNoStore)},
                  {"Content-Security-Policy", page_security_policy(access.host, parts.script_hashes)},
                  {"X-Content-Type-Options", "nosniff"}});
    return true;
  }
  if (path == "/icon.ico" && method == "GET") {
    serve_static(request, "image/x-icon", icon_ico());
    return true;
  }
  if (path == "/ovrex-happy.png" && method == "GET") {
    serve_static(request, "image/png", logo_png());
    return true;
  }
  if (path == "/api/stream" && method == "GET") {
    if (!parts.streams.has_room()) {
      respond(request, 503, R"({"ok":false,"error":"Too many stream clients"})", cors);
    } else {
      parts.streams.start(request, cors, ctx.latest);
    }
    return true;
  }

  if (std::optional<ReadDocument> document = read_document_of(method, path)) {
    if (auto published = ctx.snapshots->answer(*document, ReadSnapshots::Clock::now())) {
      respond(request, published->status, std::move(published->body), cors);
      return !stop.load();
    }
  }

  auto outcome = dispatch_without_waiting(method, path, [&request] { return request.read_body(); }, ctx.sender,
                                          ctx.options.dispatch);
  if (auto* pending = std::get_if<PendingReply>(&outcome)) {
    parts.reply_waiters.reap();
    bool started = parts.reply_waiters.start(
        [held = std::move(held), pending = std::move(*pending), cors]() mutable {
          set_current_thread_name("web-reply");
          try {
            WebResponse reply = pending.wait();
            respond(*held, reply.status, std::move(reply.body), cors);
          } catch (const std::exception& e) {
            log_line("Web API: reply failed: ", e.what());  // the request answers an empty 500
          }
        });
    // Without a thread the request is released unanswered: the component answers an empty 500.
    if (!started) log_line("Web API: ", "could not start a thread to wait for a reply");
    return !stop.load();
  }
  WebResponse& reply = std::get<WebResponse>(outcome);
  // With the command queue gone (the program stops) this is 503 "App shutting down"; serving goes
  // on, so that every request read until the stop is answered.
  respond(request, reply.status, std::move(reply.body), cors);
  return !stop.load();
}

void http_thread(HttpThreadContext ctx) {
  HttpThreadParts parts{.names = ctx.names->get(),
                        .streams = StreamClients(ctx.options.max_stream_clients, ctx.options.stream_interval),
                        .reply_waiters = {}};
  HttpServer& server = *ctx.server;
  std::atomic<bool>& stop = *ctx.stop;

  // No look at the stop flag before waiting: `stop` sets it before its unblock, and the unblock
  // stays pending until this receive takes it, so a stop always ends here, silently. A
  // failure while serving a request releases that request (the component answers an empty 500)
  // and serving goes on.
  run_restarting("web-http", [&] {
    for (;;) {
      auto received = server.recv();
      if (!received) {
        // The wake-up of `stop` is how a normal stop ends this thread: nothing to report.
        if (stop.load()) return;
        log_line("Web API recv error: ", received.error());
        if (received.error() == "server shut down") return;
        continue;
      }
      std::unique_ptr<HttpRequest> request = std::move(received).value();
      if (stop.load()) {
        answer_shutting_down(*request, parts.names);
        return;
      }
      if (!serve_request(ctx, request, parts)) return;
    }
  });
  // The replies still awaited are written first (a stopped state drops its queue, so none of
  // them waits long); then everything this server started ends with it: the listener, every
  // connection (each request read till then answered), every stream.
  parts.reply_waiters.join_all();
  server.shutdown();
  parts.streams.stop_all();
}

}  // namespace

WebOptions WebOptions::from_environment() {
  WebOptions options;
  if (const char* bind = std::getenv("OVREX_WEB_BIND_ADDRESS"); bind != nullptr && bind[0] != '\0') {
    options.bind_host = bind;
  }
  return options;
}

void respond(HttpRequest& request, std::uint16_t status, std::string body, const std::vector<HttpHeader>& cors) {
  // The program stops: nothing more is read from this client's connection.
  if (status == 503 && body == kShuttingDownBody) request.end_connection_after_reply();
  std::vector<HttpHeader> headers{{"Content-Type", "application/json"}, {"Cache-Control", std::string(kNoStore)}};
  for (const HttpHeader& h : cors) headers.push_back(h);
  (void)request.respond(status, headers, std::move(body));
}

Result<WebState> WebState::try_new(std::uint16_t port, SharedLatestJpeg latest, WebOptions options) {
  const std::string address = address_text(options.bind_host, port);
  auto names = std::make_shared<MachineNames>();
  auto bound = HttpServer::bind(address, options.limits,
                                [names](HttpRequest& request) { answer_shutting_down(request, names->get()); });
  if (!bound) return make_error(bound.error());
  write_stdout_line("Web API listening on http://" + address);

  auto [sender, receiver] = make_command_queue();
  WebState state(options);
  state.command_rx = std::make_unique<PoisonMutex<CommandReceiver>>(std::move(receiver));
  state.server = std::move(bound).value();
  state.stop_flag = std::make_shared<std::atomic<bool>>(false);
  state.port = port;
  state.latest_ = latest;
  state.snapshots_ = std::make_shared<ReadSnapshots>(options.dispatch.reply_wait);
  HttpThreadContext ctx{state.server,       std::move(sender), std::move(latest), state.stop_flag,
                        std::move(options), state.snapshots_,  std::move(names)};
  state.server_thread = spawn_named_thread("web-http", "failed to spawn web-http thread",
                                           [ctx = std::move(ctx)]() mutable { http_thread(std::move(ctx)); });
  return state;
}

WebState::WebState(WebState&& other) noexcept
    : command_rx(std::move(other.command_rx)),
      server(std::move(other.server)),
      server_thread(std::move(other.server_thread)),
      stop_flag(std::move(other.stop_flag)),
      port(std::exchange(other.port, std::nullopt)),
      options_(std::move(other.options_)),
      latest_(std::move(other.latest_)),
      snapshots_(std::move(other.snapshots_)) {}

WebState& WebState::operator=(WebState&& other) noexcept {
  if (this != &other) {
    stop();
    command_rx = std::move(other.command_rx);
    server = std::move(other.server);
    server_thread = std::move(other.server_thread);
    stop_flag = std::move(other.stop_flag);
    port = std::exchange(other.port, std::nullopt);
    options_ = std::move(other.options_);
    latest_ = std::move(other.latest_);
    snapshots_ = std::move(other.snapshots_);
  }
  return *this;
}

WebState::~WebState() { stop(); }

void WebState::refuse_commands() { command_rx.reset(); }

void WebState::stop() {
  if (stop_flag) {
    stop_flag->store(true);
    stop_flag.reset();
  }
  if (server) {
    server->unblock();
    server.reset();
  }
  // The queue goes before the join: a request still waiting for its command's reply is then
  // answered at once instead of after its whole wait (this thread cannot run the command).
  command_rx.reset();
  if (server_thread.joinable()) server_thread.join();
  port.reset();
  snapshots_.reset();
}

void WebState::apply_config(bool enabled, std::uint16_t new_port, SharedLatestJpeg latest) {
  if (enabled) {
    if (port && *port == new_port) return;
    auto next = try_new(new_port, std::move(latest), options_);
    if (!next) {
      std::string current = port ? "Some(" + std::to_string(*port) + ")" : "None";
      log_line("Web API: keeping existing listener " + current + "; could not switch to " +
               std::to_string(new_port) + " (" + next.error() + ")");
      return;
    }
    stop();
    *this = std::move(next).value();
    return;
  }
  if (port) stop();
}

void WebState::replace_after_reply(WebState next) {
  stop_requested_ = false;
  replacement_ = std::make_unique<WebState>(std::move(next));
}

void WebState::stop_after_reply() {
  replacement_.reset();
  stop_requested_ = true;
}

void WebState::apply_after_reply() {
  if (std::exchange(stop_requested_, false)) stop();
  if (replacement_) {
    std::unique_ptr<WebState> next = std::move(replacement_);
    stop();
    *this = std::move(*next);
  }
}

std::optional<WebCommand> WebState::try_recv_command() {
  if (!command_rx) return std::nullopt;
  auto guard = command_rx->lock();
  return guard->try_recv();
}

}  // namespace ovrex::web
