// The headless mode of the real executable on a temporary profile with a private NDI rendezvous
// directory: its lines, its ends (Ctrl+C, SIGTERM, the API's shutdown request), and a working
// multiviewer with test sources controlled over the API.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "config/custom_layout.h"
#include "config/database.h"
#include "received_summary.h"
#include "support/process.h"
#include "support/taken_port.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "web/web_test_support.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::ProcessResult;

constexpr const char* kBanner =
    "=== Quarn | Ovrex - Headless Mode ===\nNo GUI window. Control via Web API.\n"
    "Shutdown: Ctrl+C or POST /api/shutdown\n";
constexpr const char* kRunning = "[headless] Running. Press Ctrl+C to stop.\n";
constexpr const char* kFreshStatus =
    "[headless] 0 sources | 0/4 viewers connected | 0 routes | output=false ndi=true decklink=false\n";
constexpr const char* kShuttingDown = "[headless] Shutting down...\n";
constexpr const char* kWebShutdown = "[headless] Shutdown requested via Web API.\n";
const std::vector<std::string> kCameraOnProgram{"Camera 1", "--tally", "program"};
constexpr const char* kApiOff = "[headless] Web API is off: stop the program, set web_api_enabled to true in ";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The first picture of "/api/stream" on 127.0.0.1:port, read within `limit`; empty when none came.
std::string first_stream_picture(std::uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
      const auto at = got.find("Content-Length: ");
      if (at != std::string::npos) {
        const auto end = got.find("\r\n\r\n", at);
        if (end != std::string::npos) {
          const std::size_t length = std::stoul(got.substr(at + 16));
          if (got.size() >= end + 4 + length) {
            std::string picture = got.substr(end + 4, length);
            ::close(fd);
            return picture;
          }
        }
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return {};
}

// Width and height from a baseline JPEG's frame header, or {0, 0}.
std::pair<int, int> jpeg_size(const std::string& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) {
      auto byte = [&](std::size_t k) { return static_cast<int>(static_cast<unsigned char>(jpeg[k])); };
      return {byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6)};
    }
  }
  return {0, 0};
}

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

class HeadlessExecutable : public ::testing::Test {
 protected:
  test::TempDir tmp;

  std::map<std::string, std::string> env() const {
    return test::base_env({{"HOME", (tmp / "home").string()},
                           {"XDG_CONFIG_HOME", (tmp / "config").string()},
                           {"XDG_DATA_HOME", (tmp / "data").string()},
                           {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                           {"OVREX_WEB_BIND_ADDRESS", "127.0.0.1"},
                           // The status line every 300 ms instead of every 10 s.
                           {"OVREX_TEST_STATUS_INTERVAL_MS", "300"}});
  }

  test::ProcessOptions options(std::vector<std::string> args) const {
    test::ProcessOptions o;
    o.args = std::move(args);
    o.env = env();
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

  std::unique_ptr<ChildProcess> start_headless(const std::map<std::string, std::string>& extra_env = {}) {
    test::ProcessOptions o = options({"--headless"});
    for (const auto& [key, value] : extra_env) o.env[key] = value;
    return std::make_unique<ChildProcess>(QUARN_OVREX_EXE, o);
  }

  fs::path log_file() const { return tmp / "data/ovrex/logs/ovrex.log"; }
  bool logged(const std::string& text) const {
    return test::eventually([&] { return contains(test::read_text(log_file()), text); });
  }

  // Waits until one source is listed and shows it in viewer 0; `listed` keeps the source list.
  void show_the_listed_source(std::uint16_t port, nlohmann::json& listed) {
    ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump();
    const nlohmann::json choice{{"source", listed["sources"][0]["name"]}};
    auto assigned = web::test::http(port, "POST", "/api/viewers/0", choice.dump());
    ASSERT_TRUE(assigned.has_value());
    ASSERT_EQ(assigned->body, R"({"ok":true})");
  }

  // "Camera 1", a camera on program, started; then the program, with the camera shown in viewer 0.
  void start_showing_the_camera(std::uint16_t port, std::unique_ptr<ChildProcess>& camera,
                                std::unique_ptr<ChildProcess>& child, nlohmann::json& listed) {
    camera = start_sources(kCameraOnProgram);
    child = start_headless();
    ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
    ASSERT_NO_FATAL_FAILURE(show_the_listed_source(port, listed));
  }

  // A viewer showing "Camera 1" and projected, so that its audio is monitored on the local output.
  void monitor_a_camera(std::uint16_t port) {
    nlohmann::json listed;
    ASSERT_NO_FATAL_FAILURE(show_the_listed_source(port, listed));
    auto projected = web::test::http(port, "POST", "/api/project/0");
    ASSERT_TRUE(projected.has_value());
    ASSERT_EQ(projected->status, 200) << projected->body;
  }

  // Empty 1x1 launchpads, the first one active, and the given settings, before the first start.
  void seed(const std::vector<std::string>& launchpads,
            const std::vector<std::pair<std::string, std::string>>& settings = {}) {
    auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(db.ok()) << db.error();
    for (const auto& [key, value] : settings) ASSERT_TRUE(db.value().set_setting(key, value).ok()) << key;
    for (const std::string& name : launchpads) {
      ASSERT_TRUE(db.value().save_launchpad(name, "1x1", {std::nullopt}).ok()) << name;
    }
    ASSERT_TRUE(db.value().set_setting("last_active_launchpad", launchpads.front()).ok());
  }

  // The API's shutdown, after which the program ends normally.
  void shut_down(std::uint16_t port, ChildProcess& child) {
    ASSERT_TRUE(web::test::http(port, "POST", "/api/shutdown").has_value());
    EXPECT_EQ(child.wait(test::kProcessTimeout).exit_status, 0);
  }

  // A start and a Ctrl+C stop, which must end normally.
  void run_once() {
    auto child = start_headless();
    ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
    child->signal(SIGINT);
    const ProcessResult r = child->wait(test::kProcessTimeout);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  }

  std::unique_ptr<ChildProcess> start_sources(std::vector<std::string> names) {
    names.insert(names.end(), {"--width", "320", "--height", "180", "--fps", "30", "--duration", "3600"});
    return std::make_unique<ChildProcess>(NDI_TEST_SOURCE_EXE, options(std::move(names)));
  }

  // `text` printed from byte `from` of standard output on.
  static bool printed(const ChildProcess& child, const std::string& text, std::size_t from = 0) {
    return test::eventually([&] {
      const std::string out = child.out_so_far();
      return out.size() >= from && out.find(text, from) != std::string::npos;
    });
  }

  // GET of a JSON document; null when there is no reply. Paced, as the callers poll it.
  static nlohmann::json get(std::uint16_t port, const std::string& target) { return web::test::get_json(port, target); }
};

TEST_F(HeadlessExecutable, RunsPrintsTheStatusLineAndStopsOnCtrlC) {
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kFreshStatus)) << child->out_so_far();
  child->signal(SIGINT);
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0);
  // On a fresh profile the API is off; the start says so, naming the database to change.
  const std::string api_off =
      std::string(kApiOff) + (tmp / "config/ovrex/quarn-ovrex.db").string() + " and start it again\n";
  EXPECT_TRUE(contains(r.out, std::string(kBanner) + api_off + kRunning + kFreshStatus)) << r.out;
  EXPECT_TRUE(contains(r.out, kShuttingDown)) << r.out;
  EXPECT_FALSE(contains(r.out, kWebShutdown)) << r.out;
  EXPECT_TRUE(contains(r.out, "Router: shutdown")) << "the ordered shutdown ran";
}

TEST_F(HeadlessExecutable, SigtermRunsTheSameOrderedShutdown) {
  const std::uint16_t port = enable_api();
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  auto added = web::test::http(port, "POST", "/api/router", R"({"name":"Out"})");
  ASSERT_TRUE(added.has_value());
  ASSERT_EQ(added->body, R"({"index":0,"ok":true})");
  child->signal(SIGTERM);
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_TRUE(contains(r.out, kShuttingDown)) << r.out;
  EXPECT_EQ(count_of(r.out, "Router: shutdown\n"), 1u) << r.out;
  EXPECT_FALSE(contains(r.err, "Web API recv error")) << "a normal stop writes no error: " << r.err;
  auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db.value().load_router_routes().value(), (std::vector<config::RouterRoute>{{"Out", std::nullopt}}));
}

// 40 stored router outputs, the 33rd with a name the router refuses, through two runs of the
// program, each ended the way an operator ends it (Ctrl+C, then SIGTERM: the stop saves the routes
// first): each start runs the first 32 it can and says once how many others are not started; a
// removal over the API skips the refused row (one line naming its place) and starts the next one;
// the database keeps every row in its order, with the rename and the removal made in between.
TEST_F(HeadlessExecutable, StoredRouterOutputsBeyondTheLimitStayStoredAcrossStopsAndStarts) {
  const std::uint16_t port = enable_api();
  std::vector<config::RouterRoute> stored;
  for (int i = 0; i < 40; ++i) stored.push_back({"Out " + std::to_string(i), std::nullopt});
  stored[35].target_source = "Cam 35";
  stored[32].name = std::string("Bad\0Name", 8);
  {
    auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db.value().save_router_routes(stored).ok());
  }
  const auto not_started = [](std::size_t total, std::size_t others) {
    return "[Multiviewer] " + std::to_string(total) +
           " router outputs are stored; the first 32 are started (the most allowed), the other " +
           std::to_string(others) + " stay stored and are not started\n";
  };
  const std::string refused =
      "[Multiviewer] Stored router output 32 is not started (Route name contains null byte); it stays stored\n";
  for (const int stop : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(stop == SIGINT ? "Ctrl+C" : "SIGTERM");
    auto child = start_headless();
    ASSERT_TRUE(printed(*child, " | 32 routes | ")) << child->out_so_far();
    const nlohmann::json listed = get(port, "/api/router");
    ASSERT_TRUE(listed.is_object()) << listed.dump();
    ASSERT_EQ(listed["routes"].size(), 32u) << listed.dump();
    EXPECT_EQ(listed["routes"][0]["name"], stored[0].name);
    if (stop == SIGINT) {
      EXPECT_EQ(listed["routes"][31]["name"], "Out 31");
      auto renamed = web::test::http(port, "PATCH", "/api/router/0", R"({"name":"Program"})");
      ASSERT_TRUE(renamed.has_value());
      ASSERT_EQ(renamed->body, R"({"ok":true})");
      stored[0].name = "Program";
      auto removed = web::test::http(port, "DELETE", "/api/router/5");
      ASSERT_TRUE(removed.has_value());
      ASSERT_EQ(removed->body, R"({"ok":true})");
      stored.erase(stored.begin() + 5);
      const nlohmann::json after = get(port, "/api/router");
      ASSERT_EQ(after["routes"].size(), 32u) << after.dump();
      EXPECT_EQ(after["routes"][31]["name"], "Out 33") << "the row after the refused one starts";
    } else {
      EXPECT_EQ(listed["routes"][31]["name"], "Out 33") << "the refused row, now within the first 32, is skipped";
    }
    child->signal(stop);
    const ProcessResult r = child->wait(test::kProcessTimeout);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::string log = test::read_text(log_file());
    EXPECT_EQ(count_of(log, stop == SIGINT ? not_started(40, 8) : not_started(39, 6)), 1u) << log;
    EXPECT_EQ(count_of(log, refused), 1u) << log;
    auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(db.value().load_router_routes().value(), stored);
  }
}

