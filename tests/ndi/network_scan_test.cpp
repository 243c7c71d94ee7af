/*
 * Tests run_network_scan and start_network_scan, which probe hosts 1 to 254 of a /24 subnet taken
 * from the local address and collect the servers found into a shared progress record guarded by
 * its mutex. The tests read that record through snapshot. One test uses real listeners on two
 * loopback addresses sharing a port. The others inject a ScriptedProbe that records each address
 * and answers from a set, so the subnet choice, the fallback order and the progress counters can
 * be checked without the network. The last test runs two scans on owned threads and holds one of
 * them open with a Gate to show that their records are separate.
 */
#include "ndi/network_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ndi/loopback_listener.h"
#include "ndi/probe_test_support.h"

namespace ovrex::ndi {
namespace {

using test::CountingRepaint;
using test::eventually;
using test::kProbePatience;
using test::Gate;
using test::ListenerReply;
using test::LoopbackListener;

// Copies the progress under its mutex so the asserts read a consistent state while workers may
// still be writing it.
ScanProgress snapshot(const SharedScanProgress& progress) {
  std::lock_guard lock(progress->mutex);
  return progress->progress;
}

// A local address source that returns the given value on every call and counts nothing.
LocalAddressSource fixed_address(std::optional<std::string> address) {
  return [address] { return address; };
}

// Two answering servers at different loopback addresses on one port.
struct TwoServers {
  std::unique_ptr<LoopbackListener> first, second;
};

// The first listener takes a port the system picks (port 0), and the second must bind that same
// port on the other address. If it cannot, the pair is dropped and the whole attempt is repeated,
// up to 20 times, after which an empty pair is returned.
TwoServers start_two_servers(const std::string& first_ip, const std::string& second_ip) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    TwoServers servers;
    servers.first = LoopbackListener::start(first_ip, 0, ListenerReply::Send, "HTTP/1.1 200 OK\r\n\r\n");
    if (!servers.first) continue;
    servers.second = LoopbackListener::start(second_ip, servers.first->port(), ListenerReply::Send,
                                             "HTTP/1.1 200 OK\r\n\r\n");
    if (servers.second) return servers;
  }
  return {};
}

TEST(NetworkScan, FindsTheServersOfTheLocalSubnet) {
  auto servers = start_two_servers("127.0.0.7", "127.0.0.42");
  // Stops here if no pair could be started, before port() would be read from a null listener.
  ASSERT_TRUE(servers.second);
  const uint16_t port = servers.first->port();

  ScanOptions options;
  options.local_address = fixed_address("127.0.0.1");
  options.port = port;
  auto progress = std::make_shared<ScanProgressRecord>();
  auto repaint = std::make_shared<CountingRepaint>();

  testing::internal::CaptureStderr();
  run_network_scan(progress, repaint, options);
  const std::string err = testing::internal::GetCapturedStderr();

  const ScanProgress result = snapshot(progress);
  const std::string p = ":" + std::to_string(port);
  EXPECT_EQ(std::set<std::string>(result.found.begin(), result.found.end()),
            (std::set<std::string>{"127.0.0.7" + p, "127.0.0.42" + p}));
  EXPECT_EQ(result.found.size(), 2u);
  EXPECT_EQ(result.total, 254u);
  EXPECT_EQ(result.probed, 254u);
  EXPECT_TRUE(result.done);
  // Each of the 254 probes requests a repaint and the end of the scan adds one more: 255 in all.
  EXPECT_EQ(repaint->requests, 255);  // one per address worker, one when done
  EXPECT_EQ(err.rfind("Scanning 127.0.0.0/24 for NDI Discovery Servers...\n", 0), 0u) << err;
  EXPECT_NE(err.find("\nFound NDI Discovery Server at 127.0.0.7\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\nFound NDI Discovery Server at 127.0.0.42\n"), std::string::npos) << err;
  // Each server saw exactly one request, so no host was probed twice.
  EXPECT_EQ(servers.first->requests().size(), 1u);
  EXPECT_EQ(servers.second->requests().size(), 1u);
}

