/*
 * Runs the accept thread for the loopback listener. start() opens the listener and the wake pipe,
 * stores both callbacks, and only then spawns a thread running run(). run() polls the listener and
 * the wake pipe with a 100 ms timeout, hands each accepted connection to on_connection_, and calls
 * on_tick_ after every wake-up or timeout. The destructor sets stop_ and writes to the wake pipe
 * so the thread leaves poll at once, then joins it.
 */
#include "accept_loop.h"

#include <poll.h>

#include <cerrno>
#include <system_error>

#include "test_control.h"

namespace ndi_loopback {

bool start_connection_thread(std::thread* thread, std::function<void()> body) {
  // A failure injected by the test control is reported exactly like a system failure: no thread is
  // started and false is returned.
  if (control::thread_start_fails()) return false;
  try {
    *thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::unique_ptr<AcceptLoop> AcceptLoop::start(std::function<void(Fd)> on_connection, std::function<void()> on_tick) {
  auto listener = listen_loopback();
  if (!listener) return nullptr;
  std::unique_ptr<AcceptLoop> loop(new AcceptLoop());
  // A wake pipe without a descriptor leaves the destructor unable to interrupt poll, so start
  // gives up and returns null.
  if (loop->wake_.fd() < 0) return nullptr;
  loop->listener_ = std::move(*listener);
  loop->on_connection_ = std::move(on_connection);
  loop->on_tick_ = std::move(on_tick);
  // The thread is started last, so every field is set before run() reads it. The raw pointer stays
  // valid because the destructor joins the thread before the object goes away.
  loop->thread_ = std::thread([raw = loop.get()] { raw->run(); });
  return loop;
}

AcceptLoop::~AcceptLoop() {
  stop_ = true;
  wake_.wake();
  if (thread_.joinable()) thread_.join();
}

void AcceptLoop::run() {
  while (!stop_) {
    pollfd fds[2] = {{listener_.fd.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    int n = ::poll(fds, 2, 100);
    // Rechecked after poll, so a wake-up during shutdown neither accepts another connection nor
    // runs on_tick_.
    if (stop_) break;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      Fd fd = accept_connection(listener_.fd.get());
      if (fd) on_connection_(std::move(fd));
    }
    if (on_tick_) on_tick_();
  }
}

}  // namespace ndi_loopback