// A stored router row whose name is not UTF-8 (copied from another tool, edited by hand) is not
// run or listed, and not lost: the start names its place once in the log, and a rename over the
// API and the stop write it back in its place, byte for byte, between the two routes that run.
TEST_F(HeadlessExecutable, AStoredRouterRowThatDoesNotReadAsARouteStaysStoredThroughAChangeAndAStop) {
  const std::uint16_t port = enable_api();
  const fs::path file = tmp / "config/ovrex/quarn-ovrex.db";
  {
    auto db = config::Database::open_at(file);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db.value().exec("INSERT INTO router_routes VALUES (0, 'R0', NULL), (1, CAST(X'5231FF' AS TEXT), NULL),"
                                " (2, 'R2', NULL)"));
  }
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, " | 2 routes | ")) << child->out_so_far();
  const nlohmann::json listed = get(port, "/api/router");
  ASSERT_EQ(listed["routes"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["routes"][1]["name"], "R2");
  auto renamed = web::test::http(port, "PATCH", "/api/router/0", R"({"name":"R0b"})");
  ASSERT_TRUE(renamed.has_value());
  ASSERT_EQ(renamed->body, R"({"ok":true})");
  child->signal(SIGTERM);
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;

  const std::string log = test::read_text(log_file());
  EXPECT_EQ(count_of(log, "[Multiviewer] Stored router output 2 is not started (the stored name is text that is not "
                          "UTF-8); it stays stored\n"),
            1u)
      << log;
  auto db = config::Database::open_at(file);
  ASSERT_TRUE(db.ok()) << db.error();
  auto stmt = db.value().prepare(
      "SELECT idx || ' ' || typeof(name) || ':' || hex(name) || ' ' || typeof(target_source) FROM router_routes "
      "ORDER BY idx");
  ASSERT_TRUE(stmt.ok()) << stmt.error();
  std::vector<std::string> rows;
  while (stmt.value().step() == config::Statement::Step::Row) rows.push_back(stmt.value().text(0).value_or("?"));
  EXPECT_EQ(rows, (std::vector<std::string>{"0 text:523062 null", "1 text:5231FF null", "2 text:5232 null"}));
}

// The "Max open files" soft and hard limits of a running process, as /proc shows them.
std::pair<std::string, std::string> open_files_limits(pid_t pid) {
  std::istringstream limits(test::read_text("/proc/" + std::to_string(pid) + "/limits"));
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

// A shell's soft limit of 1024 descriptors would cap receivers, router outputs and clients far
// below what the system allows the program: the program raises it to the hard limit at start.
TEST_F(HeadlessExecutable, TheSoftDescriptorLimitIsRaisedToTheHardLimitAtStart) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= 512) GTEST_SKIP() << "the hard limit leaves no room";
  // The child inherits the lowered soft limit; this process takes its own back at once.
  rlimit lowered = saved;
  lowered.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto child = start_headless();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  const auto [soft, hard] = open_files_limits(child->pid());
  EXPECT_NE(soft, "512");
  EXPECT_EQ(soft, hard);
  child->signal(SIGINT);
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(contains(r.err, "open-descriptor limit")) << "nothing is said when the limit is raised";
}

// The names in the layouts table, in table order.
std::vector<std::string> stored_layout_names(const fs::path& database_file) {
  auto db = config::Database::open_at(database_file);
  EXPECT_TRUE(db.ok()) << db.error();
  if (!db.ok()) return {};
  auto layouts = db.value().load_layouts();
  EXPECT_TRUE(layouts.ok()) << layouts.error();
  std::vector<std::string> names;
  if (layouts.ok()) {
    for (const config::CustomLayout& layout : layouts.value()) names.push_back(layout.name);
  }
  return names;
}

TEST_F(HeadlessExecutable, StoredCustomLayoutsOfEarlierVersionsAreImportedWhenTheTableHasNone) {
  const fs::path profile = tmp / "config/ovrex";
  const fs::path database_file = profile / "quarn-ovrex.db";
  // A profile that has run before: settings stored, no custom layout.
  enable_api();
  ASSERT_TRUE(stored_layout_names(database_file).empty());
  test::write_text(profile / "quarn-ovrex-config.json",
                   R"({"custom_layouts":[{"name":"Rescued","boxes":[[0,0,1,1,1]]}]})");
  run_once();
  EXPECT_EQ(stored_layout_names(database_file), (std::vector<std::string>{"Rescued"}));

  // Every custom layout deleted, and layout files of an earlier version in "layouts": the next
  // start imports them as well (the folder's file after the configuration file's layouts).
  ASSERT_TRUE(config::Database::open_at(database_file).value().delete_layout("Rescued").ok());
  fs::remove(profile / "quarn-ovrex-config.json");
  test::write_text(profile / "layouts/studio.json", R"({"name":"Studio","boxes":[[0,0,1,1,1],[0,0,1,1,2]]})");
  run_once();
  EXPECT_EQ(stored_layout_names(database_file), (std::vector<std::string>{"Studio"}));

  // While a custom layout exists nothing more is imported.
  test::write_text(profile / "layouts/later.json", R"({"name":"Later","boxes":[]})");
  run_once();
  EXPECT_EQ(stored_layout_names(database_file), (std::vector<std::string>{"Studio"}));
}

TEST_F(HeadlessExecutable, ACommandLineErrorExitsTwoWithoutStarting) {
  const ProcessResult r = test::run_process(QUARN_OVREX_EXE, options({"--headless", "--bogus"}));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_FALSE(contains(r.out, "===")) << r.out;
}

TEST_F(HeadlessExecutable, TheApiDrivesViewersOverTestSourcesAndShutsTheProgramDown) {
  const std::uint16_t port = enable_api();
  auto sources = start_sources({"Camera 1", "Camera 2"});
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();

  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 2, listed)) << listed.dump();
  std::string camera1;
  for (const auto& s : listed["sources"]) {
    if (contains(s["name"].get<std::string>(), "(Camera 1)")) camera1 = s["name"];
  }
  ASSERT_FALSE(camera1.empty()) << listed.dump();

  auto assigned = web::test::http(port, "POST", "/api/viewers/0", nlohmann::json{{"source", camera1}}.dump());
  ASSERT_TRUE(assigned.has_value());
  ASSERT_EQ(assigned->body, R"({"ok":true})");

  nlohmann::json viewer;
  EXPECT_TRUE(test::eventually(
      [&] {
        const nlohmann::json doc = get(port, "/api/viewers");
        if (!doc.is_object()) return false;
        viewer = doc["viewers"][0];
        return viewer["connected"] == true && viewer["resolution"].is_string() && viewer["fps"].is_number();
      }))
      << viewer.dump();
  EXPECT_EQ(viewer["source"], camera1);
  EXPECT_GT(viewer["fps"].get<double>(), 0.0);

  auto shutdown = web::test::http(port, "POST", "/api/shutdown");
  ASSERT_TRUE(shutdown.has_value());
  EXPECT_EQ(shutdown->status, 200);
  EXPECT_EQ(shutdown->body, R"({"message":"Headless shutdown requested","ok":true})");
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(contains(r.out, std::string(kWebShutdown) + kShuttingDown)) << r.out;
}

