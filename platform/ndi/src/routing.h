// A routing source: published like a sender, but it sends no frames of its own. It tells each
// connected receiver which source to take its frames from, and tells them again at every change.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accept_loop.h"
#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "rendezvous.h"
#include "socket_io.h"

namespace ndi_loopback {

class Routing {
 public:
  static std::unique_ptr<Routing> create(const NDIlib_routing_create_t& settings);
  ~Routing();
  Routing(const Routing&) = delete;
  Routing& operator=(const Routing&) = delete;

  void change(const std::string& name, const std::string& url);
  void clear();
  int connections(uint32_t timeout_ms);
  const NDIlib_source_t* source() const { return &source_; }

 private:
  // One connected receiver: its thread reads the hello, answers, then waits for the end.
  struct Connection {
    Fd fd;
    std::mutex write_mutex;          // held while writing
    std::atomic<bool> active{false};  // welcome sent
    std::atomic<bool> closed{false};
    std::thread reader;              // owned by the routing source, joined when tidied away
  };

  Routing() = default;
  void serve(const std::shared_ptr<Connection>& connection);
  bool send_route(Connection& connection);
  void tidy();

  std::string name_;
  std::string url_;
  NDIlib_source_t source_{};
  test::Limits limits_;  // fixed at creation

  std::mutex mutex_;
  std::condition_variable cv_;
  std::string target_name_;  // guarded by mutex_; both empty: no route
  std::string target_url_;   // guarded by mutex_
  std::vector<std::shared_ptr<Connection>> connections_;  // guarded by mutex_

  std::unique_ptr<AcceptLoop> accept_;
  std::unique_ptr<PublishedEntry> published_;
};

}  // namespace ndi_loopback
