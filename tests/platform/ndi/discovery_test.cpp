// Discovery through the rendezvous directory: names, addresses, groups, dead processes, waits.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "loopback_fixture.h"
#include "support/temp_dir.h"

namespace ndi_runtime_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Discovery : public LoopbackTest {};

// Three things must hold together here: the advertised name is "<host label> (Cam A)", the url
// begins with the loopback address, and a finder in the same group sees exactly that one pair.
TEST_F(Discovery, PublishedSourceIsListedAsHostAndNameWithItsLoopbackAddress) {
  auto sender = make_sender("Cam A", "studio");
  ASSERT_TRUE(sender);
  const NDIlib_source_t* own = NDIlib_send_get_source_name(sender.get());
  const std::string expected_name = ndi_loopback::test::host_label() + " (Cam A)";
  EXPECT_EQ(own->name, expected_name);
  EXPECT_EQ(std::string(own->url).rfind("127.0.0.1:", 0), 0u) << own->url;

  auto finder = make_finder("studio");
  ASSERT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));
  EXPECT_EQ(sources(finder.get()), (std::vector<SourceInfo>{{own->name, own->url}}));

  // One file per source, in a directory only its owner can enter.
  EXPECT_EQ(ovrex::test::file_mode(rendezvous()), 0700u);
  std::vector<fs::path> files;
  // Every entry is collected, not just .json files, so the size check below also catches a
  // leftover or extra file of any kind.
  for (const auto& item : fs::directory_iterator(rendezvous())) files.push_back(item.path());
  ASSERT_EQ(files.size(), 1u);
  std::string text = ovrex::test::read_text(files[0]);
  // The fragments are matched as plain substrings rather than parsed, so key order is free but
  // each key/value pair must appear with exactly this spacing; the pid is this process's because
  // the sender was made here.
  for (const std::string& part : {"\"name\":\"" + expected_name + "\"", std::string("\"url\":\"") + own->url + "\"",
                                 std::string("\"groups\":\"studio\""), "\"pid\":" + std::to_string(::getpid())}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
}

// The label must be non-empty, hold no ASCII lowercase letter and hold no dot; nothing else about
// its content is checked.
TEST_F(Discovery, HostPartIsTheMachineNameInCapitals) {
  std::string host = ndi_loopback::test::host_label();
  ASSERT_FALSE(host.empty());
  for (char c : host) EXPECT_FALSE(c >= 'a' && c <= 'z') << host;
  EXPECT_EQ(host.find('.'), std::string::npos);
}

TEST_F(Discovery, WaitReturnsAsSoonAsASourceAppears) {
  auto finder = make_finder();
  std::thread publisher;
  SenderPtr sender;
  // The thread writes `sender` through the reference capture, and join below makes that write
  // finish before the test reads or destroys it.
  publisher = std::thread([&] {
    std::this_thread::sleep_for(50ms);
    sender = make_sender("Late");
  });
  // A wait of an hour: only the new source can end it while the test runs.
  EXPECT_TRUE(NDIlib_find_wait_for_sources(finder.get(), 3'600'000));
  // The wait above can return as soon as the file appears, possibly before make_sender has
  // returned in the thread, so the join comes before the list check.
  publisher.join();
  EXPECT_TRUE(lists(finder.get(), ndi_loopback::test::host_label() + " (Late)"));
}

TEST_F(Discovery, WaitWithoutAChangeTimesOutAndSaysSo) {
  auto sender = make_sender("Steady");
  auto finder = make_finder();
  ASSERT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));  // the first sight is a change
  auto start = std::chrono::steady_clock::now();
  // With no new or removed source, a 60 ms wait must report false, and the elapsed-time check
  // proves it was not cut short.
  EXPECT_FALSE(NDIlib_find_wait_for_sources(finder.get(), 60));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  // A time-out leaves the list from the first sight intact.
  EXPECT_EQ(sources(finder.get()).size(), 1u);
}

TEST_F(Discovery, DestroyedSenderDisappearsFromTheList) {
  auto finder = make_finder();
  auto sender = make_sender("Gone");
  ASSERT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));
  ASSERT_EQ(sources(finder.get()).size(), 1u);
  // Destroying the sender must remove its entry; the following wait returns true because a
  // disappearance counts as a change, and the directory must end empty.
  sender.reset();
  EXPECT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));
  EXPECT_TRUE(sources(finder.get()).empty());
  EXPECT_TRUE(fs::is_empty(rendezvous()));
}

