#pragma once
// Inside the HTTP server component: one accepted connection and one request in hand.
// Included only by the component's sources.

#include <utility>  // before Asio: g++ 12 in C++20 needs std::exchange declared first

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "web/http_server.h"

namespace ovrex::web::detail {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// A server's shutdown as its connections see it. Begun once, by the thread shutting the server
// down; read by connection threads, the watchdog and the holders of requests.
class ServerClosing {
 public:
  explicit ServerClosing(ClosingAnswer answer);
  ~ServerClosing();
  ServerClosing(const ServerClosing&) = delete;
  ServerClosing& operator=(const ServerClosing&) = delete;

  // From now on no read or write of a connection lasts past `within`, and a connection waiting
  // for a request wakes.
  void begin(std::chrono::milliseconds within);
  bool begun() const { return begun_.load(); }
  // Steady-clock ns past which no read or write of a connection goes on; the largest value
  // before the shutdown.
  std::int64_t deadline_ns() const { return deadline_ns_.load(); }
  // Readable once begun; -1 when it could not be made (the deadline then ends the waits).
  int wake_fd() const { return wake_fd_; }

  const ClosingAnswer answer;  // set at construction

 private:
  int wake_fd_ = -1;  // an eventfd, owned
  std::atomic<bool> begun_{false};
  std::atomic<std::int64_t> deadline_ns_;
};

struct Connection {
  Connection(std::shared_ptr<boost::asio::io_context> io, tcp::socket s, HttpLimits l,
             std::shared_ptr<const ServerClosing> c)
      : io_context(std::move(io)), socket(std::move(s)), limits(l), closing(std::move(c)) {
    // What the parser holds at once: a head, or a chunk line, or the last chunk's line together
    // with the trailers (each within the head's limit), with room for the bytes that follow
    // them. The reader refuses longer ones before they fill it.
    buffer.max_size(2 * limits.max_head_bytes + 4096);
  }
  ~Connection();

  // Closes both directions now, waking a read or write blocked on the socket; the descriptor
  // stays open until the connection is destroyed. Any thread.
  void kill();
  // A deadline for the blocking read or write about to start; the watchdog kills the connection
  // when it passes. Only the thread using the socket arms and disarms.
  void arm(std::chrono::milliseconds within);
  void disarm() { deadline_ns.store(0, std::memory_order_release); }
  // Past the armed deadline, or past the server's closing deadline while one is armed.
  bool expired(std::int64_t now_ns) const {
    std::int64_t d = deadline_ns.load(std::memory_order_acquire);
    return d != 0 && now_ns > std::min(d, closing->deadline_ns());
  }

  enum class Phase { Reading, InFlight, Answered, TakenOver };
  // Marks the request in hand as finished and wakes the connection thread, which writes
  // `response` (when answered).
  void finish(Phase phase, bool keep_alive, std::optional<http::response<http::string_body>> response = {});

  std::shared_ptr<boost::asio::io_context> io_context;  // outlives the socket
  // Used by one thread at a time: the connection thread while reading a request and writing
  // its reply, the raw writer after a take-over.
  tcp::socket socket;
  boost::beast::flat_buffer buffer;  // same rule as the socket
  const HttpLimits limits;
  const std::shared_ptr<const ServerClosing> closing;
  std::atomic<std::int64_t> deadline_ns{0};  // steady-clock ns, 0 = none; watchdog reads
  std::atomic<bool> killed{false};
  // Steady-clock ns since which the connection thread reads (or waits for) a request; 0 while
  // it is busy with one. The accept thread reads it to pick a connection to close when full.
  std::atomic<std::int64_t> reading_since_ns{0};

  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::Reading;  // under mutex
  bool keep_alive = false;       // under mutex: the connection may serve another request
  std::optional<http::response<http::string_body>> response;  // under mutex: the reply to write
};

struct PendingRequest {
  std::shared_ptr<Connection> connection;
  std::unique_ptr<http::request_parser<http::string_body>> parser;
  std::string method;
  std::string target;     // as the routes see it
  std::string authority;  // the host (and port) the request is for
  bool request_keep_alive = false;  // the client's wish
  BodyRead body;                    // read whole before the request was queued
  bool answered = false;
};

std::int64_t steady_now_ns();

}  // namespace ovrex::web::detail
