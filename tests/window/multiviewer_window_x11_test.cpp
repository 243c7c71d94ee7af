// The multiviewer window of the real executable under a virtual X server, with live test sources
// on a private loopback rendezvous: the window shows itself with the first frame and goes full
// screen once on start-up, the 2x2 and 3x3 layouts show the sources' pictures and a clock box,
// and Ctrl+2 switches to the second launchpad; a tile's label keeps naming a camera that comes
// back at another address, and a tile whose camera is gone shows nothing of the camera another
// launchpad gave it. Screenshots are kept in $OVREX_KEEP_SCREENSHOTS when that is set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>
#include <sstream>
#include <thread>

#include "config/custom_layout.h"
#include "config/database.h"
#include "ndi_test_control.h"
#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/taken_port.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"
#include "web/web_test_support.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// User and system CPU time of a process so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::istringstream stat(test::read_text("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 1; stat >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// The columns from the first to the last pure white pixel of the picture: the width of the label
// text of a tile in a strip along the top of the window (no test picture is brighter than 235,
// and the menus' text is grey); 0 without any.
int white_text_width(const test::RgbaPicture& picture) {
  int first = picture.width, last = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char* p = picture.at(x, y);
      if (p[0] < 245 || p[1] < 245 || p[2] < 245) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  return last < 0 ? 0 : last - first + 1;
}

config::ViewerBox box(float x, float y, float w, float h, std::uint64_t n, bool clock = false) {
  config::ViewerBox b = config::ViewerBox::source(x, y, w, h, n);
  if (clock) b.viewer_type = config::ViewerType::Clock;
  return b;
}

