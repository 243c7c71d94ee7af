#include "web/http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "common/owned_threads.h"
#include "common/thread.h"
#include "web/framing_limits.h"
#include "web/http_connection.h"
#include "web/request_head.h"
#include "web/restarting_loop.h"

namespace ovrex::web {

namespace http = boost::beast::http;
using detail::Connection;
using tcp = boost::asio::ip::tcp;

namespace {

// The diagnostic form of a system error: its message, code and kind.
std::string describe_system_error(const boost::system::error_code& ec) {
  std::string kind = "Other";
  switch (ec.value()) {
    case EADDRINUSE: kind = "AddrInUse"; break;
    case EADDRNOTAVAIL: kind = "AddrNotAvailable"; break;
    case EACCES:
    case EPERM: kind = "PermissionDenied"; break;
    case EINVAL: kind = "InvalidInput"; break;
    default: break;
  }
  return ec.message() + " (os error " + std::to_string(ec.value()) + ", kind " + kind + ")";
}

}  // namespace

struct HttpServer::Impl {
  std::shared_ptr<boost::asio::io_context> io = std::make_shared<boost::asio::io_context>();
  tcp::acceptor acceptor{*io};
  HttpLimits limits;
  std::atomic<bool> closing{false};  // set once by shutdown, under queue_mutex; read by every thread
  std::shared_ptr<detail::ServerClosing> closing_state;  // set at bind; begun by shutdown

  std::mutex queue_mutex;
  std::condition_variable queue_changed;
  std::deque<std::unique_ptr<HttpRequest>> queue;  // under queue_mutex
  std::size_t unblocks = 0;                       // under queue_mutex

  std::mutex connections_mutex;
  std::condition_variable connection_ended;            // the accept thread waits on it while full
  std::vector<std::weak_ptr<Connection>> connections;  // under connections_mutex; watchdog and shutdown kill them
  std::size_t open_connections = 0;                    // under connections_mutex: connections with a thread
  OwnedThreads connection_threads;                     // started by the accept thread, joined by shutdown
  std::atomic<std::size_t> idle_keep_alive{0};         // connections waiting for a next request

  std::mutex watchdog_mutex;
  std::condition_variable watchdog_wake;
  bool watchdog_done = false;   // under watchdog_mutex: set by shutdown once no connection is left
  std::thread accept_thread;    // owned here, joined by shutdown
  std::thread watchdog_thread;  // owned here, joined by shutdown
  std::once_flag shutdown_once;

  void accept_loop();
  // The open connection that has been reading a request the longest; none when all are busy.
  std::shared_ptr<Connection> longest_reading_locked();
  void watchdog_loop();
  void serve(const std::shared_ptr<Connection>& c);
  void push(std::unique_ptr<HttpRequest> request);
  void connection_done();
  void shutdown();
};

namespace {

// Stops sending, then reads and drops what the client still sends for a short while, so that a
// reply written just before is not lost to a reset caused by unread bytes.
void close_gracefully(Connection& c) {
  ::shutdown(c.socket.native_handle(), SHUT_WR);
  c.arm(std::min<std::chrono::milliseconds>(c.limits.head_timeout, std::chrono::seconds(1)));
  char sink[4096];
  boost::system::error_code ec;
  std::size_t drained = 0;
  while (!ec && drained < 4 * 1024 * 1024) drained += c.socket.read_some(boost::asio::buffer(sink), ec);
  c.disarm();
  c.kill();
}

using detail::Refusal;

void write_refusal(Connection& c, const Refusal& refusal) {
  http::response<http::string_body> res;
  res.version(11);
  res.result(refusal.status);
  std::string_view reason = reason_phrase(refusal.status);
  res.reason(boost::beast::string_view(reason.data(), reason.size()));
  res.set(http::field::date, http_date(std::chrono::system_clock::now()));
  res.set(http::field::server, "Quarn-Ovrex");
  res.set(http::field::content_type, "application/json");
  res.set(http::field::cache_control, "no-store, no-cache, must-revalidate");
  res.keep_alive(false);
  res.body() = std::string(R"({"ok":false,"error":")") + std::string(refusal.error) + "\"}";
  res.prepare_payload();
  boost::system::error_code ec;
  c.arm(c.limits.write_timeout);
  http::write(c.socket, res, ec);
  c.disarm();
}

// How a failed read ends: with a refusal the client can still read, or by closing (the client
// went away, stopped sending in time, or the server is stopping).
std::optional<Refusal> refusal_for(const Connection& c, const boost::system::error_code& ec) {
  if (c.killed.load()) return std::nullopt;
  if (ec == http::error::body_limit) return detail::kTooLarge;
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return detail::kHeadTooLarge;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  if (ec.category() == http::make_error_code(http::error::bad_method).category()) return detail::kBadRequest;
  return std::nullopt;
}

// Holds one of the idle keep-alive places while a connection waits for its next request.
class IdleSlot {
 public:
  explicit IdleSlot(std::atomic<std::size_t>& count) : count_(count) {}
  ~IdleSlot() { release(); }
  IdleSlot(const IdleSlot&) = delete;
  IdleSlot& operator=(const IdleSlot&) = delete;
  bool try_take(std::size_t max) {
    std::size_t now = count_.load();
    while (now < max) {
      if (count_.compare_exchange_weak(now, now + 1)) {
        held_ = true;
        return true;
      }
    }
    return false;
  }
  void release() {
    if (std::exchange(held_, false)) count_.fetch_sub(1);
  }

