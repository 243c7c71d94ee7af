#pragma once
// Keeps the loopback TCP port of a source's address taken while the object lives, so that a source
// started meanwhile is given another address (as a restarted sender or a camera with a new network
// address is). The port is bound without listening: a connection to it is refused, as to a
// source that has gone.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string_view>

namespace ovrex::test {

class TakenLoopbackPort {
 public:
  // `url`: "127.0.0.1:PORT". A port that cannot be bound is taken by someone else already
  // (a connection of the gone source waiting out its close, say), which serves as well.
  explicit TakenLoopbackPort(std::string_view url) {
    const std::size_t colon = url.rfind(':');
    if (colon == std::string_view::npos) return;
    unsigned port = 0;
    const std::string_view text = url.substr(colon + 1);
    if (std::from_chars(text.data(), text.data() + text.size(), port).ec != std::errc() || port == 0 || port > 65535) {
      return;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~TakenLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  TakenLoopbackPort(const TakenLoopbackPort&) = delete;
  TakenLoopbackPort& operator=(const TakenLoopbackPort&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace ovrex::test
