// The real executable's windows under a virtual X server: titles and application names, sizes
// and positions, the multiviewer's hidden start and maximise request, a picture of each window,
// closing, the missing display, and the CPU an idle window uses.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>
#include <iostream>
#include <map>
#include <sstream>

#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"
#include "web/web_test_support.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real executable under virtual X servers and checks its windows, pictures, web API, exit
// status and idle CPU use. One bare server, started without a window manager, is shared by the
// whole suite. The tests that need maximise hints start their own managed server. options() places
// every directory the program writes to inside the per-test temporary directory, and sets
// OVREX_SCREENSHOT to "frame:path" so a picture of that frame lands at shot(). Tests wait on
// windows, files and HTTP replies with eventually(). On failure, log() picks the mode's log file
// to print.
class WindowModes : public ::testing::Test {
 protected:
  // The false argument gives a server without a window manager, the opposite of the managed
  // servers built with true. Nothing moves the windows on it, so a window's position is the one
  // the program asked for.
  static void SetUpTestSuite() { bare_ = new test::XServer(false); }
  static void TearDownTestSuite() {
    delete bare_;
    // Cleared after deleting, so no later use can reach a freed server.
    bare_ = nullptr;
  }

  // A server that failed to start stops each test here at once, instead of letting every wait for
  // a window run out its time.
  void SetUp() override { ASSERT_TRUE(bare_->ok()) << "Xvfb did not start"; }

  // screenshot_frame is the number written before the colon of OVREX_SCREENSHOT. The tests that
  // check no picture pass 1000000.
  test::ProcessOptions options(const test::XServer& x, std::vector<std::string> args, int screenshot_frame) {
    test::ProcessOptions o;
    o.args = std::move(args);
    // These paths agree with what the tests read and write. log() reads data/ovrex/logs under tmp,
    // and store_web_api_port writes config/ovrex/quarn-ovrex.db under tmp. Because of this, runs
    // share no settings, database or logs.
    o.env = test::base_env({{"HOME", (tmp / "home").string()},
                            {"XDG_CONFIG_HOME", (tmp / "config").string()},
                            {"XDG_DATA_HOME", (tmp / "data").string()},
                            {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                            {"DISPLAY", x.display()},
                            {"OVREX_SCREENSHOT", std::to_string(screenshot_frame) + ":" + shot().string()}});
    o.cwd = tmp.path();
    return o;
  }
  fs::path shot() const { return tmp / "shot.png"; }
  // The log of the mode that `args` start.
  std::string log(const std::vector<std::string>& args = {}) const {
    // --designer is checked before --debug, so args holding both read the designer's log.
    const bool designer = std::find(args.begin(), args.end(), "--designer") != args.end();
    const bool viewer = std::find(args.begin(), args.end(), "--debug") != args.end();
    const char* name = designer ? "ovrex-designer.log" : viewer ? "ovrex-viewer.log" : "ovrex.log";
    return test::read_text(tmp / "data/ovrex/logs" / name);
  }

  // Pixels that differ from the picture's most common colour.
  static int content_pixels(const test::RgbaPicture& picture) {
    // Each pixel's four bytes are copied into one 32-bit key, so colours are counted exactly,
    // alpha included.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        std::uint32_t v;
        std::memcpy(&v, picture.at(x, y), 4);
        ++counts[v];
      }
    }
    int most = 0;
    for (auto [colour, count] : counts) most = std::max(most, count);
    // Example: a 1280 x 720 picture whose commonest colour covers 921000 pixels gives 921600 -
    // 921000 = 600. A picture of one colour gives 0, which is why the tests ask for more than 20.
    return picture.width * picture.height - most;
  }

  static test::XServer* bare_;
  // gtest builds a new fixture object for each test, so each test gets its own fresh temporary
  // directory.
  test::TempDir tmp;
};

test::XServer* WindowModes::bare_ = nullptr;

