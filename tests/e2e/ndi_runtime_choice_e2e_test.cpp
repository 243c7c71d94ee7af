// Which NDI runtime a process uses, chosen at start from its environment: the test source program
// run with the folder of the loopback runtime built as libndi.so.6, with the choice forced, and
// with libraries it must refuse.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::ProcessOptions;
using test::ProcessResult;

// Both folders come from the build: one holds the loopback runtime as libndi.so.6, the other a
// libndi.so.6 without NDIlib_routing_clear.
const std::string kLibraryDir = OVREX_NDI_RUNTIME_LIBRARY_DIR;
const std::string kIncompleteDir = OVREX_NDI_INCOMPLETE_LIBRARY_DIR;
// The test source writes this line to standard error when it runs on the built-in runtime.
const char kBuiltInLine[] = "ndi-test-source: Runtime in use: built-in loopback runtime";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RuntimeChoice : public ::testing::Test {
 protected:
  test::TempDir tmp;

  // runtime sets OVREX_NDI_RUNTIME and dir_v6 sets NDI_RUNTIME_DIR_V6; the v5 folder is left
  // empty, so only the v6 folder can supply a library.
  ProcessOptions options(std::vector<std::string> args, const std::string& runtime, const std::string& dir_v6) const {
    ProcessOptions o;
    o.args = std::move(args);
    o.env = test::base_env({{"NDI_LOOPBACK_DIR", (tmp / "rendezvous").string()},
                            {"OVREX_NDI_RUNTIME", runtime},
                            {"NDI_RUNTIME_DIR_V6", dir_v6},
                            {"NDI_RUNTIME_DIR_V5", ""}});
    return o;
  }
};

TEST_F(RuntimeChoice, ASourcePublishedThroughTheLibraryIsReceivedByAProcessOnTheBuiltInRuntime) {
  // With "auto" and the library folder, the publisher loads the library rather than the built-in
  // runtime.
  ChildProcess publisher(NDI_TEST_SOURCE_EXE, options({"Choice", "--width", "64", "--height", "36"}, "auto", kLibraryDir));
  std::string name;
  ASSERT_TRUE(test::eventually(
      [&] {
        const std::string out = publisher.out_so_far();
        const auto at = out.find("publishing ");
        // Waits for the tab after the name, so a line still being written is not cut short.
        if (at == std::string::npos || out.find('\t', at) == std::string::npos) return false;
        // 11 is the length of "publishing ": for "publishing Host (Choice)\t…" the name starts 11
        // past the match and ends at the tab.
        name = out.substr(at + 11, out.find('\t', at) - at - 11);
        return true;
      }));

  // The receiver is forced onto the built-in runtime while the publisher uses the library, so the
  // two runtimes must interoperate.
  ProcessResult received = test::run_process(
      NDI_TEST_SOURCE_EXE, options({"--receive", name, "--frames", "2", "--timeout", test::hang_timeout_ms()}, "loopback", kLibraryDir));
  EXPECT_EQ(received.exit_status, 0) << received.err;
  EXPECT_TRUE(contains(received.out, "64x36")) << received.out;
  EXPECT_TRUE(contains(received.err, kBuiltInLine)) << received.err;

  publisher.signal(SIGTERM);
  ProcessResult published = publisher.wait(test::kProcessTimeout);
  // Checked after SIGTERM, once the publisher's standard error is complete; the line names the
  // library's path and its version text.
  EXPECT_TRUE(contains(published.err, "ndi-test-source: Runtime in use: NDI runtime library " + kLibraryDir +
                                          "/libndi.so.6 (Quarn NDI loopback runtime 1.0)\n"))
      << published.err;
}

TEST_F(RuntimeChoice, FollowsTheEnvironment) {
  const std::string empty_dir = (tmp / "empty").string();
  fs::create_directories(empty_dir);
  // Each case gives the environment, the expected exit status and substrings standard error must
  // contain.
  const struct {
    const char* runtime;
    std::string dir_v6;
    int exit_status;
    std::vector<std::string> lines;  // lines standard error holds
  } cases[] = {
      {"auto", kLibraryDir, 0, {"ndi-test-source: Runtime in use: NDI runtime library " + kLibraryDir + "/libndi.so.6"}},
      {"", kLibraryDir, 0, {"ndi-test-source: Runtime in use: NDI runtime library " + kLibraryDir + "/libndi.so.6"}},
      {"loopback", kLibraryDir, 0, {kBuiltInLine}},
      {"auto", empty_dir, 0, {kBuiltInLine}},
      {"system", empty_dir, 1,
       {"ndi-test-source: Runtime in use: none (OVREX_NDI_RUNTIME=system", "ndi-test-source: Failed to initialize NDI"}},
      {"auto", kIncompleteDir, 0,
       {"ndi-test-source: Not using the NDI runtime library: " + kIncompleteDir +
            "/libndi.so.6 lacks the entry point NDIlib_routing_clear",
        kBuiltInLine}},
      {"system", kIncompleteDir, 1,
       {"lacks the entry point NDIlib_routing_clear", "ndi-test-source: Failed to initialize NDI"}},
  };
  for (const auto& c : cases) {
    // Names the case in any failure message, since all cases share one test.
    SCOPED_TRACE(std::string(c.runtime) + " " + c.dir_v6);
    // --list with --wait 0 only needs to start the runtime and exit, which is enough to see which
    // runtime was chosen.
    ProcessResult r = test::run_process(NDI_TEST_SOURCE_EXE, options({"--list", "--wait", "0"}, c.runtime, c.dir_v6));
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    // Each expected line only needs to appear as a substring, so partial lines such as the missing
    // entry point also match.
    for (const auto& line : c.lines) EXPECT_TRUE(contains(r.err, line)) << line << "\n" << r.err;
  }
}

}  // namespace
}  // namespace ovrex
