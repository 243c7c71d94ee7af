// A listening socket on 127.0.0.1 with the thread that accepts its connections.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "socket_io.h"

namespace ndi_loopback {

// Starts a connection's thread; false (nothing started) when the system cannot start one. The
// connection is then refused rather than the process ended.
bool start_connection_thread(std::thread* thread, std::function<void()> body);

class AcceptLoop {
 public:
  // `on_connection` runs on the accept thread for every new connection; `on_tick` runs there
  // about every 100 ms (for tidying up finished connections).
  static std::unique_ptr<AcceptLoop> start(std::function<void(Fd)> on_connection, std::function<void()> on_tick);
  ~AcceptLoop();  // stops and joins the thread, closes the listener
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  uint16_t port() const { return listener_.port; }

 private:
  AcceptLoop() = default;
  void run();

  Listener listener_;
  WakePipe wake_;
  std::function<void(Fd)> on_connection_;
  std::function<void()> on_tick_;
  std::atomic<bool> stop_{false};  // set by the owner, read by the thread
  std::thread thread_;             // owned here, joined in the destructor
};

}  // namespace ndi_loopback
