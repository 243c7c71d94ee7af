#pragma once
// The "/api/stream" clients: one thread per client sends the latest JPEG as one part of a
// multipart/x-mixed-replace response per interval, until the client goes away, a write stays
// blocked past the write time-out, or the owner stops them all. A client's first part is the
// first picture made after it connected (see LatestJpeg); until then it gets only the head.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/owned_threads.h"
#include "web/http_server.h"
#include "web/preview.h"

namespace ovrex::web {

inline constexpr std::string_view kStreamBoundary = "frame";

// The response head: status line, the multipart type, `extra_headers` (each "Name: value"), the
// cache and connection lines, and the blank line.
std::string stream_head(const std::vector<HttpHeader>& extra_headers);

// One part: boundary line, JPEG type, its length, the bytes and a line end.
std::string stream_part(const std::vector<std::uint8_t>& jpeg);

// Owns the stream threads of one HTTP thread. Used by that thread only; the stream threads
// touch nothing but their connection, the latest JPEG and their own bookkeeping.
class StreamClients {
 public:
  StreamClients(std::size_t max_clients, std::chrono::milliseconds interval);
  ~StreamClients();  // stops and joins every stream thread
  StreamClients(const StreamClients&) = delete;
  StreamClients& operator=(const StreamClients&) = delete;

  bool has_room();
  // Takes the request's connection and starts its thread. False (the connection closed) when
  // the thread cannot be started.
  bool start(HttpRequest& request, const std::vector<HttpHeader>& extra_headers, SharedLatestJpeg latest);
  // Asks every stream thread to end and joins them; their connections must already be closed
  // or be closing.
  void stop_all();
  std::size_t active();

 private:
  const std::size_t max_clients_;
  const std::chrono::milliseconds interval_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::mutex> wake_mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> wake_ = std::make_shared<std::condition_variable>();
  OwnedThreads threads_;  // one per client; joined by stop_all
};

}  // namespace ovrex::web