class MultiviewerWindowX11 : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env(const test::XServer& x, const fs::path& shot) const {
    std::map<std::string, std::string> extra = {{"HOME", (tmp / "home").string()},
                                                {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                                {"XDG_DATA_HOME", (tmp / "data").string()},
                                                {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                                                {"OVREX_UPDATE_ENDPOINTS", ""},
                                                {"DISPLAY", x.display()}};
    if (!shot.empty()) extra["OVREX_SCREENSHOT"] = "60:" + shot.string();
    return test::base_env(extra);
  }
  std::string name(int k) const { return ndi_loopback::test::host_label() + " (CAM" + std::to_string(k) + ")"; }

  // Two launchpads: "Quad" (three sources and a clock in a 2x2) and "Nine" (eight sources and a
  // clock in a 3x3); the window opens on "Quad" in full screen, not on the overview.
  void seed() {
    fs::create_directories(tmp / "config/ovrex");
    auto opened = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(opened.ok()) << opened.error();
    config::Database& db = opened.value();
    config::CustomLayout quad{"Quad Clock", {box(0, 0, .5f, .5f, 1), box(.5f, 0, .5f, .5f, 2), box(0, .5f, .5f, .5f, 3),
                                             box(.5f, .5f, .5f, .5f, 0, true)}};
    config::CustomLayout nine{"Nine Clock", {}};
    for (int i = 0; i < 9; ++i) {
      nine.boxes.push_back(box((i % 3) / 3.0f, (i / 3) / 3.0f, 1 / 3.0f, 1 / 3.0f, i < 8 ? i + 1 : 0, i == 8));
    }
    ASSERT_TRUE(db.save_layout(quad).ok());
    ASSERT_TRUE(db.save_layout(nine).ok());
    std::vector<std::optional<std::string>> three, eight;
    for (int k = 1; k <= 8; ++k) (k <= 3 ? three : eight).push_back(name(k));
    eight.insert(eight.begin(), three.begin(), three.end());
    ASSERT_TRUE(db.save_launchpad("Quad", "Quad Clock", three).ok());
    ASSERT_TRUE(db.save_launchpad("Nine", "Nine Clock", eight).ok());
    ASSERT_TRUE(db.save_launchpad_order({"Quad", "Nine"}).ok());
    ASSERT_TRUE(db.set_setting("last_active_launchpad", "Quad").ok());
    ASSERT_TRUE(db.set_setting("open_on_last_viewer", "true").ok());
    ASSERT_TRUE(db.set_setting("fullscreen_on_startup", "true").ok());
  }

  std::string log() const { return test::read_text(tmp / "data/ovrex/logs/ovrex.log"); }

  // The program's options: run in the test folder, saving its 60th frame as `shot`.
  test::ProcessOptions program(const test::XServer& x, const fs::path& shot) const {
    test::ProcessOptions o;
    o.env = env(x, shot);
    o.cwd = tmp.path();
    return o;
  }
  // The multiviewer window's id once it exists; empty when none came within the hang time-out.
  static std::string multiviewer_window(const test::XServer& x) {
    std::string id;
    test::eventually([&] { return !(id = x.window_id("Quarn | Ovrex - NDI", "Multiviewer")).empty(); });
    return id;
  }
  // Whether `shot` was written as a readable picture before the program was taken for hung.
  static bool screenshot_taken(const fs::path& shot) {
    return test::eventually([&] { return fs::exists(shot) && test::RgbaPicture(shot).ok(); }, test::kProcessTimeout);
  }

  // Launchpads of one 1x1 viewer each, showing CAM1, CAM2, ... in order, the first one active;
  // the window opens on it (not full screen, not the overview) with the API on `port`.
  void seed_single_viewer_launchpads(const std::vector<std::string>& launchpads, std::uint16_t port) {
    const fs::path database = tmp / "config/ovrex/quarn-ovrex.db";
    fs::create_directories(database.parent_path());
    {
      auto opened = config::Database::open_at(database);
      ASSERT_TRUE(opened.ok()) << opened.error();
      config::Database& db = opened.value();
      for (std::size_t i = 0; i < launchpads.size(); ++i) {
        ASSERT_TRUE(db.save_launchpad(launchpads[i], "1x1", {name(static_cast<int>(i) + 1)}).ok());
      }
      ASSERT_TRUE(db.save_launchpad_order(launchpads).ok());
      ASSERT_TRUE(db.set_setting("last_active_launchpad", launchpads.front()).ok());
      ASSERT_TRUE(db.set_setting("open_on_last_viewer", "true").ok());
      ASSERT_TRUE(db.set_setting("fullscreen_on_startup", "false").ok());
    }
    const std::optional<std::string> not_stored = web::test::store_web_api_port(database, port);
    ASSERT_FALSE(not_stored) << *not_stored;
  }
  // A 320x180 test source at 30 fps named `label`, with the further arguments `more`.
  std::unique_ptr<test::ChildProcess> camera(const test::XServer& x, const std::string& label,
                                             const std::vector<std::string>& more = {}) const {
    test::ProcessOptions o;
    o.args = {label, "--width", "320", "--height", "180", "--fps", "30", "--duration", "3600"};
    o.args.insert(o.args.end(), more.begin(), more.end());
    o.env = env(x, {});
    o.cwd = tmp.path();
    return std::make_unique<test::ChildProcess>(NDI_TEST_SOURCE_EXE, o);
  }

  void keep_as(const fs::path& shot, const std::string& name) const {
    if (const char* dir = std::getenv("OVREX_KEEP_SCREENSHOTS")) {
      fs::create_directories(dir);
      fs::copy_file(shot, fs::path(dir) / name, fs::copy_options::overwrite_existing);
    }
  }
  void keep(const fs::path& shot) const { keep_as(shot, shot.filename().string()); }

  test::TempDir tmp;
};

TEST_F(MultiviewerWindowX11, ShowsLiveSourcesInBothLayoutsAndSwitchesLaunchpadsWithCtrl2) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  seed();
  test::ProcessOptions source_options;
  source_options.args = {"CAM1", "CAM2", "CAM3", "CAM4", "CAM5", "CAM6", "CAM7", "CAM8",
                         "--width", "320", "--height", "180", "--fps", "30", "--duration", "3600"};
  source_options.env = env(x, {});
  source_options.cwd = tmp.path();
  test::ChildProcess sources(NDI_TEST_SOURCE_EXE, source_options);

