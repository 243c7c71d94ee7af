#pragma once
// Work that talks to an outside service which may never answer (a sound server, a device driver):
// it runs on a thread of its own while the caller waits at most a time limit. Work that finishes
// in time is joined; work that does not is left to its thread, which is detached and ends with
// the process, and the caller goes on.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/thread.h"

namespace ovrex {

namespace detail {
// The handover between the caller and the worker of one bounded call.
template <class T>
struct BoundedCallState {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;          // under mutex
  std::optional<T> result;    // under mutex; set with done
};
}  // namespace detail

// Runs `body` (returning T) on a new thread named `name`; its result when it returns within
// `limit`, else none (the thread is detached and its late result dropped).
template <class T, class F>
std::optional<T> call_within(std::string name, std::chrono::milliseconds limit, F&& body) {
  auto state = std::make_shared<detail::BoundedCallState<T>>();
  std::thread worker = spawn_named_thread(std::move(name), "failed to spawn a worker thread",
                                          [state, body = std::forward<F>(body)]() mutable {
                                            std::optional<T> value;
                                            {
                                              auto run = std::move(body);
                                              value.emplace(run());
                                            }
                                            std::lock_guard lock(state->mutex);
                                            state->result = std::move(value);
                                            state->done = true;
                                            state->done_changed.notify_all();
                                          });
  std::unique_lock lock(state->mutex);
  if (!state->done_changed.wait_for(lock, limit, [&] { return state->done; })) {
    lock.unlock();
    worker.detach();
    return std::nullopt;
  }
  std::optional<T> result = std::move(state->result);
  lock.unlock();
  worker.join();
  return result;
}

// Runs `body` (returning nothing) the same way; true when it finished within `limit`.
template <class F>
bool run_within(std::string name, std::chrono::milliseconds limit, F&& body) {
  return call_within<bool>(std::move(name), limit, [body = std::forward<F>(body)]() mutable {
           auto run = std::move(body);
           run();
           return true;
         })
      .has_value();
}

}  // namespace ovrex
