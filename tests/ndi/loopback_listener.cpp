/*
 * Runs a small TCP server on a loopback address, on a thread of its own. start parses and binds
 * the address, reads back the port that was bound, and hands the socket to a listener whose thread
 * polls for connections until the destructor sets the stop flag. Each client is answered in turn
 * by the one reply mode, and what it sent is kept under the mutex for requests(). Every wait is
 * bounded both by a deadline and by the stop flag, so destruction can join promptly. RefusingPort
 * keeps an IPv4 loopback port bound but not listening, so connections to it are refused.
 */
#include "ndi/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "support/wait.h"

namespace ovrex::test {
namespace {

// Poll slice. Every wait checks the stop flag at least this often, so a stop set by the destructor
// is seen within about 20 ms.
constexpr int kPollMs = 20;
// How long a client may take with its request (a hang bound: the listener's stop ends it early).
constexpr auto kClientWait = kHangTimeout;

// Waits for `fd` to become readable; false on time-out or when the listener stops.
bool wait_readable(int fd, const std::atomic<bool>& stop, std::chrono::steady_clock::time_point until) {
  // Polls in short slices rather than in one long poll, so that either the deadline or a stop ends
  // the wait within a slice.
  while (!stop && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    // Readability also covers a peer close or an error, which the caller's recv then reports as 0
    // or less.
    if (ready > 0) return true;
    // An interrupted poll is retried; any other poll error ends the wait.
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

// Reads until the client ends its request with an empty line, closes, or takes too long.
std::string read_request(int fd, const std::atomic<bool>& stop) {
  std::string request;
  const auto until = std::chrono::steady_clock::now() + kClientWait;
  // The end marker is checked before each wait, so a request that arrived whole in one read
  // returns without waiting again. Bytes after the blank line stay in the returned string.
  while (request.find("\r\n\r\n") == std::string::npos && wait_readable(fd, stop, until)) {
    char buf[1024];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // 0 means the client closed in order, and a negative value is an error. Either one ends the
    // request with whatever was read so far.
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  return request;
}

// Reads and drops everything until the client closes (so closing never resets the connection).
void drain_until_closed(int fd, const std::atomic<bool>& stop) {
  // One deadline covers the whole drain, not each read.
  const auto until = std::chrono::steady_clock::now() + kClientWait;
  while (wait_readable(fd, stop, until)) {
    char buf[1024];
    // Stops at the peer's close (0) or at an error. Everything read is discarded.
    if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
  }
}

}  // namespace

std::unique_ptr<LoopbackListener> LoopbackListener::start(const std::string& ip, uint16_t port,
                                                          ListenerReply reply, std::string bytes) {
  sockaddr_storage storage{};
  socklen_t len;
  const bool v6 = ip.find(':') != std::string::npos;
  if (v6) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(port);
    if (::inet_pton(AF_INET6, ip.c_str(), &sa->sin6_addr) != 1) return nullptr;
    len = sizeof(sockaddr_in6);
  } else {
    auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    if (::inet_pton(AF_INET, ip.c_str(), &sa->sin_addr) != 1) return nullptr;
    if ((ntohl(sa->sin_addr.s_addr) >> 24) != 127) return nullptr;  // loopback only
    len = sizeof(sockaddr_in);
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // getsockname rewrites storage and len with the bound address. When the port asked for was 0,
  // this is where the system-chosen port comes from.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The bound port is read back from whichever address family was used, so port() reports the real
  // port even when 0 was passed.
  const uint16_t bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  // The constructor is private, so the object is made with new here rather than with make_unique.
  return std::unique_ptr<LoopbackListener>(
      new LoopbackListener(fd, ip, bound, reply, std::move(bytes)));
}

LoopbackListener::LoopbackListener(int fd, std::string ip, uint16_t port, ListenerReply reply,
                                   std::string bytes)
    : fd_(fd), ip_(std::move(ip)), port_(port), reply_(reply), bytes_(std::move(bytes)) {
  // The thread starts last, after every member it reads has been set.
  thread_ = std::thread([this] { serve(); });
}

LoopbackListener::~LoopbackListener() {
  // The stop flag is set first, so serve's loop and any wait inside answer end within a poll
  // slice. The thread is joined before the listening socket is closed, so the thread never polls a
  // closed descriptor.
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::string LoopbackListener::address() const {
  const std::string port = std::to_string(port_);
  // An IPv6 address is bracketed to keep it apart from the port's colon: "::1" with port 8080
  // gives "[::1]:8080".
  return ip_.find(':') != std::string::npos ? "[" + ip_ + "]:" + port : ip_ + ":" + port;
}

std::vector<std::string> LoopbackListener::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the caller reads it while the serving thread goes on
  // appending.
  return requests_;
}

void LoopbackListener::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // A time-out or poll error just loops back to recheck stop. accept is only reached after
    // readiness, so the thread does not block inside it.
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Clients are answered one after another on this thread. A second connection waits in the
    // backlog of 16 until the first answer ends.
    answer(client);
    ::close(client);
  }
}

void LoopbackListener::answer(int client) {
  if (reply_ == ListenerReply::CloseAtOnce) {
    ::shutdown(client, SHUT_WR);
    // In this mode nothing is added to requests_.
    drain_until_closed(client, stop_);
    return;
  }
  std::string request = read_request(client, stop_);
  {
    std::lock_guard lock(mutex_);
    // The request is recorded even when it is empty (the client closed or timed out), so Send and
    // Silent connections each add one entry in order.
    requests_.push_back(std::move(request));
  }
  // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE. The
  // half close then marks the reply as complete.
  if (reply_ == ListenerReply::Send) {
    ::send(client, bytes_.data(), bytes_.size(), MSG_NOSIGNAL);
    ::shutdown(client, SHUT_WR);
  }
  // Silent reaches this point straight after recording, and so waits for the client to go away.
  drain_until_closed(client, stop_);
}

RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
    port_ = ntohs(sa.sin_port);
  }
}

RefusingPort::~RefusingPort() {
  // Closes only when socket succeeded.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace ovrex::test
