#include "app/interrupt.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "common/log.h"
#include "common/thread.h"

namespace ovrex::app {

namespace {

// Posted by the signal handler (sem_post is safe there), waited on by the "ctrl-c" thread.
sem_t g_signalled;
// The number of the latest signal; written by the handler, read by the "ctrl-c" thread.
std::atomic<int> g_last_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_signal(int sig) {
  g_last_signal.store(sig, std::memory_order_relaxed);
  (void)sem_post(&g_signalled);
}

// Ends the process the way the signal does by default (a terminated status), without running
// anything else of the program.
[[noreturn]] void end_by(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  (void)sigaction(sig, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  (void)pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  (void)::kill(::getpid(), sig);
  ::_exit(128 + sig);  // only when the signal could not end the process
}

}  // namespace

void install_interrupt_handler(std::shared_ptr<std::atomic<bool>> running) {
  static std::once_flag once;
  std::call_once(once, [&running] {
    if (sem_init(&g_signalled, 0, 0) != 0) return;
    std::thread waiter = spawn_named_thread("ctrl-c", "failed to spawn ctrl-c thread", [flag = std::move(running)] {
      bool stop_requested = false;
      for (;;) {
        if (sem_wait(&g_signalled) != 0) {
          if (errno == EINTR) continue;
          return;
        }
        const int sig = g_last_signal.load(std::memory_order_relaxed);
        if (!stop_requested) {
          stop_requested = true;
          flag->store(false);
          log_line("Stop requested (signal " + std::to_string(sig) + "); a second request ends the program at once");
          continue;
        }
        log_line("Second stop request (signal " + std::to_string(sig) + "): ending at once");
        end_by(sig == 0 ? SIGTERM : sig);
      }
    });
    waiter.detach();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    (void)sigaction(SIGINT, &action, nullptr);
    (void)sigaction(SIGTERM, &action, nullptr);
  });
}

}  // namespace ovrex::app
