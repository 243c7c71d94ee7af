// The viewer's frame and panels drawn through the toolkit without a window.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <optional>
#include <string>
#include <vector>

#include "framework/layout.h"
#include "framework/meter_labels.h"
#include "framework/ptz_pad.h"
#include "framework/widgets.h"
#include "support/null_gui.h"
#include "support/window_fit.h"
#include "viewer/source_card.h"
#include "viewer/viewer_app.h"
#include "viewer_fixture.h"

namespace ovrex::viewer {
namespace {

namespace tc = ndi_loopback::test;

// A fixed, undecorated 600x600 window at the origin, so the coordinates the tests click are screen
// points inside it.
void in_window(const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(600, 600));
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
  body();
  ImGui::End();
}

// source_card captions count from one (position 2 gives "Source 3", 0 gives "Source 1"). The first
// argument chooses the Local or Network caption, and the card's width equals button_width of its
// caption. Clicking the first card's centre sets `pick` to the zero-based 2.
TEST(SourceCard, NumbersFromOneAndPicksTheZeroBasedPosition) {
  test::NullGui gui;
  const ndi::NdiSource local{"HOST (Cam)", "127.0.0.1:5961"}, remote{"FAR (Cam)", "203.0.113.5:5961"};
  std::optional<std::size_t> pick;
  ImVec2 min, max;
  float local_width = 0, remote_width = 0, local_want = 0, remote_want = 0;
  // The first frame only measures; the click below replays the same layout so the card lies where
  // it was measured.
  gui.frame([&] {
    in_window([&] {
      source_card(true, local, 2, pick);
      min = ImGui::GetItemRectMin();
      max = ImGui::GetItemRectMax();
      local_width = ImGui::GetItemRectSize().x;
      source_card(false, remote, 0, pick);
      remote_width = ImGui::GetItemRectSize().x;
      local_want = framework::button_width("🚀 Connect to Source 3 (Local)");
      remote_want = framework::button_width("📡 Connect to Source 1 (Network)");
    });
  });
  EXPECT_FLOAT_EQ(local_width, local_want);
  EXPECT_FLOAT_EQ(remote_width, remote_want);
  gui.click((min.x + max.x) / 2, (min.y + max.y) / 2, [&] {
    in_window([&] {
      source_card(true, local, 2, pick);
      source_card(false, remote, 0, pick);
    });
  });
  EXPECT_EQ(pick, 2u);
}

// Cells are 30 wide with a gap of 2 from origin (10, 10), so column 1 starts at 42 and 10 + 32 +
// 15 is its centre. A one-frame press reports `held` in that frame and `clicked` on release; a
// click in column 0 reports nothing for this cell.
TEST(PtzPadCell, ReportsHeldEveryFrameAndClickOnRelease) {
  test::NullGui gui;
  int held_frames = 0;
  bool clicked = false;
  const auto body = [&] {
    in_window([&] {
      const auto cell = framework::ptz_pad_cell(10, 10, 30, 2, nullptr, 1, 0, "\uE5CE", "Tilt up");
      held_frames += cell.held ? 1 : 0;
      clicked = clicked || cell.clicked;
    });
  };
  gui.click(10 + 32 + 15, 10 + 15, body);  // column 1, row 0
  EXPECT_EQ(held_frames, 1);
  EXPECT_TRUE(clicked);
  held_frames = 0;
  gui.click(10 + 15, 10 + 15, body);  // column 0: another cell
  EXPECT_EQ(held_frames, 0);
}

// Two channels of meter state. A click on the pair toggle at (12, 288) turns pair 0 off in both
// the app and the shared copy, leaving entry 1 on; a second click turns it back on. A click at x
// 40 misses.
TEST(ViewerMeters, APairToggleTakesThePairOutOfTheMonitoringMixAndBack) {
  test::NullGui gui;
  NdiViewerApp::Start start;
  auto app = NdiViewerApp::create(std::move(start));
  app->meter_state = audio::make_visualizer_state(2);
  {
    auto state = app->meter_state->lock();
    (*state).levels = {0.1f, 0.5f};
    (*state).peaks = {0.5f, 0.5f};
  }
  // Area (0, 0)-(400, 300): bars at x 5 and 13, the toggle between them centred at (12, 288).
  const auto body = [&] { in_window([&] { app->draw_meters(0, 0, 400, 300); }); };
  gui.click(12, 288, body);
  EXPECT_FALSE(app->stereo_pairs[0]);
  EXPECT_FALSE(app->shared_stereo_pairs->enabled[0]) << "the pump's copy follows";
  EXPECT_TRUE(app->shared_stereo_pairs->enabled[1]);
  gui.click(12, 288, body);
  EXPECT_TRUE(app->stereo_pairs[0]);
  EXPECT_TRUE(app->shared_stereo_pairs->enabled[0]);
  gui.click(40, 288, body);  // beside the toggle
  EXPECT_TRUE(app->stereo_pairs[0]);
}

// Moves the pointer in steps over the area of `window` (a toolkit window of the last frame) until
// the toolkit reports an item hovered there: the menu bar's item `caption` when one is given,
// otherwise any item of the window; where it was.
std::optional<ImVec2> hover_item(test::NullGui& gui, const char* window, std::optional<std::string> menu_bar_caption,
                                 const std::function<void()>& body) {
  // No window of that name in the last frame yields nullopt without moving the pointer.
  ImGuiWindow* w = ImGui::FindWindowByName(window);
  if (!w) return std::nullopt;
  // With a caption, the target is the menu-bar item's id, hashed from its displayed text with the
  // window's "##menubar" id as seed. Without one, 0 means any hovered item of the window.
  const ImGuiID id =
      menu_bar_caption ? ImHashStr(framework::display_text(*menu_bar_caption).c_str(), 0, w->GetIDNoKeepAlive("##menubar")) : 0;
  const ImVec2 min = w->Pos, max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
  // Scans in steps of 4 down and 6 across, starting 2 inside the corner. Each position costs a
  // full frame so the toolkit updates its hover state.
  for (float y = min.y + 2; y < max.y; y += 4) {
    for (float x = min.x + 2; x < max.x; x += 6) {
      gui.mouse_move(x, y);
      gui.frame(body);
      const bool hit = id != 0 ? GImGui->HoveredId == id : (GImGui->HoveredId != 0 && GImGui->HoveredWindow == w);
      if (hit) return ImVec2(x, y);
    }
  }
  return std::nullopt;
}

// Sixteen channel numbers in the proportional font at 9 points, each centred on a bar 8 points
// from the next and lowered by meter_label_drop. No two boxes may touch. Each drop is either 2 or
// at least 22, and numbers 1 to 9 stay at 2.
TEST(ViewerMeters, TheNumbersOfSixteenChannelsNeverRunTogether) {
  test::NullGui gui;
  std::vector<float> widths;
  float height = 0;
  gui.frame([&] {
    ImFont* font = gui.shell().fonts().get(framework::FontFamily::Proportional, 9.0f);
    ASSERT_NE(font, nullptr);
    height = font->FontSize;
    for (int i = 1; i <= 16; ++i) {
      const std::string number = std::to_string(i);
      widths.push_back(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, number.c_str()).x);
    }
  });
  ASSERT_EQ(widths.size(), 16u);
  // Bars one step (8 points) apart, as in each group of bars; each number centred on its bar.
  struct Box {
    float x0, x1, y0, y1;
  };
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < 16; ++i) {
    // Bar i's centre is 8 × i + 3, so number 10 (i = 9) centres at 75.
    const float centre = 8.0f * static_cast<float>(i) + 3.0f, drop = framework::meter_label_drop(i, widths[i]);
    boxes.push_back({centre - widths[i] / 2, centre + widths[i] / 2, drop, drop + height});
  }
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
    for (std::size_t k = i + 1; k < boxes.size(); ++k) {
      const Box &a = boxes[i], &b = boxes[k];
      // Two boxes are apart when they are separated along either axis.
      const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
      EXPECT_TRUE(apart) << "the numbers " << i + 1 << " and " << k + 1 << " touch";
    }
  }
  // A lowered number lies below the pair toggles (their centre 18 points below the bars, 4 high
  // each way); the single digits keep their place under their bars.
  for (std::size_t i = 0; i < 16; ++i) {
    const float drop = framework::meter_label_drop(i, widths[i]);
    // 18 + 4 is the toggles' lower edge, 4 below their centre at 18, so a lowered number clears
    // them.
    EXPECT_TRUE(drop == 2.0f || drop >= 18.0f + 4.0f) << i + 1;
    if (i < 9) {
      EXPECT_EQ(drop, 2.0f) << i + 1;
    }
  }
}

