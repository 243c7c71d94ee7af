/*
 * Helps web server tests talk HTTP/1.1 over loopback. Client wraps one TCP connection with
 * time-bounded reads, parse_reply frames a reply by its Content-Length, and http sends one request
 * per fresh connection and reads one reply. TestMainLoop drains the web state's command queue on
 * its own thread, recording each command name, so a test can drive the server without the real
 * main loop. get_json and sources_listed poll JSON endpoints on top of http.
 */
#include "web/web_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/database.h"
#include "support/loopback_socket.h"

namespace ovrex::web::test {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::uint16_t free_port() { return ovrex::test::free_loopback_port(); }

std::optional<std::string> store_web_api_port(const std::filesystem::path& database_file, std::uint16_t port) {
  std::error_code ec;
  std::filesystem::create_directories(database_file.parent_path(), ec);
  if (ec) return "cannot make " + database_file.parent_path().string() + ": " + ec.message();
  auto db = config::Database::open_at(database_file);
  if (!db) return db.error();
  // The settings are written in order and the first failure is returned; a failure on the port
  // leaves the switch already on.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"web_api_enabled", "true"},
                                   std::pair<std::string, std::string>{"web_api_port", std::to_string(port)}}) {
    if (auto stored = db.value().set_setting(key, value); !stored) return stored.error();
  }
  return std::nullopt;
}

WebOptions loopback_options() {
  WebOptions options;
  options.bind_host = "127.0.0.1";
  options.stream_interval = std::chrono::milliseconds(20);
  // A main loop (the test's own) answers in its own time: only a hang outlasts this. Tests of
  // the time-out set a short one.
  options.dispatch.reply_wait = ovrex::test::kHangTimeout;
  return options;
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Names compare without case; the first matching header wins.
    if (lower(k) == lower(name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> HttpReply::header_names() const {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.first);
  return out;
}

Client::Client(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // A failed connect leaves fd_ at -1, which is what connected() reports.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

Client::~Client() { close(); }

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; short sends
    // loop on the rest.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Client::read_some(std::string& out, std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  // A poll time-out returns true with nothing appended; a poll error returns false.
  if (ready <= 0) return ready == 0;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  // recv returning 0 is the peer's close.
  if (n <= 0) return false;
  out.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool Client::read_until_size(std::string& out, std::size_t size, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < size) {
    // Each read gets only what is left of the overall deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!read_some(out, left)) return false;
  }
  return true;
}

std::optional<HttpReply> Client::read_reply(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t used = 0;
    if (auto reply = parse_reply(pending_, &used)) {
      // Bytes past this reply stay in pending_ for the next call.
      pending_.erase(0, used);
      return reply;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // On close or error, whatever the buffer holds is parsed one last time.
    if (!read_some(pending_, left)) return parse_reply(pending_ + "", &used);
  }
}

bool Client::closed_within(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A poll time-out or error retries until the deadline; bytes that arrive are read and dropped.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
}

std::optional<HttpReply> parse_reply(const std::string& text, std::size_t* used) {
  std::size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  HttpReply reply;
  std::size_t line_end = text.find("\r\n");
  std::string status_line = text.substr(0, line_end);
  if (!status_line.starts_with("HTTP/1.1 ") || status_line.size() < 12) return std::nullopt;
  // For "HTTP/1.1 404 Not Found" the code is the three characters from offset 9 (404) and the
  // reason starts at offset 13 (Not Found).
  reply.status = std::stoi(status_line.substr(9, 3));
  reply.reason = status_line.size() > 13 ? status_line.substr(13) : "";
  std::size_t at = line_end + 2;
  while (at < head_end) {
    std::size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end - at);
    std::size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers.emplace_back(line.substr(0, colon), value);
    at = end + 2;
  }
  std::size_t length = 0;
  // Without Content-Length the body is empty.
  if (auto l = reply.header("Content-Length")) length = std::stoul(*l);
  if (text.size() < head_end + 4 + length) return std::nullopt;
  reply.body = text.substr(head_end + 4, length);
  // With the blank line found at offset 40 and a length of 5, used is 40 + 4 + 5 = 49.
  if (used != nullptr) *used = head_end + 4 + length;
  return reply;
}

std::optional<HttpReply> http(std::uint16_t port, const std::string& method, const std::string& target,
                              const std::string& body,
                              const std::vector<std::pair<std::string, std::string>>& headers) {
  Client client(port);
  if (!client.connected()) return std::nullopt;
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [k, v] : headers) {
    has_host = has_host || lower(k) == "host";
    text += k + ": " + v + "\r\n";
  }
  if (!has_host) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // Every POST, PUT and PATCH announces its length, Content-Length: 0 for an empty body.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  // Connection: close asks the server to end the connection after one reply.
  text += "Connection: close\r\n\r\n" + body;
  if (!client.send(text)) return std::nullopt;
  if (method == "HEAD") {  // a head without the bytes its length announces
    std::string reply;
    while (client.read_some(reply, ovrex::test::kHangTimeout) && reply.find("\r\n\r\n") == std::string::npos) {
    }
    std::size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    // The head announces a length with no bytes behind it, so the NUL padding lets parse_reply's
    // length check pass for lengths up to 65536; the body is then cleared.
    auto head = parse_reply(reply.substr(0, end + 4) + std::string(65536, '\0'));
    if (head) head->body.clear();
    return head;
  }
  return client.read_reply();
}

TestMainLoop::TestMainLoop(WebState& state) : state_(state) {
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      // While paused, commands stay queued and their callers keep waiting.
      if (!paused_.load()) {
        while (auto command = state_.try_recv_command()) {
          std::string name(command_name(command->args));
          {
            std::lock_guard lock(mutex_);
            // The name is recorded before the reply is sent, so once a test has its reply,
            // executed() lists the command.
            executed_.push_back(name);
          }
          command->reply.send(WebResponse{200, R"({"command":")" + name + "\"}"});
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

TestMainLoop::~TestMainLoop() {
  stop_ = true;
  thread_.join();
}

std::vector<std::string> TestMainLoop::executed() {
  std::lock_guard lock(mutex_);
  return executed_;
}

nlohmann::json get_json(std::uint16_t port, const std::string& target) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto reply = http(port, "GET", target);
  if (!reply || reply->status != 200) return nullptr;
  // Invalid JSON yields a discarded value rather than an exception.
  return nlohmann::json::parse(reply->body, nullptr, false);
}

bool sources_listed(std::uint16_t port, std::size_t count, nlohmann::json& listed) {
  return ovrex::test::eventually([&] {
    listed = get_json(port, "/api/sources");
    // operator[] on an object without "sources" adds a null, whose size is 0, so a count of 0 also
    // matches a missing list.
    return listed.is_object() && listed["sources"].size() == count;
  });
}

}  // namespace ovrex::web::test