TEST_F(HeadlessExecutable, AMainLoopHeldByALockedStoreAnswersStatusTimeoutAndThenStatusAgain) {
  const std::uint16_t port = enable_api();
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  const auto status_of = [port] { return web::test::http(port, "GET", "/api/status"); };
  // Asked for, so the status is published from every frame.
  ASSERT_TRUE(test::eventually([&] {
    const auto reply = status_of();
    return reply && reply->status == 200;
  }));

  {
    // Another connection holds the store's write lock: a change waits for it in its save, on the
    // main loop, for the store's whole busy time-out (5 s), and then fails.
    auto other = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_TRUE(other.value().exec("BEGIN IMMEDIATE").ok());
    // Once no frame has run for the reply wait (2 s), the status waits like a command and times
    // out. A change at a time, each followed by reads long enough for its hold to end: a read
    // that comes too late in a hold is answered when the loop runs again, so the hold is made
    // again rather than the read timed.
    std::vector<std::future<std::optional<web::test::HttpReply>>> changes;
    std::optional<web::test::HttpReply> hung;
    const auto give_up = std::chrono::steady_clock::now() + test::kHangTimeout;
    while (!(hung && hung->status == 504) && std::chrono::steady_clock::now() < give_up) {
      changes.push_back(std::async(std::launch::async, [port] {
        return web::test::http(port, "PATCH", "/api/preferences", R"({"output_fps":25})");
      }));
      const auto hold_over = std::chrono::steady_clock::now() + 6s;
      while (std::chrono::steady_clock::now() < hold_over) {
        hung = status_of();
        if (hung && hung->status == 504) break;
        std::this_thread::sleep_for(20ms);
      }
    }
    ASSERT_TRUE(hung.has_value());
    EXPECT_EQ(hung->status, 504);
    EXPECT_EQ(hung->body, R"({"ok":false,"error":"Timeout"})");
    ASSERT_TRUE(other.value().exec("ROLLBACK").ok());
  }
  // The loop runs again: so does the status.
  std::optional<web::test::HttpReply> again;
  EXPECT_TRUE(test::eventually([&] {
    again = status_of();
    return again && again->status == 200;
  }));
  if (again) {
    EXPECT_TRUE(contains(again->body, R"("version":"1.0.88")")) << again->body;
  }
  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, AViewerLeftWithoutASourceReportsNoTallyAndNoPicture) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad", "Empty"}));
  auto sources = start_sources(kCameraOnProgram);
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump();
  const std::string camera = listed["sources"][0]["name"];

  const auto show_the_camera = [&] {
    auto assigned = web::test::http(port, "POST", "/api/viewers/0", nlohmann::json{{"source", camera}}.dump());
    ASSERT_TRUE(assigned.has_value());
    ASSERT_EQ(assigned->body, R"({"ok":true})");
    nlohmann::json viewer;
    ASSERT_TRUE(test::eventually([&] {
      const nlohmann::json doc = get(port, "/api/snapshot");
      if (!doc.is_object()) return false;
      viewer = doc["viewers"][0];
      return viewer["tally"] == "program" && viewer["fps"].is_number() && viewer["estimated_fps"].get<double>() > 0;
    })) << viewer.dump();
  };
  const auto reports_nothing = [&](const std::string& after) {
    const nlohmann::json snapshot = get(port, "/api/snapshot");
    ASSERT_TRUE(snapshot.is_object()) << after;
    EXPECT_EQ(snapshot["viewers"][0],
              nlohmann::json::parse(R"({"index":0,"source":null,"connected":false,"resolution":null,"fps":null,)"
                                    R"("tally":"none","bandwidth_mode":"global","estimated_fps":0.0,"frame_count":0})"))
        << after;
    const nlohmann::json viewers = get(port, "/api/viewers");
    ASSERT_TRUE(viewers.is_object()) << after;
    const nlohmann::json& viewer = viewers["viewers"][0];
    EXPECT_EQ(viewer["connected"], false) << after;
    EXPECT_EQ(viewer["tally"], "none") << after;
    EXPECT_TRUE(viewer["fps"].is_null() && viewer["resolution"].is_null()) << after << viewer.dump();
  };

  ASSERT_NO_FATAL_FAILURE(show_the_camera());
  ASSERT_EQ(web::test::http(port, "DELETE", "/api/viewers/0")->status, 200);
  reports_nothing("after the viewer was cleared");

  ASSERT_NO_FATAL_FAILURE(show_the_camera());
  const auto switched = web::test::http(port, "POST", "/api/launchpad", R"({"name":"Empty"})");
  ASSERT_TRUE(switched.has_value());
  ASSERT_EQ(switched->status, 200) << switched->body;
  reports_nothing("after a switch to a launchpad without sources");
  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, ACameraOnProgramThatLeftTheNetworkReportsNoTallyAndNoPictureUntilItReturns) {
  // The profile's settings are written before the first start, so it has no stored launchpad:
  // the viewer's source is held by none.
  const std::uint16_t port = enable_api();
  std::unique_ptr<ChildProcess> camera, child;
  nlohmann::json listed;
  ASSERT_NO_FATAL_FAILURE(start_showing_the_camera(port, camera, child, listed));

  nlohmann::json record;  // viewer 0 in the snapshot
  nlohmann::json viewer;  // viewer 0 in /api/viewers
  const auto read_viewer = [&] {
    const nlohmann::json snapshot = get(port, "/api/snapshot");
    const nlohmann::json viewers = get(port, "/api/viewers");
    if (!snapshot.is_object() || !viewers.is_object()) return false;
    record = snapshot["viewers"][0];
    viewer = viewers["viewers"][0];
    return true;
  };
  const auto on_program = [&] {
    return read_viewer() && viewer["tally"] == "program" && viewer["resolution"] == "320x180" &&
           viewer["fps"].is_number() && record["tally"] == "program" && record["estimated_fps"].get<double>() > 0;
  };
  ASSERT_TRUE(test::eventually(on_program)) << viewer.dump() << record.dump();

  // The camera is killed: it leaves the network while the viewer's receiver waits for it.
  camera->signal(SIGKILL);
  (void)camera->wait(test::kProcessTimeout);
  nlohmann::json listed_now;
  const auto gone = [&] {
    listed_now = get(port, "/api/sources");
    return read_viewer() && viewer["tally"] == "none" && record["tally"] == "none" &&
           listed_now["sources"] == nlohmann::json::array();
  };
  // The receiver drops the camera's tally as soon as it loses the connection; the list drops the
  // camera once discovery no longer finds it, and the program counts it offline 5 + 5 s after
  // its last frame: those on top of the hang bound.
  ASSERT_TRUE(test::eventually(gone, test::kHangTimeout + 10s)) << viewer.dump() << record.dump() << listed_now.dump();
  EXPECT_EQ(viewer["connected"], true) << "the receiver waits for the camera";
  EXPECT_TRUE(viewer["resolution"].is_null() && viewer["fps"].is_null()) << viewer.dump();
  EXPECT_EQ(record["connected"], true);
  EXPECT_TRUE(record["resolution"].is_null() && record["fps"].is_null()) << record.dump();
  EXPECT_EQ(record["estimated_fps"], 0.0) << record.dump();
  // The status line still counts the viewer connected, with no source listed.
  const std::size_t printed_before = child->out_so_far().size();
  EXPECT_TRUE(printed(*child, "[headless] 0 sources | 1/4 viewers connected", printed_before)) << child->out_so_far();

  // Back on the network: the waiting receiver finds it by name, and the viewer reports it again.
  camera = start_sources(kCameraOnProgram);
  EXPECT_TRUE(test::eventually(on_program)) << viewer.dump() << record.dump();
  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, ACameraBackAtANewAddressIsSteeredThroughTheViewerThatShowedIt) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad"}));
  std::unique_ptr<ChildProcess> camera, child;
  nlohmann::json listed;
  ASSERT_NO_FATAL_FAILURE(start_showing_the_camera(port, camera, child, listed));
  const std::string name = listed["sources"][0]["name"];
  const std::string old_url = listed["sources"][0]["url"];
  // A PTZ command through viewer 0 reaches the camera it shows; the reply is 200 once sent.
  const auto steer = [&](double pan_speed) {
    const std::string body = nlohmann::json{{"viewer", 0}, {"command", "pan_tilt_speed"}, {"pan_speed", pan_speed}}.dump();
    const std::optional<web::test::HttpReply> reply = web::test::http(port, "POST", "/api/ptz", body);
    return reply ? std::optional<int>(reply->status) : std::nullopt;
  };
  ASSERT_EQ(steer(0.25), 200);
  EXPECT_TRUE(printed(*camera, R"(<ptz_pan_tilt_speed pan_speed="0.25" tilt_speed="0"/>)")) << camera->out_so_far();

  // The camera goes and comes back at another address, as a restarted sender or a camera with a
  // new network address does.
  camera->signal(SIGKILL);
  (void)camera->wait(test::kProcessTimeout);
  ASSERT_TRUE(test::eventually([&] { return get(port, "/api/sources")["sources"] == nlohmann::json::array(); }));
  EXPECT_EQ(steer(0.5), 409) << "nothing to steer while the camera is away";
  const test::TakenLoopbackPort old_address(old_url);
  camera = start_sources(kCameraOnProgram);
  ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump();
  ASSERT_EQ(listed["sources"][0]["name"], name);
  ASSERT_NE(listed["sources"][0]["url"], old_url);

  // The viewer follows it by name to its new slot: the camera is steered through the viewer again
  // (a command taken before the new receiver has heard that the camera takes PTZ goes nowhere,
  // as the reply of 200 for any source allows, so it is sent again until the camera has it).
  const std::string moved = R"(<ptz_pan_tilt_speed pan_speed="0.75" tilt_speed="0"/>)";
  EXPECT_TRUE(test::eventually([&] {
    if (steer(0.75) == 200 && contains(camera->out_so_far(), moved)) return true;
    std::this_thread::sleep_for(50ms);  // paced, as the program is asked again
    return false;
  })) << "the viewer still holds the camera's old slot: " << camera->out_so_far();
  const nlohmann::json viewers = get(port, "/api/viewers");
  ASSERT_TRUE(viewers.is_object());
  EXPECT_EQ(viewers["viewers"][0]["source"], name) << "the saved source is the same";
  EXPECT_EQ(viewers["viewers"][0]["connected"], true);
  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, AViewerWhoseCameraIsGoneShowsAndSteersNothingOfTheCameraAnotherLaunchpadGaveIt) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"One", "Two"}));
  auto cam_a = start_sources({"Cam A"});
  auto cam_c = std::make_unique<ChildProcess>(
      NDI_TEST_SOURCE_EXE,
      options({"Cam C", "--tally", "program", "--width", "320", "--height", "180", "--fps", "50", "--duration", "3600"}));
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 2, listed)) << listed.dump();
  std::string name_a, name_c;
  for (const nlohmann::json& source : listed["sources"]) {
    const std::string name = source["name"];
    (name.find("(Cam A)") != std::string::npos ? name_a : name_c) = name;
  }
  const auto call = [&](const char* method, const std::string& target, const nlohmann::json& body) {
    const std::optional<web::test::HttpReply> reply = web::test::http(port, method, target, body.dump());
    return reply ? *reply : web::test::HttpReply{};
  };
  const auto switch_to = [&](const char* launchpad) {
    const web::test::HttpReply switched = call("POST", "/api/launchpad", {{"name", launchpad}});
    ASSERT_EQ(switched.status, 200) << switched.body;
  };
  ASSERT_EQ(call("POST", "/api/viewers/0", {{"source", name_a}}).status, 200);
  ASSERT_NO_FATAL_FAILURE(switch_to("Two"));
  ASSERT_EQ(call("POST", "/api/viewers/0", {{"source", name_c}}).status, 200);
  ASSERT_NO_FATAL_FAILURE(switch_to("One"));

  // Cam A is killed and leaves the list, while its viewer waits for it.
  cam_a->signal(SIGKILL);
  (void)cam_a->wait(test::kProcessTimeout);
  ASSERT_TRUE(test::eventually([&] {
    nlohmann::json now;
    return web::test::sources_listed(port, 1, now) && now["sources"][0]["name"] == name_c;
  }));
  const auto zoom = [&] { return call("POST", "/api/ptz", {{"viewer", 0}, {"command", "zoom"}, {"zoom", 0.5}}); };
  EXPECT_EQ(zoom().status, 409);

  // Launchpad Two shows Cam C on program; back on One, the viewer shows nothing of Cam C.
  ASSERT_NO_FATAL_FAILURE(switch_to("Two"));
  nlohmann::json viewer;
  ASSERT_TRUE(test::eventually([&] {
    viewer = get(port, "/api/viewers")["viewers"][0];
    return viewer["tally"] == "program" && viewer["resolution"] == "320x180";
  })) << viewer.dump();
  ASSERT_NO_FATAL_FAILURE(switch_to("One"));
  const auto shows_nothing_of_cam_c = [&](const char* when) {
    SCOPED_TRACE(when);
    const nlohmann::json viewers = get(port, "/api/viewers");
    ASSERT_TRUE(viewers.is_object());
    const nlohmann::json& shown = viewers["viewers"][0];
    EXPECT_EQ(shown["source"], name_a) << shown.dump();
    EXPECT_EQ(shown["connected"], false) << shown.dump();
    EXPECT_EQ(shown["tally"], "none") << shown.dump();
    EXPECT_TRUE(shown["resolution"].is_null() && shown["fps"].is_null()) << shown.dump();
    const web::test::HttpReply refused = zoom();
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(nlohmann::json::parse(refused.body, nullptr, false)["error"], "The viewer's source is gone")
        << refused.body;
  };
  shows_nothing_of_cam_c("right after the switch");
  // Status lines are printed every 300 ms: a few of them later, it is the same.
  const std::size_t printed_before = child->out_so_far().size();
  ASSERT_TRUE(printed(*child, "[headless] 1 sources | 0/1 viewers connected", printed_before)) << child->out_so_far();
  shows_nothing_of_cam_c("later");
  EXPECT_FALSE(contains(cam_c->out_so_far(), "<ptz_")) << "the camera on air was never moved";

  // Cam A returns: the viewer connects to it, and commands reach it (once its receiver has
  // heard that it takes PTZ commands).
  cam_a = start_sources({"Cam A"});
  EXPECT_TRUE(test::eventually([&] {
    if (zoom().status == 200 && contains(cam_a->out_so_far(), "<ptz_zoom")) return true;
    std::this_thread::sleep_for(50ms);
    return false;
  })) << get(port, "/api/viewers").dump() << cam_a->out_so_far();
  EXPECT_FALSE(contains(cam_c->out_so_far(), "<ptz_"));
  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, ACameraThatLeftOnProgramAndReturnsOnPreviewNeverShowsProgramAgain) {
  const std::uint16_t port = enable_api();
  std::unique_ptr<ChildProcess> camera, child;
  nlohmann::json listed;
  ASSERT_NO_FATAL_FAILURE(start_showing_the_camera(port, camera, child, listed));
  nlohmann::json viewer;  // viewer 0 in /api/viewers
  const auto read_viewer = [&] {
    const nlohmann::json viewers = get(port, "/api/viewers");
    if (!viewers.is_object()) return false;
    viewer = viewers["viewers"][0];
    return true;
  };
  ASSERT_TRUE(test::eventually([&] { return read_viewer() && viewer["tally"] == "program"; })) << viewer.dump();

  // The camera leaves: its receiver loses the connection and waits for it, and nothing of what
  // the camera said stays, though the camera may still be listed.
  camera->signal(SIGKILL);
  (void)camera->wait(test::kProcessTimeout);
  ASSERT_TRUE(logged("[NDI] Connection to the source lost: tally Program -> None")) << test::read_text(log_file());
  const auto gone = [&] {
    return read_viewer() && viewer["tally"] == "none" && viewer["fps"].is_null() && viewer["resolution"].is_null();
  };
  ASSERT_TRUE(test::eventually(gone)) << viewer.dump();

  // It returns on preview (at another address; the one it left may still be listed): from then
  // on, every answer shows no tally or the camera's new one.
  camera = start_sources({"Camera 1", "--tally", "preview"});
  std::optional<nlohmann::json> stale;  // the first answer that still shows program
  const bool on_preview = test::eventually(
      [&] {
        if (!read_viewer()) return false;
        if (viewer["tally"] == "program" && !stale) stale = viewer;
        return viewer["tally"] == "preview";
      },
      test::kHangTimeout + 10s);
  EXPECT_FALSE(stale.has_value()) << stale.value_or(nullptr).dump();
  EXPECT_TRUE(on_preview) << viewer.dump();
  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, ALaunchpadWithNdiOutputOnIsAProgramSourceAnotherProcessReceives) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad"}, {{"output_name", "Ovrex"}, {"output_fps", "25"}}));
  auto sources = start_sources({"Camera 1"});
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();

  auto on = web::test::http(port, "POST", "/api/output", R"({"enabled":true})");
  ASSERT_TRUE(on.has_value());
  ASSERT_EQ(on->status, 200) << on->body;
  auto ndi = web::test::http(port, "POST", "/api/launchpad/ndi", R"({"name":"Pad","enabled":true})");
  ASSERT_TRUE(ndi.has_value());
  ASSERT_EQ(ndi->status, 200) << ndi->body;

  // The program of "Pad" reaches a receiver in a third process as a full-HD picture.
  test::ProcessOptions receive = options({"--receive", "Ovrex - Pad", "--frames", "10", "--timeout", test::hang_timeout_ms()});
  const ProcessResult r = test::run_process(NDI_TEST_SOURCE_EXE, receive);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "1920x1080")) << r.out;

  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, AnotherLaunchpadsProgramOutputIsNeitherListedNorAssignable) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad", "Pad 2"}, {{"output_name", "Ovrex"}, {"output_fps", "25"}}));
  auto camera = start_sources({"Camera 1"});
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  ASSERT_EQ(web::test::http(port, "POST", "/api/output", R"({"enabled":true})")->status, 200);
  ASSERT_EQ(web::test::http(port, "POST", "/api/launchpad/ndi", R"({"name":"Pad 2","enabled":true})")->status, 200);

  // The program of "Pad 2" is on the network: another process receives it.
  const ProcessResult received =
      test::run_process(NDI_TEST_SOURCE_EXE, options({"--receive", "Ovrex - Pad 2", "--frames", "3", "--timeout", "30000"}));
  ASSERT_EQ(received.exit_status, 0) << received.out << received.err;
  // A source that appears after it proves that the program has read the network since.
  auto marker = start_sources({"Marker"});
  nlohmann::json listed;
  ASSERT_TRUE(test::eventually(
      [&] {
        listed = get(port, "/api/sources");
        return listed.is_object() && contains(listed.dump(), "(Marker)");
      },
      test::kHangTimeout))
      << listed.dump();
  std::string camera1;
  for (const auto& s : listed["sources"]) {
    const std::string name = s["name"];
    EXPECT_FALSE(contains(name, "Ovrex")) << name;
    if (contains(name, " (Camera 1)")) camera1 = name;
  }
  ASSERT_FALSE(camera1.empty()) << listed.dump();

  // Named directly, in the network's form, it is refused and the viewer stays empty.
  const std::string own = camera1.substr(0, camera1.find(" (Camera 1)")) + " (Ovrex - Pad 2)";
  auto assigned = web::test::http(port, "POST", "/api/viewers/0", nlohmann::json{{"source", own}}.dump());
  ASSERT_TRUE(assigned.has_value());
  EXPECT_EQ(assigned->status, 400);
  EXPECT_EQ(assigned->body, R"({"error":"Source is a program output of this multiviewer","ok":false})");
  const nlohmann::json viewers = get(port, "/api/viewers");
  ASSERT_TRUE(viewers.is_object());
  EXPECT_EQ(viewers["viewers"][0]["connected"], false) << viewers.dump();

  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, OnlyTheActiveLaunchpadsSourcesAreReceivedWithoutAWindow) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad"}));
  auto sources = start_sources({"Camera 1", "Camera 2"});
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  // Each launchpad shows one camera: the active one Camera 1, the other one Camera 2.
  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 2, listed)) << listed.dump();
  std::map<std::string, std::string> url_of;
  for (const auto& s : listed["sources"]) {
    const std::string name = s["name"];
    url_of[contains(name, "(Camera 1)") ? "Camera 1" : "Camera 2"] = s["url"];
  }
  {
    auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(db.ok()) << db.error();
    for (const auto& s : listed["sources"]) {
      const std::string name = s["name"];
      ASSERT_TRUE(db.value().save_launchpad(contains(name, "(Camera 1)") ? "Pad" : "Pad 2", "1x1", {name}).ok());
    }
  }
  const fs::path log = tmp / "data/ovrex/logs/ovrex.log";
  const auto attached = [&](const std::string& camera) {
    return contains(test::read_text(log), "attach NEW key=\"url::" + url_of.at(camera) + "\"");
  };
  ASSERT_TRUE(test::eventually([&] { return attached("Camera 1"); }, test::kHangTimeout)) << test::read_text(log);
  // Every later request is answered after one more output pass; none receives Camera 2.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(get(port, "/api/status").is_object());
  EXPECT_FALSE(attached("Camera 2")) << test::read_text(log);

  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, TheStreamShowsTheActiveLaunchpadsProgramAsA960x540Picture) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad"}));
  auto sources = start_sources({"Camera 1"});
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();

  const std::string picture = first_stream_picture(port, test::kHangTimeout);
  ASSERT_GE(picture.size(), 4u) << "no picture on the stream";
  EXPECT_EQ(picture.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(picture.substr(picture.size() - 2), "\xFF\xD9");
  EXPECT_EQ(jpeg_size(picture), (std::pair<int, int>{960, 540}));

  shut_down(port, *child);
}

