// A finder: lists the live sources of the rendezvous directory that share one of its groups.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ndi_runtime.h"
#include "rendezvous.h"

namespace ndi_loopback {

class Finder {
 public:
  explicit Finder(const NDIlib_find_create_t& settings);

  bool wait_for_sources(uint32_t timeout_ms);
  const NDIlib_source_t* current_sources(uint32_t* count);

 private:
  std::vector<Announcement> visible();

  std::mutex mutex_;  // held by each call: the members below are the caller's view
  bool show_local_;
  std::vector<std::string> groups_;
  DirectoryScanner scanner_;
  std::vector<std::pair<std::string, std::string>> last_;  // (name, url) as last seen by the caller
  std::vector<Announcement> returned_;     // what the records below point into
  std::vector<NDIlib_source_t> records_;
};

}  // namespace ndi_loopback
