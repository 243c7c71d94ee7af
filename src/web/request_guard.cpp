/*
 * Decides from the Host and Origin headers whether an HTTP request may be served, and builds the
 * headers that follow. check_request_access accepts Host only for an IP literal, localhost or a
 * name in HostNames, then compares any Origin with it; cors_headers turns the result into headers.
 * The last two functions build the control page's Content-Security-Policy.
 */
#include "web/request_guard.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>

#include "web/request_head.h"

namespace ovrex::web {

namespace {

// ASCII only; the length stays the same, which inline_script_hashes relies on for its offsets.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Drops one trailing dot, but leaves a lone "." as it is.
std::string without_trailing_dot(std::string name) {
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  return name;
}

bool is_ip_address(std::string_view host) {
  std::string text(host);
  unsigned char buffer[16];
  // IPv6 counts only in brackets, as Host writes it; otherwise inet_pton accepts only four dotted
  // decimal parts.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), buffer) == 1;
  }
  return inet_pton(AF_INET, text.c_str(), buffer) == 1;
}

bool valid_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == ':' || c == '[' || c == ']';
}

}  // namespace

HostNames HostNames::of_this_machine() {
  HostNames out;
  auto add = [&out](std::string name) {
    name = without_trailing_dot(lower(name));
    if (name.empty()) return;
    if (std::find(out.names.begin(), out.names.end(), name) == out.names.end()) out.names.push_back(name);
  };
  char host[256] = {};
  // The buffer is zeroed and one byte less is passed, so the name stays terminated even if
  // truncated. Example: "box.lan" gives "box.lan", "box" and "box.local", plus any canonical name
  // the resolver reports.
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    std::string full = host;
    std::string short_name = full.substr(0, full.find('.'));
    add(full);
    add(short_name);
    add(short_name + ".local");
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) == 0) {
      if (result != nullptr && result->ai_canonname != nullptr) add(result->ai_canonname);
      freeaddrinfo(result);
    }
  }
  return out;
}

bool HostNames::contains(std::string_view name) const {
  std::string key = without_trailing_dot(lower(name));
  return std::find(names.begin(), names.end(), key) != names.end();
}

std::optional<HostPort> parse_host_header(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string host = lower(text);
  for (char c : host) {
    if (!valid_host_char(c)) return std::nullopt;
  }
  HostPort out;
  std::size_t colon;
  // A bracketed host keeps its brackets and may hold colons; a port colon must follow ']'
  // directly. Example: "[::1]:8080" gives host "[::1]" and port 8080.
  if (host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    colon = close + 1 < host.size() ? close + 1 : std::string::npos;
    if (colon != std::string::npos && host[colon] != ':') return std::nullopt;
  } else {
    colon = host.find(':');
    // Unbracketed, a second colon is refused, so a bare IPv6 address never parses.
    if (colon != std::string::npos && host.find(':', colon + 1) != std::string::npos) return std::nullopt;
  }
  if (colon != std::string::npos) {
    // "name:" names no port, as "name" does.
    const std::string_view port = std::string_view(host).substr(colon + 1);
    if (!port.empty()) {
      // A port text that detail::port_number rejects refuses the whole header.
      out.port = detail::port_number(port);
      if (!out.port) return std::nullopt;
    }
    host.resize(colon);
  }
  if (host.empty()) return std::nullopt;
  out.host = std::move(host);
  return out;
}

std::optional<HostPort> parse_origin(std::string_view text, bool* https) {
  std::string_view rest;
  bool secure = false;
  if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else if (text.starts_with("https://")) {
    rest = text.substr(8);
    secure = true;
  } else {
    return std::nullopt;
  }
  if (https != nullptr) *https = secure;
  return parse_host_header(rest);
}

RequestAccess check_request_access(const std::optional<std::string>& host_header,
                                   const std::optional<std::string>& origin, const HostNames& names) {
  RequestAccess access;
  std::optional<HostPort> host = host_header ? parse_host_header(*host_header) : std::nullopt;
  // A name that is neither an address, localhost nor one of this machine's own names is refused
  // before the Origin is looked at.
  if (!host || !(is_ip_address(host->host) || without_trailing_dot(host->host) == "localhost" ||
                 names.contains(host->host))) {
    access.refusal = std::string(kHostRefusedBody);
    return access;
  }
  access.host = host->host;
  // Without Origin the request is allowed and gets no CORS headers.
  if (!origin) return access;
  bool https = false;
  std::optional<HostPort> from = parse_origin(*origin, &https);
  if (!from || without_trailing_dot(from->host) != without_trailing_dot(host->host)) {
    access.refusal = std::string(kOriginRefusedBody);
    return access;
  }
  std::uint16_t origin_port = from->port.value_or(https ? 443 : 80);
  std::uint16_t host_port = host->port.value_or(80);
  if (origin_port != host_port || https) access.allow_origin = *origin;
  return access;
}

std::vector<HttpHeader> cors_headers(const RequestAccess& access) {
  if (!access.allow_origin) return {};
  return {{"Access-Control-Allow-Origin", *access.allow_origin},
          {"Access-Control-Allow-Methods", std::string(kAllowMethods)},
          {"Access-Control-Allow-Headers", std::string(kAllowHeaders)},
          {"Vary", "Origin"}};
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> out;
  std::string lowered = lower(html);
  std::size_t at = 0;
  for (;;) {
    // Searched in the lowered copy but read from the original at the same offsets; the search
    // stops at the first script lacking '>' or a closing tag, and tags with src= are skipped.
    std::size_t open = lowered.find("<script", at);
    if (open == std::string::npos) break;
    std::size_t tag_end = lowered.find('>', open);
    if (tag_end == std::string::npos) break;
    std::size_t close = lowered.find("</script", tag_end);
    if (close == std::string::npos) break;
    at = close;
    std::string_view tag = std::string_view(lowered).substr(open, tag_end - open);
    if (tag.find("src=") != std::string_view::npos) continue;
    std::string_view content = html.substr(tag_end + 1, close - tag_end - 1);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(), nullptr);
    unsigned char encoded[128] = {};
    int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
    out.push_back("'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(encoded_size)) + "'");
  }
  return out;
}

std::string page_security_policy(std::string_view host, const std::vector<std::string>& script_hashes) {
  // connect-src and img-src also admit plain http to this same host on any port; script-src admits
  // only this site's files and the hashed inline scripts.
  std::string same_host = "http://" + std::string(host) + ":*";
  std::string policy = "default-src 'self'; connect-src 'self' " + same_host + "; img-src 'self' " + same_host +
                       "; script-src 'self'";
  for (const std::string& hash : script_hashes) policy += " " + hash;
  policy += "; style-src 'self' 'unsafe-inline'";
  // Only the page itself may frame the control page: no other site can overlay its buttons.
  policy += "; frame-ancestors 'self'";
  return policy;
}

}  // namespace ovrex::web