 private:
  std::atomic<std::size_t>& count_;
  bool held_ = false;
};

// The connection's socket as a reader of the request sees it: `framing` measures every byte read
// before the parser takes it, and a read after which the framing refuses the request fails.
template <class Framing>
struct MeasuredSocket {
  tcp::socket& socket;
  Framing& framing;

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    const std::size_t read = socket.read_some(buffers, ec);
    std::size_t left = read;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         left > 0 && it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::mutable_buffer part = *it;
      const std::size_t taken = std::min(left, part.size());
      framing.feed(std::string_view(static_cast<const char*>(part.data()), taken));
      left -= taken;
    }
    if (framing.refused()) ec = boost::system::errc::make_error_code(boost::system::errc::message_size);
    return read;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t read = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return read;
  }
};

// The bytes read already and not yet parsed (what came after the previous request, or with the
// head), measured first.
template <class Framing>
void measure_held(const Connection& c, Framing& framing) {
  const auto held = c.buffer.data();
  framing.feed(std::string_view(static_cast<const char*>(held.data()), held.size()));
}

// Waits until the client sends something (or closes) or the server shuts down: false for the
// shutdown with nothing sent. The socket is looked at first, so a request that came is read.
bool wait_for_request(Connection& c) {
  pollfd fds[2] = {{c.socket.native_handle(), POLLIN, 0}, {c.closing->wake_fd(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  for (;;) {
    const int ready = ::poll(fds, count, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[0].revents != 0) return true;  // the read tells what happened
    if (fds[1].revents != 0) return false;
  }
}

// Reads until the buffer holds a whole request head, or the reader refuses it, taking the bytes
// held already first. The empty lines the reader skips before the request line leave the buffer
// as they come. False when the connection ended or its time ran out first, or the server shuts
// down while nothing of a request has come.
bool read_head(Connection& c, detail::RequestHeadReader& reader) {
  std::size_t fed = 0;  // bytes at the start of the buffer that the reader has taken
  for (;;) {
    const auto held = c.buffer.data();
    const std::string_view bytes(static_cast<const char*>(held.data()), held.size());
    fed += reader.feed(bytes.substr(fed));
    const std::size_t skipped = reader.take_skipped();
    c.buffer.consume(skipped);
    fed -= skipped;
    if (reader.whole() || reader.refusal()) return true;
    // An incomplete head is shorter than the limit, which leaves the buffer room.
    const std::size_t room = std::min<std::size_t>(c.buffer.max_size() - c.buffer.size(), 65536);
    if (room == 0) return false;
    if (c.buffer.size() == 0 && !wait_for_request(c)) return false;
    boost::system::error_code ec;
    const std::size_t read = c.socket.read_some(c.buffer.prepare(room), ec);
    c.buffer.commit(read);
    if (ec) return false;
  }
}

// True when the parser frames the body as the head reader does.
bool same_framing(const http::request_parser<http::string_body>& parser, const detail::BodyFraming& body) {
  using Kind = detail::BodyFraming::Kind;
  const auto length = parser.content_length();
  switch (body.kind) {
    case Kind::None: return !parser.chunked() && !length;
    case Kind::Length: return !parser.chunked() && length == body.length;
    case Kind::Chunked: return parser.chunked() && !length;
  }
  return false;
}

// What reading one request gave.
struct ReadRequest {
  std::unique_ptr<detail::PendingRequest> request;  // set when whole
  std::optional<Refusal> refusal;                   // set when it is to be answered and closed
};

// Reads one request, head and body, within the limits and deadlines. Nothing the client sends
// makes it throw: a failure of the parser is a refusal.
ReadRequest read_request(const std::shared_ptr<Connection>& c) {
  const HttpLimits& limits = c->limits;
  ReadRequest out;
  auto parser = std::make_unique<http::request_parser<http::string_body>>();
  parser->header_limit(static_cast<std::uint32_t>(limits.max_head_bytes));
  // Checked below, before anything of the body is read. (An empty optional would refuse every
  // body with a length: this Beast compares the length against it directly.)
  parser->body_limit(std::numeric_limits<std::uint64_t>::max());
  boost::system::error_code ec;
  struct Reading {
    Connection& c;
    explicit Reading(Connection& connection) : c(connection) { c.reading_since_ns.store(detail::steady_now_ns()); }
    ~Reading() { c.reading_since_ns.store(0); }
  } reading(*c);
  // The head is read and checked whole before the parser takes it: held to its limit byte for
  // byte, whatever the parser's own bound allows, and to the message syntax, so that the parser
  // only ever sees a head whose body ends where the client meant it to.
  detail::RequestHeadReader head_reader(limits.max_head_bytes);
  c->arm(limits.head_timeout);
  const bool head_read = read_head(*c, head_reader);
  c->disarm();
  if (c->killed.load() || !head_read) return out;
  if (head_reader.refusal()) {
    out.refusal = *head_reader.refusal();
    return out;
  }
  const detail::RequestHead& checked = head_reader.head();
  if (checked.later_minor_at) {
    // Read as HTTP/1.1: the parser knows no later minor version.
    static_cast<char*>(c->buffer.data().data())[*checked.later_minor_at] = '1';
  }
  try {
    const std::size_t parsed = parser->put(boost::asio::buffer(c->buffer.data().data(), checked.size), ec);
    c->buffer.consume(parsed);
    if (!ec && (!parser->is_header_done() || !same_framing(*parser, checked.body))) ec = http::error::bad_value;
    if (ec) {
      out.refusal = refusal_for(*c, ec);
      return out;
    }
    const auto& head = parser->get();
    if (auto length = parser->content_length(); length && *length > limits.max_body_bytes) {
      out.refusal = detail::kTooLarge;
      return out;
    }
    if (!parser->is_done()) {
      auto expect = head.find(http::field::expect);
      if (expect != head.end() && boost::beast::iequals(expect->value(), "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        c->arm(limits.write_timeout);
        boost::asio::write(c->socket, boost::asio::buffer(kContinue.data(), kContinue.size()), ec);
        c->disarm();
        if (ec) return out;
      }
      parser->body_limit(limits.max_body_bytes);
      c->arm(limits.body_timeout);
      if (parser->chunked()) {
        // Chunk lines and trailers are held to the head's limit too, and their lines end in CR LF
        // like the head's.
        detail::ChunkFraming framing(limits.max_head_bytes);
        measure_held(*c, framing);
        if (!framing.refused()) {
          MeasuredSocket<detail::ChunkFraming> measured{c->socket, framing};
          http::read(measured, c->buffer, *parser, ec);
        }
        if (framing.refused() && !c->killed.load()) {
          c->disarm();
          out.refusal = framing.over_limit() ? detail::kHeadTooLarge : detail::kBadRequest;
          return out;
        }
      } else {
        http::read(c->socket, c->buffer, *parser, ec);
      }
      c->disarm();
      if (ec) {
        out.refusal = refusal_for(*c, ec);
        return out;
      }
    }
  } catch (const std::exception&) {
    // The parser refuses some oversized or malformed fields by throwing.
    c->disarm();
    out.refusal = c->killed.load() ? std::nullopt : std::optional<Refusal>(detail::kBadRequest);
    return out;
  }
  auto pending = std::make_unique<detail::PendingRequest>();
  pending->connection = c;
  auto& message = parser->get();
  pending->method = std::string(message.method_string());
  pending->target = checked.target;
  pending->authority = checked.authority;
  pending->request_keep_alive = message.keep_alive();
  pending->body.bytes = std::move(message.body());
  pending->parser = std::move(parser);
  out.request = std::move(pending);
  return out;
}

}  // namespace

void HttpServer::Impl::serve(const std::shared_ptr<Connection>& c) {
  IdleSlot idle(idle_keep_alive);
  // Goes on while the server shuts down: a request read then gets the closing answer, and the
  // wait for one with nothing of it come ends at once.
  for (;;) {
    ReadRequest read = read_request(c);
    idle.release();
    if (read.refusal) {
      write_refusal(*c, *read.refusal);
      close_gracefully(*c);
      return;
    }
    if (!read.request) break;
    {
      std::lock_guard lock(c->mutex);
      c->phase = Connection::Phase::InFlight;
    }
    push(std::make_unique<HttpRequest>(std::move(read.request)));
    Connection::Phase phase;
    bool keep = false;
    std::optional<http::response<http::string_body>> response;
    {
      // Whoever holds the request answers it, or releases it (which answers it too).
      std::unique_lock lock(c->mutex);
      c->changed.wait(lock, [&] { return c->phase != Connection::Phase::InFlight; });
      phase = c->phase;
      keep = c->keep_alive;
      response = std::move(c->response);
      c->response.reset();
    }
    if (phase == Connection::Phase::TakenOver) return;  // the raw writer owns it now
    if (!response) break;
    // Only so many connections stay open waiting for another request.
    keep = keep && idle.try_take(limits.max_idle_keep_alive);
    response->keep_alive(keep);
    boost::system::error_code ec;
    c->arm(limits.write_timeout);
    http::write(c->socket, *response, ec);
    c->disarm();
    {
      std::lock_guard lock(c->mutex);
      c->phase = Connection::Phase::Reading;
    }
    if (ec) break;
    if (!keep) {
      close_gracefully(*c);
      return;
    }
  }
  c->kill();
}

void HttpServer::Impl::push(std::unique_ptr<HttpRequest> request) {
  {
    std::lock_guard lock(queue_mutex);
    if (!closing.load()) {
      queue.push_back(std::move(request));
      queue_changed.notify_one();
      return;
    }
  }
  request->answer_closing();  // outside the lock
}

void HttpServer::Impl::connection_done() {
  {
    std::lock_guard lock(connections_mutex);
    --open_connections;
    std::erase_if(connections, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
  }
  connection_ended.notify_all();
}

std::shared_ptr<Connection> HttpServer::Impl::longest_reading_locked() {
  std::shared_ptr<Connection> oldest;
  std::int64_t oldest_since = 0;
  for (const auto& weak : connections) {
    auto c = weak.lock();
    if (!c || c->killed.load()) continue;
    std::int64_t since = c->reading_since_ns.load();
    if (since != 0 && (!oldest || since < oldest_since)) {
      oldest = std::move(c);
      oldest_since = since;
    }
  }
  return oldest;
}

void HttpServer::Impl::accept_loop() {
  while (!closing.load()) {
    tcp::socket socket(*io);
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (closing.load()) break;
    if (ec) {
      // Out of descriptors or a connection reset while queued: wait a moment and go on.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    connection_threads.reap();
    auto connection = std::make_shared<Connection>(io, std::move(socket), limits, closing_state);
    std::unique_lock lock(connections_mutex);
    // At the limit, the connection that has been reading a request (or waiting for one) the
    // longest is closed to make room, so that clients which hold connections open without
    // sending keep nobody out; while every connection is busy with a request, the new one waits.
    while (open_connections >= limits.max_connections && !closing.load()) {
      if (auto victim = longest_reading_locked()) victim->kill();
      connection_ended.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (closing.load()) break;
    ++open_connections;
    bool started = connection_threads.start([this, connection]() mutable {
      set_current_thread_name("web-conn");
      try {
        serve(connection);
      } catch (const std::exception& e) {
        log_line("Web API: connection failed: ", e.what());
        connection->kill();
      }
      connection.reset();
      connection_done();
    });
    if (started) {
      connections.push_back(connection);
    } else {
      --open_connections;
      connection->kill();  // no thread for it: the client sees the connection close
    }
  }
}

void HttpServer::Impl::watchdog_loop() {
  auto shortest = std::min({limits.head_timeout, limits.body_timeout, limits.write_timeout});
  auto tick = std::clamp<std::chrono::milliseconds>(shortest / 10, std::chrono::milliseconds(2),
                                                    std::chrono::milliseconds(100));
  std::unique_lock lock(watchdog_mutex);
  // Runs on while the server shuts down: the connections still reading or writing then end by
  // their deadlines too.
  while (!watchdog_done) {
    watchdog_wake.wait_for(lock, tick);
    std::int64_t now = detail::steady_now_ns();
    std::vector<std::shared_ptr<Connection>> expired;
    {
      std::lock_guard connections_lock(connections_mutex);
      for (const auto& weak : connections) {
        if (auto c = weak.lock(); c && c->expired(now)) expired.push_back(std::move(c));
      }
    }
    for (auto& c : expired) c->kill();
  }
}

void HttpServer::Impl::shutdown() {
  std::call_once(shutdown_once, [this] {
    // Connections waiting for a request of which nothing has come close; no read or write goes
    // on past the write time-out; a request released unanswered gets the closing answer.
    closing_state->begin(limits.write_timeout);
    {
      // A request read from here on gets the closing answer (push); none is queued any more.
      std::lock_guard lock(queue_mutex);
      closing.store(true);
    }
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);  // wakes the blocked accept
    if (accept_thread.joinable()) accept_thread.join();
    boost::system::error_code ignored;
    acceptor.close(ignored);  // new connections are refused from here on

    std::vector<std::shared_ptr<Connection>> live;
    {
      std::lock_guard lock(connections_mutex);
      for (const auto& weak : connections) {
        if (auto c = weak.lock()) live.push_back(std::move(c));
      }
    }
    for (auto& c : live) {
      // Raw connections (the live stream) end now; the others end once their answers are written.
      std::lock_guard lock(c->mutex);
      if (c->phase == Connection::Phase::TakenOver) c->kill();
    }
    live.clear();
    std::deque<std::unique_ptr<HttpRequest>> dropped;
    {
      std::lock_guard lock(queue_mutex);
      dropped.swap(queue);
    }
    queue_changed.notify_all();
    for (auto& request : dropped) request->answer_closing();
    dropped.clear();

    connection_ended.notify_all();
    connection_threads.join_all();
    {
      std::lock_guard lock(watchdog_mutex);
      watchdog_done = true;
    }
    watchdog_wake.notify_all();
    if (watchdog_thread.joinable()) watchdog_thread.join();
  });
}

Result<std::shared_ptr<HttpServer>> HttpServer::bind(const std::string& address, HttpLimits limits,
                                                     ClosingAnswer closing_answer) {
  const std::string failure = "failed to bind to " + address + ": ";
  std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return make_error(failure + "invalid socket address");
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port_value = 0;
  try {
    std::size_t used = 0;
    port_value = std::stoul(address.substr(colon + 1), &used);
    if (used != address.size() - colon - 1 || port_value > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return make_error(failure + "invalid port");
  }
  boost::system::error_code ec;
  auto ip = boost::asio::ip::make_address(host, ec);
  if (ec) return make_error(failure + "invalid IP address");

  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->closing_state = std::make_shared<detail::ServerClosing>(std::move(closing_answer));
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port_value));
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(128, ec);
  if (ec) return make_error(failure + describe_system_error(ec));
  std::uint16_t bound = impl->acceptor.local_endpoint(ec).port();

  Impl* raw = impl.get();
  raw->watchdog_thread = spawn_named_thread("web-watchdog", "failed to spawn web-watchdog thread", [raw] {
    run_restarting("web-watchdog", [raw] { raw->watchdog_loop(); });
  });
  raw->accept_thread = spawn_named_thread("web-accept", "failed to spawn web-accept thread", [raw] {
    run_restarting("web-accept", [raw] { raw->accept_loop(); });
  });
  return std::shared_ptr<HttpServer>(new HttpServer(std::move(impl), bound));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl, std::uint16_t port) : impl_(std::move(impl)), port_(port) {}

HttpServer::~HttpServer() { impl_->shutdown(); }

void HttpServer::shutdown() { impl_->shutdown(); }

Result<std::unique_ptr<HttpRequest>> HttpServer::recv() {
  std::unique_lock lock(impl_->queue_mutex);
  impl_->queue_changed.wait(lock, [&] {
    return impl_->unblocks > 0 || !impl_->queue.empty() || impl_->closing.load();
  });
  if (impl_->unblocks > 0) {
    --impl_->unblocks;
    return make_error("thread unblocked");
  }
  if (impl_->closing.load()) return make_error("server shut down");
  std::unique_ptr<HttpRequest> request = std::move(impl_->queue.front());
  impl_->queue.pop_front();
  return request;
}

void HttpServer::unblock() {
  {
    std::lock_guard lock(impl_->queue_mutex);
    ++impl_->unblocks;
  }
  impl_->queue_changed.notify_all();
}

}  // namespace ovrex::web
