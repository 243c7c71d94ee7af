// Viewer tiles in both display modes, an open tile menu, the PTZ panel and the caption window drawn by the real shell
// on a virtual X server, with two test sources (one on program with four audio channels, one on
// preview with two). The menu opens on an injected right-click; a click on the panel's stop cell
// reaches the camera. Screenshots are kept in $OVREX_KEEP_SCREENSHOTS when that is set.
#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <sstream>

#include "../core/engine_fixture.h"
#include "framework/theme.h"
#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/x_server.h"
#include "window/multiviewer_window.h"
#include "window/ptz_panel.h"
#include "window/viewer_tile.h"

namespace ovrex::window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs xwininfo for the window title and returns the first word after "Window id: " (11 characters
// long). If no line carries it, the result is empty.
std::string window_id(const test::XServer& x, const std::string& title) {
  std::istringstream info(x.tool("xwininfo", {"-name", title}));
  for (std::string line; std::getline(info, line);) {
    const auto at = line.find("Window id: ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 11));
    std::string id;
    words >> id;
    return id;
  }
  return {};
}

// Pixels within 12 of `rgb` in every channel inside the rectangle.
int pixels_like(const fs::path& png, const Rect& area, std::array<int, 3> rgb) {
  // An unreadable picture gives −1, so every "more than N" check on it fails. Rectangle edges are
  // truncated to whole pixels before counting.
  const test::RgbaPicture picture(png);
  if (!picture.ok()) return -1;
  return picture.count_in(static_cast<int>(area.min_x), static_cast<int>(area.min_y), static_cast<int>(area.max_x),
                          static_cast<int>(area.max_y),
                          [&](const unsigned char* p) { return test::is_near(p, rgb[0], rgb[1], rgb[2], 12); });
}

// A 2x2 grid of 500x300 tiles with 10-point gaps, fitting the 1030x630 grid window drawn below.
constexpr Rect kTiles[4] = {{10, 10, 510, 310}, {520, 10, 1020, 310}, {10, 320, 510, 620}, {520, 320, 1020, 620}};
const std::string kTitle = "tiles";

// Drives one frame per ui call. It steps the engine clock, draws the four tiles, the PTZ panel and
// the caption window, and injects input at fixed frame numbers. It records whether a popup was
// open at the screenshot frame and closes the shell two frames after it.
struct TilesApp : framework::App {
  core::MultiviewerApp* engine = nullptr;
  ManualClock* clock = nullptr;  // the engine's, stepped 50 ms a frame
  const test::XServer* x = nullptr;
  WindowState window;
  ViewerTileState state;
  PtzPadPlace pad;
  std::string id;
  int frame = 0;
  bool* menu_open_at_shot = nullptr;  // outlives the app
  static constexpr int kShotFrame = 16;

  // The display and info modes are rewritten into the shared config before each tile is drawn.
  // This gives tiles 0 and 1 Overlay, tiles 2 and 3 Framed, and turns info off for tile 3 only.
  void ui(framework::ShellContext& shell) override {
    framework::theme::apply_theme(nullptr, true);
    clock->advance(50ms);
    engine->pick_up_viewer_frames();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1030, 630));
    ImGui::Begin("##grid", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    config::MultiviewerConfig& cfg = engine->config;
    for (std::size_t v = 0; v < 4; ++v) {
      cfg.viewer_display_mode = v < 2 ? config::ViewerDisplayMode::Overlay : config::ViewerDisplayMode::Framed;
      cfg.viewer_info_mode = v == 3 ? config::ViewerInfoMode::Off : config::ViewerInfoMode::FullDetails;
      std::optional<TileTexture> texture;
      if (const ndi::SharedVideoFrame& f = engine->viewers[v].display_frame) {
        // Each frame re-uploads the viewer picture under a fixed per-viewer name. A failed upload
        // leaves the tile drawn without a texture.
        const auto handle = shell.textures().load_rgba10("viewer_" + std::to_string(v), static_cast<int>(f->width),
                                                         static_cast<int>(f->height), f->data);
        if (handle) {
          texture = TileTexture{handle->imgui_id(), static_cast<float>(handle->width), static_cast<float>(handle->height)};
        }
      }
      draw_viewer_tile(shell, *engine, window, state, v, kTiles[v], texture);
    }
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(1040, 10));
    ImGui::SetNextWindowSize(ImVec2(kPtzPanelWidth, 700));
    ImGui::Begin("PTZ", nullptr, ImGuiWindowFlags_NoDecoration);
    ptz_panel_body(*engine, window.ptz_viewer, &pad);
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(1350, 10));
    show_caption_window(*engine, state.caption_editor);

    // The window id is looked up once and kept; the clicks below need it.
    if (id.empty()) id = window_id(*x, kTitle);
    // Frame 4 left-clicks the pad's stop cell, 47 points in from the pad's corner. Frame 9
    // right-clicks the centre of tile 3 to open its menu.
    if (frame == 4) x->click(id, static_cast<int>(pad.x + 47), static_cast<int>(pad.y + 47), 1);  // the stop cell
    if (frame == 9) x->click(id, static_cast<int>(center_x(kTiles[3])), static_cast<int>(center_y(kTiles[3])), 3);
    // The screenshot frame is where the open popup stack is sampled, matching the frame number
    // given to the screenshot variable.
    if (frame == kShotFrame) *menu_open_at_shot = !GImGui->OpenPopupStack.empty();
    if (++frame > kShotFrame + 2) shell.close();
    shell.request_repaint_after(20ms);
  }
};

