// Sockets of the loopback transport: listeners and connections on 127.0.0.1 only, whole-message
// reads and writes, and a wake-up pipe for threads that wait in poll().
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "message_reader.h"

namespace ndi_loopback {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// A listening TCP socket on 127.0.0.1 with a port chosen by the system.
struct Listener {
  Fd fd;
  uint16_t port = 0;
};
std::optional<Listener> listen_loopback();

// Accepts one connection; invalid when there is none or on error.
Fd accept_connection(int listen_fd);

// Parses "127.0.0.1:port" or "localhost:port"; any other host is refused (nullopt), so nothing
// is ever sent off this machine.
std::optional<uint16_t> loopback_port_of(std::string_view url);

// Connects to a loopback URL; invalid on failure.
Fd connect_loopback(std::string_view url);

// Writes every byte of the chunks; false when the peer is gone.
bool write_all(int fd, iovec* chunks, int count);
bool write_all(int fd, const void* data, size_t size);

// Reads exactly `size` bytes; false on end of stream or error.
bool read_exact(int fd, void* data, size_t size);

// Stops both directions, waking a thread blocked in read or write on the socket.
void shutdown_socket(int fd);

// True when the descriptor becomes readable within `timeout_ms`.
bool wait_readable(int fd, int timeout_ms);

// A pipe whose read end becomes readable when someone calls wake(). Level-triggered: it stays
// readable until drain().
class WakePipe {
 public:
  WakePipe();
  int fd() const { return read_.get(); }
  void wake();
  void drain();

 private:
  Fd read_;
  Fd write_;
};

}  // namespace ndi_loopback

namespace ndi_loopback {

// Reads from a connection. A read that makes no progress for `stall_timeout_ms` fails, and so
// does one that is woken through `wake` when `abandon` says the reader is no longer wanted (a
// wake that is not for it is drained and the read goes on).
class SocketSource final : public ByteSource {
 public:
  SocketSource(int fd, int stall_timeout_ms, WakePipe* wake = nullptr, std::function<bool()> abandon = {})
      : fd_(fd), stall_timeout_ms_(stall_timeout_ms), wake_(wake), abandon_(std::move(abandon)) {}
  bool read(void* data, size_t size) override;
  // From now on reads also fail once `deadline` has passed, progress or not.
  void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }

 private:
  int fd_;
  int stall_timeout_ms_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  WakePipe* wake_;
  std::function<bool()> abandon_;
};

}  // namespace ndi_loopback
