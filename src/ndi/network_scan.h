#pragma once
// Scanning the local IPv4 /24 network for discovery servers, one short-lived worker per host.

#include <cstdint>
#include <string>

#include "common/owned_threads.h"
#include "ndi/discovery_probe.h"
#include "ndi/discovery_records.h"
#include "ndi/local_address.h"

namespace ovrex::ndi {

// What a scan talks to. The defaults are the real network; tests put in their own.
struct ScanOptions {
  // The local address whose /24 is scanned; none falls back to 192.168.1.0/24, 192.168.0.0/24
  // and 10.0.0.0/24, in that order.
  LocalAddressSource local_address = &outgoing_local_address;
  ProbeFunction probe = &verify_discovery_server_addr;
  uint16_t port = kDiscoveryServerPort;
};

// The scan worker: for each candidate subnet writes "Scanning <prefix>.0/24 for NDI Discovery
// Servers...", restarts `total` (254) and `probed`, probes prefix.1 to prefix.254 in parallel and
// waits for all of them; `found` keeps growing across subnets. Sets `done` after the last subnet.
// Nothing cancels it; it reports only through `progress` (and repaint requests).
void run_network_scan(const SharedScanProgress& progress, const SharedRepaint& repaint,
                      const ScanOptions& options = {});

// The address worker: probes `host` (dotted IPv4) on the scan port; a server found there is
// written as "Found NDI Discovery Server at <host>" and appended to `found` as "host:port".
// Counts itself in `probed` either way, then asks for a repaint.
void probe_scan_address(const std::string& host, const SharedScanProgress& progress,
                        const SharedRepaint& repaint, const ScanOptions& options = {});

// Starts a scan in a worker owned by `workers` (which joins it) with a progress record of its
// own, which it returns: a scan still running from before never writes into a newer scan's
// record. Joins only workers of `workers` that have already finished.
SharedScanProgress start_network_scan(OwnedThreads& workers, SharedRepaint repaint, ScanOptions options = {});

}  // namespace ovrex::ndi
