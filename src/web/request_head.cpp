#include "web/request_head.h"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

namespace ovrex::web::detail {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A control character no line may hold (a line's own CR and LF aside); HTAB is allowed.
bool is_forbidden_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}

bool is_tchar(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_tchar);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && is_ows(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ows(text.back())) text.remove_suffix(1);
  return text;
}

// The members of a comma-separated list, trimmed; empty members are kept (as empty views).
std::vector<std::string_view> list_members(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t comma = text.find(',');
    out.push_back(trim_ows(text.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The characters of a host name, percent escapes aside. A comma would make the value a list of
// hosts, which is refused as one value given twice would be.
bool is_host_char(char c) {
  return is_unreserved(c) || std::string_view("!$&'()*+;=").find(c) != std::string_view::npos;
}

bool is_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

bool is_valid_reg_name(std::string_view host) {
  if (host.empty()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%') {
      if (i + 2 >= host.size() || !is_hex(host[i + 1]) || !is_hex(host[i + 2])) return false;
      i += 2;
    } else if (!is_host_char(host[i])) {
      return false;
    }
  }
  return true;
}

// Inside the brackets of an address literal: an IPv6 address, or a future form "v1.xyz".
bool is_valid_ip_literal(std::string_view inside) {
  if (!inside.empty() && (inside.front() == 'v' || inside.front() == 'V')) {
    const std::size_t dot = inside.find('.');
    if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inside.size()) return false;
    if (!std::all_of(inside.begin() + 1, inside.begin() + static_cast<std::ptrdiff_t>(dot), is_hex)) return false;
    return std::all_of(inside.begin() + static_cast<std::ptrdiff_t>(dot) + 1, inside.end(),
                       [](char c) { return is_host_char(c) || c == ':'; });
  }
  unsigned char address[16];
  return inet_pton(AF_INET6, std::string(inside).c_str(), address) == 1;
}

// `token *( OWS ";" OWS token "=" ( token / quoted-string ) )`; `has_parameters` tells whether
// any came.
bool is_valid_coding(std::string_view member, std::string_view& name, bool& has_parameters) {
  const std::size_t semicolon = member.find(';');
  name = trim_ows(member.substr(0, semicolon));
  has_parameters = semicolon != std::string_view::npos;
  if (!is_token(name)) return false;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : member.substr(semicolon);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ";"
    rest = trim_ows(rest);
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos || !is_token(rest.substr(0, equals))) return false;
    rest.remove_prefix(equals + 1);
    std::size_t end = 0;
    if (!rest.empty() && rest.front() == '"') {
      end = 1;
      for (;;) {
        if (end >= rest.size()) return false;
        if (rest[end] == '\\') {
          end += 2;
          continue;
        }
        if (rest[end++] == '"') break;
      }
    } else {
      while (end < rest.size() && is_tchar(rest[end])) ++end;
      if (end == 0) return false;
    }
    rest = trim_ows(rest.substr(end));
    if (!rest.empty() && rest.front() != ';') return false;
  }
  return true;
}

// The decimal value of 1*DIGIT, saturated at the largest value; none when not digits.
std::optional<std::uint64_t> read_length(std::string_view text) {
  if (text.empty() || !is_digits(text)) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

}  // namespace

bool is_valid_authority(std::string_view text) {
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || !is_valid_ip_literal(text.substr(1, close - 1))) return false;
    const std::string_view after = text.substr(close + 1);
    if (after.empty()) return true;
    if (after.front() != ':') return false;
    port = after.substr(1);
  } else {
    const std::size_t colon = text.find(':');
    if (!is_valid_reg_name(text.substr(0, colon))) return false;
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
  }
  // "host:" names no port, as "host" does.
  return port.empty() || port_number(port).has_value();
}

std::optional<std::uint16_t> port_number(std::string_view digits) {
  if (digits.empty() || !is_digits(digits)) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::size_t RequestHeadReader::feed(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && (state_ != State::Whole && state_ != State::Refused)) take(bytes[used++]);
  return state_ == State::Refused ? 0 : used;
}

void RequestHeadReader::refuse(const Refusal& refusal) {
  state_ = State::Refused;
  refusal_ = refusal;
}

void RequestHeadReader::take(char c) {
  if (state_ == State::BeforeRequestLine) {
    // Empty lines before the request line are skipped (a client may end a body with an extra
    // CR LF); any other byte starts the request line.
    if (pending_cr_) {
      if (c != '\n') return refuse(kBadRequest);
      pending_cr_ = false;
      skipped_ += 2;
      return;
    }
    if (c == '\r') {
      pending_cr_ = true;
      return;
    }
    if (c == '\n') return refuse(kBadRequest);
    state_ = State::RequestLine;
  }
  ++head_.size;
  if (pending_cr_) {
    if (c != '\n') return refuse(kBadRequest);  // a CR is only ever part of a line end
    pending_cr_ = false;
    end_line();
  } else if (c == '\r') {
    pending_cr_ = true;
  } else if (c == '\n' || is_forbidden_control(c)) {
    return refuse(kBadRequest);  // a bare LF, or a control character in a line
  } else {
    line_.push_back(c);
  }
  // A CR that may still end the head counts like the head's other bytes.
  if (state_ != State::Whole && state_ != State::Refused && head_.size >= limit_) refuse(kHeadTooLarge);
}

void RequestHeadReader::end_line() {
  const std::string line = std::exchange(line_, std::string());
  if (state_ == State::RequestLine) {
    read_request_line(line);
  } else if (line.empty()) {
    finish();
  } else {
    read_field_line(line);
  }
}