// The layout designer's process (here another connection to the same database file) deletes the
// custom layout on screen while the active launchpad's program is sent through it: the layout on
// screen becomes the first built-in one, for the API as for the stored launchpad, and the program
// and the stream go on. The receiver started after the change was seen gets every frame it asks
// for, all of them sent after the deletion.
TEST_F(HeadlessExecutable, ALayoutDeletedByAnotherProcessGivesWayToTheFirstBuiltInAndTheProgramGoesOn) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad"}, {{"output_name", "Ovrex"}, {"output_fps", "25"}}));
  const fs::path database_file = tmp / "config/ovrex/quarn-ovrex.db";
  {
    auto db = config::Database::open_at(database_file);
    ASSERT_TRUE(db.ok()) << db.error();
    const config::CustomLayout stage{"Stage", {config::ViewerBox::source(0, 0, 0.5f, 1, 1),
                                               config::ViewerBox::source(0.5f, 0, 0.5f, 1, 2)}};
    ASSERT_TRUE(db.value().save_layout(stage).ok());
    ASSERT_TRUE(db.value().save_launchpad("Pad", "Stage", {std::nullopt, std::nullopt}).ok());
  }
  auto camera = start_sources({"Camera 1"});
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  ASSERT_EQ(web::test::http(port, "POST", "/api/output", R"({"enabled":true})")->status, 200);
  ASSERT_EQ(web::test::http(port, "POST", "/api/launchpad/ndi", R"({"name":"Pad","enabled":true})")->status, 200);
  nlohmann::json status = get(port, "/api/status");
  ASSERT_EQ(status.value("layout", ""), "Stage") << status.dump();
  const auto receive = [&](int frames) {
    return test::run_process(NDI_TEST_SOURCE_EXE, options({"--receive", "Ovrex - Pad", "--frames",
                                                           std::to_string(frames), "--timeout", test::hang_timeout_ms()}));
  };
  const ProcessResult before = receive(3);
  ASSERT_EQ(before.exit_status, 0) << before.out << before.err;

  {
    auto designer = config::Database::open_at(database_file);
    ASSERT_TRUE(designer.ok()) << designer.error();
    ASSERT_TRUE(designer.value().delete_layout("Stage").ok());
  }
  EXPECT_TRUE(test::eventually([&] {
    status = get(port, "/api/status");
    return status.value("layout", "") == "1x1";
  })) << status.dump();
  EXPECT_EQ(status.value("launchpad", ""), "Pad");
  const nlohmann::json viewers = get(port, "/api/viewers");
  ASSERT_TRUE(viewers.is_object()) << viewers.dump();
  EXPECT_EQ(viewers["viewers"].size(), 1u) << viewers.dump();
  for (const auto& viewer : viewers["viewers"]) EXPECT_EQ(viewer["assignable"], true) << viewers.dump();
  const nlohmann::json launchpads = get(port, "/api/launchpads");
  ASSERT_TRUE(launchpads.is_object()) << launchpads.dump();
  EXPECT_EQ(launchpads["launchpads"][0]["layout"], "1x1") << launchpads.dump();
  EXPECT_TRUE(logged("[Multiviewer] Layout 'Stage' is no longer stored; showing '1x1' in its place"))
      << test::read_text(log_file());

  // Every frame asked for arrives, full HD, after the change.
  constexpr int kFrames = 25;
  const ProcessResult after = receive(kFrames);
  ASSERT_EQ(after.exit_status, 0) << after.out << after.err;
  const std::optional<test::ReceivedSummary> summary = test::ReceivedSummary::read(after.out);
  ASSERT_TRUE(summary) << after.out;
  EXPECT_EQ(summary->width, 1920);
  EXPECT_EQ(summary->height, 1080);
  EXPECT_EQ(summary->frames, kFrames);
  const std::string picture = first_stream_picture(port, test::kHangTimeout);
  EXPECT_EQ(jpeg_size(picture), (std::pair<int, int>{960, 540})) << "the stream shows the program";

  shut_down(port, *child);
}

