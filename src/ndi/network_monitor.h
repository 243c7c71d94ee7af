#pragma once
// Tells the engine's main loop when a full source refresh is due: the machine's local address
// changed, or the loop itself stood still for a long time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.h"
#include "ndi/local_address.h"

namespace ovrex::ndi {

// Codes of NetworkMonitor::update.
inline constexpr uint8_t kNetworkNothingToReport = 0;
inline constexpr uint8_t kNetworkAddressChanged = 1;
inline constexpr uint8_t kNetworkLongGap = 2;

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // One of the kNetwork* codes.
  virtual uint8_t update() = 0;
  // Starts afresh from now and the current address.
  virtual void reset() = 0;
};

// Learns the local address from the operating system's routing choice (no packet is sent).
// Used by the engine's main thread only; no locks.
//
// Gaps are measured between consecutive `update` calls: 15 s or more is a long gap (the address
// is looked up afresh and stored, whatever it is); 5 to 14 s looks the address up. Besides that,
// the address is also looked up whenever 5 s or more have passed since the previous lookup, so a
// caller that keeps calling every frame still sees a change within about 5 s. Creating the
// monitor and `reset` count as lookups. A lookup that finds no address never counts as a change
// and keeps the address seen before.
class PollingNetworkMonitor final : public NetworkMonitor {
 public:
  explicit PollingNetworkMonitor(const Clock& clock = system_clock(),
                                 LocalAddressSource local_address = &primary_local_ip);

  uint8_t update() override;
  void reset() override;

  // The address of the interface over which this machine would reach a fixed public IPv4 address.
  static std::optional<std::string> primary_local_ip();

  // The local address last seen; none when no address was found.
  const std::optional<std::string>& last_ip() const { return last_ip_; }
  // Time of the previous `update` or `reset`.
  Clock::time_point last_tick() const { return last_tick_; }

 private:
  const Clock& clock_;
  LocalAddressSource local_address_;
  std::optional<std::string> last_ip_;
  Clock::time_point last_tick_;
  Clock::time_point last_lookup_;  // time of the previous address lookup
};

}  // namespace ovrex::ndi
