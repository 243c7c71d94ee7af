#include "web/stream.h"

#include "common/log.h"
#include "common/thread.h"

namespace ovrex::web {

std::string stream_head(const std::vector<HttpHeader>& extra_headers) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  head += "Content-Type: multipart/x-mixed-replace; boundary=";
  head += kStreamBoundary;
  head += "\r\n";
  for (const HttpHeader& h : extra_headers) head += h.name + ": " + h.value + "\r\n";
  head += "Cache-Control: no-cache, no-store\r\n";
  head += "Connection: keep-alive\r\n";
  head += "\r\n";
  return head;
}

std::string stream_part(const std::vector<std::uint8_t>& jpeg) {
  std::string part = "--";
  part += kStreamBoundary;
  part += "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
  part.append(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  part += "\r\n";
  return part;
}

StreamClients::StreamClients(std::size_t max_clients, std::chrono::milliseconds interval)
    : max_clients_(max_clients), interval_(interval) {}

StreamClients::~StreamClients() { stop_all(); }

std::size_t StreamClients::active() {
  threads_.reap();
  return threads_.size();
}

bool StreamClients::has_room() { return active() < max_clients_; }

bool StreamClients::start(HttpRequest& request, const std::vector<HttpHeader>& extra_headers,
                          SharedLatestJpeg latest) {
  std::shared_ptr<RawConnection> connection = request.take_connection();
  std::string head = stream_head(extra_headers);
  bool started = threads_.start([connection, head = std::move(head), latest = std::move(latest),
                                 interval = interval_, stop = stop_, wake_mutex = wake_mutex_, wake = wake_]() mutable {
    set_current_thread_name("web-stream");
    // This client's number, taken before it counts as a watcher: every picture made for it
    // carries this number or a later one, every picture kept from before an earlier one.
    const std::uint64_t number = latest->clients_started.fetch_add(1) + 1;
    // Counted as a watcher of the preview for as long as this thread serves the client.
    struct Watching {
      LatestJpeg& latest;
      explicit Watching(LatestJpeg& l) : latest(l) { latest.watchers.fetch_add(1); }
      ~Watching() { latest.watchers.fetch_sub(1); }
      Watching(const Watching&) = delete;
      Watching& operator=(const Watching&) = delete;
    } watching(*latest);
    try {
      (void)connection->write(head);  // a client already gone is noticed at the first part
      while (!stop->load()) {
        std::vector<std::uint8_t> jpeg;
        {
          auto guard = latest->lock();
          if (!guard.poisoned() && guard->clients_started >= number) jpeg = guard->bytes;
        }
        if (!jpeg.empty()) {
          if (!connection->write(stream_part(jpeg))) break;
        } else if (connection->peer_closed()) {
          break;
        }
        std::unique_lock lock(*wake_mutex);
        wake->wait_for(lock, interval, [&] { return stop->load(); });
      }
    } catch (const std::exception& e) {
      log_line("Web API: stream failed: ", e.what());  // this client's stream ends
    }
    connection.reset();  // closes the client's connection
  });
  if (!started) log_line("Web API: ", "could not start a stream thread");
  return started;
}

void StreamClients::stop_all() {
  {
    std::lock_guard lock(*wake_mutex_);
    stop_->store(true);
  }
  wake_->notify_all();
  threads_.join_all();
}

}  // namespace ovrex::web
