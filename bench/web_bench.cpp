// Web API figures, printed (never pass/fail):
//   1. TurboJPEG encode of one 960x540 preview (quality 70, 4:4:4, one thread), next to a plain
//      copy of the same frame measured in the same run;
//   2. round trip of GET /api/status through the HTTP thread and the command queue, with the
//      main loop draining at 30 Hz and with it stalled (the 2 s reply wait);
//   3. server CPU for 16 "/api/stream" clients (readers run in a child process).
//
//   web_bench [stream_seconds=5]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"
#include "web/preview.h"
#include "web/web_state.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using ovrex::web::kPreviewFrameBytes;
using ovrex::web::kPreviewHeight;
using ovrex::web::kPreviewWidth;

// Adds user and system time of `who`, seconds plus microseconds over 1e6; with RUSAGE_SELF this
// counts every thread of this process, the HTTP server's included, but not a forked child's.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ms_since(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Nearest-rank pick on a sorted copy, so the caller's order is kept: the index is p% of the count,
// clamped to the last. With 150 values, p=99 gives index 148 and p=100 gives 150, clamped to 149,
// the maximum.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * values.size()));
  return values[index];
}

// A picture with the detail of a multiviewer: boxes, gradients and some text-like noise.
std::vector<std::uint8_t> test_picture() {
  // Sixteen boxes of 240x135 in a 4x4 grid at 960x540, each with a 3-pixel grey border, a colour
  // ramp inside and white "text" specks in rows 111 to 134 of the box's left 150 pixels.
  std::vector<std::uint8_t> rgba(kPreviewFrameBytes);
  unsigned seed = 1;
  for (int y = 0; y < kPreviewHeight; ++y) {
    for (int x = 0; x < kPreviewWidth; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kPreviewWidth + x) * 4];
      int box = (x / 240) + 4 * (y / 135);
      bool border = x % 240 < 3 || y % 135 < 3;
      // The generator advances only for pixels inside the text area, because of the short-circuit;
      // a top nibble above 8 whitens about 7 of 16 of them, the same each call.
      bool text = (y % 135) > 110 && (x % 240) < 150 && ((seed = seed * 1103515245u + 12345u) >> 28) > 8;
      p[0] = border ? 40 : text ? 255 : static_cast<std::uint8_t>((x * 3 + box * 20) & 255);
      p[1] = border ? 40 : text ? 255 : static_cast<std::uint8_t>((y * 2 + box * 35) & 255);
      p[2] = border ? 40 : text ? 255 : static_cast<std::uint8_t>((box * 60) & 255);
      p[3] = 255;
    }
  }
  return rgba;
}

using ovrex::test::connect_loopback;
std::uint16_t free_port() { return ovrex::test::free_loopback_port(); }