TEST_F(Discovery, EntriesOfProcessesThatAreGoneAreIgnored) {
  // The child exits at once and is reaped by waitpid, so `child` is the pid of a process that no
  // longer exists, used for the stale entry.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The directory may not exist yet because no sender has been made in this test.
  fs::create_directories(rendezvous());
  ovrex::test::write_text(rendezvous() / "stale.json",
                          "{\"name\":\"HOST (Dead)\",\"url\":\"127.0.0.1:9\",\"groups\":\"\",\"pid\":" +
                              std::to_string(child) + "}");
  // An unparseable file sits beside the stale one; neither may hide the live source or stop the
  // listing.
  ovrex::test::write_text(rendezvous() / "broken.json", "{not json");
  auto sender = make_sender("Alive");
  auto finder = make_finder();
  ASSERT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));
  auto list = sources(finder.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, ndi_loopback::test::host_label() + " (Alive)");
  // A new sender tidies away what dead processes left behind.
  EXPECT_FALSE(fs::exists(rendezvous() / "stale.json"));
}

TEST_F(Discovery, FindersSeeOnlySourcesThatShareAGroup) {
  struct Case {
    const char* sender_groups;
    const char* finder_groups;
    bool seen;
  };
  // From these cases, a null group list behaves like "public", names compare without regard to
  // case, and comma lists match on any shared name with spaces trimmed ("a, b" and "c,B" share b).
  const Case cases[] = {
      {nullptr, nullptr, true},           {"", "", true},
      {"public", nullptr, true},          {"Studio", "studio", true},
      {"a, b", "c,B", true},              {"studio", nullptr, false},
      {nullptr, "studio", false},         {"a,b", "c", false},
  };
  for (const auto& c : cases) {
    // Each iteration's sender and finder are destroyed at the end of the loop body, so a case
    // never sees another case's source.
    auto sender = make_sender("Grouped", c.sender_groups);
    auto finder = make_finder(c.finder_groups);
    // Cases that must be seen wait up to the hang limit; hidden ones wait only 50 ms, and the
    // result is ignored because the list size checks both outcomes.
    NDIlib_find_wait_for_sources(finder.get(), c.seen ? kHangMs : 50);
    EXPECT_EQ(sources(finder.get()).size(), c.seen ? 1u : 0u)
        << "sender groups " << (c.sender_groups ? c.sender_groups : "(null)") << ", finder groups "
        << (c.finder_groups ? c.finder_groups : "(null)");
  }
}

TEST_F(Discovery, FinderCanHideTheSourcesOfItsOwnProcess) {
  auto sender = make_sender("Mine");
  // show_local false hides this process's own sources, so the only sender is invisible and the
  // wait times out.
  auto finder = make_finder(nullptr, false);
  EXPECT_FALSE(NDIlib_find_wait_for_sources(finder.get(), 50));
  EXPECT_TRUE(sources(finder.get()).empty());
}

TEST_F(Discovery, DirectoryDefaultsToTheRuntimeDirectoryWhenNoneIsNamed) {
  ::unsetenv("NDI_LOOPBACK_DIR");
  ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
  // SetUp had set NDI_LOOPBACK_DIR; with it unset, the runtime must create "ndi-loopback" under
  // XDG_RUNTIME_DIR with mode 0700.
  auto sender = make_sender("Default");
  ASSERT_TRUE(sender);
  EXPECT_FALSE(fs::is_empty(tmp / "run/ndi-loopback"));
  EXPECT_EQ(ovrex::test::file_mode(tmp / "run/ndi-loopback"), 0700u);
  auto finder = make_finder();
  ASSERT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));
  EXPECT_EQ(sources(finder.get()).size(), 1u);
}

TEST_F(Discovery, DirectoryFallsBackToOnePerUserUnderTmp) {
  ::unsetenv("NDI_LOOPBACK_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  // With neither variable set, the directory is /tmp/ndi-loopback-<uid>, shared by every run of
  // this user.
  fs::path expected = "/tmp/ndi-loopback-" + std::to_string(::getuid());
  // Other runs may have left files in the shared directory, so the pid makes the name distinct and
  // the loop looks for this sender's url instead of counting files.
  auto sender = make_sender("Fallback " + std::to_string(::getpid()));
  ASSERT_TRUE(sender);
  bool found = false;
  for (const auto& item : fs::directory_iterator(expected)) {
    if (ovrex::test::read_text(item.path()).find(NDIlib_send_get_source_name(sender.get())->url) != std::string::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(Discovery, ANameThatCannotBePublishedGivesNoSender) {
  // Both an empty name and a null name must make creation fail with a null instance.
  NDIlib_send_create_t empty{"", nullptr, false, false};
  EXPECT_EQ(NDIlib_send_create(&empty), nullptr);
  NDIlib_send_create_t none{nullptr, nullptr, false, false};
  EXPECT_EQ(NDIlib_send_create(&none), nullptr);
  // A file where the directory should be.
  ovrex::test::write_text(rendezvous(), "in the way");
  // The regular file at the rendezvous path keeps the directory from being made, so publishing
  // fails and make_sender returns an empty pointer.
  EXPECT_FALSE(make_sender("Blocked"));
}

}  // namespace
}  // namespace ndi_runtime_test
