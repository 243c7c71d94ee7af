// The diagnostic viewer (--debug) of the real executable makes its start-up update check against
// the endpoints its environment names (OVREX_UPDATE_ENDPOINTS), here a local HTTPS server on
// 127.0.0.1 whose certificate authority is made for the test (OVREX_UPDATE_CA_FILE).

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/update_test_kit.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One request as the test server received it: the path asked for and the User-Agent header, kept
// in arrival order so the test can check which endpoint was tried first and how the second was
// expanded.
struct Seen {
  std::string path, user_agent;
};

// The server answers with a manifest naming version 9.0.0, so the viewer must try both endpoints,
// find the newer release and open its update window, and then exit cleanly when its window is
// closed.
TEST(UpdateCheckExecutable, DebugViewerChecksTheEndpointsOfItsEnvironmentAtStartUp) {
  test::TempDir tmp;
  const fs::path d = tmp.path();
  ASSERT_TRUE(test::make_test_certificates(d));
  ASSERT_TRUE(test::make_minisign_key(d, "k"));
  test::write_text(d / "package.tar.gz", "not really an archive");
  ASSERT_TRUE(test::minisign_sign(d, "k", "package.tar.gz", "version:9.0.0"));
  // The signature file is embedded base64-encoded in the manifest's platform entry below, next to
  // the package URL.
  const std::string signature = test::base64(test::read_bytes(d / "package.tar.gz.minisig"));

  httplib::SSLServer server((d / "server.pem").c_str(), (d / "server.key").c_str());
  // Binding before listening gives the port now, so base and the endpoint list can name it before
  // the server runs. A failed bind returns a value that is not positive, which the assert catches.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  // Guards seen, which the server's handler threads fill while the test thread reads it.
  std::mutex mutex;
  std::vector<Seen> seen;
  // Records every request first, so failed ones count too. Any path not beginning with /ovrex/
  // gets a 500, so "/unavailable" fails and the viewer has to fall back to the second endpoint.
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      seen.push_back({req.path, req.get_header_value("User-Agent")});
    }
    // rfind with position 0 only matches at the start, so this is a starts-with test.
    if (req.path.rfind("/ovrex/", 0) != 0) {
      res.status = 500;
      return;
    }
    // The same entry serves both platform keys, so the test passes on x86_64 and aarch64 alike.
    const std::string entry = "{\"url\":\"" + base + "/package.tar.gz\",\"signature\":\"" + signature + "\"}";
    res.set_content("{\"version\":\"9.0.0\",\"notes\":\"Test release.\",\"pub_date\":\"2025-03-01T09:30:00Z\","
                    "\"platforms\":{\"linux-x86_64\":" + entry + ",\"linux-aarch64\":" + entry + "}}",
                    "application/json");
  });
  // listen_after_bind blocks until stop(), so it runs on its own thread.
  std::thread listener([&] { server.listen_after_bind(); });
  // Declared after server and listener, so it is destroyed first, even when an ASSERT returns
  // early. It stops the server and joins the thread before std::thread's destructor would find it
  // still joinable.
  struct StopServer {
    httplib::SSLServer& server;
    std::thread& thread;
    ~StopServer() {
      server.stop();
      thread.join();
    }
  } stop_server{server, listener};
  // Without this wait, the viewer's first request could reach a port that does not accept yet.
  ASSERT_TRUE(test::eventually([&] { return server.is_running(); }));

  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  const fs::path shot = d / "viewer.png";
  test::ProcessOptions options;
  options.args = {"--debug"};
  // HOME and the XDG folders point into the temporary folder, so the viewer's configuration, data
  // and log stay there; the log is read from data/ovrex/logs. The endpoints are separated by a
  // comma and a space. The template in the second one expands to release_path, e.g.
  // "/ovrex/linux-x86_64/1.0.88" on x86_64.
  options.env = test::base_env({{"HOME", (d / "home").string()},
                                {"XDG_CONFIG_HOME", (d / "config").string()},
                                {"XDG_DATA_HOME", (d / "data").string()},
                                {"NDI_LOOPBACK_DIR", (d / "ndi").string()},
                                {"DISPLAY", x.display()},
                                {"OVREX_SCREENSHOT", "90:" + shot.string()},
                                {"OVREX_UPDATE_ENDPOINTS",
                                 base + "/unavailable, " + base + "/ovrex/{{target}}-{{arch}}/{{current_version}}"},
                                {"OVREX_UPDATE_CA_FILE", (d / "ca.pem").string()}});
  options.cwd = d;
  test::ChildProcess viewer(QUARN_OVREX_EXE, options);
  // The log file plus the child's output so far, attached to every failure message.
  const auto log = [&] {
    return test::read_text(d / "data/ovrex/logs/ovrex-viewer.log") + viewer.out_so_far();
  };

  // The first endpoint fails (500), so the second is asked, with the template expanded.
