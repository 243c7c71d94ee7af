/*
 * Runs a bounded HTTPS GET through libcurl's easy interface and turns the outcome into a Result.
 * https_get builds a Transfer that the three callbacks share through their user pointer. on_header
 * tracks the content-length of the latest response. on_write checks the status and the body cap,
 * then streams chunks to on_body or collects them. on_progress polls the stop flag and the total
 * deadline. Flags the callbacks set decide which message https_get reports once curl_easy_perform
 * returns. The other helpers format sizes, durations and status lines, parse content-length and
 * check URLs.
 */
#include "framework/update/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>

#include "common/version.h"

namespace ovrex::framework::update {
namespace {

// Every entry point calls this first, so libcurl's global setup happens exactly once, whichever
// thread gets there first.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on https_get's stack for the length of curl_easy_perform. too_large and too_long record
// why a callback aborted, since libcurl itself only reports a generic write or abort error.
struct Transfer {
  const HttpsGet* request = nullptr;
  CURL* curl = nullptr;
  HttpsResponse response;
  bool refused_status = false;  // the body of a non-2xx answer is not read
  std::uint64_t received = 0;   // body bytes of the 2xx answer so far
  bool too_large = false;
  bool too_long = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::string duration_text(std::chrono::milliseconds d) {
  // Whole seconds print as seconds: 30000 ms gives "30 s", 1500 ms gives "1500 ms".
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Gets one header line at a time, line ending included; returning anything but its full length
// makes libcurl abort, so each path returns line.size().
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    t->response.content_length.reset();  // a new response (after a redirect) starts
    return line.size();
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string name(line.substr(0, colon));
  // Header names are case-insensitive, so "Content-Length" and "content-length" both match after
  // lower-casing.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "content-length") {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
      value.remove_suffix(1);
    }
    // Kept raw, after trimming blanks and the line ending; parse_content_length interprets it, and
    // on_body sees it as sent.
    t->response.content_length = std::string(value);
  }
  return line.size();
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // A non-2xx body is refused at its first chunk; https_get recognises this write error and still
  // returns the status.
  if (status < 200 || status > 299) {
    t->refused_status = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (const std::uint64_t cap = t->request->max_body_bytes; cap > 0) {
    const auto announced = parse_content_length(t->response.content_length);
    // Fails on an announced length over the cap, or when this chunk would pass it: with cap 100
    // and 90 received, a 20-byte chunk fails since 20 > 10. The min keeps cap minus received from
    // wrapping below zero.
    if ((announced && *announced > cap) || n > cap - std::min(cap, t->received)) {
      t->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  t->received += n;
  if (t->request->on_body) {
    // Returning anything but n makes libcurl stop with a write error, so a false from on_body ends
    // the transfer.
    return t->request->on_body(std::string_view(data, n), t->response.content_length) ? n : CURL_WRITEFUNC_ERROR;
  }
  t->response.body.append(data, n);
  return n;
}

// Called repeatedly during the transfer (NOPROGRESS is switched off for this); a nonzero return
// aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->stop && t->request->stop->load(std::memory_order_relaxed)) return 1;
  const auto limit = t->request->total_timeout;
  // A stop through the flag sets nothing and so ends as a generic error; only the deadline sets
  // too_long, which becomes TooSlow.
  if (limit.count() > 0 && std::chrono::steady_clock::now() - t->start > limit) {
    t->too_long = true;
    return 1;
  }
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

Result<HttpsResponse> https_get(const HttpsGet& request) {
  global_init();
  // Refused before any handle is made; the protocol options below then hold every redirect to
  // https as well.
  if (!is_https_url(request.url)) {
    return make_error("Refusing to fetch '" + request.url + "': only https addresses are allowed");
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error("Could not start an HTTPS request");
  Transfer t;
  t.request = &request;
  t.curl = curl.get();
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& h : request.headers) {
    // curl_slist_append returns the new head, or null leaving the old list intact. The new head
    // owns the old nodes, so the old pointer is released, not freed, before the reset.
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (!grown) return make_error("Could not start an HTTPS request");
    (void)headers.release();
    headers.reset(grown);
  }
  // libcurl writes a specific failure message here; it has to outlive curl_easy_perform.
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string user_agent = std::string("ovrex-updater/") + kProgramVersion;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  CURLcode rc = curl_easy_perform(c);
  // Read even on failure, so a refused non-2xx answer still reports its code.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  const std::string failed = "HTTPS request to '" + request.url + "' failed: ";
  // Callback flags are checked before rc, because their aborts surface from libcurl only as
  // generic write or callback errors.
  if (t.too_large) {
    return make_error(HttpsError::TooLarge, failed + "the answer is larger than " + size_text(request.max_body_bytes));
  }
  if (t.too_long) {
    return make_error(HttpsError::TooSlow, failed + "the answer took longer than " + duration_text(request.total_timeout));
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t secured = 0;
    curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &secured);
    // An app-connect time still zero means the TLS handshake never finished, so the connect limit
    // ran out; otherwise the low-speed limit ended the transfer.
    if (secured == 0) {
      return make_error(HttpsError::TooSlow, failed + "the server did not complete a secure connection within " +
                                                 duration_text(request.connect_timeout));
    }
    return make_error(HttpsError::TooSlow,
                      failed + "the server sent less than " + std::to_string(request.low_speed_bytes) +
                          (request.low_speed_bytes == 1 ? " byte" : " bytes") + " per second for " +
                          duration_text(request.low_speed_time));
  }
  // The write error on_write causes by refusing a non-2xx body is not a failure: the response
  // returns with its status and an empty body.
  if (rc != CURLE_OK && !(t.refused_status && rc == CURLE_WRITE_ERROR)) {
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return make_error("HTTPS request to '" + request.url + "' failed: " + text);
  }
  return std::move(t.response);
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // 1048576 gives "1 MiB", 1500000 gives "1500000 bytes", and zero gives "0 bytes".
  if (bytes > 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string status_with_reason(long status) {
  const char* reason = nullptr;
  switch (status) {
    case 200: reason = "OK"; break;
    case 204: reason = "No Content"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 304: reason = "Not Modified"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 408: reason = "Request Timeout"; break;
    case 410: reason = "Gone"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
  }
  std::string out = std::to_string(status);
  if (reason) out += std::string(" ") + reason;
  return out;
}

std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view s = *value;
  // A lone "+" or an empty value gives nothing, as does any space, minus sign or second "+".
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
    // Checked before multiplying, so n*10+d never exceeds 64 bits; a value too large returns
    // nothing instead of wrapping.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

Status check_url(std::string_view text) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return make_error("out of memory");
  // Copied because curl_url_set needs a null-terminated string.
  std::string owned(text);
  // The parser must not guess a scheme: a URL without one is not a URL here.
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return make_error(curl_url_strerror(rc));
  return Status::success();
}

bool is_https_url(std::string_view url) {
  if (url.size() < 8) return false;
  std::string head(url.substr(0, 8));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "https://";
}

}  // namespace ovrex::framework::update