// The first frame starts an automatic update check that opens no window when nothing newer is
// found. Choosing the Help menu's item starts a manual check that opens the "Check for Updates"
// window and closes the menu.
TEST(ViewerUpdates, FirstFrameStartsTheStartUpCheckAndTheHelpMenuStartsAManualOne) {
  test::NullGui gui;
  ::testing::internal::CaptureStderr();
  auto app = NdiViewerApp::create(NdiViewerApp::Start{});
  (void)::testing::internal::GetCapturedStderr();
  namespace up = framework::update;
  std::vector<ChannelSender<up::CheckResult>> checks;
  // Replaces the check with one that returns a channel and keeps its sender, so checks.size()
  // counts checks started and the test decides each result.
  app->update_manager.start_check = [&](const up::UpdaterConfig&) {
    auto [tx, rx] = make_channel<up::CheckResult>();
    checks.push_back(std::move(tx));
    return std::move(rx);
  };
  const auto body = [&] { app->ui(gui.shell()); };
  const auto window_drawn = [] {
    ImGuiWindow* w = ImGui::FindWindowByName("Check for Updates");
    return w != nullptr && w->Active;
  };

  gui.frame(body);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(app->update_manager.status.state, up::UpdateState::Checking);
  EXPECT_FALSE(app->update_manager.manual_check);
  EXPECT_FALSE(app->update_manager.window_open);
  EXPECT_TRUE(gui.shell().take_requests().repaint_now) << "frames keep coming while the check runs";
  // A "no newer release" result turns the state to UpToDate on the next frame.
  checks.back().send(up::NoNewerRelease{});
  gui.frame(body);
  EXPECT_EQ(app->update_manager.status.state, up::UpdateState::UpToDate);
  EXPECT_FALSE(app->update_manager.window_open) << "an automatic check that finds nothing opens nothing";

  // Finds and clicks "Help" in the main menu bar, then draws a frame so its menu appears.
  const auto help = hover_item(gui, "##MainMenuBar", "Help", body);
  ASSERT_TRUE(help);
  gui.click(help->x, help->y, body);
  gui.frame(body);
  // The Help menu holds one item, "🔄 Check for Updates".
  const auto item = hover_item(gui, "##Menu_00", std::nullopt, body);
  ASSERT_TRUE(item);
  gui.click(item->x, item->y, body);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(app->update_manager.status.state, up::UpdateState::Checking);
  EXPECT_TRUE(app->update_manager.manual_check);
  EXPECT_TRUE(app->update_manager.window_open);
  // Two more frames are needed before the new window counts as active.
  gui.frame(body);
  gui.frame(body);
  EXPECT_TRUE(window_drawn());
  EXPECT_EQ(ImGui::FindWindowByName("##Menu_00")->Active, false) << "the menu closed";
}