// A source 1280x720 wide reaches a proxy receiver as 640x360. With the active launchpad showing
// the source, its program output keeps a receiver of its own under the same key as the viewer.
TEST_F(HeadlessExecutable, AReceiveBandwidthChangeThroughThePreferencesReachesTheShownSource) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad"}, {{"bandwidth_mode", "\"Lowest\""}}));
  test::ProcessOptions publish = options({"Camera 1", "--width", "1280", "--height", "720", "--fps", "15",
                                          "--duration", "120"});
  test::ChildProcess source(NDI_TEST_SOURCE_EXE, publish);
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();

  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump();
  const std::string camera = listed["sources"][0]["name"];
  auto assigned = web::test::http(port, "POST", "/api/viewers/0", nlohmann::json{{"source", camera}}.dump());
  ASSERT_TRUE(assigned.has_value());
  ASSERT_EQ(assigned->body, R"({"ok":true})");

  const auto shows = [&](const std::string& resolution) {
    nlohmann::json viewer;
    const bool seen = test::eventually(
        [&] {
          const nlohmann::json doc = get(port, "/api/viewers");
          if (!doc.is_object()) return false;
          viewer = doc["viewers"][0];
          return viewer["resolution"] == resolution;
        },
        test::kHangTimeout);
    return seen ? testing::AssertionSuccess() : testing::AssertionFailure() << viewer.dump();
  };
  ASSERT_TRUE(shows("640x360"));

  const auto patch = [&](const std::string& mode) {
    auto reply = web::test::http(port, "PATCH", "/api/preferences", nlohmann::json{{"bandwidth_mode", mode}}.dump());
    return reply && reply->body == R"({"ok":true})";
  };
  ASSERT_TRUE(patch("Highest"));
  EXPECT_TRUE(shows("1280x720"));
  ASSERT_TRUE(patch("Lowest"));
  EXPECT_TRUE(shows("640x360"));

  shut_down(port, *child);
  const std::string log = test::read_text(tmp / "data/ovrex/logs/ovrex.log");
  EXPECT_TRUE(contains(log, "attach SHARED")) << "the program output and the viewer share one receiver";
}

TEST_F(HeadlessExecutable, SigtermWhileTheAudioDeviceNeverClosesExitsZeroWithTheRoutesSaved) {
  const std::uint16_t port = enable_api();
  auto camera = start_sources({"Camera 1"});
  auto child = start_headless({{"OVREX_TEST_AUDIO_BACKEND", "stuck-close"}});
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  // The output the engine opened at its start is let go while nothing is monitored; that close
  // is already stuck and is given up after a few seconds.
  const std::string given_up = "Audio output: the device did not close within";
  ASSERT_TRUE(logged(given_up)) << test::read_text(log_file());
  ASSERT_EQ(web::test::http(port, "POST", "/api/router", R"({"name":"Out"})")->status, 200);
  ASSERT_NO_FATAL_FAILURE(monitor_a_camera(port));
  ASSERT_TRUE(logged("Audio output started")) << test::read_text(log_file());

  child->signal(SIGTERM);
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_TRUE(contains(r.out, "Router: shutdown")) << r.out;
  const std::string log = test::read_text(log_file());
  const std::size_t first = log.find(given_up);
  EXPECT_NE(log.find(given_up, first + 1), std::string::npos) << "the shutdown's close was given up too:\n" << log;
  auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db.value().load_router_routes().value(), (std::vector<config::RouterRoute>{{"Out", std::nullopt}}));
}


// While the program stops no command runs any more: a request that comes meanwhile is answered
// that the program is shutting down, at once, rather than timed out as if its command might
// still run. The stop is held up by an audio device whose close never finishes.
TEST_F(HeadlessExecutable, ACommandThatComesWhileTheProgramStopsIsAnsweredThatItIsShuttingDown) {
  const std::uint16_t port = enable_api();
  auto camera = start_sources({"Camera 1"});
  auto child = start_headless({{"OVREX_TEST_AUDIO_BACKEND", "stuck-close"}});
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  ASSERT_TRUE(logged("Audio output: the device did not close within")) << test::read_text(log_file());
  ASSERT_NO_FATAL_FAILURE(monitor_a_camera(port));
  ASSERT_TRUE(logged("Audio output started")) << test::read_text(log_file());

  child->signal(SIGTERM);
  ASSERT_TRUE(printed(*child, kShuttingDown)) << child->out_so_far();
  // The stop now waits for the monitored output's close (3 s), longer than a reply's wait (2 s).
  auto late = web::test::http(port, "POST", "/api/router", R"({"name":"Late"})");
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->status, 503);
  EXPECT_EQ(late->body, R"({"ok":false,"error":"App shutting down"})");
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
  ASSERT_TRUE(db.ok());
  EXPECT_TRUE(db.value().load_router_routes().value().empty()) << "the refused command never ran";
}

// Requests whose framing would let their body run as a request of its own: each is refused and
// its connection closed, and the request sent as its body never runs.
TEST_F(HeadlessExecutable, ARequestHiddenInAnotherRequestsBodyNeverRuns) {
  const std::uint16_t port = enable_api();
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  const std::string fps = R"({"output_fps":48})";
  const std::string hidden = "PATCH /api/preferences HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(fps.size()) + "\r\n\r\n" + fps;
  const std::string post = "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::vector<std::string> framings{
      post + "Transfer-Encoding: gzip\r\n\r\n",
      post + "Transfer-Encoding: chunked, gzip\r\n\r\n",
      post + "Transfer-Encoding: identity\r\n\r\n",
      post + "Transfer-Encoding: x\r\n\r\n",
      post + "Transfer-Encoding: chunked, chunked\r\n\r\n",
      post + "Transfer-Encoding: Chunked, CHUNKED\r\n\r\n",
      "POST /api/layout HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
      "0\r\n\r\n",
  };
  for (const std::string& framing : framings) {
    SCOPED_TRACE(framing);
    web::test::Client client(port);
    ASSERT_TRUE(client.send(framing + hidden));
    auto reply = client.read_reply();
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->body, R"({"ok":false,"error":"Bad request"})");
    EXPECT_EQ(reply->status, 400);
    EXPECT_TRUE(client.closed_within(test::kHangTimeout));
  }
  // Every refused connection is closed: a request read from any of them would have run by now.
  EXPECT_EQ(get(port, "/api/preferences")["output_fps"], 30);
  // The same request sent as a request of its own changes the rate.
  web::test::Client client(port);
  ASSERT_TRUE(client.send(hidden));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(get(port, "/api/preferences")["output_fps"], 48);
  shut_down(port, *child);
}