  // First run: the 2x2 launchpad, full screen once.
  const fs::path quad_shot = tmp / "multiviewer-2x2.png";
  {
    test::ChildProcess window(QUARN_OVREX_EXE, program(x, quad_shot));
    const std::string id = multiviewer_window(x);
    ASSERT_FALSE(id.empty()) << log();
    // Created hidden, shown by the first frame, then full screen.
    ASSERT_TRUE(test::eventually([&] { return x.geometry(id).map_state == "IsViewable"; })) << log();
    ASSERT_TRUE(test::eventually([&] { return x.geometry(id).width == 1920 && x.geometry(id).height == 1080; }))
        << x.geometry(id).width << "x" << x.geometry(id).height;
    ASSERT_TRUE(screenshot_taken(quad_shot)) << log();
    keep(quad_shot);
    EXPECT_GT(test::RgbaPicture(quad_shot).count(test::is_coloured), 100000) << "three live pictures";
    // Ctrl+F leaves full screen; start-up does not switch it on again.
    ASSERT_TRUE(x.type_key(id, "f", 4));
    ASSERT_TRUE(test::eventually([&] { return x.geometry(id).width < 1920; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(x.geometry(id).width, 1920);
    // Ctrl+2: the second launchpad becomes the active one (and is stored as the last one).
    ASSERT_TRUE(x.type_key(id, "2", 4));
    ASSERT_TRUE(test::eventually([&] {
      auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
      return db.ok() && db.value().get_setting("last_active_launchpad") == std::optional<std::string>("Nine");
    })) << log();
    ASSERT_TRUE(x.close_window(id));
    EXPECT_EQ(window.wait(test::kProcessTimeout).exit_status, 0) << log();
  }

  // Second run: the 3x3 launchpad in a window (full screen on start-up switched off), with the
  // top bar.
  {
    auto db = config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db.value().set_setting("fullscreen_on_startup", "false").ok());
  }
  const fs::path nine_shot = tmp / "multiviewer-3x3.png";
  {
    test::ChildProcess window(QUARN_OVREX_EXE, program(x, nine_shot));
    const std::string id = multiviewer_window(x);
    ASSERT_FALSE(id.empty()) << log();
    ASSERT_TRUE(screenshot_taken(nine_shot)) << log();
    keep(nine_shot);
    const test::RgbaPicture nine(nine_shot);
    EXPECT_LT(nine.width, 1920) << "not full screen";
    EXPECT_GT(nine.count(test::is_coloured), nine.width * nine.height / 4) << "eight live pictures";
    // For the record: the whole program's CPU with eight live sources under the virtual display
    // (software OpenGL included).
    const long before = cpu_ticks(window.pid());
    std::this_thread::sleep_for(1s);
    const double busy = static_cast<double>(cpu_ticks(window.pid()) - before) / ::sysconf(_SC_CLK_TCK);
    std::cout << "[ figure ] multiviewer window, 8 live 320x180 sources in 3x3 under Xvfb: " << busy * 100.0
              << " % of one core\n";
    ASSERT_TRUE(x.close_window(id));
    EXPECT_EQ(window.wait(test::kProcessTimeout).exit_status, 0) << log();
  }
}

TEST_F(MultiviewerWindowX11, ACameraBackAtANewAddressKeepsItsNameAndTransportInTheTileLabel) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  const std::uint16_t port = web::test::free_port();
  ASSERT_NO_FATAL_FAILURE(seed_single_viewer_launchpads({"Solo"}, port));
  auto cam1 = camera(x, "CAM1");
  test::ProcessOptions window_options = program(x, {});
  window_options.env["OVREX_WEB_BIND_ADDRESS"] = "127.0.0.1";
  test::ChildProcess window(QUARN_OVREX_EXE, window_options);
  const std::string id = multiviewer_window(x);
  ASSERT_FALSE(id.empty()) << log();
  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump() << log();
  const std::string old_url = listed["sources"][0]["url"];

  // The width of the label's text ("1 | HOST (CAM1) | 30fps | 30fps | NDI®") in the top 200
  // rows of the window, a few frames after the last look.
  const fs::path shot = tmp / "label.png";
  const test::WindowGeometry placed = x.geometry(id);
  const auto label_width = [&] {
    std::this_thread::sleep_for(200ms);
    if (!x.screenshot(shot, std::max(placed.x, 0), std::max(placed.y, 0), placed.width, 200)) return -1;
    return white_text_width(test::RgbaPicture(shot));
  };
  // The same width three times in a row is the label as it stays.
  std::vector<int> widths;
  ASSERT_TRUE(test::eventually([&] {
    widths.push_back(label_width());
    const std::size_t n = widths.size();
    return n >= 3 && widths[n - 1] > 0 && widths[n - 1] == widths[n - 2] && widths[n - 2] == widths[n - 3];
  })) << log();
  const int full = widths.back();
  keep_as(shot, "label-before.png");

  // The camera restarts and gets another address, which the program reads.
  cam1->signal(SIGKILL);
  (void)cam1->wait(test::kProcessTimeout);
  const test::TakenLoopbackPort old_address(old_url);
  cam1 = camera(x, "CAM1");
  ASSERT_TRUE(test::eventually([&] {
    listed = web::test::get_json(port, "/api/sources");
    return listed.is_object() && listed["sources"].size() == 1 && listed["sources"][0]["url"] != old_url;
  })) << listed.dump();
  int width = 0;
  EXPECT_TRUE(test::eventually([&] { return std::abs((width = label_width()) - full) <= 6; }))
      << "the label is " << width << " points wide, not " << full << ": its transport is lost";
  keep_as(shot, "label-after.png");
  ASSERT_TRUE(x.close_window(id));
  EXPECT_EQ(window.wait(test::kProcessTimeout).exit_status, 0) << log();
}

// Pixels of a picture that are strongly coloured (a test source's colour bars, a red or green
// tally): the window's own chrome and a tile without a picture are grey.
int coloured_pixels(const test::RgbaPicture& picture) {
  return picture.count([](const unsigned char* p) {
    const int top = std::max({p[0], p[1], p[2]}), bottom = std::min({p[0], p[1], p[2]});
    return top - bottom > 80;
  });
}

TEST_F(MultiviewerWindowX11, ATileWhoseCameraIsGoneShowsNothingOfTheCameraAnotherLaunchpadGaveIt) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  const std::uint16_t port = web::test::free_port();
  ASSERT_NO_FATAL_FAILURE(seed_single_viewer_launchpads({"One", "Two"}, port));
  auto cam1 = camera(x, "CAM1");
  auto cam2 = camera(x, "CAM2", {"--tally", "program"});
  test::ProcessOptions window_options = program(x, {});
  window_options.env["OVREX_WEB_BIND_ADDRESS"] = "127.0.0.1";
  test::ChildProcess window(QUARN_OVREX_EXE, window_options);
  const std::string id = multiviewer_window(x);
  ASSERT_FALSE(id.empty()) << log();
  nlohmann::json listed;
  ASSERT_TRUE(web::test::sources_listed(port, 2, listed)) << listed.dump() << log();
  const test::WindowGeometry placed = x.geometry(id);
  const fs::path shot = tmp / "tile.png";
  // Coloured pixels of the window a few frames after the last look; -1 without a picture.
  const auto coloured = [&] {
    std::this_thread::sleep_for(200ms);
    if (!x.screenshot(shot, std::max(placed.x, 0), std::max(placed.y, 0), placed.width, placed.height)) return -1;
    return coloured_pixels(test::RgbaPicture(shot));
  };
  const int whole = placed.width * placed.height;
  // The bytes of the window's top rows in the last look (the menu bar, which names the launchpad
  // shown, and nothing that changes while it shows one).
  const auto top_rows = [&] {
    const test::RgbaPicture picture(shot);
    const int rows = std::min(picture.height, 44);
    return std::vector<unsigned char>(picture.pixels, picture.pixels + 4 * static_cast<std::size_t>(rows) * picture.width);
  };
  ASSERT_TRUE(test::eventually([&] { return coloured() > whole / 10; })) << "CAM1's picture on launchpad One";
  const auto switch_to = [&](const char* launchpad) {
    const auto switched =
        web::test::http(port, "POST", "/api/launchpad", nlohmann::json{{"name", launchpad}}.dump());
    ASSERT_TRUE(switched.has_value());
    ASSERT_EQ(switched->status, 200) << switched->body;
  };

