// The headless mode of the real executable over many starts and stops of the audio monitor
// through the API: the threads of the stopped monitors are joined as they end, so the process's
// mapped size stays flat however often the monitor is switched.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "web/web_test_support.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process's mapped size ("VmSize" of /proc/PID/status) in KiB; none when it cannot be read.
std::optional<std::uint64_t> mapped_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) != 0) continue;
    std::istringstream fields(line.substr(7));
    std::uint64_t kib = 0;
    if (fields >> kib) return kib;
  }
  return std::nullopt;
}

class HeadlessMonitorCycles : public ::testing::Test {
 protected:
  test::TempDir tmp;

  test::ProcessOptions options(std::vector<std::string> args) const {
    test::ProcessOptions o;
    o.args = std::move(args);
    o.env = test::base_env({{"HOME", (tmp / "home").string()},
                            {"XDG_CONFIG_HOME", (tmp / "config").string()},
                            {"XDG_DATA_HOME", (tmp / "data").string()},
                            {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                            {"OVREX_WEB_BIND_ADDRESS", "127.0.0.1"},
                            // A scripted sound system without devices, which answers at once.
                            {"OVREX_TEST_AUDIO_BACKEND", "none"},
                            // One malloc arena: the size then moves with what is mapped, not in
                            // the 64 MiB steps of new arenas.
                            {"MALLOC_ARENA_MAX", "1"}});
    o.cwd = tmp.path();
    return o;
  }

  // Switches the API on at a free loopback port before the first start; returns the port.
  std::uint16_t enable_api() {
    const std::uint16_t port = web::test::free_port();
    const std::optional<std::string> failed = web::test::store_web_api_port(tmp / "config/ovrex/quarn-ovrex.db", port);
    EXPECT_FALSE(failed.has_value()) << *failed;
    return port;
  }
};

// Projecting a viewer monitors its audio; ending the projection stops the monitor, whose thread
// then ends. Every ended thread is joined by a later tick, so its stack is given back.
TEST_F(HeadlessMonitorCycles, FortyMonitorStartsAndStopsKeepTheMappedSizeFlat) {
  const std::uint16_t port = enable_api();
  test::ChildProcess camera(NDI_TEST_SOURCE_EXE, options({"Camera 1", "--width", "320", "--height", "180", "--fps",
                                                           "30", "--duration", "3600"}));
  test::ChildProcess child(QUARN_OVREX_EXE, options({"--headless"}));
  ASSERT_TRUE(test::eventually([&] { return child.out_so_far().find("[headless] Running.") != std::string::npos; }))
      << child.out_so_far();
  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump();
  const std::string source = listed["sources"][0]["name"];
  auto assigned = web::test::http(port, "POST", "/api/viewers/0", nlohmann::json{{"source", source}}.dump());
  ASSERT_TRUE(assigned.has_value());
  ASSERT_EQ(assigned->body, R"({"ok":true})");

  const auto cycles = [&](int n) {
    for (int i = 0; i < n; ++i) {
      auto started = web::test::http(port, "POST", "/api/project/0");
      ASSERT_TRUE(started.has_value());
      ASSERT_EQ(started->status, 200) << started->body;
      auto stopped = web::test::http(port, "DELETE", "/api/project");
      ASSERT_TRUE(stopped.has_value());
      ASSERT_EQ(stopped->status, 200) << stopped->body;
    }
  };
  // A few cycles first, so that what the first monitoring maps once (the output, its buffers)
  // is in the baseline.
  ASSERT_NO_FATAL_FAILURE(cycles(4));
  ASSERT_TRUE(test::eventually([&] { return mapped_kib(child.pid()).has_value(); }));
  const std::uint64_t before = *mapped_kib(child.pid());

  ASSERT_NO_FATAL_FAILURE(cycles(40));
  // A thread's stack alone is 8 MiB: forty of them kept would add 320 MiB. Allow the few that
  // may still be ending and some slack for the allocator.
  constexpr std::uint64_t kMarginKib = 40 * 1024;
  std::uint64_t after = 0;
  EXPECT_TRUE(test::eventually([&] {
    after = mapped_kib(child.pid()).value_or(0);
    return after <= before + kMarginKib;
  })) << "mapped " << before << " KiB before the cycles, " << after << " KiB after";

  ASSERT_TRUE(web::test::http(port, "POST", "/api/shutdown").has_value());
  EXPECT_EQ(child.wait(test::kProcessTimeout).exit_status, 0);
}

}  // namespace
}  // namespace ovrex
