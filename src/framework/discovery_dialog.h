#pragma once
// The discovery-server window: edits the NDI configuration file's discovery servers (each with
// a live contact status), the receive-group filter, and scans the local network for servers.
// Owned by its host window, which opens it through `open` and calls `render` every frame.
//
// Threading: the dialog belongs to the main thread. Probe and scan workers share only
// `contact_statuses` and the scan progress record (each under its own mutex); the dialog owns
// them through `workers`, which joins them when the dialog goes.

#include <cstdint>
#include <string>
#include <vector>

#include "common/owned_threads.h"
#include "ndi/discovery_probe.h"
#include "ndi/discovery_records.h"
#include "ndi/network_scan.h"

namespace ovrex::framework {

class ShellContext;

struct DiscoveryServerEntry {
  std::string address;
  ndi::ServerContactStatus status = ndi::ServerContactStatus::Unknown;
};

enum class GroupFilter : std::uint8_t { All = 0, Public = 1, UserDefined = 2 };

struct DiscoveryServerDialog {
  // The state from the NDI configuration file in force.
  DiscoveryServerDialog();

  // Draws the window while `open`; true exactly in the frame in which the configuration file
  // was written (the host then re-creates its finder and refreshes its sources).
  bool render(ShellContext& shell);

  // Adds the typed address (normalised) as a new entry and probes it.
  void add_typed_server();
  // Save & Apply: writes the file; true on success (the window then closes).
  bool save_and_apply();
  // Starts a probe of every entry (entries being probed are skipped).
  void probe_all();
  void start_scan();
  // Takes a finished scan's results.
  void poll_scan();

  std::string new_address;
  std::vector<DiscoveryServerEntry> entries;
  std::string custom_groups;
  std::vector<std::string> scan_results;
  std::string status_message;
  ndi::SharedScanProgress scan_progress = std::make_shared<ndi::ScanProgressRecord>();
  ndi::SharedContactStatuses contact_statuses = std::make_shared<ndi::ContactStatusTable>();
  bool open = false;
  bool enabled = false;
  bool scanning = false;
  bool initialized = false;
  GroupFilter group_filter = GroupFilter::All;

  // Test seams: how servers are probed and where a scan looks.
  ndi::ProbeFunction probe = &ndi::verify_discovery_server_addr;
  ndi::ScanOptions scan_options;

 private:
  void load_servers();
  // The probe and scan workers, joined when the dialog goes.
  OwnedThreads workers;
};

// The running scan's row: a spinner as tall as an interactive row, then a progress bar filled to
// probed / total with the text of scan_progress_text ("50% (127/254)").
void scan_progress_row(const ndi::ScanProgress& progress);
std::string scan_progress_text(const ndi::ScanProgress& progress);

}  // namespace ovrex::framework
