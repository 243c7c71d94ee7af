#pragma once
// Probing one configured discovery server in the background for the dialog's status dots.

#include <string>

#include "ndi/discovery_probe.h"
#include "ndi/discovery_records.h"

namespace ovrex::ndi {

// Starts a detached worker that probes `address` (exactly as given: nothing is added) and records
// `Online` or `Offline` for it in `table`, asking for a repaint after each change. Does nothing
// when a probe of that address is already running: the address is marked `Checking` here, under
// the table's lock, so two probes of one address never run at once. Called on the GUI thread; it
// never blocks on the network.
void spawn_server_probe(const SharedContactStatuses& table, std::string address, SharedRepaint repaint,
                        ProbeFunction probe = verify_discovery_server_addr);

}  // namespace ovrex::ndi