// The real sound stack of a machine without a sound card or server (as here and in CI): the
// output cannot start, and ten seconds of monitoring add no more than a few lines to the log.
TEST_F(HeadlessExecutable, AMonitoredViewerWithoutASoundDeviceWritesOnlyAFewLines) {
  const std::uint16_t port = enable_api();
  auto camera = start_sources({"Camera 1"});
  auto child = start_headless({{"JACK_NO_START_SERVER", "1"}});
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  ASSERT_NO_FATAL_FAILURE(monitor_a_camera(port));
  ASSERT_TRUE(test::eventually([&] {
    const std::string log = test::read_text(log_file());
    return contains(log, "Audio output unavailable: ") || contains(log, "Audio output started");
  })) << test::read_text(log_file());
  const std::size_t lines_before = test::split_lines(test::read_text(log_file())).size();
  // Ten seconds on the program's own clock: 34 more status lines at one per 300 ms.
  const std::size_t status_before = count_of(child->out_so_far(), "[headless] 1 sources");
  ASSERT_TRUE(test::eventually(
      [&] { return count_of(child->out_so_far(), "[headless] 1 sources") >= status_before + 34; },
      std::chrono::milliseconds(4 * test::kHangTimeout)));
  const std::string log = test::read_text(log_file());
  EXPECT_LE(test::split_lines(log).size(), lines_before + 3) << log;
  EXPECT_LE(count_of(log, "Audio output unavailable: "), 1u) << log;
  shut_down(port, *child);
}

// Projecting a viewer monitors its audio; ending the projection stops the monitor, whose thread
// then ends. Every ended thread is joined by a later tick, so its stack is given back and the
// process's mapped size stays flat however often the monitor is switched.
TEST_F(HeadlessExecutable, FortyMonitorStartsAndStopsKeepTheMappedSizeFlat) {
  const std::uint16_t port = enable_api();
  auto camera = start_sources({"Camera 1"});
  // A scripted sound system without devices, which answers at once; one malloc arena, so that the
  // size moves with what is mapped, not in the 64 MiB steps of new arenas.
  auto child = start_headless({{"OVREX_TEST_AUDIO_BACKEND", "none"}, {"MALLOC_ARENA_MAX", "1"}});
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  ASSERT_NO_FATAL_FAILURE(monitor_a_camera(port));
  const auto cycles = [&](int n) {
    for (int i = 0; i < n; ++i) {
      auto stopped = web::test::http(port, "DELETE", "/api/project");
      ASSERT_TRUE(stopped.has_value());
      ASSERT_EQ(stopped->status, 200) << stopped->body;
      auto started = web::test::http(port, "POST", "/api/project/0");
      ASSERT_TRUE(started.has_value());
      ASSERT_EQ(started->status, 200) << started->body;
    }
  };
  // A few cycles first, so that what the first monitoring maps once (the output, its buffers)
  // is in the baseline.
  ASSERT_NO_FATAL_FAILURE(cycles(4));
  ASSERT_TRUE(test::eventually([&] { return mapped_kib(child->pid()).has_value(); }));
  const std::uint64_t before = *mapped_kib(child->pid());

  ASSERT_NO_FATAL_FAILURE(cycles(40));
  // A thread's stack alone is 8 MiB: forty of them kept would add 320 MiB. Allow the few that
  // may still be ending and some slack for the allocator.
  constexpr std::uint64_t kMarginKib = 40 * 1024;
  std::uint64_t after = 0;
  EXPECT_TRUE(test::eventually([&] {
    after = mapped_kib(child->pid()).value_or(0);
    return after <= before + kMarginKib;
  })) << "mapped " << before << " KiB before the cycles, " << after << " KiB after";
  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, SigtermDuringTheStartRunsTheOrderedShutdownOnceTheEngineExists) {
  // The sound system does not answer, which holds the start for a few seconds.
  auto child = start_headless({{"OVREX_TEST_AUDIO_BACKEND", "stuck-enumeration"}});
  ASSERT_TRUE(printed(*child, "Shutdown: Ctrl+C or POST /api/shutdown\n")) << child->out_so_far();
  child->signal(SIGTERM);
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.term_signal, 0);
  const std::size_t running = r.out.find(kRunning);
  const std::size_t down = r.out.find(kShuttingDown);
  ASSERT_NE(down, std::string::npos) << r.out;
  EXPECT_LT(running, down) << r.out;
  EXPECT_FALSE(contains(r.out, "[headless] 0 sources")) << "the loop ended at its first tick: " << r.out;
  EXPECT_TRUE(contains(r.out, "Router: shutdown")) << r.out;
  EXPECT_TRUE(contains(test::read_text(log_file()), "Audio: the sound system did not answer within"));
}

TEST_F(HeadlessExecutable, ASecondStopRequestEndsTheProcessAtOnce) {
  auto child = start_headless({{"OVREX_TEST_AUDIO_BACKEND", "stuck-enumeration"}});
  ASSERT_TRUE(printed(*child, "Shutdown: Ctrl+C or POST /api/shutdown\n")) << child->out_so_far();
  child->signal(SIGTERM);
  ASSERT_TRUE(logged("Stop requested (signal 15); a second request ends the program at once"));
  child->signal(SIGTERM);
  const ProcessResult r = child->wait(test::kProcessTimeout);
  EXPECT_EQ(r.term_signal, SIGTERM) << r.out;
  EXPECT_TRUE(logged("Second stop request (signal 15): ending at once"));
}

TEST_F(HeadlessExecutable, ASecondStartOfTheProfileIsRefusedAndTheFirstKeepsItsLogAndApi) {
  const std::uint16_t port = enable_api();
  auto first = start_headless();
  ASSERT_TRUE(printed(*first, kRunning)) << first->out_so_far();
  ASSERT_TRUE(printed(*first, "Web API listening on http://127.0.0.1:" + std::to_string(port)));
  const std::string first_log = test::read_text(log_file());

  for (std::vector<std::string> args : {std::vector<std::string>{"--headless"}, std::vector<std::string>{}}) {
    const ProcessResult second = test::run_process(QUARN_OVREX_EXE, options(args));
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.err, "Another instance of Quarn | Ovrex is already running with this profile (process " +
                              std::to_string(first->pid()) + "); this start ends without changing anything.\n");
    EXPECT_EQ(second.out, "") << "no log, no banner";
  }
  EXPECT_FALSE(fs::exists(tmp / "data/ovrex/logs/ovrex-prev.log")) << "the running instance's log stays where it is";
  EXPECT_EQ(test::read_text(log_file()).rfind(first_log, 0), 0u);
  EXPECT_TRUE(get(port, "/api/status").is_object()) << "the first instance still answers";

  // The designer and the diagnostic viewer work on the same profile beside it (here they only
  // lack a display), each with a log of its own, started twice: the running instance's log is
  // neither moved nor replaced.
  for (const auto& [args, log] : {std::pair<std::string, std::string>{"--designer", "ovrex-designer"},
                                  std::pair<std::string, std::string>{"--debug", "ovrex-viewer"}}) {
    for (int run = 0; run < 2; ++run) {
      const ProcessResult beside = test::run_process(QUARN_OVREX_EXE, options({args}));
      EXPECT_FALSE(contains(beside.err, "Another instance")) << beside.err;
      EXPECT_TRUE(contains(beside.out, "Logging to: " + (tmp / "data/ovrex/logs" / (log + ".log")).string()))
          << beside.out;
    }
    EXPECT_TRUE(contains(test::read_text(tmp / "data/ovrex/logs" / (log + ".log")), "Error: ")) << log;
    EXPECT_TRUE(contains(test::read_text(tmp / "data/ovrex/logs" / (log + "-prev.log")), "Error: ")) << log;
  }
  EXPECT_FALSE(fs::exists(tmp / "data/ovrex/logs/ovrex-prev.log"));
  EXPECT_EQ(test::read_text(log_file()).rfind(first_log, 0), 0u);
  EXPECT_FALSE(contains(test::read_text(log_file()), "DISPLAY")) << "the others' lines are in their own logs";
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first->pid()) + "/fd/2", ec), log_file())
      << "the running instance still writes its own log file";
  shut_down(port, *first);
}

TEST_F(HeadlessExecutable, AMistypedOutputSwitchIsRefusedAndTheOutputStaysAsItWas) {
  const std::uint16_t port = enable_api();
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  ASSERT_EQ(web::test::http(port, "POST", "/api/output", R"({"enabled":true})")->status, 200);
  auto typo = web::test::http(port, "POST", "/api/output", R"({"enable":true})");
  ASSERT_TRUE(typo.has_value());
  EXPECT_EQ(typo->status, 400);
  EXPECT_EQ(typo->body, R"({"ok":false,"error":"Missing 'enabled' field"})");
  EXPECT_EQ(get(port, "/api/output")["enabled"], true);
  shut_down(port, *child);
}

// The custom layouts GET /api/layouts lists; none when there is no 200 reply.
std::optional<std::vector<std::string>> listed_custom_layouts(std::uint16_t port) {
  const auto reply = web::test::http(port, "GET", "/api/layouts");
  if (!reply || reply->status != 200) return std::nullopt;
  std::vector<std::string> names;
  const nlohmann::json document = nlohmann::json::parse(reply->body);
  for (const auto& entry : document["layouts"]) {
    if (entry["custom"] == true) names.push_back(entry["name"]);
  }
  return names;
}

TEST_F(HeadlessExecutable, TheLayoutListAnswersWhatAnotherProcessLeftInTheDatabaseAtThatRequest) {
  const std::uint16_t port = enable_api();
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  using Names = std::vector<std::string>;
  ASSERT_EQ(listed_custom_layouts(port), Names{});

  // Each change is committed by another connection before the request is sent, as the layout
  // designer's saves and deletes are: the next request lists it, with no wait in between.
  const fs::path database_file = tmp / "config/ovrex/quarn-ovrex.db";
  auto designer = config::Database::open_at(database_file);
  ASSERT_TRUE(designer.ok()) << designer.error();
  ASSERT_TRUE(designer.value().save_layout({"Stage", {config::ViewerBox::source(0, 0, 1, 1, 1)}}).ok());
  EXPECT_EQ(listed_custom_layouts(port), Names{"Stage"});
  ASSERT_TRUE(designer.value().save_layout({"Booth", {}}).ok());
  EXPECT_EQ(listed_custom_layouts(port), (Names{"Stage", "Booth"}));
  ASSERT_TRUE(designer.value().delete_layout("Stage").ok());
  EXPECT_EQ(listed_custom_layouts(port), Names{"Booth"});
  ASSERT_TRUE(designer.value().delete_layout("Booth").ok());
  EXPECT_EQ(listed_custom_layouts(port), Names{});
  shut_down(port, *child);
}