TEST_F(WindowModes, DesignerAndViewerOpenAtTheTopLeftWithTheirTitlesNamesAndSizes) {
  const struct {
    std::vector<std::string> args;
    std::string title, wm_class;
    int width, height;
  } cases[] = {
      {{"--designer"}, "Quarn | Ovrex - Layout Designer", "\"Layout Designer\", \"Layout Designer\"", 1280, 800},
      {{"--debug"}, "Quarn | Ovrex - NDI Viewer (Debug)", "\"NDI\\302\\256 Viewer\", \"NDI\\302\\256 Viewer\"", 1280,
       720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Removes the previous case's picture, so the wait below only succeeds on a picture from this
    // run.
    fs::remove(shot());
    test::ChildProcess child(QUARN_OVREX_EXE, options(*bare_, c.args, 3));
    std::string id;
    // The lambda assigns id as it polls, so the window id found is kept for the checks that
    // follow.
    ASSERT_TRUE(test::eventually([&] { return !(id = bare_->window_id(c.title)).empty(); })) << log(c.args);
    // A window can be found before it is mapped; its geometry is only read once it is viewable.
    ASSERT_TRUE(test::eventually([&] { return bare_->geometry(id).map_state == "IsViewable"; }));
    const test::WindowGeometry g = bare_->geometry(id);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    // The message runs xprop again only on failure, to show the property as it really reads.
    EXPECT_NE(bare_->tool("xprop", {"-id", id, "WM_CLASS"}).find("= " + c.wm_class), std::string::npos)
        << bare_->tool("xprop", {"-id", id, "WM_CLASS"});
    EXPECT_NE(bare_->tool("xprop", {"-id", id, "_NET_WM_NAME"}).find("\"" + c.title + "\""), std::string::npos);

    // A file of nonzero size may still be half written, so decoding is retried on the next line
    // until it succeeds.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(shot()) && fs::file_size(shot()) > 0; }));
    ASSERT_TRUE(test::eventually([&] { return test::RgbaPicture(shot()).ok(); }));
    const test::RgbaPicture picture(shot());
    // The picture has the window's own size, 1280 x 800 for the designer and 1280 x 720 for the
    // viewer.
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_GT(content_pixels(picture), 20) << "the picture shows more than its background";
  }
}

TEST_F(WindowModes, MultiviewerStaysUnmappedUntilItsFirstFrameAndAsksToBeMaximised) {
  // The maximise request is a window-manager hint: a small window manager makes the shell send it.
  test::XServer managed(true);
  // The managed server is local to this test and is torn down when the test ends.
  ASSERT_TRUE(managed.ok()) << "Xvfb with a window manager did not start";
  const std::string title = "Quarn | Ovrex - NDI® Multiviewer";
  test::ChildProcess child(QUARN_OVREX_EXE, options(managed, {}, 3));
  std::string id;
  ASSERT_TRUE(test::eventually([&] { return !(id = managed.window_id(title)).empty(); })) << log();
  // The engine is built and the first discovery runs before the first frame: the window exists
  // meanwhile, hidden.
  EXPECT_EQ(managed.geometry(id).map_state, "IsUnMapped");
  // Both the vertical and the horizontal maximise atoms must be present in the window's state
  // property.
  const std::string state = managed.tool("xprop", {"-id", id, "_NET_WM_STATE"});
  EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state;
  EXPECT_NE(managed.tool("xprop", {"-id", id, "WM_CLASS"}).find("\"NDI\\302\\256 Multiviewer\""), std::string::npos);
  EXPECT_NE(managed.tool("xprop", {"-id", id, "_NET_WM_NAME"}).find("\"" + title + "\""), std::string::npos);

  // After the first frame the same window becomes viewable; the picture then comes from frame 3.
  ASSERT_TRUE(test::eventually([&] { return managed.geometry(id).map_state == "IsViewable"; })) << log();
  ASSERT_TRUE(test::eventually([&] { return fs::exists(shot()) && fs::file_size(shot()) > 0; }));
  ASSERT_TRUE(test::eventually([&] { return test::RgbaPicture(shot()).ok(); }));
  EXPECT_GT(content_pixels(test::RgbaPicture(shot())), 20);

  // Closing the window runs the exit hook (the engine's ordered shutdown) and ends with status 0.
  ASSERT_TRUE(managed.close_window(id));
  // The wait is bounded by kProcessTimeout, so a program that never exits fails the test instead
  // of hanging it.
  const test::ProcessResult r = child.wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << log();
  // Proof on standard output that the ordered shutdown ran before the exit.
  EXPECT_NE(r.out.find("Router: shutdown"), std::string::npos) << r.out;
}

// The profile's database with the web API switched on at `port`.
void store_web_api_port(const fs::path& tmp, std::uint16_t port) {
  // The helper returns an error text, or no value on success.
  const std::optional<std::string> failed = web::test::store_web_api_port(tmp / "config/ovrex/quarn-ovrex.db", port);
  // gtest builds the text after << only when the assertion fails, so *failed is only read when it
  // holds a value.
  ASSERT_FALSE(failed.has_value()) << *failed;
}

TEST_F(WindowModes, TheMultiviewerWindowServesTheWebApiAndRefusesAShutdownRequest) {
  const std::uint16_t port = web::test::free_port();
  // An ASSERT inside the helper only returns from the helper; this wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(store_web_api_port(tmp.path(), port));
  test::XServer managed(true);
  ASSERT_TRUE(managed.ok()) << "Xvfb with a window manager did not start";
  // The frame number lies beyond this run, so the program is not asked for a picture during it.
  test::ProcessOptions o = options(managed, {}, 1000000);
  o.env["OVREX_WEB_BIND_ADDRESS"] = "127.0.0.1";
  test::ChildProcess child(QUARN_OVREX_EXE, o);

  // Commands run in the window's frames.
  std::optional<web::test::HttpReply> status;
  // Replies other than 200, or no reply at all, are retried until the server is up. The last reply
  // is kept in status for the checks below.
  ASSERT_TRUE(test::eventually([&] {
    status = web::test::http(port, "GET", "/api/status");
    return status && status->status == 200;
  })) << log();
  EXPECT_NE(status->body.find("\"layout\""), std::string::npos) << status->body;
  auto shutdown = web::test::http(port, "POST", "/api/shutdown");
  ASSERT_TRUE(shutdown);
  // 409 with this exact body: a windowed program turns the shutdown request down, and the window
  // stays open.
  EXPECT_EQ(shutdown->status, 409);
  EXPECT_EQ(shutdown->body, R"({"error":"Shutdown is only available in headless mode","ok":false})");

  std::string id;
  ASSERT_TRUE(
      test::eventually([&] { return !(id = managed.window_id("Quarn | Ovrex - NDI® Multiviewer")).empty(); }));
  ASSERT_TRUE(managed.close_window(id));
  EXPECT_EQ(child.wait(test::kProcessTimeout).exit_status, 0) << log();
  // An empty optional from http() means no server answered on the port.
  EXPECT_FALSE(web::test::http(port, "GET", "/api/status")) << "the server ends with the window";
}

TEST_F(WindowModes, AnOpenFileChooserLeavesTheWindowDrawingAndTheApiAnswering) {
  const std::uint16_t port = web::test::free_port();
  ASSERT_NO_FATAL_FAILURE(store_web_api_port(tmp.path(), port));
  // The chooser the program finds first on the login shell's PATH: it records its arguments and
  // its process id, then stays open until the test writes its answer.
  const fs::path bin = tmp / "bin", open_mark = tmp / "chooser.pid", answer = tmp / "answer";
  fs::create_directories(bin);
  // The fake chooser records its arguments and process id, then polls every 0.02 s for the answer
  // file. Once that file appears, it prints the file's contents as its choice.
  test::write_text(bin / "zenity", "#!/bin/sh\necho \"$@\" > '" + (tmp / "chooser.args").string() + "'\n" +
                                       "echo $$ > '" + open_mark.string() + "'\n" +
                                       "while [ ! -e '" + answer.string() + "' ]; do sleep 0.02; done\n" +
                                       "cat '" + answer.string() + "'\n");
  // owner_all gives the owner execute rights, so the script can be run as a program.
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  // The login profile puts the fake chooser's directory ahead of the rest of PATH.
  test::write_text(tmp / "home/.profile", "export PATH='" + bin.string() + "':\"$PATH\"\n");
  test::write_text(tmp / "in.ovrexlaunchpad", R"({"name":"Imported","layout":"3x3","quadrant_sources":[]})");

  test::ProcessOptions o = options(*bare_, {}, 1000000);
  o.env["OVREX_WEB_BIND_ADDRESS"] = "127.0.0.1";
  test::ChildProcess child(QUARN_OVREX_EXE, o);
  ASSERT_TRUE(test::eventually([&] {
    auto status = web::test::http(port, "GET", "/api/status");
    return status && status->status == 200;
  })) << log();
  std::string id;
  ASSERT_TRUE(
      test::eventually([&] { return !(id = bare_->window_id("Quarn | Ovrex - NDI® Multiviewer")).empty(); }));
  ASSERT_TRUE(test::eventually([&] { return bare_->geometry(id).map_state == "IsViewable"; }));

  // Launchpads, then "⬆ Import Launchpad..." (the window is 1280 x 720 at the top left; no
  // launchpad is stored, so the entry follows the first separator); each button is held over a
  // frame.
  const auto click = [&](const std::string& x, const std::string& y) {
    // xdotool moves to the point relative to the window, then presses and releases button 1. The
    // pauses let the frame in between see the button held.
    bare_->tool("xdotool", {"mousemove", "--window", id, x, y, "sleep", "0.3", "mousedown", "1", "sleep", "0.1",
                            "mouseup", "1", "sleep", "0.3"});
  };
  click("197", "31");
  click("225", "71");
  // The shell creates the pid file before echo fills it, so the test waits for content before
  // std::stoi reads it.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(open_mark) && !test::read_text(open_mark).empty(); }))
      << "the chooser did not open\n" << log();
  EXPECT_NE(test::read_text(tmp / "chooser.args").find("--file-selection"), std::string::npos);
  const pid_t chooser = std::stoi(test::read_text(open_mark));

  // While the chooser stays open, commands run in the window's frames and are answered.
  const auto layout = web::test::http(port, "POST", "/api/layout", R"({"name":"3x3"})");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->status, 200) << layout->body;
  EXPECT_EQ(layout->body, R"({"ok":true})");
  EXPECT_EQ(web::test::get_json(port, "/api/status").value("layout", ""), "3x3");
  // Signal 0 only tests that the process exists; the result 0 means it is still running.
  EXPECT_EQ(::kill(chooser, 0), 0) << "the chooser was still open meanwhile";
  EXPECT_TRUE(bare_->screenshot(tmp / "chooser_open.png"));
  // The picture is copied out only when OVREX_KEEP_SCREENSHOT names a place for it.
  if (const char* keep = std::getenv("OVREX_KEEP_SCREENSHOT")) {
    fs::copy_file(tmp / "chooser_open.png", keep, fs::copy_options::overwrite_existing);
  }

  // The answer is taken by a later frame: the file is imported and its launchpad is active.
  test::write_text(tmp / "answer.tmp", (tmp / "in.ovrexlaunchpad").string() + "\n");
  // The answer is written under another name and then renamed. The script's -e test therefore
  // never finds a half-written answer.
  fs::rename(tmp / "answer.tmp", answer);
  ASSERT_TRUE(test::eventually([&] { return web::test::get_json(port, "/api/status").value("launchpad", "") == "Imported"; }))
      << log();

  ASSERT_TRUE(bare_->close_window(id));
  EXPECT_EQ(child.wait(test::kProcessTimeout).exit_status, 0) << log();
}

