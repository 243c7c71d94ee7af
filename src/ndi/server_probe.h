#pragma once
// Probing one configured discovery server in the background for the dialog's status dots.

#include <string>

#include "common/owned_threads.h"
#include "ndi/discovery_probe.h"
#include "ndi/discovery_records.h"

namespace ovrex::ndi {

// Starts a worker owned by `workers` (which joins it) that probes `address` (exactly as given: nothing is added) and records
// `Online` or `Offline` for it in `table`, asking for a repaint after each change. Does nothing
// when a probe of that address is already running: the address is marked `Checking` here, under
// the table's lock, so two probes of one address never run at once. Called on the GUI thread; it
// never blocks on the network; it joins only workers of `workers` that have already finished.
void spawn_server_probe(OwnedThreads& workers, const SharedContactStatuses& table, std::string address, SharedRepaint repaint,
                        ProbeFunction probe = verify_discovery_server_addr);

}  // namespace ovrex::ndi
