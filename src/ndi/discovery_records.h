#pragma once
// Records shared between the discovery-server dialog (GUI thread) and the probe and scan workers.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovrex::ndi {

// Contact status of one configured discovery server, as the dialog shows it.
enum class ServerContactStatus : uint8_t {
  Unknown = 0,   // no probe result yet
  Checking = 1,  // a probe of this address is running
  Online = 2,    // the last probe accepted the address
  Offline = 3,   // the last probe rejected the address
};

// Address text (exact bytes, as in the dialog's server list) -> contact status.
// Shared by the dialog and every running probe worker; every access holds `mutex`, and only
// for a lookup or an update, never during network work.
struct ContactStatusTable {
  std::mutex mutex;
  std::map<std::string, ServerContactStatus> statuses;  // guarded by mutex
};
using SharedContactStatuses = std::shared_ptr<ContactStatusTable>;

// Progress of one network scan.
struct ScanProgress {
  // Servers found, each "address:port", in the order their workers finished.
  std::vector<std::string> found;
  // Addresses of the subnet being scanned: 0 before the scan started, 254 while a subnet is scanned.
  uint64_t total = 0;
  // Address workers of the current subnet that have finished.
  uint64_t probed = 0;
  // Set by the scan worker once the workers of every subnet have ended; the scan is complete
  // only then (the counters restart for each subnet).
  bool done = false;
};

// One scan's progress, shared by the dialog, the scan worker and each address worker.
// Every access holds `mutex`, only for a counter update, an append or a copy.
struct ScanProgressRecord {
  std::mutex mutex;
  ScanProgress progress;  // guarded by mutex
};
using SharedScanProgress = std::shared_ptr<ScanProgressRecord>;

// The GUI's handle as the workers see it: they only ask for a new frame. Thread-safe.
class RepaintRequester {
 public:
  virtual ~RepaintRequester() = default;
  virtual void request_repaint() = 0;
};
using SharedRepaint = std::shared_ptr<RepaintRequester>;

// Asks for a new frame when there is a GUI to ask (`repaint` may be null).
inline void request_repaint(const SharedRepaint& repaint) {
  if (repaint) repaint->request_repaint();
}

}  // namespace ovrex::ndi