// A small picture with `meta` as the chosen source's newest frame.
void show_picture(NdiViewerApp& app, const ndi::VideoFrameMeta& meta) {
  // 16x9 with 4 samples per pixel, all 1023, so unlike the too-few case it has enough data to
  // upload.
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = 16;
  frame->height = 9;
  frame->data.assign(16 * 9 * 4, 1023);
  app.picture_source->latest_frame.store(frame);
  app.picture_source->frame_meta.store(meta);
}

// ViewerTest plus a windowless toolkit context kept for the whole test.
class ViewerFrameTest : public ViewerTest {
 protected:
  test::NullGui gui;
};

// Without a connection, no timed repaint is asked for. With a picture, three frames count it once,
// note one latency value per frame with a peak equal to conversion_ms of 12, upload it and ask for
// a timed repaint. on_exit releases the texture.
TEST_F(ViewerFrameTest, FrameShowsAConnectedPictureAndAsksForRepaints) {
  tc::set_ptz_supported(scripted.name, true);
  auto app = make_app();
  gui.frame([&] { app->ui(gui.shell()); });
  EXPECT_FALSE(gui.shell().take_requests().repaint_at) << "no connection: no timed repaint";

  app->sources = {scripted};
  app->show_ptz_panel = true;
  app->choose_source(0);
  ndi::VideoFrameMeta meta;
  meta.xres = 16;
  meta.yres = 9;
  meta.timecode = 5;
  meta.conversion_ms = 12;
  show_picture(*app, meta);
  for (int i = 0; i < 3; ++i) gui.frame([&] { app->ui(gui.shell()); });
  EXPECT_EQ(app->frame_count, 1u);
  EXPECT_EQ(app->latency_history.size(), 3u) << "one value per drawn frame";
  EXPECT_FLOAT_EQ(app->latency_peak_ms, 12.0f);
  EXPECT_TRUE(app->video_texture);
  EXPECT_TRUE(app->status_text.starts_with("Active - Frame #1"));
  EXPECT_TRUE(gui.shell().take_requests().repaint_at);
  app->on_exit();
  EXPECT_FALSE(app->video_texture);
}

