// GET /api/status under load, printed (never pass/fail): 64 clients loop on the status request
// over keep-alive connections while 8 more loop on a changing command (POST /api/layout), with a
// stand-in main loop at 60 Hz that answers the queued commands and publishes the documents once
// per frame, as the engine's WebState::update does. Prints p50/p99/max of each kind.
//
//   web_status_load_bench [seconds=5] [status_clients=64] [command_clients=8]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"
#include "web/read_snapshots.h"
#include "web/web_state.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using ovrex::test::connect_loopback;
std::uint16_t free_port() { return ovrex::test::free_loopback_port(); }

// One keep-alive client; reconnects when the server closes its connection.
class Client {
 public:
  explicit Client(std::uint16_t port) : port_(port) {}
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The reply's status, or 0 when the exchange failed.
  int exchange(const std::string& request) {
    // The first attempt may use a kept connection that the server has since closed. On any failure
    // the socket and its leftover bytes are dropped and one fresh connection is tried.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0) fd_ = connect_loopback(port_);
      if (fd_ < 0) return 0;
      // MSG_NOSIGNAL makes a send on a connection closed by the peer return an error instead of
      // raising SIGPIPE. A short send counts as a failed attempt.
      if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        int status = read_reply();
        if (status != 0) return status;
      }
      ::close(fd_);
      fd_ = -1;
      // Partial bytes from the dead connection must not be parsed as the start of the next reply.
      buffer_.clear();
    }
    return 0;
  }

 private:
  // Appends received bytes to buffer_ until the blank line ending the head and the full
  // Content-Length body are present, then returns the status and consumes exactly that reply.
  int read_reply() {
    char chunk[8192];
    for (;;) {
      std::size_t head_end = buffer_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        std::size_t at = buffer_.find("Content-Length: ");
        // The offset 16 is the length of "Content-Length: ". A header found only past the head, or
        // absent altogether, leaves the body length at 0.
        if (at != std::string::npos && at < head_end) length = std::strtoul(buffer_.c_str() + at + 16, nullptr, 10);
        if (buffer_.size() >= head_end + 4 + length) {
          // Offset 9 skips "HTTP/1.1 " to the code, so "HTTP/1.1 200 OK" gives 200.
          int status = std::atoi(buffer_.c_str() + 9);
          bool closing = buffer_.substr(0, head_end).find("Connection: close") != std::string::npos;
          // Only this reply is removed, so any bytes of a following reply stay for the next call.
          buffer_.erase(0, head_end + 4 + length);
          if (closing) {
            ::close(fd_);
            fd_ = -1;
            buffer_.clear();
          }
          return status;
        }
      }
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // A peer close (0) or an error gives status 0, which exchange treats as a failure and
      // retries.
      if (n <= 0) return 0;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::uint16_t port_;
  int fd_ = -1;
  std::string buffer_;
};

// Nearest rank on a sorted copy: index = floor(p/100 * n), capped at n - 1. For n = 1000, p = 99
// gives index 990, and p = 100 gives 1000, capped to 999, the maximum. An empty set gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * values.size()));
  return values[index];
}

struct Samples {
  std::mutex mutex;
  std::vector<double> ms;
  int failures = 0;
  // Each client merges its local samples once at the end, so the mutex is not taken per request.
  void add(std::vector<double>& mine, int failed) {
    std::lock_guard lock(mutex);
    ms.insert(ms.end(), mine.begin(), mine.end());
    failures += failed;
  }
  void print(const char* what) {
    std::printf("%s: %zu requests, p50 %.2f ms, p99 %.2f ms, max %.2f ms, %d failed\n", what, ms.size(),
                percentile(ms, 50), percentile(ms, 99), percentile(ms, 100), failures);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int status_clients = argc > 2 ? std::atoi(argv[2]) : 64;
  const int command_clients = argc > 3 ? std::atoi(argv[3]) : 8;

  ovrex::web::WebOptions options;
  options.bind_host = "127.0.0.1";
  std::uint16_t port = free_port();
  auto made = ovrex::web::WebState::try_new(port, std::make_shared<ovrex::web::LatestJpeg>(), options);
  if (!made) {
    std::printf("web server: %s\n", made.error().c_str());
    return 1;
  }
  ovrex::web::WebState state = std::move(made).value();

  // The stand-in main loop: every 16 ms it answers the queued commands in order (a changing one
  // withdraws the published documents before its reply) and then publishes the documents.
  std::atomic<bool> stop{false};
  std::thread main_loop([&] {
    std::uint64_t frame = 0;
    while (!stop.load()) {
      // Drains every queued command before publishing, so each frame answers all commands waiting
      // at its start.
      while (auto command = state.try_recv_command()) {
        // Withdrawing before the reply means a client that sees the reply cannot then be served
        // the previous frame's document.
        if (!ovrex::web::is_read_only(command->args)) state.read_snapshots()->withdraw();
        command->reply.send({200, R"({"ok":true})"});
      }
      ++frame;
      state.read_snapshots()->publish(
          [frame](ovrex::web::ReadDocument) {
            return ovrex::web::WebResponse{200, R"({"frame":)" + std::to_string(frame) + R"(,"layout":"2x2"})"};
          },
          SteadyClock::now());
      std::this_thread::sleep_for(16ms);
    }
  });

  // One deadline shared by every client thread, so all stop together.
  const auto until = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                std::chrono::duration<double>(seconds));
  Samples status_samples;
  Samples command_samples;
  auto run = [&](const std::string& request, Samples& samples) {
    Client client(port);
    std::vector<double> mine;
    int failed = 0;
    while (SteadyClock::now() < until) {
      auto start = SteadyClock::now();
      int status = client.exchange(request);
      // Failed exchanges are timed too, so their latencies are included in the percentiles.
      mine.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
      if (status != 200) ++failed;
    }
    samples.add(mine, failed);
  };
  const std::string status_request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Content-Length 14 matches the body {"name":"2x2"}, which is 14 bytes.
  const std::string command_request =
      "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
      "14\r\n\r\n{\"name\":\"2x2\"}";
  std::vector<std::thread> clients;
  // std::ref makes all threads of a kind share one Samples. The request string is copied into each
  // thread.
  for (int i = 0; i < status_clients; ++i) clients.emplace_back(run, status_request, std::ref(status_samples));
  for (int i = 0; i < command_clients; ++i) clients.emplace_back(run, command_request, std::ref(command_samples));
  for (std::thread& t : clients) t.join();

  std::printf("%d status clients and %d command clients looping for %.1f s, main loop at 60 Hz\n", status_clients,
              command_clients, seconds);
  status_samples.print("GET /api/status");
  command_samples.print("POST /api/layout");
  // The main loop is stopped only after every client has joined, so commands keep being answered
  // until the last request.
  stop = true;
  main_loop.join();
  state.stop();
  return 0;
}
