#pragma once
// The NDI source finder: one runtime finder made from the NDI configuration file.

#include <optional>
#include <vector>

#include "ndi/ndi_source.h"
#include "ndi_runtime.h"

namespace ovrex::ndi {

class NdiFinder {
 public:
  // Starts the runtime (once per process), loads the configuration and creates the finder,
  // then waits for its first sources (1.5 s without discovery servers, 3 s with them). None
  // when the runtime cannot start or refuses the finder.
  static std::optional<NdiFinder> create();

  NdiFinder(NdiFinder&& other) noexcept;
  NdiFinder& operator=(NdiFinder&& other) noexcept;
  NdiFinder(const NdiFinder&) = delete;
  NdiFinder& operator=(const NdiFinder&) = delete;
  // Writes "[NDI] Finder destroyed" and destroys the runtime finder.
  ~NdiFinder();

  // One discovery pass (up to 2.75 s, or 10.25 s with a discovery server, less when sources
  // are listed): the sources, local ones first, then by name.
  std::vector<NdiSource> wait_for_sources() const;

  bool uses_discovery_server() const { return uses_discovery_server_; }
  NDIlib_find_instance_t instance() const { return instance_; }

 private:
  NdiFinder(NDIlib_find_instance_t instance, bool uses_discovery_server)
      : instance_(instance), uses_discovery_server_(uses_discovery_server) {}
  void release();

  NDIlib_find_instance_t instance_ = nullptr;  // null only in a moved-from finder
  bool uses_discovery_server_ = false;
};

}  // namespace ovrex::ndi