// Records every probed address and answers yes for the chosen ones; never touches the network.
struct ScriptedProbe {
  std::set<std::string> servers;
  std::mutex mutex;
  std::vector<std::string> probed;  // guarded by mutex
  std::function<void(const std::string&)> on_probe;

  // The lambda captures this, so the ScriptedProbe must outlive every call; the tests read probed
  // only after run_network_scan has returned.
  ProbeFunction function() {
    return [this](const std::string& address) {
      // on_probe runs before the lock is taken, so it can take its own locks and snapshot the
      // progress without nesting inside this mutex.
      if (on_probe) on_probe(address);
      std::lock_guard lock(mutex);
      probed.push_back(address);
      return servers.count(address) > 0;
    };
  }
};

// With no local address, the scan falls back to 192.168.1, 192.168.0 and 10.0.0 in that order, one
// subnet after another, 254 hosts each; at the end, total and probed describe only the last
// subnet.
TEST(NetworkScan, WithoutALocalAddressScansTheThreeFallbackSubnetsInOrder) {
  auto progress = std::make_shared<ScanProgressRecord>();
  ScriptedProbe probe;
  probe.servers = {"192.168.1.20:6000", "192.168.0.30:6000", "10.0.0.40:6000"};
  std::mutex seen_mutex;
  std::vector<ScanProgress> seen_at_second_subnet, seen_at_third_subnet;
  // Snapshots the progress when the first host of the second and of the third subnet is probed, to
  // show what carried over from the earlier subnets.
  probe.on_probe = [&](const std::string& address) {
    std::lock_guard lock(seen_mutex);
    if (address == "192.168.0.1:6000") seen_at_second_subnet.push_back(snapshot(progress));
    if (address == "10.0.0.1:6000") seen_at_third_subnet.push_back(snapshot(progress));
  };
  ScanOptions options;
  options.local_address = fixed_address(std::nullopt);
  options.probe = probe.function();
  options.port = 6000;

  testing::internal::CaptureStderr();
  run_network_scan(progress, nullptr, options);
  const std::string err = testing::internal::GetCapturedStderr();

  const ScanProgress result = snapshot(progress);
  EXPECT_EQ(result.found,
            (std::vector<std::string>{"192.168.1.20:6000", "192.168.0.30:6000", "10.0.0.40:6000"}));
  EXPECT_EQ(result.total, 254u);
  EXPECT_EQ(result.probed, 254u);
  EXPECT_TRUE(result.done);
  // Every host of all three subnets was probed, 3 × 254 = 762 calls, all on the given port.
  EXPECT_EQ(probe.probed.size(), 3u * 254u);
  EXPECT_TRUE(std::all_of(probe.probed.begin(), probe.probed.end(),
                          [](const std::string& a) { return a.ends_with(":6000"); }));

  // Counters restart for each subnet while `found` keeps growing; `done` waits for the last one.
  ASSERT_EQ(seen_at_second_subnet.size(), 1u);
  EXPECT_EQ(seen_at_second_subnet[0].total, 254u);
  // probed restarted for the new subnet, so it is below 254 even though the first subnet had
  // finished.
  EXPECT_LT(seen_at_second_subnet[0].probed, 254u);
  // Workers of one subnet run side by side, so a server of the same subnet may already be found.
  ASSERT_FALSE(seen_at_second_subnet[0].found.empty());
  // The first subnet's server is already listed when the second subnet begins, and nothing from
  // the third subnet is there yet.
  EXPECT_EQ(seen_at_second_subnet[0].found[0], "192.168.1.20:6000");
  EXPECT_EQ(std::count(seen_at_second_subnet[0].found.begin(), seen_at_second_subnet[0].found.end(),
                       "10.0.0.40:6000"),
            0);
  EXPECT_FALSE(seen_at_second_subnet[0].done);
  ASSERT_EQ(seen_at_third_subnet.size(), 1u);
  EXPECT_LT(seen_at_third_subnet[0].probed, 254u);
  ASSERT_GE(seen_at_third_subnet[0].found.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(seen_at_third_subnet[0].found.begin(), seen_at_third_subnet[0].found.begin() + 2),
            (std::vector<std::string>{"192.168.1.20:6000", "192.168.0.30:6000"}));
  EXPECT_FALSE(seen_at_third_subnet[0].done);

  const size_t first = err.find("Scanning 192.168.1.0/24 for NDI Discovery Servers...\n");
  const size_t second = err.find("Scanning 192.168.0.0/24 for NDI Discovery Servers...\n");
  const size_t third = err.find("Scanning 10.0.0.0/24 for NDI Discovery Servers...\n");
  ASSERT_NE(first, std::string::npos) << err;
  ASSERT_NE(second, std::string::npos) << err;
  ASSERT_NE(third, std::string::npos) << err;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_NE(err.find("Found NDI Discovery Server at 192.168.0.30\n"), std::string::npos) << err;
}

