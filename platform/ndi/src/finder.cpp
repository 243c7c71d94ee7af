/*
 * Finder answers the two find queries by scanning announcements, dropping its own process's
 * sources unless asked for them and any source whose groups share none of its own, and sorting the
 * rest by name then URL. wait_for_sources polls until that (name, url) list differs from the one
 * last handed to the caller, or the timeout passes. current_sources rebuilds the list, marks it as
 * seen and returns records that point into strings the finder keeps. Both calls hold the mutex.
 */
#include "finder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ndi_loopback {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::vector<std::pair<std::string, std::string>> keys_of(const std::vector<Announcement>& list) {
  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(list.size());
  for (const auto& entry : list) keys.emplace_back(entry.name, entry.url);
  return keys;
}

}  // namespace

Finder::Finder(const NDIlib_find_create_t& settings)
    : show_local_(settings.show_local_sources), groups_(parse_groups(settings.groups)) {}

std::vector<Announcement> Finder::visible() {
  std::vector<Announcement> list;
  const pid_t self = ::getpid();
  for (auto& entry : scanner_.scan()) {
    // A source announced by this very process is kept only when the settings asked for local
    // sources.
    if (!show_local_ && entry.pid == self) continue;
    if (!groups_overlap(groups_, parse_groups(entry.groups.c_str()))) continue;
    list.push_back(std::move(entry));
  }
  // Sorting makes two scans of the same sources compare equal in wait_for_sources, whatever order
  // the scanner returns them in.
  std::stable_sort(list.begin(), list.end(), [](const Announcement& a, const Announcement& b) {
    return a.name != b.name ? a.name < b.name : a.url < b.url;
  });
  return list;
}

bool Finder::wait_for_sources(uint32_t timeout_ms) {
  std::lock_guard lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto keys = keys_of(visible());
    if (keys != last_) {
      last_ = std::move(keys);
      return true;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // The last sleep is cut short so the call returns at the deadline, not up to 10 ms after it.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
}

const NDIlib_source_t* Finder::current_sources(uint32_t* count) {
  std::lock_guard lock(mutex_);
  returned_ = visible();
  last_ = keys_of(returned_);
  records_.clear();
  for (const auto& entry : returned_) records_.push_back(NDIlib_source_t{entry.name.c_str(), entry.url.c_str()});
  if (count) *count = static_cast<uint32_t>(records_.size());
  return records_.empty() ? nullptr : records_.data();
}

}  // namespace ndi_loopback
