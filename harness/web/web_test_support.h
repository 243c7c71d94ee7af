#pragma once
// Loopback HTTP clients and a stand-in main loop for the web server tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/wait.h"
#include "web/web_state.h"

namespace ovrex::web::test {

// A port on 127.0.0.1 that nothing listens on right now.
std::uint16_t free_port();

// Switches the web API on at `port` in the settings database `database_file` (made, with its
// folder, when missing): nothing on success, else what went wrong.
std::optional<std::string> store_web_api_port(const std::filesystem::path& database_file, std::uint16_t port);

// Options for a server on 127.0.0.1 with short waits.
WebOptions loopback_options();

struct HttpReply {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // any case
  std::vector<std::string> header_names() const;
};

// One TCP connection to 127.0.0.1:port.
class Client {
 public:
  explicit Client(std::uint16_t port);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Appends whatever arrives within `timeout` (at least one read); false on close or error.
  bool read_some(std::string& out, std::chrono::milliseconds timeout);
  // Reads until `out` holds at least `size` bytes or the time is up.
  bool read_until_size(std::string& out, std::size_t size, std::chrono::milliseconds timeout);
  // Reads one whole reply (framed by Content-Length); none on time-out or garbage.
  std::optional<HttpReply> read_reply(std::chrono::milliseconds timeout = ovrex::test::kHangTimeout);
  // True when the server closes the connection within `timeout` (data before it is dropped).
  bool closed_within(std::chrono::milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
  std::string pending_;
};

// Sends one request (Host: 127.0.0.1:port unless `headers` brings one) and reads the reply.
std::optional<HttpReply> http(std::uint16_t port, const std::string& method, const std::string& target,
                              const std::string& body = {},
                              const std::vector<std::pair<std::string, std::string>>& headers = {});

// GET `target` after a short pause (so that polling it leaves the server time for its work): the
// parsed body of a 200 reply; null otherwise.
nlohmann::json get_json(std::uint16_t port, const std::string& target);
// Polls /api/sources until it lists `count` sources (up to the hang time-out); true when it did.
// `listed` holds the last document read.
bool sources_listed(std::uint16_t port, std::size_t count, nlohmann::json& listed);

// Parses a reply head + body held in `text`; none when incomplete.
std::optional<HttpReply> parse_reply(const std::string& text, std::size_t* used = nullptr);

// A stand-in for the main loop: takes every queued command and answers it with
// {"command":"<Name>"} and status 200, unless paused. The state must not be used by the test
// while the loop runs.
class TestMainLoop {
 public:
  explicit TestMainLoop(WebState& state);
  ~TestMainLoop();
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  std::vector<std::string> executed();

 private:
  WebState& state_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> executed_;  // under mutex_
  std::thread thread_;
};

}  // namespace ovrex::web::test