// The 1-based column of the second `"key":` in a one-line body.
std::size_t second_key_column(const std::string& body, const std::string& key) {
  const std::string member = "\"" + key + "\":";
  return body.find(member, body.find(member) + 1) + 1;
}

TEST_F(HeadlessExecutable, EveryRouteRefusesABodyWithAMemberGivenTwiceAndNothingChanges) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad", "Other"}));
  {
    auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db.value().save_layout({"Studio", {config::ViewerBox::source(0, 0, 1, 1, 1)}}).ok());
  }
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  ASSERT_EQ(web::test::http(port, "POST", "/api/router", R"({"name":"Out"})")->status, 200);

  // Everything a change through these routes could touch.
  const auto state = [port] {
    std::string all;
    for (const char* path : {"/api/status", "/api/viewers", "/api/launchpads", "/api/layouts", "/api/layouts/designer",
                             "/api/output", "/api/router", "/api/preferences", "/api/discovery"}) {
      const auto reply = web::test::http(port, "GET", path);
      all += std::string(path) + " " + (reply ? std::to_string(reply->status) + " " + reply->body : "no reply") + "\n";
    }
    return all;
  };
  const std::string before = state();

  // Every route that reads a body, each body one the route would act on with either value.
  const std::string box = R"({"x":0,"y":0,"width":1,"height":1,"viewer_number":1})";
  const struct {
    std::string method, path, body, key;
  } cases[] = {
      {"POST", "/api/layout", R"({"name":"2x2","name":"3x3"})", "name"},
      {"POST", "/api/launchpad", R"({"name":"Other","name":"Other"})", "name"},
      {"PATCH", "/api/launchpad", R"({"old_name":"Other","new_name":"B","new_name":"C"})", "new_name"},
      {"POST", "/api/launchpad/ndi", R"({"name":"Pad","enabled":false,"enabled":true})", "enabled"},
      {"POST", "/api/launchpad/decklink", R"({"name":"Pad","enabled":true,"enabled":true})", "enabled"},
      {"POST", "/api/launchpad/enabled", R"({"enabled":false,"name":"Pad","name":"Other"})", "name"},
      {"PUT", "/api/launchpad/audio", R"({"name":"Pad","embedded":true,"embedded":false})", "embedded"},
      {"POST", "/api/viewers/0", R"({"source":"A","source":"B"})", "source"},
      {"POST", "/api/viewers/0/caption", R"({"caption":5,"caption":"x"})", "caption"},
      {"POST", "/api/viewers/0/bandwidth", R"({"mode":"full","mode":"proxy"})", "mode"},
      {"PATCH", "/api/viewers/0/stereo_pairs",
       R"({"pairs":[false,false,false,false,false,false,false,false],"pairs":[true,false,false,false,false,false,false,false]})",
       "pairs"},
      {"POST", "/api/audio/output", R"({"viewer":0,"viewer":0})", "viewer"},
      {"POST", "/api/layouts/designer", R"({"name":"New","name":"Newer"})", "name"},
      {"PATCH", "/api/layouts/designer/Studio", R"({"boxes":[],"boxes":[)" + box + "]}", "boxes"},
      {"PATCH", "/api/layouts/designer/Studio", R"({"boxes":[{"x":0,"x":0.5,"y":0,"width":0.5,"height":1,"viewer_number":1}]})", "x"},
      {"PATCH", "/api/layouts/designer/rename", R"({"old_name":"Studio","new_name":"S2","new_name":"S3"})", "new_name"},
      {"POST", "/api/output", R"({"enabled":true,"enabled":true})", "enabled"},
      {"POST", "/api/ptz", R"({"viewer":0,"command":"zoom","zoom":0.2,"zoom":0.8})", "zoom"},
      {"POST", "/api/router", R"({"name":"Second","name":"Third"})", "name"},
      {"PATCH", "/api/router/0", R"({"name":"Renamed","name":"Renamed"})", "name"},
      {"POST", "/api/router/0/route", R"({"source":"A","source":"A"})", "source"},
      {"PATCH", "/api/discovery", R"({"method":"mdns","recv_groups":"Studio","recv_groups":"Booth"})", "recv_groups"},
      {"PATCH", "/api/preferences", R"({"output_fps":25,"output_fps":50})", "output_fps"},
      {"PATCH", "/api/preferences", R"({"dark_mode":false,"extra":{"a":1,"a":2}})", "a"},
      {"POST", "/api/iso/start", R"({"viewer":0,"output_dir":"/tmp","output_dir":"/srv"})", "output_dir"},
      {"POST", "/api/iso/stop", R"({"viewer":0,"viewer":1})", "viewer"},
  };
  for (const auto& c : cases) {
    const auto reply = web::test::http(port, c.method, c.path, c.body);
    ASSERT_TRUE(reply.has_value()) << c.method << " " << c.path;
    EXPECT_EQ(reply->status, 400) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(reply->body, R"({"error":"Invalid request body: duplicate field `)" + c.key + "` at line 1 column " +
                               std::to_string(second_key_column(c.body, c.key)) + R"(","ok":false})")
        << c.method << " " << c.path << " " << c.body;
  }
  EXPECT_EQ(state(), before);
  shut_down(port, *child);
}

TEST_F(HeadlessExecutable, AConfigFolderThatCannotBeMadeEndsTheStartWithTheFileAndTheCauseOnTheTerminal) {
  test::write_text(tmp / "config", "a file where the folder should be");
  const ProcessResult r = test::run_process(QUARN_OVREX_EXE, options({"--headless"}));
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_TRUE(contains(r.err, "Failed to open database: unable to open database file (" +
                                  (tmp / "config/ovrex/quarn-ovrex.db").string() + ": Not a directory)"))
      << r.err;
  EXPECT_TRUE(contains(test::read_text(log_file()), "Failed to open database")) << "and in the log";
}

// What one client saw of one request it sent.
struct Exchange {
  bool patch = false;                       // a change; else a read
  bool sent = false;                        // all its bytes were written
  std::optional<web::test::HttpReply> reply;
  bool closed = false;                      // the server closed the connection after it
};

// A client on keep-alive connections that changes and reads the preferences in turn, with a new
// connection whenever the server closes one, until it has been told `enough` times that the
// program is shutting down or a connection is refused.
struct RacingClient {
  std::vector<Exchange> exchanges;
  std::size_t shutting_down = 0;
  bool refused = false;
  std::atomic<std::size_t> answered{0};  // normal answers so far, for the test to watch

  void run(std::uint16_t port, std::size_t enough) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string change = R"({"output_fps":30})";
    const std::string patch_request = "PATCH /api/preferences HTTP/1.1\r\n" + host + "Content-Length: " +
                                      std::to_string(change.size()) + "\r\n\r\n" + change;
    const std::string get_request = "GET /api/status HTTP/1.1\r\n" + host + "\r\n";
    std::unique_ptr<web::test::Client> connection;
    for (std::size_t i = 0; shutting_down < enough; ++i) {
      if (!connection) {
        connection = std::make_unique<web::test::Client>(port);
        if (!connection->connected()) {
          refused = true;
          return;
        }
      }
      Exchange e;
      e.patch = i % 2 == 0;
      e.sent = connection->send(e.patch ? patch_request : get_request);
      if (e.sent) e.reply = connection->read_reply();
      if (!e.reply || e.reply->header("Connection") == "close") {
        e.closed = connection->closed_within(test::kHangTimeout);
        connection.reset();
      }
      if (e.reply && e.reply->status == 503) ++shutting_down;
      if (e.reply && e.reply->status == 200) answered.fetch_add(1);
      exchanges.push_back(std::move(e));
    }
  }
};

// Eight clients on keep-alive connections change and read the preferences in a loop while the
// program is sent SIGTERM; its stop is held up for seconds by an audio device whose close never
// finishes. Every request the server read gets a whole answer: its normal one, or 503 "App
// shutting down" with the API's headers, after which the server closes the connection. None gets
// an empty 500; until the engine has stopped none is left unanswered and no connection refused.
TEST_F(HeadlessExecutable, RequestsRacingASigtermAreAnsweredNormallyOrThatTheProgramIsShuttingDown) {
  const std::uint16_t port = enable_api();
  auto camera = start_sources({"Camera 1"});
  auto child = start_headless({{"OVREX_TEST_AUDIO_BACKEND", "stuck-close"}});
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  const std::string given_up = "Audio output: the device did not close within";
  ASSERT_TRUE(logged(given_up)) << test::read_text(log_file());
  ASSERT_NO_FATAL_FAILURE(monitor_a_camera(port));
  ASSERT_TRUE(logged("Audio output started")) << test::read_text(log_file());

  constexpr std::size_t kClients = 8;
  constexpr std::size_t kEnough = 4;  // answers that the program is shutting down, per client
  std::vector<std::unique_ptr<RacingClient>> clients;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RacingClient>());
    threads.emplace_back([&client = *clients.back(), port] { client.run(port, kEnough); });
  }
  // Every client is under way before the signal.
  const bool all_under_way = test::eventually([&] {
    for (const auto& c : clients) {
      if (c->answered.load() < 2) return false;
    }
    return true;
  });
  const std::size_t given_up_before = count_of(test::read_text(log_file()), given_up);
  child->signal(SIGTERM);
  for (std::thread& t : threads) t.join();
  // The stop gives up the monitored output's close (a log line) before the web side stops. With
  // that line not written yet, every request above was sent while the server was still reading,
  // and the listener is still open.
  const bool listening = web::test::Client(port).connected();
  const bool web_side_up = count_of(test::read_text(log_file()), given_up) == given_up_before;
  const ProcessResult r = child->wait(test::kProcessTimeout);
  ASSERT_TRUE(all_under_way);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, kShuttingDown)) << r.out;
  if (web_side_up) {
    EXPECT_TRUE(listening) << "the listener closes only once the engine has stopped";
  }

  std::size_t normal = 0;
  std::size_t refusals = 0;
  for (std::size_t i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    const RacingClient& client = *clients[i];
    if (client.refused) {
      ++refusals;
    } else {
      EXPECT_EQ(client.shutting_down, kEnough);
    }
    for (const Exchange& e : client.exchanges) {
      const std::string what = e.patch ? "PATCH" : "GET";
      if (!e.reply) {
        // Only a request sent as the web side stopped may go unread.
        EXPECT_FALSE(web_side_up) << what << (e.sent ? " sent and left without an answer" : " could not be sent");
        continue;
      }
      const web::test::HttpReply& reply = *e.reply;
      if (reply.status == 503) {
        EXPECT_EQ(reply.body, R"({"ok":false,"error":"App shutting down"})") << what;
        EXPECT_EQ(reply.header("Content-Type"), "application/json") << what;
        EXPECT_EQ(reply.header("Cache-Control"), "no-store, no-cache, must-revalidate") << what;
        EXPECT_EQ(reply.header("Connection"), "close") << what;
        EXPECT_TRUE(e.closed) << what << ": the connection closes after the answer";
        continue;
      }
      // The normal answer: the change made, the status read, or the main loop's time-out.
      EXPECT_TRUE(reply.status == 200 || reply.status == 504) << what << " " << reply.status << " " << reply.body;
      if (reply.status == 200 && e.patch) {
        EXPECT_EQ(reply.body, R"({"ok":true})");
      }
      if (reply.status == 200) ++normal;
    }
  }
  EXPECT_GE(normal, 2 * kClients);
  if (web_side_up) {
    EXPECT_EQ(refusals, 0u);
  }
}

