/*
 * Tests PollingNetworkMonitor, which looks up the local IPv4 address through an injected source
 * and decides on each update whether to report nothing, a changed address or a long gap, with time
 * taken from a ManualClock. The fixture shares a FakeAddress with the lookup lambda through a
 * shared_ptr, so a test can set the address the monitor will see next and count its lookups. The
 * cases pin the timing: at most one lookup every 5 s, a gap of 15 s or more reported as a long
 * gap, and a missing address never replacing a known one except after a long gap.
 */
#include "ndi/network_monitor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ovrex::ndi {
namespace {

using namespace std::chrono_literals;

// The local address as the test sets it, counting how often the monitor asks.
struct FakeAddress {
  std::optional<std::string> address;
  int lookups = 0;
};

// Captures the shared_ptr by value so the lambda stays valid wherever the monitor keeps it; each
// call counts one lookup.
LocalAddressSource source_of(const std::shared_ptr<FakeAddress>& fake) {
  return [fake] {
    ++fake->lookups;
    return fake->address;
  };
}

struct MonitorFixture : ::testing::Test {
  ManualClock clock;
  // Each test starts with a known address and no lookups counted.
  std::shared_ptr<FakeAddress> fake = std::make_shared<FakeAddress>(FakeAddress{"192.168.1.20", 0});
};

TEST_F(MonitorFixture, CallsInQuickSuccessionReportNothingWithoutLookingUp) {
  PollingNetworkMonitor monitor(clock, source_of(fake));
  EXPECT_EQ(fake->lookups, 1);  // creation looks the address up
  fake->address = "10.0.0.5";
  clock.advance(33ms);
  // 33 ms after creation is far under 5 s, so update neither looks up nor reports, and the new
  // address stays unseen.
  EXPECT_EQ(monitor.update(), kNetworkNothingToReport);
  clock.advance(33ms);
  EXPECT_EQ(monitor.update(), kNetworkNothingToReport);
  EXPECT_EQ(fake->lookups, 1);
  EXPECT_EQ(monitor.last_ip(), "192.168.1.20");
}

// One update after a single clock jump of `stall`; `stored` is what last_ip must hold afterwards.
struct StallCase {
  const char* name;
  std::optional<std::string> at_start;
  std::optional<std::string> after_stall;
  std::chrono::seconds stall;
  uint8_t expected;
  std::optional<std::string> stored;
};

TEST_F(MonitorFixture, AStalledCallerGetsTheGapRules) {
  const StallCase cases[] = {
      {"5-14 s, same address", "192.168.1.20", "192.168.1.20", 7s, kNetworkNothingToReport, "192.168.1.20"},
      {"5-14 s, new address", "192.168.1.20", "192.168.1.77", 7s, kNetworkAddressChanged, "192.168.1.77"},
      {"5 s exactly, new address", "192.168.1.20", "192.168.1.77", 5s, kNetworkAddressChanged, "192.168.1.77"},
      {"5-14 s, no route keeps the old address", "192.168.1.20", std::nullopt, 7s, kNetworkNothingToReport,
       "192.168.1.20"},
      {"5-14 s, first address after starting without one", std::nullopt, "192.168.1.20", 14s,
       kNetworkAddressChanged, "192.168.1.20"},
      {"15 s or more, same address", "192.168.1.20", "192.168.1.20", 20s, kNetworkLongGap, "192.168.1.20"},
      {"15 s or more stores no address too", "192.168.1.20", std::nullopt, 15s, kNetworkLongGap, std::nullopt},
  };
  // Each case builds its monitor after setting at_start, so the creation lookup reads that value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->address = c.at_start;
    PollingNetworkMonitor monitor(clock, source_of(fake));
    fake->address = c.after_stall;
    clock.advance(c.stall);
    EXPECT_EQ(monitor.update(), c.expected);
    EXPECT_EQ(monitor.last_ip(), c.stored);
    // In every case the update moves last_tick to the current time, whatever it reports.
    EXPECT_EQ(monitor.last_tick(), clock.now());
  }
}

TEST_F(MonitorFixture, AfterAnOutageTheAddressIsComparedWithTheOneBeforeIt) {
  PollingNetworkMonitor monitor(clock, source_of(fake));
  fake->address = std::nullopt;
  clock.advance(7s);
  EXPECT_EQ(monitor.update(), kNetworkNothingToReport);

  fake->address = "192.168.1.20";
  clock.advance(7s);
  EXPECT_EQ(monitor.update(), kNetworkNothingToReport);  // same as before the outage

  fake->address = std::nullopt;
  clock.advance(7s);
  EXPECT_EQ(monitor.update(), kNetworkNothingToReport);
  fake->address = "192.168.1.99";
  clock.advance(7s);
  EXPECT_EQ(monitor.update(), kNetworkAddressChanged);
}

TEST_F(MonitorFixture, ACallerThatNeverStallsSeesAChangeWithinFiveSeconds) {
  PollingNetworkMonitor monitor(clock, source_of(fake));
  int changes = 0;
  auto elapsed = 0ms;
  std::optional<std::chrono::milliseconds> seen_at;
  // Updates every 33 ms for 12 s. The address changes at 2 s, but the change is reported only at
  // the first update at or after 5 s, when the next lookup falls due.
  while (elapsed < 12s) {
    if (elapsed >= 2s) fake->address = "10.1.1.9";
    clock.advance(33ms);
    elapsed += 33ms;
    const uint8_t code = monitor.update();
    EXPECT_NE(code, kNetworkLongGap);
    if (code == kNetworkAddressChanged) {
      ++changes;
      if (!seen_at) seen_at = elapsed;
    }
  }
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(seen_at);
  EXPECT_GE(*seen_at, 5s);
  EXPECT_LT(*seen_at, 5s + 33ms);
  EXPECT_EQ(monitor.last_ip(), "10.1.1.9");
  // Lookups happen at creation, at 5 s and at 10 s: three in 12 s.
  EXPECT_EQ(fake->lookups, 3);  // creation, then one lookup every 5 s
}

TEST_F(MonitorFixture, ResetStartsAfreshAndCountsAsALookup) {
  PollingNetworkMonitor monitor(clock, source_of(fake));
  clock.advance(4s);
  fake->address = "10.1.1.9";
  // reset looks the address up at once and restarts the 5 s period from the current time.
  monitor.reset();
  EXPECT_EQ(fake->lookups, 2);
  EXPECT_EQ(monitor.last_ip(), "10.1.1.9");
  EXPECT_EQ(monitor.last_tick(), clock.now());

  clock.advance(4s);  // 8 s after creation, but only 4 s after the reset
  EXPECT_EQ(monitor.update(), kNetworkNothingToReport);
  EXPECT_EQ(fake->lookups, 2);
  // This update comes exactly 5 s after the reset, so a lookup is due and the new address is
  // reported.
  clock.advance(1s);
  fake->address = "10.1.1.10";
  EXPECT_EQ(monitor.update(), kNetworkAddressChanged);
  EXPECT_EQ(fake->lookups, 3);
}

TEST(PrimaryLocalIp, GivesNoneOrADottedIpv4Address) {
  // Connecting a UDP socket only chooses a route; nothing leaves the machine.
  const auto ip = PollingNetworkMonitor::primary_local_ip();
  // The machine may have no route, so only an address that is returned is checked to parse as
  // IPv4.
  if (ip) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, ip->c_str(), &parsed), 1) << *ip;
  }
}

}  // namespace
}  // namespace ovrex::ndi
