// The real program under a virtual X server, in its 1280x720 window and in full screen at
// 1920x1080, with a live test source: the dialogs are opened as a user opens them (menus, the
// tile's menu, the launchpad cards), each dialog's action button is clicked where the dialog
// draws it and its effect read back from the stored settings, and the launchpad notice is found
// centred. A picture of every screen is kept in $OVREX_KEEP_SCREENSHOTS when that is set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "config/database.h"
#include "ndi_test_control.h"
#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the program shows a launchpad's notice, on its own clock.
constexpr std::chrono::seconds kNoticeShown{6};

bool red(const unsigned char* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
// The top bar's notice colour over the dark bar, at any alpha of its first seconds.
bool orange(const unsigned char* p) { return p[0] > 70 && p[0] > p[1] + 20 && p[1] > p[2] + 30; }

// The mean x of the pixels in rows [y0, y1) that `test` accepts; -1 when there are none.
template <class Test>
double centre_x(const test::RgbaPicture& picture, int y0, int y1, Test test) {
  double sum = 0;
  int n = 0;
  for (int y = std::max(y0, 0); y < y1 && y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (test(picture.at(x, y))) {
        sum += x;
        ++n;
      }
    }
  }
  return n > 20 ? sum / n : -1;
}

class DialogsX11 : public ::testing::Test {
 protected:
  std::string cam() const { return ndi_loopback::test::host_label() + " (CAM1)"; }

  std::map<std::string, std::string> env(const test::XServer& x) const {
    return test::base_env({{"HOME", (tmp / "home").string()},
                           {"XDG_CONFIG_HOME", (tmp / "config").string()},
                           {"XDG_DATA_HOME", (tmp / "data").string()},
                           {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                           {"OVREX_UPDATE_ENDPOINTS", ""},
                           // No sound server: the audio dialog lists no input devices.
                           {"JACK_DEFAULT_SERVER", "ovrex-dialogs-test-no-server"},
                           {"JACK_NO_START_SERVER", "1"},
                           {"DISPLAY", x.display()}});
  }
  fs::path db_path() const { return tmp / "config/ovrex/quarn-ovrex.db"; }

  // Three launchpads: "Launchpad 1" showing the test source in its first viewer, "Launchpad 2"
  // and "Studio B" whose layout is gone; the window opens on the first one.
  void seed(bool fullscreen) {
    fs::remove_all(tmp / "config");
    fs::create_directories(tmp / "config/ovrex");
    auto opened = config::Database::open_at(db_path());
    ASSERT_TRUE(opened.ok()) << opened.error();
    config::Database& db = opened.value();
    ASSERT_TRUE(db.save_launchpad("Launchpad 1", "2x2", {cam()}).ok());
    ASSERT_TRUE(db.save_launchpad("Launchpad 2", "2x2", {}).ok());
    ASSERT_TRUE(db.save_launchpad("Studio B", "Gone", {}).ok());
    ASSERT_TRUE(db.save_launchpad_order({"Launchpad 1", "Launchpad 2", "Studio B"}).ok());
    ASSERT_TRUE(db.set_setting("last_active_launchpad", "Launchpad 1").ok());
    ASSERT_TRUE(db.set_setting("open_on_last_viewer", "true").ok());
    ASSERT_TRUE(db.set_setting("fullscreen_on_startup", fullscreen ? "true" : "false").ok());
  }
  std::optional<std::string> setting(const std::string& key) const {
    auto db = config::Database::open_at(db_path());
    return db.ok() ? db.value().get_setting(key) : std::nullopt;
  }
  bool stored_launchpad(const std::string& name) const {
    auto db = config::Database::open_at(db_path());
    return db.ok() && db.value().get_launchpad(name).has_value();
  }
  std::string log() const { return test::read_text(tmp / "data/ovrex/logs/ovrex.log"); }

  // The program's window, its size and the pictures of its screens.
  struct Screen {
    const test::XServer& x;
    std::string id;
    int width = 0, height = 0;
    std::string tag;  // "1280x720"
    fs::path dir;

    // A press and a release with a pause between them, as a hand makes them.
    void click(double px, double py, int button = 1, std::chrono::milliseconds settle = 600ms) const {
      const std::string b = std::to_string(button);
      x.tool("xdotool", {"mousemove", "--window", id, std::to_string(static_cast<int>(px)),
                         std::to_string(static_cast<int>(py)), "sleep", "0.1", "mousedown", b, "sleep", "0.12",
                         "mouseup", b});
      std::this_thread::sleep_for(settle);
    }
    void move(double px, double py) const {
      x.tool("xdotool", {"mousemove", "--window", id, std::to_string(static_cast<int>(px)),
                         std::to_string(static_cast<int>(py))});
    }
    void key(const std::string& keysym, unsigned state = 0) const {
      x.type_key(id, keysym, state);
      std::this_thread::sleep_for(800ms);
    }
    // The window as it looks `settle` from now.
    fs::path shot(const std::string& name, std::chrono::milliseconds settle = 700ms) const {
      std::this_thread::sleep_for(settle);
      const test::WindowGeometry g = x.geometry(id);
      const fs::path png = dir / ("dialogs-" + name + "-" + tag + ".png");
      EXPECT_TRUE(x.screenshot(png, g.x, g.y, g.width, g.height)) << png;
      if (const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS")) {
        fs::create_directories(keep);
        fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing);
      }
      return png;
    }
    double cx() const { return width / 2.0; }
    double cy() const { return height / 2.0; }
  };

