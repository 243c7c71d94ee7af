/*
 * Parses typed numeric socket addresses into a sockaddr ready for connect. The public entry tries
 * the IPv4 form first and falls back to the bracketed IPv6 form. Each path parses address and port
 * separately, fills storage and length, and renders the host back with inet_ntop so that `host`
 * comes out canonical.
 */
#include "ndi/socket_address.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace ovrex::ndi {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One or more decimal digits whose value does not exceed `max`.
std::optional<uint64_t> parse_decimal(std::string_view text, uint64_t max) {
  // Checking against `max` after every digit keeps `value` from overflowing: with max 255, "256"
  // fails at its third digit. Leading zeros pass here, so the port "05959" is read as 5959.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

std::optional<in_addr> parse_ipv4(std::string_view text) {
  uint32_t value = 0;
  for (int octet = 0; octet < 4; ++octet) {
    // The first three octets end at the next dot and the last at the end of the text, so
    // "1.2.3.4.5" fails on its last part "4.5".
    size_t end = octet < 3 ? text.find('.') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, end);
    // Parts longer than three digits, or with a leading zero such as "01", are refused; "0" alone
    // passes, and an empty part fails in parse_decimal.
    if (part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    const auto number = parse_decimal(part, 255);
    if (!number) return std::nullopt;
    // Octets are shifted in first to last, so the first octet ends in the top byte; htonl then
    // gives network order.
    value = (value << 8) | static_cast<uint32_t>(*number);
    text.remove_prefix(octet < 3 ? end + 1 : end);
  }
  in_addr addr{};
  addr.s_addr = htonl(value);
  return addr;
}

std::optional<in6_addr> parse_ipv6(std::string_view text) {
  // The parser below needs a terminated string; keep anything that is not part of an address
  // (white space, zone markers, signs) from reaching it.
  for (char c : text) {
    const bool allowed = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                         c == ':' || c == '.';
    if (!allowed) return std::nullopt;
  }
  // Text of INET6_ADDRSTRLEN characters or more cannot be an address, so it is refused before
  // being copied.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string terminated(text);
  in6_addr addr{};
  if (::inet_pton(AF_INET6, terminated.c_str(), &addr) != 1) return std::nullopt;
  return addr;
}

std::optional<uint16_t> parse_port(std::string_view text) {
  const auto port = parse_decimal(text, 65535);
  if (!port) return std::nullopt;
  return static_cast<uint16_t>(*port);
}

std::optional<NumericSocketAddress> parse_v4(std::string_view text) {
  // IPv6 text fails here, because the part before its first colon ("[fe80") is not dotted decimal.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto ip = parse_ipv4(text.substr(0, colon));
  const auto port = parse_port(text.substr(colon + 1));
  if (!ip || !port) return std::nullopt;

  NumericSocketAddress out;
  auto* sa = reinterpret_cast<sockaddr_in*>(&out.storage);
  sa->sin_family = AF_INET;
  sa->sin_addr = *ip;
  sa->sin_port = htons(*port);
  out.length = sizeof(sockaddr_in);
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &sa->sin_addr, host, sizeof host);
  out.host = host;
  return out;
}

std::optional<NumericSocketAddress> parse_v6(std::string_view text) {
  if (text.empty() || text.front() != '[') return std::nullopt;
  const size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inside = text.substr(1, close - 1);
  const std::string_view after = text.substr(close + 1);
  // The port must follow the bracket after a colon, so "[::1]5959" and "[::1]" are both refused.
  if (after.empty() || after.front() != ':') return std::nullopt;
  const auto port = parse_port(after.substr(1));
  if (!port) return std::nullopt;

  uint32_t zone = 0;
  // The zone must be a decimal index up to UINT32_MAX, so "%eth0" or an empty zone fails; it is
  // cut off before the address is parsed.
  if (const size_t percent = inside.find('%'); percent != std::string_view::npos) {
    const auto number = parse_decimal(inside.substr(percent + 1), UINT32_MAX);
    if (!number) return std::nullopt;
    zone = static_cast<uint32_t>(*number);
    inside = inside.substr(0, percent);
  }
  const auto ip = parse_ipv6(inside);
  if (!ip) return std::nullopt;

  NumericSocketAddress out;
  auto* sa = reinterpret_cast<sockaddr_in6*>(&out.storage);
  sa->sin6_family = AF_INET6;
  sa->sin6_addr = *ip;
  sa->sin6_port = htons(*port);
  sa->sin6_scope_id = zone;
  out.length = sizeof(sockaddr_in6);
  char host[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &sa->sin6_addr, host, sizeof host);
  out.host = host;
  return out;
}

}  // namespace

// Text that the IPv4 path accepts contains no bracket, so the two forms never both match it.
std::optional<NumericSocketAddress> parse_numeric_socket_address(std::string_view text) {
  if (auto v4 = parse_v4(text)) return v4;
  return parse_v6(text);
}

}  // namespace ovrex::ndi