// In a 1280x720 window, the sources, PTZ, status and statistics panels stay within half a point of
// their width, both with an empty list and with a 1920x1080 picture shown.
TEST_F(ViewerTest, TheSidePanelsWrapTheirTextsAndStatistics) {
  test::NullGui small_window(1280, 720);
  auto app = make_app();
  app->show_ptz_panel = true;
  small_window.frame([&] { app->ui(small_window.shell()); });
  small_window.frame([&] { app->ui(small_window.shell()); });
  EXPECT_LE(test::content_overflow("viewer_sources"), 0.5f) << "the empty list's advice wraps";
  EXPECT_LE(test::content_overflow("viewer_ptz"), 0.5f);
  app->sources = {scripted};
  app->choose_source(0);
  ndi::VideoFrameMeta meta;
  meta.xres = 1920;
  meta.yres = 1080;
  meta.fourcc = 0x41424752;  // RGBA
  meta.frame_rate_n = 60000;
  meta.frame_rate_d = 1001;
  meta.frame_format_type = 1;
  meta.conversion_ms = 12;
  show_picture(*app, meta);
  for (int i = 0; i < 3; ++i) small_window.frame([&] { app->ui(small_window.shell()); });
  ASSERT_EQ(app->frame_count, 1u);
  ASSERT_TRUE(app->frame_info);
  EXPECT_LE(test::content_overflow("viewer_status"), 0.5f);
  EXPECT_LE(test::content_overflow("##video_stats"), 0.5f) << "the statistics' long lines wrap";
  app->on_exit();
}

// The pad at (100, 100) uses 30-point cells 32 apart. Holding tilt-up (column 1, row 0) for three
// frames sends three commands and none on release. A click on the centre cell (column 1, row 1)
// sends a single command unlike the held ones.
TEST_F(ViewerFrameTest, HeldArrowSendsEveryFrameAndOnlyTheStopCellSendsZero) {
  tc::set_ptz_supported(scripted.name, true);
  auto app = make_app();
  app->sources = {scripted};
  app->connect_to_source(0);
  tc::take_ptz_commands(scripted.name);
  const auto body = [&] { in_window([&] { app->ptz_pad(100, 100); }); };
  // Makes the gui's context current so GetIO below presses the button in that context.
  ImGui::SetCurrentContext(gui.context());
  gui.mouse_move(100 + 32 + 15, 100 + 15);  // tilt up: column 1, row 0
  gui.frame(body);
  ImGui::GetIO().MouseDown[0] = true;
  for (int i = 0; i < 3; ++i) gui.frame(body);
  ImGui::GetIO().MouseDown[0] = false;
  gui.frame(body);
  gui.frame(body);
  const auto held = tc::take_ptz_commands(scripted.name);
  EXPECT_EQ(held.size(), 3u) << "one per frame held, none on release";
  gui.click(100 + 32 + 15, 100 + 32 + 15, body);  // the stop cell
  const auto stop = tc::take_ptz_commands(scripted.name);
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_NE(stop[0], held[0]);
  app->on_exit();
}

// The first Escape closes the open discovery window without asking the shell to close; the second,
// with no such window open, asks to close.
TEST_F(ViewerFrameTest, EscapeClosesUnlessTheDiscoveryWindowIsOpen) {
  auto app = make_app();
  app->discovery_dialog.open = true;
  gui.key(framework::Key::Escape);
  gui.frame([&] { app->ui(gui.shell()); });
  EXPECT_FALSE(gui.shell().take_requests().close);
  EXPECT_FALSE(app->discovery_dialog.open) << "Escape closed the discovery window";
  gui.key(framework::Key::Escape);
  gui.frame([&] { app->ui(gui.shell()); });
  EXPECT_TRUE(gui.shell().take_requests().close);
}

}  // namespace
}  // namespace ovrex::viewer
