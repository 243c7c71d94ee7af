#pragma once
// A TCP listener on a loopback address that answers each connection in one fixed way.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovrex::test {

enum class ListenerReply {
  Send,        // read the request, send the reply bytes, close
  CloseAtOnce, // close the sending side at once, without reading or sending anything
  Silent,      // read the request and send nothing until the client goes away
};

class LoopbackListener {
 public:
  // Listens on `ip` (an address in 127.0.0.0/8, or "::1") at `port` (0: a free port chosen by the
  // system). Null when the address cannot be bound.
  static std::unique_ptr<LoopbackListener> start(const std::string& ip, uint16_t port,
                                                 ListenerReply reply, std::string bytes = {});
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  // "ip:port", or "[ip]:port" for IPv6.
  std::string address() const;
  // What each client sent before the reply, in connection order.
  std::vector<std::string> requests() const;

 private:
  LoopbackListener(int fd, std::string ip, uint16_t port, ListenerReply reply, std::string bytes);
  void serve();
  void answer(int client);

  int fd_;
  std::string ip_;
  uint16_t port_;
  ListenerReply reply_;
  std::string bytes_;
  std::atomic<bool> stop_{false};  // set by the destructor, read by the serving thread
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
  std::thread thread_;
};

// A port on 127.0.0.1 held bound but not listening for the object's life: connections to it are
// refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

}  // namespace ovrex::test