// One GET /api/status on a fresh connection; the status code, or 0.
int get_status(std::uint16_t port) {
  // Connection: close makes the server end the reply by closing, so the recv loop stops at 0
  // bytes.
  int fd = connect_loopback(port);
  if (fd < 0) return 0;
  std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Reads the code after "HTTP/1.1 ", at offset 9; a reply of 12 bytes or fewer, or a failed
  // connect, gives 0.
  return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

// Times 300 encodes and reports the size of the last one; a failed encode gives 0 bytes.
void bench_encode() {
  std::vector<std::uint8_t> picture = test_picture();
  ovrex::web::JpegEncoder encoder;
  std::vector<double> encode_ms;
  std::size_t bytes = 0;
  for (int i = 0; i < 300; ++i) {
    auto start = SteadyClock::now();
    auto jpeg = encoder.encode_rgba(picture.data(), kPreviewWidth, kPreviewHeight);
    encode_ms.push_back(ms_since(start));
    bytes = jpeg.ok() ? jpeg->size() : 0;
  }
  std::vector<std::uint8_t> copy(picture.size());
  std::vector<double> copy_ms;
  for (int i = 0; i < 300; ++i) {
    auto start = SteadyClock::now();
    std::memcpy(copy.data(), picture.data(), picture.size());
    copy_ms.push_back(ms_since(start));
    // Changes one source byte from the copy between runs, so every copy's output is read and the
    // source differs each time.
    picture[static_cast<std::size_t>(i)] ^= copy[static_cast<std::size_t>(i) + 1];
  }
  double encode = percentile(encode_ms, 50);
  double memcpy_ms = percentile(copy_ms, 50);
  std::printf("jpeg encode 960x540 q70 4:4:4: median %.3f ms, p99 %.3f ms, %.0f encodes/s, %zu bytes\n", encode,
              percentile(encode_ms, 99), 1000.0 / encode, bytes);
  std::printf("  baseline memcpy of the 2,073,600-byte frame: median %.3f ms (encode = %.1fx memcpy)\n",
              memcpy_ms, encode / memcpy_ms);
}

// A thread stands in for the main loop: every 33 ms it answers every queued command with 200
// {"ok":true}, whatever it asks, so a request waits up to about one loop period.
void bench_round_trip() {
  ovrex::web::WebOptions options;
  options.bind_host = "127.0.0.1";
  std::uint16_t port = free_port();
  auto made = ovrex::web::WebState::try_new(port, std::make_shared<ovrex::web::LatestJpeg>(), options);
  if (!made) {
    std::printf("round trip: %s\n", made.error().c_str());
    return;
  }
  ovrex::web::WebState state = std::move(made).value();
  std::atomic<bool> stop{false};
  std::atomic<bool> stalled{false};
  std::thread loop([&] {
    while (!stop.load()) {
      if (!stalled.load()) {
        while (auto command = state.try_recv_command()) command->reply.send({200, R"({"ok":true})"});
      }
      std::this_thread::sleep_for(33ms);  // a 30 Hz main loop
    }
  });
  // Gives the server and the loop thread time to start before the first timed request.
  std::this_thread::sleep_for(100ms);
  std::vector<double> running_ms;
  for (int i = 0; i < 150; ++i) {
    auto start = SteadyClock::now();
    int status = get_status(port);
    running_ms.push_back(ms_since(start));
    if (status != 200) std::printf("  unexpected status %d\n", status);
    // The 0 to 6 ms gap moves each request to a different point of the 33 ms cycle, so the
    // percentiles cover the whole wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));  // land at every phase of the loop
  }
  std::printf("GET /api/status, main loop at 30 Hz: median %.1f ms, p99 %.1f ms, max %.1f ms (%zu requests)\n",
              percentile(running_ms, 50), percentile(running_ms, 99), percentile(running_ms, 100), running_ms.size());
  // From here commands stay queued; each request lasts as long as the server waits for a reply,
  // and the status printed is whatever it then sends.
  stalled = true;
  std::vector<double> stalled_ms;
  int last = 0;
  for (int i = 0; i < 2; ++i) {
    auto start = SteadyClock::now();
    last = get_status(port);
    stalled_ms.push_back(ms_since(start));
  }
  std::printf("GET /api/status, main loop stalled: %.0f ms and %.0f ms (status %d)\n", stalled_ms[0], stalled_ms[1],
              last);
  // The loop thread uses `state`, so it is joined before the server stops.
  stop = true;
  loop.join();
  state.stop();
}

// Child process: 16 readers that drain their streams for `seconds`; prints the parts received.
void run_readers(std::uint16_t port, double seconds, int clients) {
  // Stream requests carry no Connection: close, so each socket keeps receiving until the child
  // exits.
  std::vector<int> fds;
  for (int i = 0; i < clients; ++i) {
    int fd = connect_loopback(port);
    std::string request = "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  std::vector<pollfd> polls;
  for (int fd : fds) polls.push_back(pollfd{fd, POLLIN, 0});
  std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  auto start = SteadyClock::now();
  while (ms_since(start) < seconds * 1000) {
    // The 50 ms timeout lets the loop check the deadline even when no data arrives.
    if (::poll(polls.data(), polls.size(), 50) <= 0) continue;
    for (pollfd& p : polls) {
      if (p.revents & POLLIN) {
        ssize_t n = ::recv(p.fd, buffer.data(), buffer.size(), 0);
        if (n > 0) total += static_cast<std::size_t>(n);
      }
    }
  }
  std::printf("  readers received %.1f MB\n", total / 1e6);
  // _exit skips stdio flushing and the destructors of the state copied from the parent, so the
  // count is flushed by hand first.
  std::fflush(stdout);
  _exit(0);
}

// One JPEG is encoded up front and published again every 100 ms, so the server's work is sending,
// not encoding.
void bench_streams(double seconds) {
  constexpr int kClients = 16;
  ovrex::web::WebOptions options;
  options.bind_host = "127.0.0.1";
  std::uint16_t port = free_port();
  auto latest = std::make_shared<ovrex::web::LatestJpeg>();
  std::vector<std::uint8_t> jpeg;
  {
    ovrex::web::JpegEncoder encoder;
    std::vector<std::uint8_t> picture = test_picture();
    jpeg = encoder.encode_rgba(picture.data(), kPreviewWidth, kPreviewHeight).value();
  }
  std::size_t jpeg_bytes = jpeg.size();
  auto made = ovrex::web::WebState::try_new(port, latest, options);
  if (!made) {
    std::printf("streams: %s\n", made.error().c_str());
    return;
  }
  ovrex::web::WebState state = std::move(made).value();
  // The picture is made again at the stream's rate, as the encoder does while clients watch (a
  // client is sent only pictures made after it connected).
  std::atomic<bool> stop_publishing{false};
  std::thread publisher([&] {
    while (!stop_publishing) {
      *latest->lock() = ovrex::web::PreviewJpeg{jpeg, latest->clients_started.load()};
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Flushed before fork so text still buffered is not written a second time by the child.
  std::fflush(stdout);
  // CPU is measured for this process only: the server threads plus the publisher, not the readers
  // in the child.
  double cpu_before = cpu_seconds(RUSAGE_SELF);
  auto start = SteadyClock::now();
  pid_t child = fork();
  // The child runs the readers and never returns here, because run_readers ends with _exit.
  if (child == 0) run_readers(port, seconds, kClients);
  int status = 0;
  // Blocks for the readers' whole run, so `wall` covers the time the streams were served.
  waitpid(child, &status, 0);
  double wall = ms_since(start) / 1000.0;
  double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
  // CPU over wall time gives the share of one core; dividing by 16 spreads it evenly over the
  // clients.
  std::printf("%d stream clients, %zu-byte JPEG every 100 ms, %.1f s: server CPU %.2f%% of a core in all, "
              "%.3f%% per client\n",
              kClients, jpeg_bytes, wall, 100.0 * cpu / wall, 100.0 * cpu / wall / kClients);
  stop_publishing = true;
  publisher.join();
  state.stop();
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each result line appear as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A non-numeric argument parses as 0 seconds, so the readers stop at once.
  double stream_seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  bench_encode();
  bench_round_trip();
  bench_streams(stream_seconds);
  return 0;
}
