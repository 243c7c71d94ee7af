/*
 * Each `update` of the polling monitor measures the gap since the previous call. It then decides
 * whether to look the local address up again, and reports either a long gap or a changed address.
 */
#include "ndi/network_monitor.h"

#include <utility>

namespace ovrex::ndi {
namespace {

constexpr auto kLookupInterval = std::chrono::seconds(5);
constexpr long long kLongGapSeconds = 15;
constexpr long long kLookupGapSeconds = 5;

}  // namespace

PollingNetworkMonitor::PollingNetworkMonitor(const Clock& clock, LocalAddressSource local_address)
    : clock_(clock), local_address_(std::move(local_address)) {
  reset();
}

std::optional<std::string> PollingNetworkMonitor::primary_local_ip() {
  return outgoing_local_address();
}

void PollingNetworkMonitor::reset() {
  last_tick_ = clock_.now();
  last_lookup_ = last_tick_;
  last_ip_ = local_address_();
}

uint8_t PollingNetworkMonitor::update() {
  const auto now = clock_.now();
  // A clock that stands still or goes backwards gives a gap of 0.
  const long long gap =
      now > last_tick_ ? std::chrono::duration_cast<std::chrono::seconds>(now - last_tick_).count() : 0;
  last_tick_ = now;

  if (gap >= kLongGapSeconds) {
    last_lookup_ = now;
    last_ip_ = local_address_();
    return kNetworkLongGap;
  }
  // For example, a caller that calls every 16 ms gets no lookup until 5 s have passed since the
  // last one.
  if (gap < kLookupGapSeconds && now - last_lookup_ < kLookupInterval) return kNetworkNothingToReport;

  last_lookup_ = now;
  auto current = local_address_();
  // A failed lookup returns before `last_ip_` is assigned, so the address seen before is kept.
  if (!current) return kNetworkNothingToReport;
  const bool changed = !last_ip_ || *last_ip_ != *current;
  last_ip_ = std::move(current);
  return changed ? kNetworkAddressChanged : kNetworkNothingToReport;
}

}  // namespace ovrex::ndi
