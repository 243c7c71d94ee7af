#pragma once
// GET over HTTPS (libcurl). Only https addresses are fetched and only redirects to https are
// followed. Each read of the response body is handed to `on_body` as it arrives. Every request is
// bounded: connecting (with the TLS handshake) has a time limit, a transfer that slows below a
// minimum speed for a while ends, and an optional cap ends an answer that grows too large.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ovrex::framework::update {

// Why a request failed, where callers tell the cases apart.
enum class HttpsError { Other = 0, TooLarge, TooSlow };

struct HttpsGet {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  // Certificate authorities to trust instead of the system's (tests only; empty: the system's).
  std::string ca_file;
  // Set by the owner to abandon the transfer (the call then fails).
  const std::atomic<bool>* stop = nullptr;
  // Called for every read of a body of a 2xx response with the response's content-length
  // header as it stands (raw); false aborts the transfer.
  std::function<bool(std::string_view chunk, const std::optional<std::string>& content_length)> on_body;
  // Connecting, the TLS handshake included, must finish within this time.
  std::chrono::milliseconds connect_timeout{30000};
  // Once connected, less than `low_speed_bytes` per second for `low_speed_time` ends the request
  // (a server that accepts and then sends nothing, or trickles).
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  // The whole request must finish within this time; zero: no such limit.
  std::chrono::milliseconds total_timeout{0};
  // The body of a 2xx answer may hold at most this many bytes (announced or received); zero: no cap.
  std::uint64_t max_body_bytes = 0;
};

struct HttpsResponse {
  long status = 0;
  std::optional<std::string> content_length;  // the raw header value of the final response
  std::string body;                           // filled only when on_body is not set
};

// Fails with the client's text when the request cannot be made or the transfer breaks; an answer
// over `max_body_bytes` fails with HttpsError::TooLarge, one that ran out of time with TooSlow.
Result<HttpsResponse> https_get(const HttpsGet& request);

// "1 MiB" for whole mebibytes, otherwise "<n> bytes".
std::string size_text(std::uint64_t bytes);

// "404 Not Found"; the code alone when it has no standard phrase.
std::string status_with_reason(long status);

// An unsigned decimal with an optional leading "+"; nothing otherwise.
std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& value);

// Checks that `text` is an absolute URL; the error is the parser's message.
Status check_url(std::string_view text);

// True when `url` uses the https scheme (any letter case).
bool is_https_url(std::string_view url);

}  // namespace ovrex::framework::update
