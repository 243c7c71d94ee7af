/*
 * Scans /24 subnets for NDI Discovery Servers on a background thread and shares the progress
 * through a mutex-guarded record that the caller polls. `start_network_scan` launches
 * `run_network_scan`, which takes subnet prefixes from the local address or from fixed fallbacks.
 * `scan_subnet` then starts one thread per host address, and each thread probes through
 * `probe_scan_address` and requests a repaint. `done` is set after every candidate subnet, or at
 * once when no scan thread could start.
 */
#include "ndi/network_scan.h"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"

namespace ovrex::ndi {
namespace {

constexpr uint64_t kHostsPerSubnet = 254;

std::vector<std::string> candidate_addresses(const ScanOptions& options) {
  // With a local address, only that address's subnet is scanned; the three fallbacks are used only
  // when no address is found.
  if (auto local = options.local_address()) return {std::move(*local)};
  return {"192.168.1.1", "192.168.0.1", "10.0.0.1"};
}

// The first three dot-separated parts joined by ".", or none when there are fewer.
std::optional<std::string> subnet_prefix(const std::string& address) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = address.find('.', start);
    parts.push_back(address.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  return parts[0] + "." + parts[1] + "." + parts[2];
}

void count_unprobed(const SharedScanProgress& progress) {
  std::lock_guard lock(progress->mutex);
  progress->progress.probed += 1;
}

void scan_subnet(const std::string& prefix, const SharedScanProgress& progress,
                 const SharedRepaint& repaint, const ScanOptions& options) {
  log_line("Scanning " + prefix + ".0/24 for NDI Discovery Servers...");
  {
    std::lock_guard lock(progress->mutex);
    // `total` and `probed` are reset for each subnet, so they describe only the current subnet,
    // while `found` keeps adding up across subnets.
    progress->progress.total = kHostsPerSubnet;
    progress->progress.probed = 0;
  }
  std::vector<std::thread> workers;
  workers.reserve(kHostsPerSubnet);
  for (uint64_t host = 1; host <= kHostsPerSubnet; ++host) {
    std::string address = prefix + "." + std::to_string(host);
    try {
      // `progress`, `repaint` and `options` are captured by reference. They outlive the workers
      // because every worker is joined before `scan_subnet` returns.
      workers.emplace_back([address, &progress, &repaint, &options] {
        probe_scan_address(address, progress, repaint, options);
      });
    } catch (const std::system_error&) {
      // An address that cannot get a worker counts as probed without a server, so the
      // subnet's count still reaches its total.
      count_unprobed(progress);
    }
  }
  for (auto& worker : workers) worker.join();
}

}  // namespace

void probe_scan_address(const std::string& host, const SharedScanProgress& progress,
                        const SharedRepaint& repaint, const ScanOptions& options) {
  // The probe target includes the port, and that same "host:port" text is what goes into `found`.
  const std::string address = host + ":" + std::to_string(options.port);
  const bool found = options.probe(address);
  if (found) log_line("Found NDI Discovery Server at " + host);
  {
    std::lock_guard lock(progress->mutex);
    progress->progress.probed += 1;
    if (found) progress->progress.found.push_back(address);
  }
  request_repaint(repaint);
}

void run_network_scan(const SharedScanProgress& progress, const SharedRepaint& repaint,
                      const ScanOptions& options) {
  for (const auto& candidate : candidate_addresses(options)) {
    if (auto prefix = subnet_prefix(candidate)) scan_subnet(*prefix, progress, repaint, options);
  }
  {
    std::lock_guard lock(progress->mutex);
    progress->progress.done = true;
  }
  request_repaint(repaint);
}

SharedScanProgress start_network_scan(OwnedThreads& workers, SharedRepaint repaint, ScanOptions options) {
  auto progress = std::make_shared<ScanProgressRecord>();
  workers.reap();
  // The options are moved into the thread's closure. The progress record is shared by the closure
  // and the returned pointer, so it lives as long as either does.
  const bool started = workers.start([progress, repaint, options = std::move(options)] {
    run_network_scan(progress, repaint, options);
  });
  if (!started) {
    // No scan runs: report it finished with nothing found rather than leave it pending forever.
    {
      std::lock_guard lock(progress->mutex);
      progress->progress.done = true;
    }
    log_line("[Discovery] ", "Could not start the network scan: the system refused a thread");
    request_repaint(repaint);
  }
  return progress;
}

}  // namespace ovrex::ndi
