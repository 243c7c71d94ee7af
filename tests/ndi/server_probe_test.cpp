/*
 * Checks how spawn_server_probe records reachability in a shared status table. An address is
 * marked Checking when the probe is spawned and is then settled to Online or Offline by a worker
 * owned by `workers`. The tests use either a real loopback listener and a refusing port, or an
 * injected probe function, which lets them hold a probe open or observe its argument. Each result
 * is polled with `eventually`, because the workers run on their own threads.
 */
#include "ndi/server_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "ndi/loopback_listener.h"
#include "ndi/probe_test_support.h"

namespace ovrex::ndi {
namespace {

using test::CountingRepaint;
using test::eventually;
using test::kProbePatience;
using test::Gate;

// Locks the table's mutex because probe workers write to it concurrently. Returns nullopt for an
// address that was never entered.
std::optional<ServerContactStatus> status_of(const SharedContactStatuses& table, const std::string& address) {
  std::lock_guard lock(table->mutex);
  auto it = table->statuses.find(address);
  if (it == table->statuses.end()) return std::nullopt;
  return it->second;
}

// True only once the address has an entry that has left Checking.
bool settled(const SharedContactStatuses& table, const std::string& address) {
  const auto status = status_of(table, address);
  return status && *status != ServerContactStatus::Checking;
}

TEST(SpawnServerProbe, MarksAnAnsweringServerOnlineAndARefusingOneOffline) {
  OwnedThreads workers;
  auto listener = test::LoopbackListener::start("127.0.0.1", 0, test::ListenerReply::Send,
                                                "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_TRUE(listener);
  test::RefusingPort refusing;
  const std::string online = listener->address();
  const std::string offline = "127.0.0.1:" + std::to_string(refusing.port());

  auto table = std::make_shared<ContactStatusTable>();
  auto repaint = std::make_shared<CountingRepaint>();
  // Anything the probes write to standard error is collected and dropped so it stays out of the
  // test log.
  testing::internal::CaptureStderr();
  spawn_server_probe(workers, table, online, repaint);
  spawn_server_probe(workers, table, offline, repaint);
  EXPECT_TRUE(eventually([&] { return settled(table, online) && settled(table, offline); }, kProbePatience));
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(status_of(table, online), ServerContactStatus::Online);
  EXPECT_EQ(status_of(table, offline), ServerContactStatus::Offline);
  EXPECT_TRUE(eventually([&] { return repaint->requests == 4; }, kProbePatience));  // start and end of each probe
}

// The gate keeps the first probe running, so the address stays Checking while the second spawn is
// attempted.
TEST(SpawnServerProbe, StartsNoSecondProbeOfAnAddressBeingChecked) {
  OwnedThreads workers;
  struct Probes {
    Gate gate;
    std::atomic<int> calls{0};
  };
  auto probes = std::make_shared<Probes>();
  ProbeFunction held_probe = [probes](const std::string&) {
    ++probes->calls;
    probes->gate.wait();
    return false;
  };
  auto table = std::make_shared<ContactStatusTable>();
  const std::string address = "192.0.2.10:5959";  // never contacted: the probe is the test's

  spawn_server_probe(workers, table, address, nullptr, held_probe);
  EXPECT_EQ(status_of(table, address), ServerContactStatus::Checking);  // before any worker ran
  spawn_server_probe(workers, table, address, nullptr, held_probe);
  // Only one probe call is made: the second spawn found the address still Checking and started
  // nothing.
  EXPECT_TRUE(eventually([&] { return probes->calls == 1; }, kProbePatience));
  probes->gate.open();
  EXPECT_TRUE(eventually([&] { return settled(table, address); }, kProbePatience));
  // The held probe returns false, which is recorded as Offline.
  EXPECT_EQ(status_of(table, address), ServerContactStatus::Offline);
  EXPECT_EQ(probes->calls, 1);

  // A settled address may be probed again.
  spawn_server_probe(workers, table, address, nullptr, held_probe);
  EXPECT_TRUE(eventually([&] { return probes->calls == 2 && settled(table, address); }, kProbePatience));
}

// An address without a port reaches the probe unchanged, so no port is added here. A probe that
// returns true is recorded as Online.
TEST(SpawnServerProbe, ProbesTheAddressExactlyAsGiven) {
  OwnedThreads workers;
  auto seen = std::make_shared<std::string>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto table = std::make_shared<ContactStatusTable>();
  spawn_server_probe(workers, table, "10.0.0.1", nullptr, [seen, done](const std::string& address) {
    *seen = address;
    *done = true;
    return true;
  });
  EXPECT_TRUE(eventually([&] { return settled(table, "10.0.0.1"); }, kProbePatience));
  EXPECT_TRUE(*done);
  EXPECT_EQ(*seen, "10.0.0.1");
  EXPECT_EQ(status_of(table, "10.0.0.1"), ServerContactStatus::Online);
}

}  // namespace
}  // namespace ovrex::ndi
