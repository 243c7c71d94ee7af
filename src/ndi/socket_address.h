#pragma once
// Numeric socket addresses as people type them: "192.168.1.50:5959" or "[fe80::1%2]:5959".
// Host names are never resolved and are not accepted.

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace ovrex::ndi {

struct NumericSocketAddress {
  sockaddr_storage storage{};  // ready for connect()
  socklen_t length = 0;
  // The IP address alone: dotted decimal, or the IPv6 address in its canonical (RFC 5952) text
  // form without brackets, zone or port.
  std::string host;
};

// Accepts exactly: four decimal octets 0-255 (no leading zero in a multi-digit octet) ":" port,
// or "[" IPv6 address ["%" numeric zone index] "]" ":" port; the port is decimal, at most 65535.
std::optional<NumericSocketAddress> parse_numeric_socket_address(std::string_view text);

}  // namespace ovrex::ndi
