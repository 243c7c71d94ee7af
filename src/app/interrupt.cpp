#include "app/interrupt.h"

#include <semaphore.h>
#include <signal.h>

#include <cerrno>
#include <mutex>

#include "common/thread.h"

namespace ovrex::app {

namespace {

// Posted by the signal handler (sem_post is safe there), waited on by the "ctrl-c" thread.
sem_t g_signalled;

void on_signal(int) { (void)sem_post(&g_signalled); }

}  // namespace

void install_interrupt_handler(std::shared_ptr<std::atomic<bool>> running) {
  static std::once_flag once;
  std::call_once(once, [&running] {
    if (sem_init(&g_signalled, 0, 0) != 0) return;
    std::thread waiter = spawn_named_thread("ctrl-c", "failed to spawn ctrl-c thread", [flag = std::move(running)] {
      for (;;) {
        if (sem_wait(&g_signalled) != 0) {
          if (errno == EINTR) continue;
          return;
        }
        flag->store(false);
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
