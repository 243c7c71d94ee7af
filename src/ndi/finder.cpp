/*
 * Creates the NDI runtime finder from the configuration file and runs discovery passes over it.
 * Creation reads the receive groups and the optional discovery-server string, creates the finder
 * and primes it with two waits. It then stores the waits the finder will use for later passes.
 * Those waits come from a process-wide table that a live ScopedFinderWaits replaces. NdiFinder is
 * move-only and owns the runtime instance; release destroys it and nulls the pointer, so a
 * moved-from finder destroys nothing.
 */
#include "ndi/finder.h"

#include <mutex>
#include <string>
#include <utility>

#include "common/log.h"
#include "ndi/ndi_config.h"
#include "ndi/ndi_init.h"

namespace ovrex::ndi {
namespace {

// The waits of finders created now: the production ones unless a test replaced them.
struct WaitTables {
  // Guards `replaced`; set and cleared by ScopedFinderWaits, read by each finder creation.
  std::mutex mutex;
  std::optional<std::pair<FinderWaits, FinderWaits>> replaced;  // under mutex: mDNS, discovery server
};
WaitTables& wait_tables() {
  // A function-local static, built on first use with thread-safe initialisation.
  static WaitTables tables;
  return tables;
}

// Copies the waits out under the lock, so a finder keeps the waits it was created with even after
// a ScopedFinderWaits ends.
FinderWaits waits_for(bool discovery_server) {
  WaitTables& tables = wait_tables();
  std::lock_guard lock(tables.mutex);
  if (tables.replaced) return discovery_server ? tables.replaced->second : tables.replaced->first;
  return discovery_server ? kDiscoveryServerFinderWaits : kMdnsFinderWaits;
}

}  // namespace

ScopedFinderWaits::ScopedFinderWaits(FinderWaits mdns, FinderWaits discovery_server) {
  std::lock_guard lock(wait_tables().mutex);
  // A second live ScopedFinderWaits overwrites the first's values, and the destructor of either
  // clears the replacement entirely.
  wait_tables().replaced.emplace(mdns, discovery_server);
}

ScopedFinderWaits::~ScopedFinderWaits() {
  std::lock_guard lock(wait_tables().mutex);
  wait_tables().replaced.reset();
}

std::optional<NdiFinder> NdiFinder::create() {
  if (!ensure_ndi_initialized()) {
    log_line("Failed to initialize NDI");
    return std::nullopt;
  }
  const NdiConfig config = NdiConfig::load();
  // The presence of a discovery string selects the discovery-server waits and the mode reported by
  // uses_discovery_server.
  const std::optional<std::string> discovery = config.get_discovery_string();
  const std::string groups = config.ndi.groups.recv.value_or(std::string());

  // Texts with a NUL character cannot be handed to the runtime: no finder then.
  const bool has_nul = groups.find('\0') != std::string::npos ||
                       (discovery && discovery->find('\0') != std::string::npos);
  // Stays null when a NUL was found, so that case takes the same error path as a finder the
  // runtime refuses.
  NDIlib_find_instance_t instance = nullptr;
  if (!has_nul) {
    NDIlib_find_create_t settings{};
    settings.show_local_sources = true;
    settings.groups = groups.c_str();
    settings.extra_ips = discovery ? discovery->c_str() : nullptr;
    instance = NDIlib_find_create_v2(&settings);
  }
  if (instance == nullptr) {
    log_line("[NDI] ", "ERROR: Failed to create NDI finder");
    return std::nullopt;
  }
  log_line("[NDI] ", std::string("Finder created (mode=") + (discovery ? "discovery_server" : "mdns") +
                         ", groups=" + quoted_for_log(groups) + ")");
  const FinderWaits waits = waits_for(discovery.has_value());
  // Example: the mDNS primes wait 1000 then 500 ms, 1.5 s in all; with a discovery server they
  // wait 2000 then 1000 ms.
  NDIlib_find_wait_for_sources(instance, waits.prime_first);
  NDIlib_find_wait_for_sources(instance, waits.prime_second);
  return NdiFinder(instance, discovery.has_value(), waits);
}

// exchange leaves the source null, so its destructor's release does nothing.
NdiFinder::NdiFinder(NdiFinder&& other) noexcept
    : instance_(std::exchange(other.instance_, nullptr)),
      uses_discovery_server_(other.uses_discovery_server_),
      waits_(other.waits_) {}

NdiFinder& NdiFinder::operator=(NdiFinder&& other) noexcept {
  if (this != &other) {
    // Destroys this finder's own instance before taking the other's, and the self-check keeps a
    // self-move from destroying the instance it would keep.
    release();
    instance_ = std::exchange(other.instance_, nullptr);
    uses_discovery_server_ = other.uses_discovery_server_;
    waits_ = other.waits_;
  }
  return *this;
}

NdiFinder::~NdiFinder() { release(); }

void NdiFinder::release() {
  if (instance_ == nullptr) return;
  log_line("[NDI] ", "Finder destroyed");
  NDIlib_find_destroy(instance_);
  instance_ = nullptr;
}

std::vector<NdiSource> NdiFinder::wait_for_sources() const {
  std::uint32_t count = 0;
  // Example with mDNS waits: no source ever gives 5 × 500 + 250 = 2750 ms; a source listed on the
  // second attempt ends the loop after 2 × 500, then 250 ms more.
  for (int attempt = 0; attempt < kFinderAttempts; ++attempt) {
    NDIlib_find_wait_for_sources(instance_, waits_.attempt);
    count = 0;
    NDIlib_find_get_current_sources(instance_, &count);
    if (count != 0) break;
  }
  // The final wait runs even after a source appears, leaving time for more sources to arrive
  // before the list is taken.
  NDIlib_find_wait_for_sources(instance_, waits_.last);
  return current_sources();
}

std::vector<NdiSource> NdiFinder::current_sources() const {
  std::uint32_t count = 0;
  const NDIlib_source_t* list = NDIlib_find_get_current_sources(instance_, &count);
  std::vector<NdiSource> sources;
  // A null list gives an empty result.
  if (list == nullptr) return sources;
  sources.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) sources.push_back(source_from_runtime(list[i].name, list[i].url));
  sort_sources(sources);
  return sources;
}

}  // namespace ovrex::ndi
