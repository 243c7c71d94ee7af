// Start-up and discovery through the loopback runtime.

#include "ndi/finder.h"

#include <gmock/gmock.h>

#include "receive_fixture.h"
#include "support/temp_dir.h"

namespace ovrex::ndi::test {
namespace {

using ::testing::HasSubstr;

// Lets unique_ptr release a sender through NDIlib_send_destroy.
struct SenderDeleter {
  void operator()(NDIlib_send_instance_type* p) const { NDIlib_send_destroy(p); }
};
using SenderPtr = std::unique_ptr<NDIlib_send_instance_type, SenderDeleter>;

// The settings are given in order: name, groups (null for none), then two flags set false.
SenderPtr make_sender(const std::string& name, const char* groups = nullptr) {
  NDIlib_send_create_t settings{name.c_str(), groups, false, false};
  return SenderPtr(NDIlib_send_create(&settings));
}

// Short waits, the discovery server's attempt clearly longer than the mDNS one.
constexpr FinderWaits kTestMdnsWaits{2, 1, 3, 1};
// The discovery-server test requires one search to last at least attempt plus last of these
// values, counted in milliseconds.
constexpr FinderWaits kTestDiscoveryServerWaits{2, 1, 60, 5};

// Each test installs the short waits through ScopedFinderWaits for the fixture's lifetime.
class FinderTest : public ReceiveTest {
 protected:
  ScopedFinderWaits waits{kTestMdnsWaits, kTestDiscoveryServerWaits};
};

TEST(FinderWaitTimes, AreThoseOfTheRuntimeFinder) {
  EXPECT_EQ(kMdnsFinderWaits, (FinderWaits{1000, 500, 500, 250}));
  EXPECT_EQ(kDiscoveryServerFinderWaits, (FinderWaits{2000, 1000, 2000, 250}));
  EXPECT_EQ(kFinderAttempts, 5);
}

// Senders exist before the finder is created. Names sort by the bytes of the full "host (name)":
// "A b" precedes "A" because ' ' (0x20) is below ')' (0x29), and upper case (0x41) precedes lower
// case (0x61).
TEST_F(FinderTest, ListsLocalSourcesByNameBytesInMdnsMode) {
  std::vector<SenderPtr> senders;
  for (const char* name : {"b", "B", "a", "A b", "A"}) senders.push_back(make_sender(name));
  ::testing::internal::CaptureStderr();
  std::optional<NdiFinder> finder = NdiFinder::create();
  ASSERT_TRUE(finder);
  EXPECT_FALSE(finder->uses_discovery_server());
  const std::vector<NdiSource> sources = finder->wait_for_sources();
  // Resetting the finder before reading stderr makes its destruction line the last one captured.
  finder.reset();
  const auto lines = split_lines(::testing::internal::GetCapturedStderr());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "[NDI] Finder created (mode=mdns, groups=\"\")");
  EXPECT_EQ(lines.back(), "[NDI] Finder destroyed");
  const std::vector<tc::FinderSettings> created = tc::finders_created();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(created[0].show_local_sources);
  EXPECT_EQ(created[0].groups, "") << "the groups text is passed even when empty";
  EXPECT_EQ(created[0].extra_ips, std::nullopt) << "no discovery text: no extra addresses";

  const std::string host = tc::host_label();
  std::vector<std::string> names;
  for (const auto& s : sources) {
    names.push_back(s.name);
    EXPECT_THAT(s.url, HasSubstr("127.0.0.1:"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{host + " (A b)", host + " (A)", host + " (B)", host + " (a)",
                                             host + " (b)"}))
      << "byte order: a space sorts before ')', upper case before lower case";
}

// A saved discovery server switches the finder to discovery_server mode, and the receive groups
// text reaches the runtime unchanged but is logged with its quotes escaped. The sender in "studio
// \"b\"" is found despite the differing case, while the ungrouped sender is not.
TEST_F(FinderTest, DiscoveryServersAndReceiveGroupsComeFromTheConfigurationFile) {
  NdiConfig config;
  config.set_discovery_servers({"10.0.0.5:5959"});
  config.ndi.groups.recv = "Studio \"B\"";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(config.save());
  auto in_group = make_sender("Grouped", "studio \"b\"");
  auto public_one = make_sender("Public");
  std::optional<NdiFinder> finder = NdiFinder::create();
  ASSERT_TRUE(finder);
  EXPECT_TRUE(finder->uses_discovery_server());
  const auto started = std::chrono::steady_clock::now();
  const std::vector<NdiSource> sources = finder->wait_for_sources();
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[NDI] Finder created (mode=discovery_server, groups=\"Studio \\\"B\\\"\")\n"));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].name, tc::host_label() + " (Grouped)");
  EXPECT_GE(took, std::chrono::milliseconds(kTestDiscoveryServerWaits.attempt + kTestDiscoveryServerWaits.last))
      << "one attempt of the discovery server's length, then the last wait";
  const std::vector<tc::FinderSettings> created = tc::finders_created();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].groups, "Studio \"B\"");
  EXPECT_EQ(created[0].extra_ips, "10.0.0.5:5959");
}

// The ips text alone, with no discovery server list, also selects this mode and is passed as
// extra_ips.
TEST_F(FinderTest, ExtraAddressesAloneAlsoSelectTheDiscoveryServerMode) {
  NdiConfig config;
  config.ndi.networks.ips = "192.168.1.20";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(config.save());
  std::optional<NdiFinder> finder = NdiFinder::create();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finder);
  EXPECT_TRUE(finder->uses_discovery_server());
  EXPECT_EQ(tc::finders_created().at(0).extra_ips, "192.168.1.20");
}

// set_create_fails makes the loopback runtime refuse the finder, so create returns empty and its
// error line is the last one logged.
TEST_F(FinderTest, RefusedFinderIsReported) {
  tc::set_create_fails(tc::Kind::Finder, true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(NdiFinder::create());
  EXPECT_EQ(split_lines(::testing::internal::GetCapturedStderr()).back(), "[NDI] ERROR: Failed to create NDI finder");
}

// A NUL cannot pass through a C string without cutting the text, so create fails before calling
// the runtime, as the FindCreate count of zero shows.
TEST_F(FinderTest, GroupsTextWithANulCharacterCreatesNoFinder) {
  NdiConfig config;
  // The explicit length of 8 keeps the NUL; building the string from the literal alone would stop
  // at it.
  config.ndi.groups.recv = std::string("studio\0b", 8);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(config.save());
  EXPECT_FALSE(NdiFinder::create());
  EXPECT_EQ(split_lines(::testing::internal::GetCapturedStderr()).back(), "[NDI] ERROR: Failed to create NDI finder");
  EXPECT_EQ(tc::call_count(tc::Call::FindCreate), 0u) << "the text never reaches the runtime";
}

// With nothing to find, wait_for_sources calls the runtime's wait six times (kFinderAttempts,
// which is 5, plus the last wait) and returns an empty list.
TEST_F(FinderTest, EmptyNetworkGivesAnEmptyListAfterFiveAttempts) {
  ::testing::internal::CaptureStderr();
  std::optional<NdiFinder> finder = NdiFinder::create();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finder);
  const auto waits_before = tc::call_count(tc::Call::FindWaitForSources);
  EXPECT_TRUE(finder->wait_for_sources().empty());
  EXPECT_EQ(tc::call_count(tc::Call::FindWaitForSources) - waits_before, 6u);
}

}  // namespace
}  // namespace ovrex::ndi::test
