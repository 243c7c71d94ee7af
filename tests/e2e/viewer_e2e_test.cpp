// The diagnostic viewer (--debug) of the real executable under a virtual X server, with a test
// source on a private loopback rendezvous: it finds the source, connects to the typed number and
// shows the picture with meters and statistics; a source that stops shows as lost, the picture
// area saying that the viewer waits for it, and is shown again when it returns. Its discovery-server window, opened from the Sources menu, takes clicks
// and keys sent with no delay between press and release.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "framework/fonts.h"
#include "support/null_gui.h"
#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"
#include "../ndi/loopback_listener.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ViewerExecutable, ConnectsToATypedSourceNumberAndShowsItsPicture) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  test::TempDir tmp;
  const fs::path shot = tmp / "viewer.png";
  const auto env = [&](bool screenshot) {
    std::map<std::string, std::string> extra = {{"HOME", (tmp / "home").string()},
                                                {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                                {"XDG_DATA_HOME", (tmp / "data").string()},
                                                {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                                                {"DISPLAY", x.display()}};
    // Frames are also drawn while the first discovery runs: the picture is taken well after.
    if (screenshot) extra["OVREX_SCREENSHOT"] = "300:" + shot.string();
    return test::base_env(extra);
  };
  test::ProcessOptions source_options;
  source_options.args = {"CAM", "--width", "640", "--height", "360", "--fps", "30", "--channels", "2",
                         "--duration", "3600"};
  source_options.env = env(false);
  source_options.cwd = tmp.path();
  test::ChildProcess source(NDI_TEST_SOURCE_EXE, source_options);

  test::ProcessOptions viewer_options;
  viewer_options.args = {"--debug"};
  viewer_options.env = env(true);
  viewer_options.cwd = tmp.path();
  test::ChildProcess viewer(QUARN_OVREX_EXE, viewer_options);

  const std::string title = "Quarn | Ovrex - NDI Viewer (Debug)";
  std::string id;
  ASSERT_TRUE(test::eventually([&] { return !(id = x.window_id(title)).empty(); }));
  const auto log = [&] {
    return test::read_text(tmp / "data/ovrex/logs/ovrex-viewer.log") + viewer.out_so_far();
  };
  ASSERT_TRUE(test::eventually([&] { return log().find("Found 1 NDI sources via mDNS") != std::string::npos; }))
      << log();
  // The window draws on input until it is connected; once connected it draws continuously and
  // takes its picture. (Typing again would reconnect, so a key is sent again only after a wait
  // that only a hang outlasts.)
  bool shot_taken = false;
  for (int attempt = 0; attempt < 4 && !shot_taken; ++attempt) {
    x.type_key(id, "1");
    shot_taken = test::eventually([&] { return fs::exists(shot) && fs::file_size(shot) > 0; });
  }
  ASSERT_TRUE(shot_taken) << log();
  ASSERT_TRUE(test::eventually([&] { return test::RgbaPicture(shot).ok(); }));
  EXPECT_GT(test::RgbaPicture(shot).count(test::is_coloured), 5000) << "the test picture is on screen";
  if (const char* keep = std::getenv("OVREX_KEEP_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);

  ASSERT_TRUE(x.close_window(id));
  const test::ProcessResult r = viewer.wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(log().find("[Debug Viewer]   0: "), std::string::npos) << log();
}

// How often `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The lines of text in the rectangle [x0, x1) x [y0, y1) of a screenshot, top to bottom, each as
// the columns from its first to its last lit pixel (the theme's text, anti-aliased edges
// included, on its dark panels): rows with lit pixels less than three rows apart make one line.
std::vector<int> text_line_widths(const test::RgbaPicture& picture, int x0, int y0, int x1, int y1) {
  const auto lit = [](const unsigned char* p) { return p[0] > 60 && p[1] > 60 && p[2] > 60; };
  std::vector<int> widths;
  int first = x1, last = -1, last_row = y0 - 3;
  for (int y = y0; y < y1; ++y) {
    int row_first = x1, row_last = -1;
    for (int x = x0; x < x1; ++x) {
      if (!lit(picture.at(x, y))) continue;
      row_first = std::min(row_first, x);
      row_last = std::max(row_last, x);
    }
    if (row_last < 0) continue;
    if (last >= 0 && y - last_row >= 3) {
      widths.push_back(last - first + 1);
      first = x1;
      last = -1;
    }
    first = std::min(first, row_first);
    last = std::max(last, row_last);
    last_row = y;
  }
  if (last >= 0) widths.push_back(last - first + 1);
  return widths;
}

// Lines of text as the window's body font draws them: each with its width in points.
struct DrawnLines {
  explicit DrawnLines(std::vector<std::string> texts) : lines(std::move(texts)) {
    test::NullGui gui;
    ImFont* body = gui.fonts().get(framework::FontFamily::Proportional, framework::kBodyTextSize);
    for (const std::string& line : lines) {
      const std::string shown = gui.fonts().display_text(line);
      widths.push_back(body->CalcTextSizeA(body->FontSize, FLT_MAX, 0.0f, shown.c_str()).x);
    }
  }
  // Whether the widths measured on screen are those of these lines (the ink of a line is at most
  // a few pixels narrower than its advance).
  ::testing::AssertionResult on_screen(const std::vector<int>& measured) const {
    auto result = measured.size() == lines.size() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int width = i < measured.size() ? measured[i] : 0;
      if (std::abs(static_cast<float>(width) - widths[i]) > 4.0f) result = ::testing::AssertionFailure();
      result << "\n\"" << lines[i] << "\": " << widths[i] << " points wide, the line on screen " << width;
    }
    return result << "\n" << measured.size() << " lines on screen";
  }
  std::vector<std::string> lines;
  std::vector<float> widths;
};

TEST(ViewerExecutable, ASourceThatStopsShowsAsLostAndIsShownAgainWhenItReturns) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  test::TempDir tmp;
  const auto env = test::base_env({{"HOME", (tmp / "home").string()},
                                   {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                   {"XDG_DATA_HOME", (tmp / "data").string()},
                                   {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                                   {"DISPLAY", x.display()}});
  test::ProcessOptions source_options;
  source_options.args = {"CAM", "--width", "640", "--height", "360", "--fps", "30", "--channels", "2",
                         "--duration", "3600"};
  source_options.env = env;
  source_options.cwd = tmp.path();
  auto source = std::make_unique<test::ChildProcess>(NDI_TEST_SOURCE_EXE, source_options);

  test::ProcessOptions viewer_options;
  viewer_options.args = {"--debug"};
  viewer_options.env = env;
  viewer_options.cwd = tmp.path();
  test::ChildProcess viewer(QUARN_OVREX_EXE, viewer_options);
  const std::string title = "Quarn | Ovrex - NDI Viewer (Debug)";
  std::string id;
  ASSERT_TRUE(test::eventually([&] { return !(id = x.window_id(title)).empty(); }));
  const auto log = [&] { return test::read_text(tmp / "data/ovrex/logs/ovrex-viewer.log") + viewer.out_so_far(); };
  ASSERT_TRUE(test::eventually([&] { return log().find("Found 1 NDI sources via mDNS") != std::string::npos; }))
      << log();

  // The window (1280x720 at the top-left corner) as the screen shows it now: the test picture's
  // pixels in it.
  const fs::path shot = tmp / "viewer.png";
  const auto coloured = [&] {
    if (!x.screenshot(shot, 0, 0, 1280, 720)) return -1;
    const test::RgbaPicture picture(shot);
    return picture.ok() ? picture.count(test::is_coloured) : -1;
  };
  const auto keep = [&](const char* variable) {
    if (const char* path = std::getenv(variable)) fs::copy_file(shot, path, fs::copy_options::overwrite_existing);
  };
  // The window draws on input until it is connected (typing again would reconnect, so a key is
  // sent again only after a wait that only a hang outlasts).
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    x.type_key(id, "1");
    shown = test::eventually([&] { return coloured() > 5000; });
  }
  ASSERT_TRUE(shown) << log();
  keep("OVREX_KEEP_LIVE_SCREENSHOT");

  // The source stops: the viewer says the connection is lost, shows no picture and no meters,
  // and its list no longer holds the source.
  const std::size_t listed_before = occurrences(log(), "Found 1 NDI sources");
  source->signal(SIGTERM);
  EXPECT_EQ(source->wait(test::kProcessTimeout).exit_status, 0);
  source.reset();
  const std::string lost_line = "[Debug Viewer] Connection to \"";
  ASSERT_TRUE(test::eventually([&] {
    return log().find("(CAM)\" lost; waiting for it to return") != std::string::npos;
  })) << log();
  ASSERT_TRUE(test::eventually([&] { return log().find("Found 0 NDI sources via mDNS") != std::string::npos; }))
      << log();
  EXPECT_TRUE(test::eventually([&] {
    const int count = coloured();
    return count >= 0 && count < 200;
  })) << coloured();
  // The picture area (between the side panels, below its title) says whom the viewer waits for,
  // as the status line in the menu bar (after the menus) says it.
  const std::string logged = log();
  const std::string::size_type named = logged.find(lost_line);
  ASSERT_NE(named, std::string::npos) << logged;
  const std::string::size_type name_end = logged.find("\" lost;", named);
  const std::string name = logged.substr(named + lost_line.size(), name_end - named - lost_line.size());
  const DrawnLines waiting({"Waiting for " + name + " to return",
                            "Right-click or use the side panel to choose another NDI® source"});
  const DrawnLines status({"Connection lost: " + name + " - waiting for it to return"});
  ::testing::AssertionResult centre_shown = ::testing::AssertionFailure(), status_shown = centre_shown;
  EXPECT_TRUE(test::eventually([&] {
    if (!x.screenshot(shot, 0, 0, 1280, 720)) return false;
    const test::RgbaPicture lost(shot);
    centre_shown = waiting.on_screen(text_line_widths(lost, 310, 60, 990, 700));
    status_shown = status.on_screen(text_line_widths(lost, 250, 0, 1000, 17));
    return centre_shown && status_shown;
  })) << centre_shown.message() << status_shown.message();
  keep("OVREX_KEEP_LOST_SCREENSHOT");
  EXPECT_EQ(log().find("Receiving"), std::string::npos) << log();

  // It comes back (at another address): listed, received and shown again without the user.
  source = std::make_unique<test::ChildProcess>(NDI_TEST_SOURCE_EXE, source_options);
  ASSERT_TRUE(test::eventually([&] { return log().find("(CAM)\" again") != std::string::npos; })) << log();
  EXPECT_TRUE(test::eventually([&] { return coloured() > 5000; })) << log();
  keep("OVREX_KEEP_BACK_SCREENSHOT");
  EXPECT_TRUE(test::eventually([&] { return occurrences(log(), "Found 1 NDI sources") > listed_before; })) << log();

  ASSERT_TRUE(x.close_window(id));
  const test::ProcessResult r = viewer.wait(test::kProcessTimeout);
  EXPECT_EQ(r.exit_status, 0) << r.out;
}

TEST(ViewerExecutable, TheDiscoveryServerWindowTakesQuickClicksAndKeys) {
  test::XServer x(false);
  ASSERT_TRUE(x.ok());
  test::TempDir tmp;
  // One server configured already, so the list is in use; neither it nor the typed one
  // listens, and both are on this machine.
  test::RefusingPort configured, typed;
  const std::string first = "127.0.0.1:" + std::to_string(configured.port());
  const std::string second = "127.0.0.1:" + std::to_string(typed.port());
  const fs::path config_file = tmp / "ndi-config/ndi-config.v1.json";
  fs::create_directories(config_file.parent_path());
  std::ofstream(config_file) << R"({"ndi": {"networks": {"discovery": ")" << first << R"("}}})";

  test::ProcessOptions viewer_options;
  viewer_options.args = {"--debug"};
  viewer_options.env = test::base_env({{"HOME", (tmp / "home").string()},
                                       {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                       {"XDG_DATA_HOME", (tmp / "data").string()},
                                       {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                                       {"NDI_CONFIG_DIR", config_file.parent_path().string()},
                                       {"DISPLAY", x.display()}});
  viewer_options.cwd = tmp.path();
  test::ChildProcess viewer(QUARN_OVREX_EXE, viewer_options);
  const std::string title = "Quarn | Ovrex - NDI Viewer (Debug)";
  std::string id;
  ASSERT_TRUE(test::eventually([&] { return !(id = x.window_id(title)).empty(); }, test::kHangTimeout));
  const auto log = [&] {
    return test::read_text(tmp / "data/ovrex/logs/ovrex-viewer.log") + viewer.out_so_far();
  };
  // The first look for sources with a discovery server configured takes a while (on its own
  // thread; the window draws meanwhile).
  ASSERT_TRUE(test::eventually([&] { return log().find("NDI sources via Discovery Server") != std::string::npos; }, test::kHangTimeout))
      << log();

  // "Sources" in the menu bar, then its last entry, "⚙ Discovery Server Config" (the menu lists
  // no sources here): the window reads the configuration file as it opens.
  const std::size_t loads = occurrences(log(), "Loaded NDI config from");
  x.tool("xdotool", {"mousemove", "--window", id, "110", "9", "click", "1", "mousemove", "--window", id, "160", "85",
                     "click", "1"});
  ASSERT_TRUE(test::eventually([&] { return occurrences(log(), "Loaded NDI config from") > loads; }, test::kHangTimeout))
      << "the discovery-server window did not open\n"
      << log();

  // The server field has the keyboard: the address, Enter to add it (which empties the field),
  // and Enter again with the field empty to save.
  // (Two presses of one key within the same millisecond reach the window as one, so the two
  // Enters are sent by two commands.)
  x.tool("xdotool", {"type", "--delay", "0", second});
  x.tool("xdotool", {"key", "--delay", "0", "Return"});
  x.tool("xdotool", {"key", "--delay", "0", "Return"});
  ASSERT_TRUE(test::eventually([&] { return log().find("Saved NDI config to") != std::string::npos; }, test::kHangTimeout))
      << log();
  EXPECT_NE(test::read_text(config_file).find("\"discovery\": \"" + first + "," + second + "\""), std::string::npos)
      << test::read_text(config_file);

  ASSERT_TRUE(x.close_window(id));
  const test::ProcessResult r = viewer.wait(test::kProcessTimeout);  // after the sources are looked for again
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(log().find("Server already in list"), std::string::npos);
}

}  // namespace
}  // namespace ovrex
