/*
 * Turns a typed discovery-server address into checked "host:port" text, and probes whether
 * something at such an address answers like an HTTP server. The probe makes a non-blocking connect
 * bounded by a poll, then restores blocking mode. It sets send and receive time-outs, sends one
 * GET request and classifies the first chunk it reads. The Socket wrapper closes the descriptor on
 * every return path, so no early exit of the probe leaves a descriptor open. The normalizing and
 * host-splitting functions do no I/O.
 */
#include "ndi/discovery_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "common/log.h"
#include "common/utf8.h"
#include "ndi/socket_address.h"

namespace ovrex::ndi {
namespace {

constexpr const char* kLogPrefix = "[Discovery] ";
// The poll wait for a pending connect; a connect not finished by then counts as failure.
constexpr int kConnectTimeoutMs = 500;
// {0, 800'000} is 0 s plus 800,000 µs, so each recv waits at most 800 ms and each send 500 ms.
constexpr timeval kReceiveTimeout{0, 800'000};
constexpr timeval kSendTimeout{0, 500'000};
constexpr size_t kAnswerBytes = 512;

// Owns one descriptor and closes it at scope exit; copying is deleted so two wrappers never close
// the same descriptor, and a negative fd from a failed socket() is held but not closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads the status flags and writes them back with only O_NONBLOCK changed; false when either
// fcntl call fails.
bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

// Connects with a time-out; the socket is back in blocking mode on success.
bool connect_with_timeout(int fd, const NumericSocketAddress& address) {
  // Non-blocking so connect returns at once with EINPROGRESS instead of waiting for the kernel's
  // own connect time-out.
  if (!set_blocking(fd, false)) return false;
  // A connect that completes immediately skips the poll and goes straight to restoring blocking
  // mode.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    // A signal interrupting poll restarts it with the full 500 ms, not the time left.
    do {
      ready = ::poll(&waiting, 1, kConnectTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    // 0 is the time-out and a negative value a poll error; both mean no connection.
    if (ready <= 0) return false;
    int error = 0;
    socklen_t len = sizeof error;
    // POLLOUT also fires when the connect failed; SO_ERROR holds the real outcome, such as a
    // refused connection.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
  }
  // Blocking again so the later send and recv are bounded by SO_SNDTIMEO and SO_RCVTIMEO instead
  // of returning EAGAIN at once.
  return set_blocking(fd, true);
}

// Sends all of `data`; false on an error or a send that accepts nothing.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A partial send drops only the accepted bytes, and the loop sends the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string_view server_address_host(std::string_view address) {
  if (!address.empty() && address.front() == '[') {
    const std::size_t close = address.find(']');
    if (close != std::string_view::npos) return address.substr(1, close - 1);
  }
  return address.substr(0, address.find(':'));
}

Result<std::string> normalize_server_address(std::string_view typed) {
  const std::string_view trimmed = trim_unicode_whitespace(typed);
  if (trimmed.empty()) return make_error("Address cannot be empty");
  if (trimmed.find(',') != std::string_view::npos) return make_error("Enter only one address at a time");
  std::string candidate(trimmed);
  if (trimmed.find(':') == std::string_view::npos) candidate += ":" + std::to_string(kDiscoveryServerPort);
  if (!parse_numeric_socket_address(candidate)) {
    return make_error("Invalid address: invalid socket address syntax");
  }
  return candidate;
}

bool verify_discovery_server_addr(std::string_view address) {
  const std::string_view trimmed = trim_unicode_whitespace(address);
  if (trimmed.empty()) return false;
  const auto target = parse_numeric_socket_address(trimmed);
  if (!target) return false;

  // The socket family comes from the parsed address, so IPv4 and IPv6 targets each get a matching
  // socket; SOCK_CLOEXEC keeps it out of child processes.
  Socket sock(::socket(target->storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd() < 0) return false;
  if (!connect_with_timeout(sock.fd(), *target)) return false;

  // Failing to set a time-out is no reason to give up on the server.
  ::setsockopt(sock.fd(), SOL_SOCKET, SO_RCVTIMEO, &kReceiveTimeout, sizeof kReceiveTimeout);
  ::setsockopt(sock.fd(), SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);

  const std::string request =
      "GET / HTTP/1.1\r\nHost: " + target->host + "\r\nConnection: close\r\n\r\n";
  // Something accepted the connection on the port; a request it will not take is no rejection.
  if (!send_all(sock.fd(), request)) return true;

  char answer[kAnswerBytes];
  ssize_t n;
  do {
    n = ::recv(sock.fd(), answer, sizeof answer, 0);
  } while (n < 0 && errno == EINTR);

  if (n == 0) {
    log_line(kLogPrefix, "Rejected " + std::string(address) + " - connection closed without response");
    return false;
  }
  // After EINTR retries, a negative result covers the 800 ms receive time-out as well as other
  // receive errors, and all of them accept the address on the open port alone.
  if (n < 0) {
    log_line(kLogPrefix, std::string(address) + " - no HTTP response, accepting based on TCP port");
    return true;
  }
  // ASCII bytes read the same before and after lossy UTF-8 decoding, so the bytes are examined as
  // they came.
  const std::string_view text(answer, static_cast<size_t>(n));
  if (text.starts_with("HTTP/1.") || text.find("Server:") != std::string_view::npos) {
    log_line(kLogPrefix, "Verified " + std::string(address) + " as discovery server (HTTP response)");
    return true;
  }
  log_line(kLogPrefix, "Rejected " + std::string(address) + " - non-HTTP response on port 5959");
  return false;
}

}  // namespace ovrex::ndi