#if defined(__aarch64__)
  const std::string release_path = "/ovrex/linux-aarch64/1.0.88";
#else
  const std::string release_path = "/ovrex/linux-x86_64/1.0.88";
#endif
  // At least two requests are awaited here; the exact count is checked under the lock just below.
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(mutex);
    return seen.size() >= 2;
  })) << log();
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/unavailable");
    EXPECT_EQ(seen[1].path, release_path);
    // The version in the User-Agent is the one substituted for {{current_version}} in the path.
    EXPECT_EQ(seen[1].user_agent, "ovrex-updater/1.0.88");
  }

  // The check found 9.0.0, so the update window has opened by itself (see the screenshot).
  ASSERT_TRUE(test::eventually([&] { return fs::exists(shot) && fs::file_size(shot) > 0; })) << log();
  // When this variable names a path, the screenshot is kept there for a person to inspect.
  if (const char* keep = std::getenv("OVREX_KEEP_SCREENSHOT")) {
    fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
  }
  std::string id;
  // The id is assigned inside the predicate, so it holds the found window once the wait succeeds.
  ASSERT_TRUE(test::eventually([&] { return !(id = x.window_id("Quarn | Ovrex - NDI Viewer (Debug)")).empty(); }));
  ASSERT_TRUE(x.close_window(id));
  const test::ProcessResult r = viewer.wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << log();
  std::lock_guard lock(mutex);
  // Checked after the viewer has exited: no request came after the first successful check.
  EXPECT_EQ(seen.size(), 2u) << "one check only";
}