class TileScreens : public core::test::EngineTest {};

// The program source has four audio channels and the preview source two. Even-numbered viewers
// show the program source and odd ones the preview source.
TEST_F(TileScreens, TilesInBothModesWithTallyAndMetersAMenuAndThePtzPanel) {
  test::XServer x;
  ASSERT_TRUE(x.ok());
  ::setenv("DISPLAY", x.display().c_str(), 1);
  const auto source = [&](const std::string& name, const std::string& tally, const std::string& channels) {
    test::ProcessOptions options;
    options.args = {name, "--width", "640", "--height", "360", "--fps", "30", "--channels", channels,
                    "--tally", tally, "--duration", "3600"};
    options.env = test::base_env({{"NDI_LOOPBACK_DIR", (tmp / "rendezvous").string()}});
    options.cwd = tmp.path();
    return std::make_unique<test::ChildProcess>(NDI_TEST_SOURCE_EXE, options);
  };
  auto program = source("CAMA", "program", "4");
  auto preview = source("CAMB", "preview", "2");
  auto app = make_app();
  ASSERT_GE(app->viewers.size(), 4u);
  ASSERT_TRUE(test::eventually([&] {
    discover(*app);
    return slot_of(*app, "CAMA") && slot_of(*app, "CAMB");
  }));
  for (std::size_t v = 0; v < 4; ++v) {
    EXPECT_TRUE(app->assign_viewer_source(v, *slot_of(*app, v % 2 == 0 ? "CAMA" : "CAMB")));
  }
  // Drawing is held back until every viewer has a frame, audio channels and PTZ support, and both
  // tallies have arrived.
  const auto ready = [&] {
    app->pick_up_viewer_frames();
    for (std::size_t v = 0; v < 4; ++v) {
      const core::MultiviewerViewer& viewer = app->viewers[v];
      if (!viewer.display_frame || viewer.audio_channels->load() == 0) return false;
      if (!viewer.shared_source->ptz_supported.load()) return false;
    }
    return viewer_tally(*app, 0) == ndi::TallyState::Program && viewer_tally(*app, 1) == ndi::TallyState::Preview;
  };
  ASSERT_TRUE(test::eventually(ready));

  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  const fs::path shot = (keep ? fs::path(keep) : tmp.path()) / "tiles.png";
  fs::remove(shot);
  ::setenv("OVREX_SCREENSHOT", (std::to_string(TilesApp::kShotFrame) + ":" + shot.string()).c_str(), 1);
  framework::WindowOptions options;
  options.title = kTitle;
  options.inner_width = 1760;
  options.inner_height = 720;
  bool menu_open = false;
  const Status status = framework::run_native("ovrex-tiles-test", options, [&](framework::ShellContext&) {
    auto made = std::make_unique<TilesApp>();
    made->engine = app.get();
    made->clock = &clock;
    made->x = &x;
    made->menu_open_at_shot = &menu_open;
    // The PTZ panel drives viewer 0 (the program source), viewer 1 is selected, and the caption
    // editor opens for viewer 0 with a template already typed in.
    made->window.ptz_viewer = 0;
    made->window.selected_viewer = 1;
    open_caption_editor(made->state.caption_editor, 0, app->viewer_source_name(0), app->config.source_captions);
    made->state.caption_editor.caption_text = "{source} {tally}";
    return made;
  });
  ::unsetenv("OVREX_SCREENSHOT");
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_TRUE(menu_open) << "the injected right-click opened the tile menu";

  // The Framed tile with an info line has its label bar in the program colour along the bottom
  // edge; the one without shows its preview tally as an opaque strip there.
  EXPECT_GT(pixels_like(shot, Rect{12, 600, 508, 616}, {173, 17, 17}), 3000) << "program bar";
  EXPECT_GT(pixels_like(shot, Rect{522, 610, 1018, 618}, {20, 160, 20}), 2000) << "preview strip";
  EXPECT_GT(pixels_like(shot, Rect{12, 400, 60, 560}, {0, 255, 0}), 50) << "green meter level";
  // The selected tile 1 has its blue border along its top edge at y 10.
  EXPECT_GT(pixels_like(shot, Rect{518, 8, 1022, 12}, {0, 190, 255}), 400) << "the selected tile's border";
  // The stop cell sends a zero-speed pan and tilt, which the program source prints to its output.
  EXPECT_TRUE(test::eventually([&] {
    return program->out_so_far().find(R"(<ptz_pan_tilt_speed pan_speed="0" tilt_speed="0"/>)") != std::string::npos;
  })) << program->out_so_far();
}

}  // namespace
}  // namespace ovrex::window
