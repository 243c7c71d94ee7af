#pragma once
// The HTTP/1.1 server component under the web API: a listener with threads of its own that
// accept connections and read whole requests (head and body), and a queue from which one
// consumer takes them. Each request is answered once (respond), released (then the component
// answers an empty 500), or taken over as a raw connection (the live stream). A request that
// cannot be read whole within the limits, or whose head breaks HTTP/1.1's message syntax or
// framing rules (web/request_head.h), is answered on its connection by the component (400, 413,
// 431, 501 or 505), never queued, and its connection closed, so that nothing sent after it is
// read as a request; a client that goes silent is disconnected.
//
// Stopping the server (shutdown or the release of the last handle) closes the listener first:
// from then on new connections are refused. Every request the server has read still gets an
// answer: the queued ones, and those read from then on (the rest of one partly received, or
// one sent after a reply on its connection), get the closing answer given at bind; a request in
// the consumer's hands is answered by it (or, released, with the closing answer); a reply in
// hand is written. A connection closes after its closing answer, and at once when it waits for
// a request of which nothing has come. Once stopping, no read or write of a connection goes on
// longer than the write time-out; raw connections close at once.
//
// Threads: "web-accept" (one) accepts; one "web-conn" per connection reads its requests, writes
// their replies and waits while the consumer holds the request in hand; "web-watchdog" (one)
// closes connections whose read or write deadline has passed. Every one of them is owned and
// joined by the server; the accept and watchdog loops start again, logged, should they fail.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"

namespace ovrex::web {

struct HttpLimits {
  std::chrono::milliseconds head_timeout{10'000};         // from waiting for a request to its whole head
  std::chrono::milliseconds body_timeout{30'000};         // reading one request body
  // One blocked write of a reply or stream part; also what is left for every read and write once
  // the server shuts down.
  std::chrono::milliseconds write_timeout{5'000};
  std::size_t max_body_bytes = 1024 * 1024;               // larger bodies get 413 unread
  std::size_t max_head_bytes = 16 * 1024;                 // a longer head, chunk line or trailers: 431
  std::size_t max_connections = 256;                      // open connections, each with its thread
  std::size_t max_idle_keep_alive = 64;                   // connections kept open waiting for a next request
};

struct HttpHeader {
  std::string name;
  std::string value;
};

namespace detail {
struct Connection;
struct PendingRequest;
}  // namespace detail

// A connection taken over for raw writing. Writes go to the client unframed; a write that stays
// blocked longer than the write time-out closes the connection and fails. Closed when dropped.
class RawConnection {
 public:
  explicit RawConnection(std::shared_ptr<detail::Connection> connection);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  Status write(std::string_view bytes);
  // True when the client has closed its side (or the connection failed); never waits.
  bool peer_closed();

 private:
  std::shared_ptr<detail::Connection> connection_;
};

// A request's body: the text (the component reads every body before it queues the request, and
// refuses one over the size limit with 413 without queuing it).
struct BodyRead {
  std::optional<std::string> bytes;
};

class HttpRequest;

// What the component answers, by itself, to a request it will not hand to the consumer because
// it is shutting down (see HttpServer): it should respond. Called on whichever thread the request
// is on (a connection's, the one shutting down, or the holder's), at the same time for several
// requests. The connection closes after the answer. Without one, or when it gives none, the
// answer is an empty 503.
using ClosingAnswer = std::function<void(HttpRequest&)>;

// One parsed request, owned by whoever took it from the queue. Dropping it unanswered makes the
// component answer an empty 500, or the closing answer once the server shuts down.
class HttpRequest {
 public:
  explicit HttpRequest(std::unique_ptr<detail::PendingRequest> pending);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // "GET", "POST", ... or a non-standard method's own text.
  const std::string& method() const;
  // The request-target as the routes see it: the path and query as sent ("/api/status?x"), those
  // of an "http://" address ("/" when it has no path), "*", or a CONNECT's host and port.
  const std::string& target() const;
  // The host (and port) the request is for, as written: an address target's, else the `Host`
  // value. Never empty: a request without a well formed one is refused.
  const std::string& authority() const;
  // The first header with this name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;

  // The body, read whole before the request was queued (an interim "100 Continue" was sent
  // first when the client asked for it).
  BodyRead read_body();

  // Hands the reply to the connection's own thread, which writes it: status line with its
  // standard reason phrase, then `Date`, `Server`, `headers` in their order (a `Content-Type`
  // among them replaces the default "text/plain; charset=UTF-8"), the length, and the body.
  // Never waits for the client; fails only when the request was already answered.
  Status respond(unsigned status, const std::vector<HttpHeader>& headers, std::string body);

  // The connection closes after this request's reply (which says so), whatever the client asked;
  // nothing it sent after this request is read. Call before respond.
  void end_connection_after_reply();

  // Answers with the server's closing answer (an empty 503 when it gives none) and closes the
  // connection after it; nothing when the request was already answered.
  void answer_closing();

  // Takes the client's connection for raw writing; the request counts as answered.
  std::unique_ptr<RawConnection> take_connection();

 private:
  std::unique_ptr<detail::PendingRequest> pending_;
};

class HttpServer {
 public:
  // Listens on "IP:port" (IPv4 or bracketed IPv6), with address reuse and a backlog of 128.
  // The error reads "failed to bind to {address}: {error}". `closing_answer` answers what the
  // server reads once it shuts down.
  static Result<std::shared_ptr<HttpServer>> bind(const std::string& address, HttpLimits limits = {},
                                                  ClosingAnswer closing_answer = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The next request, waiting for one. Fails with "thread unblocked" once per unblock call and
  // with "server shut down" after shutdown.
  Result<std::unique_ptr<HttpRequest>> recv();
  // Makes one blocked (or the next) recv fail with "thread unblocked".
  void unblock();
  // Closes the listener, answers what was read (see above), closes every connection (raw ones
  // at once) and joins the component's threads. Waits for the answers of the requests in the
  // consumer's hands: call it from a thread that holds none. Safe to call more than once, from
  // any thread but the component's own.
  void shutdown();

  std::uint16_t port() const { return port_; }

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl, std::uint16_t port);
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_;
};

// "Sun, 06 Nov 1994 08:49:37 GMT" for `Date` headers.
std::string http_date(std::chrono::system_clock::time_point when);

// The standard reason phrase of a status ("OK", "Not Found", ...; "Unknown" for others).
std::string_view reason_phrase(unsigned status);

}  // namespace ovrex::web