// The executable started from a folder it shares with another program (as in ~/bin), which no
// release created: "Install Update" in the window that the start-up check opened downloads
// nothing, changes nothing in the folder, and reports that this installation cannot update itself.
TEST(UpdateInstallExecutable, ProgramInASharedFolderDoesNotUpdateItself) {
  test::TempDir tmp;
  const fs::path d = tmp.path();
  ASSERT_TRUE(test::make_test_certificates(d));
  ASSERT_TRUE(test::make_minisign_key(d, "k"));
  test::write_text(d / "package.tar.gz", "not really an archive");
  ASSERT_TRUE(test::minisign_sign(d, "k", "package.tar.gz", "version:9.0.0"));
  const std::string signature = test::base64(test::read_bytes(d / "package.tar.gz.minisig"));

  // The shared folder: the program (a hard link of the built one, or a copy), its assets and
  // another program's file.
  const fs::path bin = d / "bin";
  fs::create_directories(bin);
  std::error_code ec;
  // The error_code form does not throw. If linking fails (for instance across filesystems), a copy
  // is made instead.
  fs::create_hard_link(QUARN_OVREX_EXE, bin / "quarn-ovrex", ec);
  if (ec) fs::copy_file(QUARN_OVREX_EXE, bin / "quarn-ovrex");
  // bin gets the assets folder next to the program, as the build folder has it.
  fs::copy(fs::path(QUARN_OVREX_EXE).parent_path() / "assets", bin / "assets", fs::copy_options::recursive);
  test::write_text(bin / "other-tool", "someone else's program\n");
  std::vector<std::string> before;
  // Sorted list of every path under bin, compared after the run to show that nothing was added,
  // removed or renamed.
  for (const auto& e : fs::recursive_directory_iterator(bin)) before.push_back(e.path().string());
  std::sort(before.begin(), before.end());

  httplib::SSLServer server((d / "server.pem").c_str(), (d / "server.key").c_str());
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  std::mutex mutex;
  std::vector<std::string> seen;
  // Every path is recorded. "/package.tar.gz" gets the package bytes and any other path,
  // "/release" included, gets the manifest.
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(req.path);
    }
    if (req.path == "/package.tar.gz") {
      res.set_content(test::read_bytes(d / "package.tar.gz"), "application/octet-stream");
      return;
    }
    const std::string entry = "{\"url\":\"" + base + "/package.tar.gz\",\"signature\":\"" + signature + "\"}";
    res.set_content("{\"version\":\"9.0.0\",\"notes\":\"Test release.\",\"pub_date\":\"2025-03-01T09:30:00Z\","
                    "\"platforms\":{\"linux-x86_64\":" + entry + ",\"linux-aarch64\":" + entry + "}}",
                    "application/json");
  });
  std::thread listener([&] { server.listen_after_bind(); });
  struct StopServer {
    httplib::SSLServer& server;
    std::thread& thread;
    ~StopServer() {
      server.stop();
      thread.join();
    }
  } stop_server{server, listener};
  ASSERT_TRUE(test::eventually([&] { return server.is_running(); }));

  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  test::ProcessOptions options;
  options.args = {"--debug"};
  options.env = test::base_env({{"HOME", (d / "home").string()},
                                {"XDG_CONFIG_HOME", (d / "config").string()},
                                {"XDG_DATA_HOME", (d / "data").string()},
                                {"NDI_LOOPBACK_DIR", (d / "ndi").string()},
                                {"DISPLAY", x.display()},
                                {"OVREX_UPDATE_ENDPOINTS", base + "/release"},
                                {"OVREX_UPDATE_CA_FILE", (d / "ca.pem").string()}});
  options.cwd = d;
  // Started from bin rather than the build folder, so the installation checked is the shared
  // folder.
  test::ChildProcess viewer(bin / "quarn-ovrex", options);
  const auto log = [&] {
    return test::read_text(d / "data/ovrex/logs/ovrex-viewer.log") + viewer.out_so_far();
  };

  ASSERT_TRUE(test::eventually([&] { return log().find("[Update] Update available: 9.0.0") != std::string::npos; }))
      << log();
  std::string id;
  ASSERT_TRUE(test::eventually([&] { return !(id = x.window_id("Quarn | Ovrex - NDI Viewer (Debug)")).empty(); }));
  // The update window sits in the middle of the 1280 x 720 window; "Install Update" is the
  // second of its buttons. Clicks are repeated until the outcome is logged (an early click can
  // come before the window is drawn).
  const std::string refused = "[Update] Update install failed: This installation cannot update itself: '" +
                              bin.string() + "' holds no ovrex-install-manifest.txt";
  // The log is checked before each click, so no click is sent after the refusal is logged. A click
  // goes to (553, 399) with button 1, and the log is checked again after 100 ms.
  ASSERT_TRUE(test::eventually([&] {
    if (log().find(refused) != std::string::npos) return true;
    x.click(id, 553, 399, 1);
    std::this_thread::sleep_for(100ms);
    return log().find(refused) != std::string::npos;
  })) << log();
  // The manifest's package URL is passed on to the user for a manual install.
  EXPECT_NE(log().find("Download the release from " + base + "/package.tar.gz and install it by hand."), std::string::npos)
      << log();
  const fs::path shot = d / "refused.png";
  EXPECT_TRUE(x.screenshot(shot, 0, 0, 1280, 720));
  if (const char* keep = std::getenv("OVREX_KEEP_SCREENSHOT")) {
    fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
  }

  ASSERT_TRUE(x.close_window(id));
  const test::ProcessResult r = viewer.wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << log();
  std::vector<std::string> after;
  for (const auto& e : fs::recursive_directory_iterator(bin)) after.push_back(e.path().string());
  std::sort(after.begin(), after.end());
  // Same set of paths under bin as before the viewer ran.
  EXPECT_EQ(after, before);
  EXPECT_EQ(test::read_text(bin / "other-tool"), "someone else's program\n");
  // rfind at 0 equal to npos means the name does not start with "bin.update-". No such entry may
  // be left beside bin.
  for (const auto& e : fs::directory_iterator(d)) {
    EXPECT_EQ(e.path().filename().string().rfind("bin.update-", 0), std::string::npos) << e.path();
  }
  std::lock_guard lock(mutex);
  // Counted from the server's own record, so a download that failed would still count.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "/package.tar.gz"), 0) << "nothing is downloaded";
}

}  // namespace
}  // namespace ovrex
