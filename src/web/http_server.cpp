#include "web/http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "common/thread.h"
#include "web/http_connection.h"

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

struct ConnectionThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

struct HttpServer::Impl {
  std::shared_ptr<boost::asio::io_context> io = std::make_shared<boost::asio::io_context>();
  tcp::acceptor acceptor{*io};
  HttpLimits limits;
  std::atomic<bool> closing{false};  // set once by shutdown; read by every thread

  std::mutex queue_mutex;
  std::condition_variable queue_changed;
  std::deque<std::unique_ptr<HttpRequest>> queue;  // under queue_mutex
  std::size_t unblocks = 0;                       // under queue_mutex

  std::mutex connections_mutex;
  std::vector<std::weak_ptr<Connection>> connections;  // under connections_mutex; watchdog and shutdown kill them
  std::list<ConnectionThread> connection_threads;      // under connections_mutex; joined by accept thread and shutdown

  std::mutex watchdog_mutex;
  std::condition_variable watchdog_wake;
  std::thread accept_thread;    // owned here, joined by shutdown
  std::thread watchdog_thread;  // owned here, joined by shutdown
  std::once_flag shutdown_once;

  void accept_loop();
  void watchdog_loop();
  void serve(const std::shared_ptr<Connection>& c);
  void push(std::unique_ptr<HttpRequest> request);
  void reap_finished_threads();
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

void write_too_large(Connection& c) {
  static const std::string kBody = R"({"ok":false,"error":"Request body too large"})";
  http::response<http::string_body> res{http::status::payload_too_large, 11};
  res.set(http::field::date, http_date(std::chrono::system_clock::now()));
  res.set(http::field::server, "Quarn-Ovrex");
  res.set(http::field::content_type, "application/json");
  res.set(http::field::cache_control, "no-store, no-cache, must-revalidate");
  res.keep_alive(false);
  res.body() = kBody;
  res.prepare_payload();
  boost::system::error_code ec;
  c.arm(c.limits.write_timeout);
  http::write(c.socket, res, ec);
  c.disarm();
}

}  // namespace

void HttpServer::Impl::serve(const std::shared_ptr<Connection>& c) {
  while (!closing.load()) {
    auto parser = std::make_unique<http::request_parser<http::string_body>>();
    parser->header_limit(static_cast<std::uint32_t>(limits.max_head_bytes));
    // Checked below, before anything of the body is read. (An empty optional would refuse every
    // body with a length: this Beast compares the length against it directly.)
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    c->arm(limits.head_timeout);
    http::read_header(c->socket, c->buffer, *parser, ec);
    c->disarm();
    if (ec) break;
    if (auto length = parser->content_length(); length && *length > limits.max_body_bytes) {
      write_too_large(*c);
      close_gracefully(*c);
      return;
    }
    auto pending = std::make_unique<detail::PendingRequest>();
    pending->connection = c;
    const auto& message = parser->get();
    pending->method = std::string(message.method_string());
    pending->target = std::string(message.target());
    pending->request_keep_alive = message.keep_alive();
    pending->parser = std::move(parser);
    {
      std::lock_guard lock(c->mutex);
      c->phase = Connection::Phase::InFlight;
    }
    push(std::make_unique<HttpRequest>(std::move(pending)));
    Connection::Phase phase;
    bool keep = false;
    {
      std::unique_lock lock(c->mutex);
      c->changed.wait(lock, [&] { return c->phase != Connection::Phase::InFlight || closing.load(); });
      phase = c->phase;
      keep = c->keep_alive;
    }
    if (phase == Connection::Phase::TakenOver) return;  // the raw writer owns it now
    if (phase == Connection::Phase::InFlight) {       // shutting down with the request in hand
      c->kill();
      return;
    }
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
  request.reset();  // answered with the empty 500 outside the lock
}

void HttpServer::Impl::reap_finished_threads() {
  std::list<ConnectionThread> finished;
  {
    std::lock_guard lock(connections_mutex);
    for (auto it = connection_threads.begin(); it != connection_threads.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), connection_threads, it);
      it = next;
    }
    std::erase_if(connections, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
  }
  for (ConnectionThread& t : finished) t.thread.join();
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
    reap_finished_threads();
    auto connection = std::make_shared<Connection>(io, std::move(socket), limits);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(connections_mutex);
    if (closing.load()) break;
    try {
      std::thread thread([this, connection, done] {
        set_current_thread_name("web-conn");
        try {
          serve(connection);
        } catch (const std::exception& e) {
          log_line("Web API: connection failed: ", e.what());
          connection->kill();
        }
        done->store(true);
      });
      connections.push_back(connection);
      connection_threads.push_back(ConnectionThread{std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
      connection->kill();  // no thread for it: the client sees the connection close
    }
  }
}

void HttpServer::Impl::watchdog_loop() {
  auto shortest = std::min({limits.head_timeout, limits.body_timeout, limits.write_timeout});
  auto tick = std::clamp<std::chrono::milliseconds>(shortest / 10, std::chrono::milliseconds(2),
                                                    std::chrono::milliseconds(100));
  std::unique_lock lock(watchdog_mutex);
  while (!closing.load()) {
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
    {
      std::lock_guard lock(queue_mutex);
      closing.store(true);
    }
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);  // wakes the blocked accept
    if (accept_thread.joinable()) accept_thread.join();
    boost::system::error_code ignored;
    acceptor.close(ignored);

    std::vector<std::shared_ptr<Connection>> live;
    {
      std::lock_guard lock(connections_mutex);
      for (const auto& weak : connections) {
        if (auto c = weak.lock()) live.push_back(std::move(c));
      }
    }
    for (auto& c : live) {
      c->kill();
      { std::lock_guard lock(c->mutex); }  // a connection thread checking `closing` is now waiting
      c->changed.notify_all();
    }
    std::deque<std::unique_ptr<HttpRequest>> dropped;
    {
      std::lock_guard lock(queue_mutex);
      dropped.swap(queue);
    }
    queue_changed.notify_all();
    dropped.clear();
    live.clear();

    std::list<ConnectionThread> threads;
    {
      std::lock_guard lock(connections_mutex);
      threads.swap(connection_threads);
    }
    for (ConnectionThread& t : threads) t.thread.join();
    {
      std::lock_guard lock(watchdog_mutex);
    }
    watchdog_wake.notify_all();
    if (watchdog_thread.joinable()) watchdog_thread.join();
  });
}

Result<std::shared_ptr<HttpServer>> HttpServer::bind(const std::string& address, HttpLimits limits) {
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
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port_value));
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(128, ec);
  if (ec) return make_error(failure + describe_system_error(ec));
  std::uint16_t bound = impl->acceptor.local_endpoint(ec).port();

  Impl* raw = impl.get();
  raw->watchdog_thread = spawn_named_thread("web-watchdog", "failed to spawn web-watchdog thread",
                                            [raw] { raw->watchdog_loop(); });
  raw->accept_thread = spawn_named_thread("web-accept", "failed to spawn web-accept thread",
                                          [raw] { raw->accept_loop(); });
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
