#include "socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace ndi_loopback {

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Disabling Nagle sends small messages such as hellos at once; FD_CLOEXEC also covers accepted
// sockets, which get no SOCK_CLOEXEC from socket().
void set_common_options(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

std::optional<Listener> listen_loopback() {
  // Non-blocking, so a connection that vanishes between poll() and accept() cannot hang the
  // accepting thread.
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::nullopt;
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  sockaddr_in addr = loopback_address(0);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
  if (::listen(fd.get(), 64) != 0) return std::nullopt;
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  Listener listener;
  listener.port = ntohs(addr.sin_port);
  listener.fd = std::move(fd);
  return listener;
}

Fd accept_connection(int listen_fd) {
  // accept4 is given no SOCK_NONBLOCK, so on Linux the accepted socket is blocking even though the
  // listener is not. A failure returns an empty Fd.
  int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return Fd();
  set_common_options(fd);
  return Fd(fd);
}

std::optional<uint16_t> loopback_port_of(std::string_view url) {
  auto colon = url.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = url.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
  std::string_view port_text = url.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(port);
}

Fd connect_loopback(std::string_view url) {
  auto port = loopback_port_of(url);
  if (!port) return Fd();
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Fd();
  sockaddr_in addr = loopback_address(*port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fd();
  set_common_options(fd.get());
  return fd;
}

// Steps through the caller's iovec array across partial sends, so the array is modified. Example:
// chunks of 16, 40 and 100 bytes and a send of 60 bytes skip the first two and start the third 4
// bytes in. MSG_NOSIGNAL makes a closed peer return false instead of raising SIGPIPE.
bool write_all(int fd, iovec* chunks, int count) {
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = chunks;
    msg.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(n);
    while (count > 0 && left >= chunks->iov_len) {
      left -= chunks->iov_len;
      ++chunks;
      --count;
    }
    if (count > 0) {
      chunks->iov_base = static_cast<char*>(chunks->iov_base) + left;
      chunks->iov_len -= left;
    }
  }
  return true;
}

bool write_all(int fd, const void* data, size_t size) {
  iovec piece{const_cast<void*>(data), size};
  return write_all(fd, &piece, 1);
}

bool read_exact(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    // MSG_WAITALL can still return short after a signal, so the loop keeps going; end of stream
    // returns false.
    ssize_t n = ::recv(fd, p, size, MSG_WAITALL);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SocketSource::read(void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    // Take what has arrived; wait only when nothing has.
    ssize_t got = ::recv(fd_, p, size, MSG_DONTWAIT);
    if (got > 0) {
      p += got;
      size -= static_cast<size_t>(got);
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    int timeout = stall_timeout_ms_;
    if (deadline_) {
      // Rounding up keeps a remainder under 1 ms from turning into a zero-wait poll. The wait is
      // the smaller of the stall limit and the time left.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (left.count() < timeout) timeout = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_ ? wake_->fd() : -1, POLLIN, 0}};
    int n = ::poll(fds, wake_ ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // no progress for the whole wait
    // A wake ends the read only when abandon_ says so; otherwise the pipe is emptied and reading
    // continues.
    if (wake_ && fds[1].revents) {
      if (abandon_ && abandon_()) return false;
      wake_->drain();
    }
  }
  return true;
}

void shutdown_socket(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Returns true for any poll event, hang-up and error included, so a shut-down socket ends the
// wait. A timeout of -1 waits without limit.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

WakePipe::WakePipe() {
  int fds[2];
  // If pipe2 fails, both ends stay empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = Fd(fds[0]);
    write_ = Fd(fds[1]);
  }
}

void WakePipe::wake() {
  char byte = 1;
  // The pipe is non-blocking, so a full pipe drops the byte instead of blocking, and the bytes
  // already pending still wake the reader.
  [[maybe_unused]] ssize_t n = ::write(write_.get(), &byte, 1);
}

// Reads until the pipe is empty, so the next poll waits again instead of returning at once.
void WakePipe::drain() {
  char buf[64];
  while (::read(read_.get(), buf, sizeof buf) > 0) {
  }
}

}  // namespace ndi_loopback
