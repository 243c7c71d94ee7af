/*
 * Runs one background probe of a discovery server address and records the result in a status table
 * shared under its mutex. spawn_server_probe marks the address Checking under the lock, or returns
 * at once if a probe is already running. It then hands a worker the table, address, repaint handle
 * and probe. If no thread starts, the earlier status is put back.
 */
#include "ndi/server_probe.h"

#include <optional>
#include <utility>

#include "common/log.h"

namespace ovrex::ndi {
namespace {

void probe_worker(const SharedContactStatuses& table, const std::string& address,
                  const SharedRepaint& repaint, const ProbeFunction& probe) {
  request_repaint(repaint);  // the address shows `Checking` from now on
  // The probe runs outside the lock, so the GUI thread can keep reading the table while the
  // network call is in progress.
  const bool online = probe(address);
  {
    std::lock_guard lock(table->mutex);
    table->statuses[address] = online ? ServerContactStatus::Online : ServerContactStatus::Offline;
  }
  request_repaint(repaint);
}

}  // namespace

void spawn_server_probe(OwnedThreads& workers, const SharedContactStatuses& table, std::string address, SharedRepaint repaint,
                        ProbeFunction probe) {
  // Holds the status to restore if no worker starts; it stays empty when the address was not in
  // the table before.
  std::optional<ServerContactStatus> before;
  {
    std::lock_guard lock(table->mutex);
    auto it = table->statuses.find(address);
    if (it != table->statuses.end()) {
      if (it->second == ServerContactStatus::Checking) return;
      before = it->second;
      it->second = ServerContactStatus::Checking;
    } else {
      table->statuses.emplace(address, ServerContactStatus::Checking);
    }
  }

  workers.reap();
  const bool started = workers.start([table, address, repaint, probe = std::move(probe)] {
    probe_worker(table, address, repaint, probe);
  });
  if (!started) {
    // Without a worker the address must not stay `Checking`, or it could never be probed again.
    {
      std::lock_guard lock(table->mutex);
      if (before) {
        table->statuses[address] = *before;
      } else {
        table->statuses.erase(address);
      }
    }
    log_line("[Discovery] ", "Could not start a probe of " + address + ": the system refused a thread");
  }
}

}  // namespace ovrex::ndi
