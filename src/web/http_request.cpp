/*
 * Runs the blocking side of a connection and of one request. ServerClosing publishes a shutdown
 * deadline and wakes waiters through an eventfd. Connection arms per-operation deadlines for the
 * watchdog and hands a finished reply to its thread under the mutex. HttpRequest builds that reply
 * once: through respond, take_connection, the closing answer or the destructor's fallback.
 */
#include "web/http_connection.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/write.hpp>

namespace ovrex::web {

namespace detail {

std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The closing deadline starts at the largest int64, so the min in Connection::expired uses the
// armed deadline alone until begin lowers it.
ServerClosing::ServerClosing(ClosingAnswer a)
    : answer(std::move(a)), deadline_ns_(std::numeric_limits<std::int64_t>::max()) {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ServerClosing::~ServerClosing() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void ServerClosing::begin(std::chrono::milliseconds within) {
  // The exchange makes a later begin return without moving the deadline or writing to the eventfd
  // again.
  if (begun_.exchange(true)) return;
  deadline_ns_.store(steady_now_ns() + std::chrono::nanoseconds(within).count());
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);  // stays readable: nobody reads it
  }
}

Connection::~Connection() {
  boost::system::error_code ignored;
  socket.close(ignored);
}

void Connection::kill() {
  // The flag runs shutdown only once, even when several threads kill the same connection.
  if (killed.exchange(true)) return;
  ::shutdown(socket.native_handle(), SHUT_RDWR);
}

void Connection::arm(std::chrono::milliseconds within) {
  deadline_ns.store(steady_now_ns() + std::chrono::nanoseconds(within).count(),
                    std::memory_order_release);
}

// The fields change together under the mutex, and the notify follows the unlock, so the waiting
// connection thread sees phase, keep_alive and response as one.
void Connection::finish(Phase next, bool keep, std::optional<http::response<http::string_body>> reply) {
  {
    std::lock_guard lock(mutex);
    phase = next;
    keep_alive = keep;
    response = std::move(reply);
  }
  changed.notify_all();
}

}  // namespace detail

std::string http_date(std::chrono::system_clock::time_point when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  // tm_wday and tm_mon count from zero and index the tables directly; the modulo keeps the index
  // in range.
  gmtime_r(&t, &tm);
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return out;
}

std::string_view reason_phrase(unsigned status) {
  namespace http = boost::beast::http;
  // Codes above 999 and codes Beast does not know give "Unknown"; 404, for example, gives "Not
  // Found".
  if (status > 999) return "Unknown";
  http::status known = http::int_to_status(status);
  if (known == http::status::unknown) return "Unknown";
  boost::beast::string_view text = http::obsolete_reason(known);
  return std::string_view(text.data(), text.size());
}

RawConnection::RawConnection(std::shared_ptr<detail::Connection> connection)
    : connection_(std::move(connection)) {}

// Dropping the raw writer ends the connection. The descriptor itself closes only when the last
// owner of the Connection goes.
RawConnection::~RawConnection() { connection_->kill(); }

Status RawConnection::write(std::string_view bytes) {
  boost::system::error_code ec;
  // The deadline is armed only around the write. A stalled peer is killed after write_timeout or
  // at the closing deadline, whichever comes first, and the write returns the socket error.
  connection_->arm(connection_->limits.write_timeout);
  boost::asio::write(connection_->socket, boost::asio::buffer(bytes.data(), bytes.size()), ec);
  connection_->disarm();
  if (ec) return make_error(ec.message());
  return {};
}

bool RawConnection::peer_closed() {
  char byte;
  // This peek never blocks. A return of 0 is the peer's orderly close, and any error other than
  // would-block or EINTR also counts as closed.
  ssize_t n = ::recv(connection_->socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

HttpRequest::HttpRequest(std::unique_ptr<detail::PendingRequest> pending) : pending_(std::move(pending)) {}

HttpRequest::~HttpRequest() {
  // A request dropped unanswered still gets a reply: the closing answer during shutdown, and
  // otherwise a 500 that ends the connection.
  if (!pending_ || pending_->answered) return;
  if (pending_->connection->closing->begun()) {
    answer_closing();
    return;
  }
  pending_->request_keep_alive = false;
  (void)respond(500, {}, {});
}

void HttpRequest::end_connection_after_reply() { pending_->request_keep_alive = false; }

void HttpRequest::answer_closing() {
  if (pending_->answered) return;
  end_connection_after_reply();
  // If the answer is empty, throws, or leaves the request unanswered, the request falls through to
  // the plain 503.
  if (const ClosingAnswer& answer = pending_->connection->closing->answer) {
    try {
      answer(*this);
    } catch (const std::exception&) {
      // Answered below.
    }
  }
  if (!pending_->answered) (void)respond(503, {}, {});
}

const std::string& HttpRequest::method() const { return pending_->method; }
const std::string& HttpRequest::target() const { return pending_->target; }
const std::string& HttpRequest::authority() const { return pending_->authority; }

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  const auto& message = pending_->parser->get();
  auto it = message.find(boost::beast::string_view(name.data(), name.size()));
  if (it == message.end()) return std::nullopt;
  return std::string(it->value());
}

BodyRead HttpRequest::read_body() { return pending_->body; }

Status HttpRequest::respond(unsigned status, const std::vector<HttpHeader>& headers, std::string body) {
  namespace http = boost::beast::http;
  detail::PendingRequest& p = *pending_;
  // Only the first answer counts; a second one sends nothing.
  if (p.answered) return make_error("request already answered");
  p.answered = true;

  http::response<http::string_body> res;
  res.version(11);
  res.result(status);
  std::string_view reason = reason_phrase(status);
  res.reason(boost::beast::string_view(reason.data(), reason.size()));
  res.set(http::field::date, http_date(std::chrono::system_clock::now()));
  res.set(http::field::server, "Quarn-Ovrex");
  bool has_type = false;
  // A Content-Type given by the caller, matched case-insensitively, replaces the plain-text
  // default.
  for (const HttpHeader& h : headers) has_type = has_type || boost::beast::iequals(h.name, "Content-Type");
  if (!has_type) res.set(http::field::content_type, "text/plain; charset=UTF-8");
  for (const HttpHeader& h : headers) res.insert(h.name, h.value);
  res.keep_alive(p.request_keep_alive);
  if (p.method == "HEAD") {
    res.content_length(body.size());  // the length it would have, without the bytes
  } else {
    res.body() = std::move(body);
    res.prepare_payload();
  }
  // The connection thread writes res, then serves another request only if the client asked for
  // keep-alive and nothing cleared it.
  p.connection->finish(detail::Connection::Phase::Answered, p.request_keep_alive, std::move(res));
  return {};
}

std::unique_ptr<RawConnection> HttpRequest::take_connection() {
  detail::PendingRequest& p = *pending_;
  // Marking the request answered keeps the destructor from sending a 500 on a socket that the raw
  // writer now owns.
  p.answered = true;
  p.connection->finish(detail::Connection::Phase::TakenOver, false);
  return std::make_unique<RawConnection>(p.connection);
}

}  // namespace ovrex::web