  // CAM1 leaves the network; launchpad Two shows CAM2 on program, then launchpad One again.
  cam1->signal(SIGKILL);
  (void)cam1->wait(test::kProcessTimeout);
  ASSERT_TRUE(web::test::sources_listed(port, 1, listed)) << listed.dump();
  ASSERT_NO_FATAL_FAILURE(switch_to("Two"));
  ASSERT_TRUE(test::eventually([&] { return coloured() > whole / 10; })) << "CAM2's picture on launchpad Two";
  keep_as(shot, "gone-camera-two.png");
  const std::vector<unsigned char> on_two = top_rows();
  ASSERT_NO_FATAL_FAILURE(switch_to("One"));
  // The first look at a frame drawn after the switch (its menu bar names launchpad One), and each
  // look over the next seconds: no picture, no tally colour.
  int found = -1;
  ASSERT_TRUE(test::eventually([&] {
    found = coloured();
    return found >= 0 && top_rows() != on_two;
  })) << "no frame drawn after the switch";
  keep_as(shot, "gone-camera-one.png");
  for (int look = 0; look < 6; ++look) {
    if (look > 0) found = coloured();
    EXPECT_GE(found, 0);
    EXPECT_LT(found, whole / 200) << "look " << look << ": the tile shows CAM2's picture or tally";
  }

  cam1 = camera(x, "CAM1");
  EXPECT_TRUE(test::eventually([&] { return coloured() > whole / 10; })) << "CAM1 is shown again when it returns";
  ASSERT_TRUE(x.close_window(id));
  EXPECT_EQ(window.wait(test::kProcessTimeout).exit_status, 0) << log();
}

}  // namespace
}  // namespace ovrex
