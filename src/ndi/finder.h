#pragma once
// The NDI source finder: one runtime finder made from the NDI configuration file.

#include <cstdint>
#include <optional>
#include <vector>

#include "ndi/ndi_source.h"
#include "ndi_runtime.h"

namespace ovrex::ndi {

// The runtime waits of a finder, in milliseconds.
struct FinderWaits {
  std::uint32_t prime_first = 0;   // after creation, then
  std::uint32_t prime_second = 0;  // a second wait
  std::uint32_t attempt = 0;       // each attempt of a discovery pass
  std::uint32_t last = 0;          // the final wait of a pass
  bool operator==(const FinderWaits&) const = default;
};
// Attempts of a pass before its final wait (fewer once a source is listed).
inline constexpr int kFinderAttempts = 5;
inline constexpr FinderWaits kMdnsFinderWaits{1000, 500, 500, 250};
inline constexpr FinderWaits kDiscoveryServerFinderWaits{2000, 1000, 2000, 250};

// Test seam: while one exists, finders created meanwhile wait these times instead.
class ScopedFinderWaits {
 public:
  ScopedFinderWaits(FinderWaits mdns, FinderWaits discovery_server);
  ~ScopedFinderWaits();
  ScopedFinderWaits(const ScopedFinderWaits&) = delete;
  ScopedFinderWaits& operator=(const ScopedFinderWaits&) = delete;
};

class NdiFinder {
 public:
  // Starts the runtime (once per process), loads the configuration and creates the finder,
  // then waits for its first sources (1.5 s without discovery servers, 3 s with them: the two
  // prime waits of kMdnsFinderWaits and kDiscoveryServerFinderWaits). None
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
  // The sources the finder lists at this moment, without waiting: local ones first, then by name.
  std::vector<NdiSource> current_sources() const;

  bool uses_discovery_server() const { return uses_discovery_server_; }
  NDIlib_find_instance_t instance() const { return instance_; }

 private:
  NdiFinder(NDIlib_find_instance_t instance, bool uses_discovery_server, FinderWaits waits)
      : instance_(instance), uses_discovery_server_(uses_discovery_server), waits_(waits) {}
  void release();

  NDIlib_find_instance_t instance_ = nullptr;  // null only in a moved-from finder
  bool uses_discovery_server_ = false;
  FinderWaits waits_;
};

}  // namespace ovrex::ndi