// The numbers of the descriptors the running process `pid` holds open now.
std::set<int> open_descriptors(pid_t pid) {
  std::set<int> open;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    open.insert(std::stoi(entry.path().filename().string()));
  }
  return open;
}

// Lowers the soft limit of open descriptors of the running process `pid`, from outside as
// prlimit(1) does, so that exactly one descriptor number below it is free: the process can still
// open one descriptor (a file, a socket) but no pipe, which takes two. The descriptors are read
// until two reads a moment apart agree, so one about to be closed is not counted as held. Returns
// the limits before, or none when they cannot be changed.
std::optional<rlimit> leave_one_descriptor_free(pid_t pid) {
  std::set<int> held = open_descriptors(pid);
  for (int look = 0; look < 50; ++look) {
    std::this_thread::sleep_for(100ms);
    std::set<int> now = open_descriptors(pid);
    if (now == held) break;
    held = std::move(now);
  }
  rlim_t limit = 0;
  for (int n = 0, unused = 0; unused < 2; ++n) {
    if (held.count(n) == 0 && ++unused == 2) limit = static_cast<rlim_t>(n);
  }
  rlimit before{};
  if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &before) != 0) return std::nullopt;
  rlimit lowered = before;
  lowered.rlim_cur = limit;
  if (::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr) != 0) return std::nullopt;
  return before;
}

// A receiver for the program output that cannot be made (the process is out of descriptors, its
// limit lowered from outside) is tried again at the viewers' pace, at most once every 2 s, with
// the outputs off, and the run of failures does not fill the log; once descriptors are back, the
// next attempt receives the source.
TEST_F(HeadlessExecutable, AnOutputReceiverThatCannotBeMadeIsTriedEveryTwoSecondsAndMadeOnceDescriptorsAreBack) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad"}));
  auto camera = start_sources({"Camera 1"});
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump();
  const std::string name = listed["sources"][0]["name"];
  const std::string made = "attach NEW key=\"url::" + listed["sources"][0]["url"].get<std::string>() + "\"";
  const std::size_t log_before = test::read_text(log_file()).size();
  const auto logged_since = [&] { return test::read_text(log_file()).substr(log_before); };

  const auto started = std::chrono::steady_clock::now();
  const std::optional<rlimit> limits = leave_one_descriptor_free(child->pid());
  ASSERT_TRUE(limits.has_value()) << std::strerror(errno);
  {
    // Another process (the designer, say) makes the active launchpad show the camera: its
    // program, composed for the preview though the outputs are off, needs a receiver for it.
    auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db.value().save_launchpad("Pad", "1x1", {name}).ok());
  }
  constexpr const char* kFailed = "Failed to create NDI receiver\n";
  ASSERT_TRUE(test::eventually([&] { return contains(logged_since(), kFailed); })) << logged_since();
  // Twenty more status lines, one per 300 ms of the program's own time: six seconds and more of
  // its passes, every 33 ms, with the receiver failing.
  const auto status_lines = [&] { return count_of(child->out_so_far(), " viewers connected | "); };
  const std::size_t status_before = status_lines();
  ASSERT_TRUE(test::eventually([&] { return status_lines() >= status_before + 20; },
                               std::chrono::milliseconds(4 * test::kHangTimeout)))
      << child->out_so_far();
  const std::string failing = logged_since();
  const auto span = std::chrono::steady_clock::now() - started;
  // The attempts a 2 s pace allows over the span measured here, which holds the program's: the
  // first one and one per whole 2 s after it. Each attempt writes at most one line.
  const auto attempts_allowed = static_cast<std::size_t>(span / 2s) + 1;
  EXPECT_LE(count_of(failing, kFailed), attempts_allowed)
      << "over " << std::chrono::duration_cast<std::chrono::milliseconds>(span).count() << " ms:\n"
      << failing;

  // The descriptors are back: the output's next attempt makes the receiver.
  ASSERT_EQ(::prlimit(child->pid(), RLIMIT_NOFILE, &*limits, nullptr), 0) << std::strerror(errno);
  EXPECT_TRUE(test::eventually([&] { return contains(logged_since(), made); })) << logged_since();
  shut_down(port, *child);
}

// Another writer (here a second connection to the database file) leaves the row of the custom
// layout on screen stored with boxes that do not read, then stores it again with three boxes.
// A row that is stored is no deleted layout: the program keeps showing the layout as it read it
// last, the active launchpad keeps it, one line says the row cannot be read, and once the row
// reads it is used as stored.
TEST_F(HeadlessExecutable, ALayoutRowThatStopsReadingIsNoDeletedLayoutAndIsUsedAgainOnceItReads) {
  const std::uint16_t port = enable_api();
  ASSERT_NO_FATAL_FAILURE(seed({"Pad"}));
  auto writer = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
  ASSERT_TRUE(writer.ok()) << writer.error();
  config::Database& other = writer.value();
  const auto side_by_side = [](int n) {
    std::vector<config::ViewerBox> boxes;
    for (int i = 0; i < n; ++i) {
      boxes.push_back(config::ViewerBox::source(static_cast<float>(i) / n, 0, 1.0f / n, 1, static_cast<std::uint64_t>(i + 1)));
    }
    return boxes;
  };
  ASSERT_TRUE(other.save_layout({"Studio", side_by_side(2)}).ok());
  ASSERT_TRUE(other.save_launchpad("Pad", "Studio", {std::nullopt, std::nullopt}).ok());
  auto child = start_headless();
  ASSERT_TRUE(printed(*child, kRunning)) << child->out_so_far();
  ASSERT_EQ(get(port, "/api/status").value("layout", ""), "Studio");
  const auto viewer_count = [&] { return get(port, "/api/viewers")["viewers"].size(); };
  const auto listed_boxes = [&]() -> std::optional<std::uint64_t> {
    const nlohmann::json document = get(port, "/api/layouts");
    if (!document.is_object()) return std::nullopt;
    for (const auto& entry : document["layouts"]) {
      if (entry["custom"] == true && entry["name"] == "Studio") return entry["viewers"].get<std::uint64_t>();
    }
    return std::nullopt;
  };
  ASSERT_EQ(viewer_count(), 2u);

  ASSERT_TRUE(other.exec("UPDATE layouts SET boxes = '{broken' WHERE name = 'Studio'").ok());
  // The main loop goes on for a while (two status lines) with the row unreadable.
  std::size_t from = child->out_so_far().size();
  for (int line = 0; line < 2; ++line) {
    ASSERT_TRUE(printed(*child, " viewers connected ", from)) << child->out_so_far();
    from = child->out_so_far().find(" viewers connected ", from) + 1;
  }
  const nlohmann::json status = get(port, "/api/status");
  EXPECT_EQ(status.value("layout", ""), "Studio") << status.dump();
  EXPECT_EQ(status.value("launchpad", ""), "Pad") << status.dump();
  EXPECT_EQ(viewer_count(), 2u);
  EXPECT_EQ(listed_boxes(), 2u) << "listed as read last";
  const nlohmann::json launchpads = get(port, "/api/launchpads");
  EXPECT_EQ(launchpads["launchpads"][0]["layout"], "Studio") << launchpads.dump();
  EXPECT_EQ(other.get_launchpad("Pad")->layout, "Studio") << "the launchpad keeps its stored layout";
  {
    auto row = other.prepare("SELECT boxes FROM layouts WHERE name = 'Studio'");
    ASSERT_TRUE(row.ok());
    ASSERT_EQ(row.value().step(), config::Statement::Step::Row);
    EXPECT_EQ(row.value().text(0), "{broken") << "the row stays as the other writer left it";
  }
  const std::string cannot_be_read =
      "[Multiviewer] Stored layout 'Studio' cannot be read; using it as last read until it reads again";
  EXPECT_TRUE(logged(cannot_be_read)) << test::read_text(log_file());
  const std::string log_text = test::read_text(log_file());
  EXPECT_EQ(count_of(log_text, cannot_be_read), 1u) << log_text;
  EXPECT_FALSE(contains(log_text, "no longer stored")) << log_text;

  // Readable again, with three boxes: used as stored.
  ASSERT_TRUE(other.save_layout({"Studio", side_by_side(3)}).ok());
  std::size_t viewers = 0;
  EXPECT_TRUE(test::eventually([&] { return (viewers = viewer_count()) == 3; })) << viewers;
  EXPECT_EQ(listed_boxes(), 3u);
  EXPECT_EQ(get(port, "/api/status").value("layout", ""), "Studio");
  EXPECT_EQ(other.get_launchpad("Pad")->layout, "Studio");
  EXPECT_EQ(count_of(test::read_text(log_file()), cannot_be_read), 1u);

  shut_down(port, *child);
}

}  // namespace
}  // namespace ovrex
