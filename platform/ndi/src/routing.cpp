/*
 * Runs a routing source: it listens on a loopback port, publishes a directory entry naming that
 * port, and gives each accepted receiver its own thread running serve. That thread answers the
 * receiver's hello with a welcome and the current route, then reads until the receiver goes, while
 * change sends each new route to every connection already welcomed. mutex_ guards the route and
 * the connection list, and cv_ wakes connections() when a connection becomes active or ends.
 */
#include "routing.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime_common.h"
#include "test_control.h"
#include "wire.h"

namespace ndi_loopback {

std::unique_ptr<Routing> Routing::create(const NDIlib_routing_create_t& settings) {
  if (!settings.ndi_name || !*settings.ndi_name) return nullptr;
  std::unique_ptr<Routing> routing(new Routing());
  routing->name_ = full_source_name(settings.ndi_name);
  routing->limits_ = control::limits();
  Routing* raw = routing.get();
  routing->accept_ = AcceptLoop::start(
      [raw](Fd fd) {
        std::lock_guard lock(raw->mutex_);
        auto open = std::count_if(raw->connections_.begin(), raw->connections_.end(),
                                  [](const auto& c) { return !c->closed; });
        // Only connections not yet marked closed take a place, so finished ones still waiting for
        // tidy do not block new receivers.
        if (open >= raw->limits_.max_connections) return;  // refused: the socket closes
        auto connection = std::make_shared<Connection>();
        connection->fd = std::move(fd);
        // A thread that cannot be started refuses the connection.
        if (!start_connection_thread(&connection->reader, [raw, connection] { raw->serve(connection); })) return;
        raw->connections_.push_back(connection);
      },
      [raw] { raw->tidy(); });
  if (!routing->accept_) return nullptr;
  routing->url_ = "127.0.0.1:" + std::to_string(routing->accept_->port());
  // source_ points into name_ and url_, so those strings must stay unchanged while source() is in
  // use.
  routing->source_.name = routing->name_.c_str();
  routing->source_.url = routing->url_.c_str();
  routing->published_ =
      PublishedEntry::publish({routing->name_, routing->url_, text_or_empty(settings.groups), ::getpid()});
  if (!routing->published_) return nullptr;
  return routing;
}

Routing::~Routing() {
  // The entry goes first so finders stop seeing the source, then the accept loop, before the
  // connections are taken out of the list.
  published_.reset();
  accept_.reset();
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(connections_);
  }
  for (auto& connection : all) {
    connection->closed = true;
    shutdown_socket(connection->fd.get());
  }
  for (auto& connection : all) {
    if (connection->reader.joinable()) connection->reader.join();
  }
}

void Routing::tidy() {
  std::vector<std::shared_ptr<Connection>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->closed) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The joins run outside the lock; each of these threads set closed in its last locked step, so
  // it has little left but to return.
  for (auto& connection : finished) {
    if (connection->reader.joinable()) connection->reader.join();
  }
}

bool Routing::send_route(Connection& connection) {
  wire::RedirectRecord record{target_name_.size(), target_url_.size()};
  wire::MessageHeader header{wire::kMagic, static_cast<uint32_t>(wire::MessageType::Redirect),
                             sizeof record + record.name_size + record.url_size};
  iovec chunks[4] = {{&header, sizeof header},
                     {&record, sizeof record},
                     {target_name_.data(), target_name_.size()},
                     {target_url_.data(), target_url_.size()}};
  std::lock_guard lock(connection.write_mutex);
  return write_all(connection.fd.get(), chunks, 4);
}

void Routing::serve(const std::shared_ptr<Connection>& connection) {
  const int fd = connection->fd.get();
  const int stall_ms = static_cast<int>(std::min<uint32_t>(limits_.stall_timeout_ms, INT32_MAX));
  wire::MessageHeader header{};
  std::vector<char> body;
  auto read_message = [&](ByteSource& in) {
    if (!in.read(&header, sizeof header) || header.magic != wire::kMagic || header.size > (1u << 20)) {
      return false;
    }
    body.resize(header.size);
    return header.size == 0 || in.read(body.data(), body.size());
  };
  // The hello must be whole within the hello time; a connection that says nothing is closed.
  SocketSource hello_in(fd, stall_ms);
  // Only the hello is bounded by this deadline; `in`, used afterwards, has the stall time alone.
  hello_in.set_deadline(std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::min<uint32_t>(limits_.hello_timeout_ms, INT32_MAX)));
  SocketSource in(fd, stall_ms);
  if (read_message(hello_in) && header.type == static_cast<uint32_t>(wire::MessageType::Hello)) {
    wire::WelcomeRecord welcome{static_cast<uint32_t>(wire::SourceKind::Routing), 0, name_.size()};
    wire::MessageHeader out{wire::kMagic, static_cast<uint32_t>(wire::MessageType::Welcome),
                            sizeof welcome + name_.size()};
    iovec chunks[3] = {{&out, sizeof out}, {&welcome, sizeof welcome}, {name_.data(), name_.size()}};
    bool ok = false;
    {
      // The welcome and the current route go out under the lock, so no change slips between them.
      std::lock_guard lock(mutex_);
      {
        std::lock_guard write_lock(connection->write_mutex);
        ok = write_all(fd, chunks, 3);
      }
      ok = ok && send_route(*connection);
      if (ok) {
        // active is set under mutex_ only after the route went out, and change() writes under the
        // same lock to active connections only, so a receiver misses no route change.
        connection->active = true;
        cv_.notify_all();
      }
    }
    // Receivers send nothing else that matters here; read until they go.
    while (ok && !connection->closed && wait_readable(fd, -1) && read_message(in)) {
    }
  }
  std::lock_guard lock(mutex_);
  // Marking closed frees this connection's place under max_connections and lets tidy join the
  // thread; the notify makes waiting connections() callers count again.
  connection->active = false;
  connection->closed = true;
  shutdown_socket(fd);
  cv_.notify_all();
}

void Routing::change(const std::string& name, const std::string& url) {
  std::lock_guard lock(mutex_);
  target_name_ = name;
  target_url_ = url;
  for (const auto& connection : connections_) {
    // A connection whose route cannot be written is shut down here but stays listed until its own
    // thread marks it closed and tidy removes it.
    if (connection->active && !send_route(*connection)) shutdown_socket(connection->fd.get());
  }
}

void Routing::clear() { change(std::string(), std::string()); }

int Routing::connections(uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  auto count = [this] {
    return static_cast<int>(
        std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return c->active.load(); }));
  };
  // The predicate is checked first, so with an active connection, or with timeout 0, this returns
  // at once; otherwise it waits up to timeout_ms for serve's notify.
  cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return count() > 0; });
  return count();
}

}  // namespace ndi_loopback