void RequestHeadReader::read_request_line(std::string_view line) {
  // method SP request-target SP HTTP-version, single spaces.
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return refuse(kBadRequest);
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return refuse(kBadRequest);
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!is_token(method) || target.empty()) return refuse(kBadRequest);
  // Bytes above 0x7F are taken as they are: a name in a path may be sent as raw UTF-8.
  if (!std::all_of(target.begin(), target.end(), [](char c) { return !is_ows(c) && !is_forbidden_control(c); })) {
    return refuse(kBadRequest);
  }
  if (version.size() != 8 || !version.starts_with("HTTP/") || !is_digit(version[5]) || version[6] != '.' ||
      !is_digit(version[7])) {
    return refuse(kBadRequest);
  }
  if (version[5] != '1') return refuse(kVersionNotSupported);
  head_.method = std::string(method);
  raw_target_ = std::string(target);
  head_.minor_version = version[7] == '0' ? 0 : 1;
  // A later minor version is served as the highest this server implements.
  if (version[7] > '1') head_.later_minor_at = second + 1 + 7;
  state_ = State::Fields;
}

void RequestHeadReader::read_field_line(std::string_view line) {
  // A line that starts with whitespace folds the one before it, or (right after the request
  // line) hides a field: both are refused.
  if (is_ows(line.front())) return refuse(kBadRequest);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return refuse(kBadRequest);
  const std::string_view name = line.substr(0, colon);
  if (!is_token(name)) return refuse(kBadRequest);  // whitespace before the colon among others
  const std::string value(trim_ows(line.substr(colon + 1)));
  if (iequals(name, "Host")) {
    hosts_.push_back(value);
  } else if (iequals(name, "Transfer-Encoding")) {
    transfer_codings_.push_back(value);
  } else if (iequals(name, "Content-Length")) {
    content_lengths_.push_back(value);
  }
}

std::optional<Refusal> RequestHeadReader::check_framing() {
  if (!transfer_codings_.empty()) {
    // The framing of an HTTP/1.0 message with a transfer coding, or of one that has a length
    // too, cannot be trusted.
    if (head_.minor_version == 0 || !content_lengths_.empty()) return kBadRequest;
    std::vector<std::string_view> codings;
    bool chunked_has_parameters = false;
    for (const std::string& value : transfer_codings_) {
      std::size_t on_this_line = 0;
      for (std::string_view member : list_members(value)) {
        if (member.empty()) continue;
        std::string_view name;
        bool has_parameters = false;
        if (!is_valid_coding(member, name, has_parameters)) return kBadRequest;
        if (iequals(name, "chunked")) chunked_has_parameters = chunked_has_parameters || has_parameters;
        codings.push_back(name);
        ++on_this_line;
      }
      if (on_this_line == 0) return kBadRequest;
    }
    const auto chunked_count =
        std::count_if(codings.begin(), codings.end(), [](std::string_view c) { return iequals(c, "chunked"); });
    // Only a final, single `chunked` ends the body where the client meant it to end.
    if (!iequals(codings.back(), "chunked") || chunked_count != 1 || chunked_has_parameters) return kBadRequest;
    if (codings.size() > 1) return kCodingNotImplemented;
    head_.body = BodyFraming{BodyFraming::Kind::Chunked, 0};
    return std::nullopt;
  }
  if (!content_lengths_.empty()) {
    std::optional<std::uint64_t> length;
    for (const std::string& value : content_lengths_) {
      for (std::string_view member : list_members(value)) {
        const std::optional<std::uint64_t> read = read_length(member);
        if (!read || (length && *length != *read)) return kBadRequest;
        length = read;
      }
    }
    head_.body = BodyFraming{BodyFraming::Kind::Length, *length};
  }
  return std::nullopt;
}

std::optional<Refusal> RequestHeadReader::check_target(std::optional<std::string>& target_authority) {
  const std::string_view target = raw_target_;
  if (target.front() == '/') {
    head_.target = raw_target_;
    return std::nullopt;
  }
  if (target == "*") {
    if (head_.method != "OPTIONS") return kBadRequest;
    head_.target = raw_target_;
    return std::nullopt;
  }
  if (head_.method == "CONNECT") {
    // A host and a port, which comes after the closing bracket of an address literal.
    const std::size_t colon = target.rfind(':');
    const std::size_t bracket = target.rfind(']');
    const bool has_port = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    if (!has_port || !is_valid_authority(target)) return kBadRequest;
    head_.target = raw_target_;
    return std::nullopt;
  }
  // An address: "http://" (any letter case), its host, then the path and query.
  constexpr std::string_view kScheme = "http://";
  if (target.size() < kScheme.size() || !iequals(target.substr(0, kScheme.size()), kScheme)) return kBadRequest;
  const std::string_view rest = target.substr(kScheme.size());
  const std::size_t path_at = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, path_at);
  // An "http" address names no user, and its host is never empty.
  if (authority.find('@') != std::string_view::npos || !is_valid_authority(authority)) return kBadRequest;
  const std::string_view path = path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
  if (!path.empty() && path.front() == '#') return kBadRequest;
  head_.target = path.empty() || path.front() == '?' ? "/" + std::string(path) : std::string(path);
  target_authority = std::string(authority);
  return std::nullopt;
}

void RequestHeadReader::finish() {
  if (std::optional<Refusal> framing = check_framing()) return refuse(*framing);
  std::optional<std::string> target_authority;
  if (std::optional<Refusal> target = check_target(target_authority)) return refuse(*target);
  // A `Host` is required even with an address as the target, whose host then counts.
  if (hosts_.empty()) return refuse(kMissingHost);
  if (hosts_.size() > 1) return refuse(kDuplicateHost);
  if (!is_valid_authority(hosts_.front())) return refuse(kInvalidHost);
  head_.authority = target_authority.value_or(hosts_.front());
  state_ = State::Whole;
}

}  // namespace ovrex::web::detail
