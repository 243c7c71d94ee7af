/*
 * Finds the local address the kernel would use to reach a public IPv4 address. It binds a UDP
 * socket to any address, connects it to the probe target and reads the chosen source address back
 * with getsockname. SocketCloser closes the descriptor on every return path, and any failed call
 * gives none.
 */
#include "ndi/local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovrex::ndi {
namespace {

// Any public address does: nothing is ever sent to it.
constexpr const char* kRouteProbeTarget = "8.8.8.8";
constexpr uint16_t kRouteProbePort = 80;

// A failed socket() leaves fd at -1, which the destructor skips.
struct SocketCloser {
  int fd;
  ~SocketCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> outgoing_local_address() {
  SocketCloser sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return std::nullopt;

  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the kernel pick an ephemeral port.
  any.sin_port = 0;
  if (::bind(sock.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(kRouteProbePort);
  if (::inet_pton(AF_INET, kRouteProbeTarget, &target.sin_addr) != 1) return std::nullopt;
  // On a UDP socket connect only records the peer and picks the route and source address; nothing
  // goes on the wire.
  if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return std::nullopt;
  }

  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;

  char text[INET6_ADDRSTRLEN] = {};
  if (local.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&local);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return std::nullopt;
  } else if (local.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&local);
    if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return std::string(text);
}

}  // namespace ovrex::ndi
