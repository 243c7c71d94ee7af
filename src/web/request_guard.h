#pragma once
// Who may use the web API from a browser: the checks on `Host` and `Origin` that keep other web
// pages (and DNS rebinding) out, the CORS headers for an allowed page on another port of the
// same host, and the control page's Content-Security-Policy.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_server.h"

namespace ovrex::web {

// The names this machine answers to: its host name, the short name, the fully qualified name
// and the short name under ".local", in lower case.
struct HostNames {
  std::vector<std::string> names;
  static HostNames of_this_machine();
  bool contains(std::string_view name) const;
};

struct HostPort {
  std::string host;  // as written, lower case; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;
};

// "name", "name:8080", "[::1]:8080" ("name:" has no port); none when malformed.
std::optional<HostPort> parse_host_header(std::string_view text);
// "http://name:8080" (scheme, host, optional port, nothing else); none when malformed or "null".
std::optional<HostPort> parse_origin(std::string_view text, bool* https = nullptr);

struct RequestAccess {
  // The 403 body when the request is refused.
  std::optional<std::string> refusal;
  // The request's host (from `Host`), for the page's policy.
  std::string host;
  // An Origin to echo in `Access-Control-Allow-Origin`.
  std::optional<std::string> allow_origin;
};

// A `Host` must name an IP address, "localhost" or one of this machine's names; an `Origin`, when
// sent, must name the same host (its port may differ; then it is echoed).
RequestAccess check_request_access(const std::optional<std::string>& host_header,
                                   const std::optional<std::string>& origin, const HostNames& names);

inline constexpr std::string_view kHostRefusedBody = R"({"ok":false,"error":"Host not allowed"})";
inline constexpr std::string_view kOriginRefusedBody = R"({"ok":false,"error":"Cross-origin request refused"})";
inline constexpr std::string_view kAllowMethods = "GET, POST, PATCH, DELETE, OPTIONS";
inline constexpr std::string_view kAllowHeaders = "Content-Type";

// `Access-Control-Allow-Origin` (the echoed Origin), `Access-Control-Allow-Methods`,
// `Access-Control-Allow-Headers` and `Vary: Origin`; nothing when no Origin is to be echoed.
std::vector<HttpHeader> cors_headers(const RequestAccess& access);

// "'sha256-<base64>'" for every inline script (a <script> element without "src") of `html`.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The control page's policy for a request to `host`; only the page itself may frame it.
std::string page_security_policy(std::string_view host, const std::vector<std::string>& script_hashes);

}  // namespace ovrex::web
