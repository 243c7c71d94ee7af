// The router seen from other processes: finders list its outputs, receivers get the source a
// route points at.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "ndi/router.h"
#include "receive_fixture.h"
#include "router_test_support.h"
#include "support/process.h"

namespace ovrex::ndi {
namespace {

using namespace std::chrono_literals;
using ovrex::test::ChildProcess;
using ovrex::test::ProcessOptions;
using ovrex::test::run_process;
using test::published_name;

// Each test has a rendezvous directory of its own (set up by the receive-side fixture), which
// the other processes are given too.
struct RouterAcrossProcesses : test::ReceiveTest {
  NdiRouter router;

  std::map<std::string, std::string> child_env() const {
    return ovrex::test::base_env({{"NDI_LOOPBACK_DIR", (tmp / "rendezvous").string()}});
  }

  // What `ndi-test-source --list` prints in another process: "name\turl" lines.
  std::string list_in_other_process(int wait_ms) {
    ProcessOptions options;
    options.args = {"--list", "--wait", std::to_string(wait_ms)};
    options.env = child_env();
    auto result = run_process(NDI_TEST_SOURCE_EXE, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
  }

  // Frames of the source of that name, received by `ndi-test-source --receive` in another
  // process: its summary line ("WxH FORMAT ...") or what went wrong.
  std::string receive_in_other_process(const std::string& name) {
    ProcessOptions options;
    options.args = {"--receive", name, "--frames", "3", "--timeout", ovrex::test::hang_timeout_ms()};
    options.env = child_env();
    auto result = run_process(NDI_TEST_SOURCE_EXE, options);
    return result.exit_status == 0 ? result.out : "exit " + std::to_string(result.exit_status) + ": " + result.err;
  }
};

TEST_F(RouterAcrossProcesses, ARouteIsListedAsASourceByAFinderInAnotherProcess) {
  test::CapturedStdout captured;
  ASSERT_TRUE(router.add_route("Program Feed").ok());
  const std::string url = router.routes()[0].instance.get()
                              ? NDIlib_routing_get_source_name(router.routes()[0].instance.get())->url
                              : "";
  std::string listed = list_in_other_process(2000);
  EXPECT_NE(listed.find(published_name("Program Feed") + "\t" + url + "\n"), std::string::npos) << listed;
  EXPECT_EQ(url.rfind("127.0.0.1:", 0), 0u) << url;

  ASSERT_TRUE(router.rename_route(0, "Studio Feed").ok());
  listed = list_in_other_process(2000);
  EXPECT_NE(listed.find(published_name("Studio Feed") + "\t"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("Program Feed"), std::string::npos) << listed;

  ASSERT_TRUE(router.remove_route(0).ok());
  EXPECT_EQ(list_in_other_process(300), "");
}

TEST_F(RouterAcrossProcesses, AReceiverInAnotherProcessGetsTheSourceTheRoutePointsAt) {
  ProcessOptions wide;
  wide.args = {"Wide Camera", "--width", "64", "--height", "36", "--fps", "30", "--channels", "0"};
  wide.env = child_env();
  ProcessOptions narrow = wide;
  narrow.args = {"Narrow Camera", "--width", "32", "--height", "18", "--fps", "30", "--channels", "0"};
  ChildProcess wide_camera(NDI_TEST_SOURCE_EXE, wide);
  ChildProcess narrow_camera(NDI_TEST_SOURCE_EXE, narrow);
  auto wide_source = test::find_source(published_name("Wide Camera"), ovrex::test::kHangTimeout);
  auto narrow_source = test::find_source(published_name("Narrow Camera"), ovrex::test::kHangTimeout);
  ASSERT_TRUE(wide_source && narrow_source);

  test::CapturedStdout captured;
  ASSERT_TRUE(router.add_route("Router Out").ok());
  ASSERT_TRUE(router.set_route(0, *wide_source).ok());
  EXPECT_EQ(receive_in_other_process("Router Out").rfind("64x36 UYVY", 0), 0u);

  ASSERT_TRUE(router.set_route(0, *narrow_source).ok());
  EXPECT_EQ(receive_in_other_process("Router Out").rfind("32x18 UYVY", 0), 0u);
  std::string out = captured.take();
  EXPECT_NE(out.find("Router: route [0] \"Router Out\" -> \"" + published_name("Narrow Camera") + "\"\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace ovrex::ndi