  // One run of the program in a window (1280x720) or in full screen (1920x1080).
  void run(bool fullscreen);

  test::TempDir tmp;
};

void DialogsX11::run(bool fullscreen) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  seed(fullscreen);
  test::ProcessOptions source_options;
  source_options.args = {"CAM1", "--width", "320", "--height", "180", "--fps", "30", "--duration", "300"};
  source_options.env = env(x);
  source_options.cwd = tmp.path();
  test::ChildProcess source(NDI_TEST_SOURCE_EXE, source_options);

  test::ProcessOptions o;
  o.env = env(x);
  o.cwd = tmp.path();
  test::ChildProcess program(QUARN_OVREX_EXE, o);
  std::string id;
  ASSERT_TRUE(test::eventually([&] { return !(id = x.window_id("Quarn | Ovrex - NDI", "Multiviewer")).empty(); }, test::kHangTimeout))
      << log();
  const int width = fullscreen ? 1920 : 1280, height = fullscreen ? 1080 : 720;
  ASSERT_TRUE(test::eventually([&] {
    const test::WindowGeometry g = x.geometry(id);
    return g.map_state == "IsViewable" && g.width == width && g.height == height;
  }, test::kHangTimeout)) << log();
  const Screen s{x, id, width, height, std::to_string(width) + "x" + std::to_string(height), tmp.path()};
  // The source's picture in the first viewer.
  ASSERT_TRUE(test::eventually([&] {
    return test::RgbaPicture(s.shot("start")).count(test::is_coloured) > 5000;
  }, test::kHangTimeout)) << log();

  // In the window the PTZ panel is opened from the View menu (in full screen it only shows while
  // the pointer is at the right edge).
  if (!fullscreen) {
    s.click(258, 31);
    s.click(293, 88, 1, 1000ms);
  }
  s.shot("grid");

  // Caption / UMD: from the tile's menu; a variable adds the preview row; OK stores the template.
  const double tile_x = width * 0.15, tile_y = height * 0.3;
  s.click(tile_x, tile_y, 3);
  s.click(tile_x + 58, tile_y + 100, 1, 1000ms);
  s.click(s.cx() - 166, s.cy() - 8);
  s.shot("caption");
  s.click(s.cx() - 182, s.cy() + 66);
  EXPECT_TRUE(test::eventually([&] {
    const auto captions = setting("source_captions");
    return captions && captions->find("{source}") != std::string::npos;
  }, test::kHangTimeout)) << "the caption editor's OK stored nothing: " << setting("source_captions").value_or("none");

  // The overview with its cards (in the window with the PTZ panel open beside it).
  s.key("o", 4);
  s.shot("overview");

  // Where the cards' controls are: three cards to a row; in the window beside the PTZ panel the
  // controls take a row under the name.
  const double page = fullscreen ? width : width - 220;
  const double card = (page - 24 - 32) / 3, inner = card - 20;
  // (In full screen the top bar is brought back first, so the page starts below it there too.)
  const double card_top = 101;
  const double controls_y = card_top + 10 + 14 + (fullscreen ? 0 : 32);
  const auto with_top_bar = [&] {
    if (!fullscreen) return;
    s.move(s.cx(), 2);  // the top bar shows while the pointer is at the top, and for a while after
    std::this_thread::sleep_for(600ms);
  };
  auto control_x = [&](int card_index, int from_right) {  // 0: delete, 1: duplicate, 2: audio source
    return 12 + card_index * (card + 16) + 10 + inner - 14 - from_right * (28 + 8);
  };

  // Audio Source of "Launchpad 1": embedded off, external on (no devices here), Save stores it.
  with_top_bar();
  s.click(control_x(0, 2), controls_y, 1, 1000ms);
  s.click(s.cx() - 197, s.cy() - 39);
  s.click(s.cx() - 197, s.cy() - 3);
  s.shot("audio-source");
  s.click(s.cx() - 188, s.cy() + 67);
  EXPECT_TRUE(test::eventually([&] {
    const auto sources = setting("launchpad_audio_sources");
    return sources && sources->find("Launchpad 1") != std::string::npos;
  }, test::kHangTimeout)) << "the Audio Source dialog's Save stored nothing: " << setting("launchpad_audio_sources").value_or("none");

  // The clear confirmation of "Launchpad 2": a framed panel at the centre; Clear removes it.
  with_top_bar();
  s.click(control_x(1, 0), controls_y, 1, 1000ms);
  s.shot("clear-confirmation");
  s.click(s.cx() - 146, s.cy() + 37);
  EXPECT_TRUE(test::eventually([&] { return !stored_launchpad("Launchpad 2"); }, test::kHangTimeout))
      << "the confirmation's Clear removed nothing";

  // "Studio B" (now the second card) has no layout: opening it leaves a notice for 6 s of the
  // program's clock, centred in the top bar and, in red, in the overview. A busy machine may take
  // longer than that to draw both and take their pictures, so the screen is pictured until the
  // notice shows, for the 6 s from the click, and a try that misses it opens "Studio B" again
  // from the overview.
  // Two cards left: the row is centred.
  const double second = 12 + (page - 24 - (2 * card + 16)) / 2 + card + 16 + card / 2;
  const double second_y = card_top + 0.75 * card * 0.64;
  // The centre of the notice in the first picture that shows it before the notice's time is out.
  const auto notice_centre = [&](const std::string& name, std::chrono::steady_clock::time_point opened, int y1,
                                 auto colour) -> std::optional<double> {
    while (std::chrono::steady_clock::now() - opened < kNoticeShown) {
      const double centre = centre_x(test::RgbaPicture(s.shot(name, 100ms)), 0, y1, colour);
      if (centre >= 0) return centre;
    }
    return std::nullopt;
  };
  std::optional<double> top_centre, red_centre;
  EXPECT_TRUE(test::eventually(
      [&] {
        with_top_bar();
        s.click(second, second_y, 1, 700ms);  // highlights it
        s.click(second, second_y, 1, 0ms);    // opens it
        const auto opened = std::chrono::steady_clock::now();  // the program opens it later
        with_top_bar();
        top_centre = notice_centre("notice-top-bar", opened, 22, orange);
        s.key("o", 4);
        if (!top_centre) return false;
        // (Above the cards, wherever the top bar leaves the page.) "Studio B" has no sources, so
        // no viewer has a PTZ camera and the PTZ panel has closed: the page is the whole window.
        red_centre = notice_centre("notice-overview", opened, 160, red);
        return red_centre.has_value();
      },
      4 * test::kHangTimeout))
      << "no picture showed the notice in the top bar and then in the overview";
  EXPECT_NEAR(top_centre.value_or(-1), width / 2.0, 40) << "the top bar's notice is centred";
  EXPECT_NEAR(red_centre.value_or(-1), width / 2.0, 40) << "the overview's notice is centred";

  // About, then Preferences and Check for Updates beside it: three windows at three places.
  // The About page opens centred: the purple quarter of its icon sits 54 points below the window's
  // top, and its OK is at the bottom, as far above the screen's bottom as the top is below its top.
  // Pictures are taken until the page shows, however long a busy machine takes to draw it.
  const auto purple = [](const unsigned char* p) { return p[0] > 110 && p[2] > 150 && p[1] < 110; };
  const int icon_x = static_cast<int>(s.cx());
  int icon_y = -1, icon_purple = 0;
  with_top_bar();
  s.click(300, 31);
  s.click(340, 68, 1, 1200ms);
  EXPECT_TRUE(test::eventually([&] {
    const test::RgbaPicture about(s.shot("about", 100ms));
    for (int y = 0; y < height / 2 && icon_y < 0; ++y) {
      if (about.count_in(icon_x - 40, y, icon_x + 40, y + 1, purple) > 3) icon_y = y;
    }
    if (icon_y >= 0) icon_purple = about.count_in(icon_x - 40, icon_y - 4, icon_x + 40, icon_y + 22, purple);
    return icon_y >= 0;
  }));
  s.key("p", 4);
  with_top_bar();
  s.click(300, 31);
  s.click(340, 50, 1, 1200ms);
  s.shot("stacked");
  ASSERT_GE(icon_y, 0) << "the About page's icon";
  const int about_top = icon_y - 54;
  EXPECT_GT(icon_purple, 50) << "the About page";
  s.click(s.cx() + 2, height - about_top - 13, 1, 1000ms);
  EXPECT_TRUE(test::eventually([&] {
    const test::RgbaPicture closed(s.shot("about-closed", 100ms));
    return closed.count_in(icon_x - 40, about_top + 50, icon_x + 40, about_top + 76, purple) < 10;
  })) << "the About page's OK did not close it";

  ASSERT_TRUE(x.close_window(id));
  EXPECT_EQ(program.wait(test::kProcessTimeout).exit_status, 0) << log();
}

TEST_F(DialogsX11, InTheWindowAt1280x720) { run(false); }

TEST_F(DialogsX11, InFullScreenAt1920x1080) { run(true); }

}  // namespace
}  // namespace ovrex