TEST_F(WindowModes, WithoutADisplayTheWindowSystemsErrorIsLoggedAndTheExitStatusIsOne) {
  // Three runs: the multiviewer with no flags, then --designer, then --debug, each read back
  // through its own log.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--designer"}, {"--debug"}}) {
    auto o = options(*bare_, args, 0);
    // Without DISPLAY the window system cannot open a display, and that failure is what this test
    // checks.
    o.env.erase("DISPLAY");
    // run_process runs the program to its end, unlike ChildProcess, which keeps it running.
    const test::ProcessResult r = test::run_process(QUARN_OVREX_EXE, o);
    EXPECT_EQ(r.exit_status, 1);
    const std::string text = log(args);
    EXPECT_NE(text.find("Error: "), std::string::npos) << text;
  }
}

TEST_F(WindowModes, AnIdleDesignerWindowUsesAlmostNoCpu) {
  test::ChildProcess child(QUARN_OVREX_EXE, options(*bare_, {"--designer"}, 2));
  ASSERT_TRUE(test::eventually([&] { return fs::exists(shot()) && fs::file_size(shot()) > 0; })) << log({"--designer"});
  auto cpu_ticks = [&] {
    std::ifstream stat("/proc/" + std::to_string(child.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces or ')', so fields are split after the last ')'.
    // Skipping ") " leaves the process state as the first token, which is field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // The count starts at 3 to match that first token; utime is field 14 and stime field 15, both
    // in clock ticks.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
  };
  // The first frames are done once the program has not used the processor for a moment.
  ASSERT_TRUE(test::eventually([&] {
    const long long ticks = cpu_ticks();
    std::this_thread::sleep_for(200ms);
    return cpu_ticks() == ticks;
  })) << "the window never went idle";
  const long long before = cpu_ticks();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(5s);
  const long long used = cpu_ticks() - before;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ticks are turned into seconds of CPU through _SC_CLK_TCK, then divided by the wall time.
  // Example: with 100 ticks a second, 25 ticks used over 5 s give 100 * 25 / 100 / 5 = 5 %.
  const double percent = 100.0 * static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
  std::cout << "Idle designer window: " << percent << "% of one core over " << seconds << " s" << std::endl;
  EXPECT_LT(percent, 10.0);
}

}  // namespace
}  // namespace ovrex