// The subnet comes from the first three dotted parts, so a three-part address still works. Two
// parts or an IPv6 address scan nothing, write nothing and leave total at 0, yet the scan is still
// marked done.
TEST(NetworkScan, TakesTheSubnetFromTheFirstThreePartsOfTheAddress) {
  const struct {
    const char* local;
    const char* scanning;  // the subnet written, or null when nothing is scanned
  } cases[] = {
      {"10.1.2.3", "10.1.2.0/24"},
      {"10.1.2", "10.1.2.0/24"},
      {"10.1", nullptr},
      {"fe80::1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    auto progress = std::make_shared<ScanProgressRecord>();
    ScriptedProbe probe;
    ScanOptions options;
    options.local_address = fixed_address(c.local);
    options.probe = probe.function();
    testing::internal::CaptureStderr();
    run_network_scan(progress, nullptr, options);
    const std::string err = testing::internal::GetCapturedStderr();
    const ScanProgress result = snapshot(progress);
    EXPECT_TRUE(result.done);
    if (c.scanning) {
      EXPECT_EQ(err, std::string("Scanning ") + c.scanning + " for NDI Discovery Servers...\n");
      std::set<std::string> hosts;
      // With no port set in the options, the probes go to port 5959.
      for (int host = 1; host <= 254; ++host) hosts.insert("10.1.2." + std::to_string(host) + ":5959");
      EXPECT_EQ(std::set<std::string>(probe.probed.begin(), probe.probed.end()), hosts);
      EXPECT_EQ(probe.probed.size(), 254u);
      EXPECT_EQ(result.probed, 254u);
    } else {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(probe.probed.empty());
      EXPECT_EQ(result.total, 0u);
    }
  }
}

// A later scan must neither reuse nor overwrite the progress of a scan that is still running.
TEST(NetworkScan, EachScanKeepsItsOwnProgress) {
  OwnedThreads workers;
  struct Shared {
    Gate gate;
  };
  auto shared = std::make_shared<Shared>();
  ScanOptions held;
  held.local_address = fixed_address("10.9.9.9");
  held.probe = [shared](const std::string& address) {
    if (address == "10.9.9.5:5959") shared->gate.wait();
    return address == "10.9.9.5:5959";
  };
  ScanOptions quick;
  quick.local_address = fixed_address("10.8.8.8");
  quick.probe = [](const std::string& address) { return address == "10.8.8.3:5959"; };

  testing::internal::CaptureStderr();
  const SharedScanProgress old_scan = start_network_scan(workers, nullptr, held);
  const SharedScanProgress new_scan = start_network_scan(workers, nullptr, quick);
  // Each start returns its own progress record.
  ASSERT_NE(old_scan, new_scan);
  EXPECT_TRUE(eventually([&] { return snapshot(new_scan).done; }, kProbePatience));
  // The quick scan finished while the held one is still waiting, so finishing one does not mark
  // the other done.
  EXPECT_FALSE(snapshot(old_scan).done);
  shared->gate.open();
  EXPECT_TRUE(eventually([&] { return snapshot(old_scan).done; }, kProbePatience));
  // The captured text is discarded; it is taken only after both scans are done so that all their
  // log lines fall inside the capture.
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(snapshot(new_scan).found, std::vector<std::string>{"10.8.8.3:5959"});
  // Each record holds only its own scan's server.
  EXPECT_EQ(snapshot(old_scan).found, std::vector<std::string>{"10.9.9.5:5959"});
}

}  // namespace
}  // namespace ovrex::ndi
