// The viewer tile, its menus, the caption window and the PTZ panel drawn through the toolkit
// without a window, on an engine with loopback test sources.
#include <gmock/gmock.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "../core/engine_fixture.h"
#include "framework/theme.h"
#include "support/null_gui.h"
#include "support/window_fit.h"
#include "window/ptz_panel.h"
#include "window/tile_geometry.h"
#include "window/tile_menus.h"
#include "window/viewer_tile.h"

namespace ovrex::window {
namespace {

using core::test::TestSender;
namespace tc = ndi_loopback::test;

// A fixed 800x600 undecorated window at the origin, so the points the tests click are screen
// coordinates.
void in_window(const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(800, 600));
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
  body();
  ImGui::End();
}

class TileGui : public core::test::EngineAppTest {
 protected:
  // Viewer `v`'s tile at (100, 100)-(500, 400), with a picture when `picture`.
  std::function<void()> tile(std::size_t v, bool picture) {
    // Returns a callable so the same tile can be drawn on each frame of a click; with a picture it
    // gets a 1920x1080 texture, without one it is a placeholder.
    return [this, v, picture] {
      in_window([&] {
        std::optional<TileTexture> texture;
        if (picture) texture = TileTexture{reinterpret_cast<void*>(1), 1920, 1080};
        draw_viewer_tile(gui.shell(), *app, window, state, v, kTile, texture);
      });
    };
  }
  // Pointer move, press and release each get their own frame, so the item is hovered before the
  // button goes down and the release is seen in a later frame.
  void right_click(float x, float y, const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    gui.mouse_move(x, y);
    gui.frame(body);
    io.MouseDown[1] = true;
    gui.frame(body);
    io.MouseDown[1] = false;
    gui.frame(body);
  }
  static bool menu_open() { return !GImGui->OpenPopupStack.empty(); }

  // The entry of viewer 0's source menu marked as its current slot; empty when none is.
  std::string current_menu_entry() const {
    // Walks plain entries and the members of grouped items; the current slot's entry is the one
    // prefixed with "* ".
    for (const SlotMenuItem& item : slot_menu_items(app->source_slots, app->viewers[0].source_index)) {
      std::vector<SlotEntry> entries = item.members;
      if (item.kind == SlotMenuItem::Kind::Entry) entries.push_back(item.entry);
      for (const SlotEntry& entry : entries) {
        if (entry.text.starts_with("* ")) return entry.text;
      }
    }
    return {};
  }

  static constexpr Rect kTile{100, 100, 500, 400};
  test::NullGui gui;
  // Both persist across frames; the tests read selection, projection and dialog state from them.
  WindowState window;
  ViewerTileState state;
};

TEST_F(TileGui, ClicksSelectAndDeselectAPlaceholderAndDoubleClickProjectsAPicture) {
  const auto placeholder = tile(1, false);
  gui.click(300, 250, placeholder);
  EXPECT_EQ(window.selected_viewer, 1u);
  gui.click(300, 250, placeholder);  // a double-click on a placeholder: the second click deselects
  EXPECT_EQ(window.selected_viewer, std::nullopt);
  EXPECT_EQ(app->projected_viewer, std::nullopt);

  gui.frame([] {});
  for (int i = 0; i < 30; ++i) gui.frame([] {});  // past the double-click time
  const auto picture = tile(1, true);
  // With a picture the same two clicks select viewer 1, then project it and monitor its audio.
  gui.click(300, 250, picture);
  EXPECT_EQ(window.selected_viewer, 1u);
  gui.click(300, 250, picture);
  EXPECT_EQ(app->projected_viewer, 1u);
  EXPECT_EQ(app->monitored_viewer, 1u);
  ASSERT_TRUE(app->monitor_before_projection.has_value());
  // The outer optional is set because projection began; its empty value records that no viewer was
  // monitored before.
  EXPECT_EQ(*app->monitor_before_projection, std::nullopt) << "nothing was monitored before";
}

TEST_F(TileGui, ATileThatIsNotInteractiveTakesNoClicksAndOpensNoMenu) {
  const auto projected = [&] {
    in_window([&] {
      // The last argument false makes the tile non-interactive.
      draw_viewer_tile(gui.shell(), *app, window, state, 0, kTile, TileTexture{reinterpret_cast<void*>(1), 16, 9}, false);
    });
  };
  gui.click(300, 250, projected);
  right_click(300, 250, projected);
  EXPECT_EQ(window.selected_viewer, std::nullopt);
  EXPECT_FALSE(menu_open());
}

TEST_F(TileGui, TinyAndEmptyTilesDrawInBothModesWithoutTrouble) {
  TestSender cam("Cam", TestSender::Audio{16, 48000, 0.25f});
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  // Waits until the engine reports all 16 channels, so the meters are drawn at full count.
  ASSERT_TRUE(core::test::eventually([&] { return app->viewers[0].audio_channels->load() == 16; }));
  for (const auto mode : {config::ViewerDisplayMode::Overlay, config::ViewerDisplayMode::Framed}) {
    app->config.viewer_display_mode = mode;
    // Tiles of 3x3, zero and 50x20 points, for a viewer with a picture, one without and viewer 99
    // outside the list; none of it may select a viewer.
    for (const Rect r : {Rect{10, 10, 13, 13}, Rect{10, 10, 10, 10}, Rect{10, 10, 60, 30}}) {
      gui.frame([&] {
        in_window([&] {
          draw_viewer_tile(gui.shell(), *app, window, state, 0, r, TileTexture{reinterpret_cast<void*>(1), 16, 9});
          draw_viewer_tile(gui.shell(), *app, window, state, 1, r, std::nullopt);
          draw_viewer_tile(gui.shell(), *app, window, state, 99, r, std::nullopt);
        });
      });
    }
  }
  EXPECT_EQ(window.selected_viewer, std::nullopt);
}

TEST_F(TileGui, AClickSoonAfterALaunchpadSwitchLeavesAPictureTileAlone) {
  // A tile click recorded just now, as after a launchpad switch, makes the next click on a picture
  // tile do nothing.
  window.last_tile_click = app->clock().now();
  gui.click(300, 250, tile(0, true));
  EXPECT_EQ(window.selected_viewer, std::nullopt);
  // After 1.5 s of engine clock, and past the toolkit's double-click time, the same click selects
  // viewer 0.
  clock.advance(std::chrono::milliseconds(1500));
  for (int i = 0; i < 30; ++i) gui.frame([] {});  // past the double-click time
  gui.click(300, 250, tile(0, true));
  EXPECT_EQ(window.selected_viewer, 0u);
}

TEST_F(TileGui, TheAudioTogglesAndAPairSwitchChangeTheEngineAndTheStoredChoice) {
  TestSender cam("Cam");
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  // Four channels give two pairs, enough for pair 0's switch.
  app->viewers[0].audio_channels->store(4);
  const auto body = tile(0, true);
  // Overlay: the row's centre is 19 points above the content's bottom (398); icons 22 points.
  const float cx = 300, cy = 398 - 19;
  // 300 - 3 - 11 = 286 is the monitor icon's centre, half a 6-point gap and half a 22-point icon
  // left of the middle; the output icon mirrors it at 314.
  gui.click(cx - 3 - 11, cy, body);
  EXPECT_EQ(app->monitored_viewer, 0u);
  // The choice is stored by the source's full name.
  EXPECT_EQ(db().load_config().value().audio_monitor_source, cam.full_name());
  gui.click(cx + 14, cy, body);
  EXPECT_EQ(app->audio_output_viewer, 0u);
  EXPECT_EQ(db().load_config().value().audio_output_source, cam.full_name());
  EXPECT_EQ(window.selected_viewer, std::nullopt) << "the buttons take the click, not the tile";
  // A second click on the monitor icon turns monitoring off and clears the stored choice.
  gui.click(cx - 3 - 11, cy, body);
  EXPECT_EQ(app->monitored_viewer, std::nullopt);
  EXPECT_EQ(db().load_config().value().audio_monitor_source, std::nullopt);

  // Four channels: bars 0, 1 on the left, pair 0's switch 18 points under the bars.
  const Rect r{102, 102, 498, 398};
  const auto sw = pair_switch(r, 0, 4, 4, 4, 398 - 30);
  ASSERT_TRUE(sw);
  gui.click(sw->x, sw->y, body);
  // The first click turns pair 0 off in the stereo mask, so pairs start as stereo.
  EXPECT_FALSE(app->viewer_stereo_pair_mask(0)[0]);
  gui.click(sw->x, sw->y, body);
  EXPECT_TRUE(app->viewer_stereo_pair_mask(0)[0]);
}

TEST_F(TileGui, TheTileMenuKeepsTheThemesSpacingInsideTheTightGrid) {
  TestSender cam("Cam");
  discover(*app);
  // The grid draws its tiles with no window padding and tight items.
  const auto in_grid = [&] {
    // The pushed zero padding and 2-point spacing are what the menu must not inherit;
    // PopStyleVar(2) restores both.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    tile(0, false)();
    ImGui::PopStyleVar(2);
  };
  right_click(300, 250, in_grid);
  ASSERT_TRUE(menu_open());
  gui.frame(in_grid);
  // After one more frame the menu is the first entry of the popup stack.
  ImGuiWindow* menu = GImGui->OpenPopupStack[0].Window;
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->WindowPadding.x, framework::theme::kWindowPaddingX) << "the header does not touch the edge";
  EXPECT_EQ(menu->WindowPadding.y, framework::theme::kWindowPaddingY);
  // The window_fit helper's overflow for the menu must stay within half a point.
  EXPECT_LE(test::content_overflow(menu->Name), 0.5f) << "nothing cut off at the menu's edge";
  // One source: its list is one row tall, no empty room below it.
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : GImGui->Windows) {
    // The last window whose name contains ##slot_menu is the source list.
    if (std::string_view(w->Name).find("##slot_menu") != std::string_view::npos) list = w;
  }
  ASSERT_NE(list, nullptr);
  // One row plus 4.5 points of slack.
  EXPECT_LE(list->Size.y, ImGui::GetFrameHeightWithSpacing() + 4.5f);
}

TEST_F(TileGui, ARightClickOpensTheTileMenuAndItsActionsAreCarriedOut) {
  right_click(300, 250, tile(2, false));
  EXPECT_TRUE(menu_open());
  // Escape closes the menu; the actions below are applied without it.
  gui.key(framework::Key::Escape);
  gui.frame(tile(2, false));

  TestSender cam("Cam");
  tc::set_ptz_supported(cam.full_name(), true);
  discover(*app);
  const std::size_t slot = *slot_of(*app, "Cam");
  // Assigning a source also selects the viewer.
  apply_viewer_action(*app, window, state, action::Assign{2, slot});
  EXPECT_EQ(window.selected_viewer, 2u);
  EXPECT_EQ(app->viewers[2].source_index, slot);
  apply_viewer_action(*app, window, state, action::Quality{2, ndi::NdiBandwidth::Highest});
  EXPECT_EQ(app->viewers[2].bandwidth_override, ndi::NdiBandwidth::Highest);
  // The override is in use at once, which needs the receiver to reconnect.
  EXPECT_EQ(app->viewers[2].bandwidth_in_use, ndi::NdiBandwidth::Highest) << "reconnected";
  EXPECT_TRUE(app->outputs_dirty);
  app->config.source_captions[cam.full_name()] = "{source}";
  // EditCaption opens the editor with the template stored for the viewer's source.
  apply_viewer_action(*app, window, state, action::EditCaption{2});
  EXPECT_EQ(state.caption_editor.caption_editor_viewer, 2u);
  EXPECT_EQ(state.caption_editor.caption_source, cam.full_name());
  EXPECT_EQ(state.caption_editor.caption_text, "{source}");
  apply_viewer_action(*app, window, state, action::Clear{2});
  EXPECT_EQ(app->viewers[2].source_index, std::nullopt);
  apply_viewer_action(*app, window, state, action::Project{99});  // outside the list: nothing
  EXPECT_EQ(app->projected_viewer, std::nullopt);
  // The refresh waits for sources off the frame: it returns with the pass under way.
  apply_viewer_action(*app, window, state, action::Refresh{});
  EXPECT_TRUE(app->finder_work_pending());
  // Once the pass finishes the camera is still in the slot it had.
  settle_finder(*app);
  EXPECT_EQ(slot_of(*app, "Cam"), slot);
}

TEST_F(TileGui, TheCaptionWindowTakesTheFocusAndOkStoresTheTrimmedTemplate) {
  TestSender cam("Cam");
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  open_caption_editor(state.caption_editor, 0, cam.full_name(), app->config.source_captions);
  state.caption_editor.caption_text = "  {viewer} ";
  // The window asks for the focus on its first frame; after the second the request is used up.
  gui.frame([&] { show_caption_window(*app, state.caption_editor); });
  gui.frame([&] { show_caption_window(*app, state.caption_editor); });
  EXPECT_FALSE(state.caption_editor.caption_focus_pending);
  // The ### prefix makes the window's id independent of its visible title, so it is found while
  // the title names the viewer.
  ImGuiWindow* window = ImGui::FindWindowByName("###caption_editor");
  ASSERT_NE(window, nullptr);
  // The title numbers viewers from 1: viewer 0 shows as Viewer 1.
  EXPECT_EQ(std::string(window->Name).rfind("Caption / UMD — Viewer 1", 0), 0u);
  // caption_ok trims "  {viewer} " to {viewer} and stores it under the source's full name.
  EXPECT_TRUE(caption_ok(state.caption_editor, app->config.source_captions));
  EXPECT_EQ(app->config.source_captions.at(cam.full_name()), "{viewer}");
}

// Moves the pointer over the caption window until the item with this label is hovered: where it
// was found, or none.
std::optional<ImVec2> find_caption_item(test::NullGui& gui, const char* label, const std::function<void()>& body) {
  ImGuiWindow* window = ImGui::FindWindowByName("###caption_editor");
  // Nothing is found when the caption window was not drawn.
  if (!window) return std::nullopt;
  // The item lives in the window itself or in one of its child windows (the scrolling body).
  std::vector<ImGuiID> ids;
  for (ImGuiWindow* w : GImGui->Windows) {
    // A label's id depends on the window it is made in, so one id is made in the caption window
    // and in each window rooted in it; GetIDNoKeepAlive does so without keeping an id alive.
    if (w->RootWindow == window) ids.push_back(w->GetIDNoKeepAlive(label));
  }
  const ImVec2 pos = window->Pos, size = window->Size;
  // A grid 12 points wide and 3 tall, one frame per spot, stopping at the first spot where one of
  // those ids is reported as hovered.
  for (float y = pos.y + 2; y < pos.y + size.y; y += 3) {
    for (float x = pos.x + 6; x < pos.x + size.x; x += 12) {
      gui.mouse_move(x, y);
      gui.frame(body);
      if (std::find(ids.begin(), ids.end(), GImGui->HoveredId) != ids.end()) return ImVec2(x, y);
    }
  }
  return std::nullopt;
}

TEST_F(TileGui, TypingAfterAVariableButtonContinuesAfterTheVariable) {
  TestSender cam("Cam");
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  app->config.source_captions[cam.full_name()] = "LIVE_X{source}{tally}";
  open_caption_editor(state.caption_editor, 0, cam.full_name(), app->config.source_captions);
  const auto body = [&] { show_caption_window(*app, state.caption_editor); };
  gui.frame(body);
  gui.frame(body);
  // Two frames use up the focus request before the clicks start.
  ASSERT_FALSE(state.caption_editor.caption_focus_pending);

  // The caret goes to the start of the text: a click at the field's left end.
  const auto field = find_caption_item(gui, "##caption_text", body);
  ASSERT_TRUE(field);
  ImGuiWindow* window = ImGui::FindWindowByName("###caption_editor");
  // The window's left edge plus its padding plus one point is the field's left end, at the height
  // where the search found the field.
  gui.click(window->Pos.x + ImGui::GetStyle().WindowPadding.x + 1, field->y, body);
  const auto viewer_button = find_caption_item(gui, "{viewer}", body);
  ASSERT_TRUE(viewer_button);
  gui.click(viewer_button->x, viewer_button->y, body);
  // The variable lands after {tally}, not where the click put the caret.
  EXPECT_EQ(state.caption_editor.caption_text, "LIVE_X{source}{tally}{viewer}");
  // Three frames let the field take the focus back from the button.
  for (int i = 0; i < 3; ++i) gui.frame(body);
  EXPECT_FALSE(state.caption_editor.caption_focus_pending) << "the field has the focus again";
  EXPECT_FALSE(state.caption_editor.caption_caret) << "the field took the caret position";

  // AddInputCharacter queues the character for the focused text field in the next frame.
  ImGui::GetIO().AddInputCharacter('A');
  gui.frame(body);
  EXPECT_EQ(state.caption_editor.caption_text, "LIVE_X{source}{tally}{viewer}A");
}

TEST_F(TileGui, AnOfflineSourceShowsTheSlateFromFiveSecondsOnAndAnUnreadablePathFallsBack) {
  // Four quadrant slots, viewer 0 on a source that went offline at the current engine time.
  app->config.quadrant_sources.assign(4, std::nullopt);
  app->config.quadrant_sources[0] = "HOST (Gone)";
  app->offline_since["HOST (Gone)"] = app->clock().now();
  clock.advance(std::chrono::milliseconds(4900));
  gui.frame(tile(0, true));
  EXPECT_FALSE(gui.shell().textures().find("offline_slate")) << "4.9 s: the last picture still shows";
  // At exactly 5 s the slate replaces the picture; the built-in image is 1920x1080.
  clock.advance(std::chrono::milliseconds(100));
  gui.frame(tile(0, true));
  const auto slate = gui.shell().textures().find("offline_slate");
  ASSERT_TRUE(slate);
  EXPECT_EQ(slate->width, 1920);
  EXPECT_EQ(slate->height, 1080);
  EXPECT_EQ(state.offline_slate_loaded_kind, ViewerTileState::SlateSource::BuiltIn);
  // created counts textures the backend made; unchanged after another frame means the slate is not
  // decoded again.
  const int created = gui.texture_backend().created;
  gui.frame(tile(0, true));
  EXPECT_EQ(gui.texture_backend().created, created) << "decoded once";
  app->config.offline_slate_path = tmp.path().string();  // a folder: unreadable as an image
  gui.frame(tile(0, true));
  EXPECT_EQ(state.offline_slate_loaded_kind, ViewerTileState::SlateSource::Path);
  EXPECT_EQ(state.offline_slate_loaded_path, tmp.path().string());
  ASSERT_TRUE(gui.shell().textures().find("offline_slate")) << "the built-in image instead";
  // Switching to the path costs one more texture, the built-in image shown in its place.
  EXPECT_EQ(gui.texture_backend().created, created + 1);
}

// Vertices in `color` in the draw lists of the last frame.
int vertices_in(ImU32 color) {
  // Counts vertices of exactly this colour in the last rendered frame's draw data; alpha is part
  // of the match, which tells the label bar from the tally strip.
  int n = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  // GetDrawData returns null before any frame has been rendered; the loop then counts nothing.
  for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) n += vertex.col == color ? 1 : 0;
  }
  return n;
}

TEST_F(TileGui, ACameraOnProgramShowsTheSlateWithoutItsTallyOnceItCountsAsOffline) {
  TestSender camera("Cam PGM");  // a name that says program stands in for the tally
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, camera.full_name())));
  ASSERT_EQ(viewer_tally(*app, 0), ndi::TallyState::Program);
  // The program colour as the label bar (with an info line) and as the tally strip (without).
  const struct {
    config::ViewerInfoMode info;
    ImU32 color;
  } marks[] = {{config::ViewerInfoMode::FullDetails, IM_COL32(200, 20, 20, 220)},
               {config::ViewerInfoMode::Off, IM_COL32(200, 20, 20, 255)}};
  const auto program_marks = [&] {
    std::vector<int> counts;
    for (const auto& mark : marks) {
      // Four counts: each info mode in each display mode, one frame each.
      for (const auto mode : {config::ViewerDisplayMode::Overlay, config::ViewerDisplayMode::Framed}) {
        app->config.viewer_info_mode = mark.info;
        app->config.viewer_display_mode = mode;
        gui.frame(tile(0, true));
        counts.push_back(vertices_in(mark.color));
      }
    }
    return counts;
  };
  const std::vector<int> shown = program_marks();
  EXPECT_THAT(shown, ::testing::Each(::testing::Gt(0)));
  // The state pairs an offline flag with the tally: online, on program.
  EXPECT_EQ(tile_source_state(*app, 0, app->clock().now()), (TileSourceState{false, ndi::TallyState::Program}));

  app->offline_since[camera.full_name()] = app->clock().now();
  clock.advance(std::chrono::milliseconds(4900));
  EXPECT_EQ(tile_source_state(*app, 0, app->clock().now()), (TileSourceState{false, ndi::TallyState::Program}));
  EXPECT_EQ(program_marks(), shown) << "4.9 s: still the picture with its tally";
  clock.advance(std::chrono::milliseconds(100));
  // At 5 s the tile counts as offline and reports no tally.
  EXPECT_EQ(tile_source_state(*app, 0, app->clock().now()), (TileSourceState{true, ndi::TallyState::None}));
  // Every count drops to zero: the slate is drawn without the program colour.
  EXPECT_THAT(program_marks(), ::testing::Each(0));
  EXPECT_TRUE(gui.shell().textures().find("offline_slate"));

  app->offline_since.clear();  // the camera is back
  // Clearing offline_since brings the same counts back, so nothing of the offline drawing stays.
  EXPECT_EQ(program_marks(), shown);
}

TEST_F(TileGui, ACameraBackAtANewAddressKeepsItsNameAndTransportInTheLabelAfterItsOldSlotExpired) {
  TestSender other("Other");  // keeps the source list from being empty
  auto first = std::make_unique<TestSender>("Cam");
  discover(*app);
  ASSERT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  // The label starts with the viewer's number from 1 and the camera's published name.
  const std::string named = "1 | " + core::test::published_name("Cam") + " | ";
  const auto frame_info_comes = [&] {
    return core::test::eventually([&] {
      // Frames are picked up on each try until viewer 0 has frame information.
      app->pick_up_viewer_frames();
      return app->viewers[0].frame_info.has_value();
    });
  };
  const auto label = [&] { return viewer_label_text(*app, 0).value_or("(none)"); };
  ASSERT_TRUE(frame_info_comes());
  EXPECT_THAT(label(), ::testing::AllOf(::testing::StartsWith(named), ::testing::HasSubstr(" | NDI®")));

  first.reset();  // the camera leaves the network
  clock.advance(std::chrono::seconds(2));
  // run_frame_duties is called after each clock step so the engine acts on the time that passed.
  app->run_frame_duties();
  TestSender second("Cam");  // and comes back at another address
  clock.advance(std::chrono::seconds(2));
  app->run_frame_duties();
  ASSERT_TRUE(frame_info_comes());
  EXPECT_THAT(label(), ::testing::AllOf(::testing::StartsWith(named), ::testing::HasSubstr(" | NDI®")));
  const std::string marked = "* [3] " + core::test::published_name("Cam");
  EXPECT_EQ(current_menu_entry(), marked) << "the source menu marks the slot the camera is listed in";

  clock.advance(std::chrono::seconds(60));  // the old slot expires
  app->run_frame_duties();
  // The label and the menu mark stay the same after the old slot has gone.
  EXPECT_THAT(label(), ::testing::AllOf(::testing::StartsWith(named), ::testing::HasSubstr(" | NDI®")));
  EXPECT_EQ(current_menu_entry(), marked);
}

TEST(SlotMenuGui, AnOnlineEntryAssignsAndClosesTheMenuWhileOfflineAndRemovedSlotsCannotBeChosen) {
  test::NullGui gui;
  // A and C are online, B is offline and the third slot is removed, held as no value.
  const core::SourceSlots slots{core::SourceSlot{"10.0.0.1:5961", "A (Cam)", {}, true},
                                core::SourceSlot{"10.0.0.2:5961", "B (Cam)", {}, false}, std::nullopt,
                                core::SourceSlot{"10.0.0.3:5961", "C (Cam)", {}, true}};
  ViewerAction act;
  ImVec2 first;
  float row = 0;
  bool shown = false;
  const auto body = [&] {
    in_window([&] {
      // The popup is opened on the first frame only; later frames keep drawing it while it stays
      // open.
      if (!shown) ImGui::OpenPopup("menu");
      shown = true;
      if (ImGui::BeginPopup("menu")) {
        // The cursor at the popup's start and one row's height locate each row for clicking.
        first = ImGui::GetCursorScreenPos();
        row = ImGui::GetFrameHeightWithSpacing();
        // The menu's choice lands in act, which stays empty until a row is chosen.
        render_source_slot_menu(slots, 1, 3, act);
        ImGui::EndPopup();
      }
    });
  };
  gui.mouse_move(100, 100);
  gui.frame(body);
  // Two frames let the popup appear and lay out before the first click.
  gui.frame(body);
  // 8 points into row k of the popup.
  const auto at_row = [&](int k) { return ImVec2(first.x + 8, first.y + 8 + row * static_cast<float>(k)); };
  for (int k : {1, 2}) {  // offline, removed
    gui.click(at_row(k).x, at_row(k).y, body);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(act)) << k;
    EXPECT_EQ(GImGui->OpenPopupStack.size(), 1u) << k;
  }
  gui.click(at_row(0).x, at_row(0).y, body);
  // Row 0 assigns slot 0 to viewer 1.
  EXPECT_EQ(act, ViewerAction(action::Assign{1, 0}));
  EXPECT_TRUE(GImGui->OpenPopupStack.empty()) << "the choice closes the menu";
}

class PtzGui : public TileGui {};

TEST_F(PtzGui, HeldArrowsRepeatWithTheCamerasInversionAndOnlyStopSendsZero) {
  TestSender cam("Cam");
  tc::set_ptz_supported(cam.full_name(), true);
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(1, *slot_of(*app, "Cam")));
  window.ptz_viewer = 1;
  app->config.ptz_invert_pan = true;
  // Seeding copies the current config into an entry for the source, so the pan inversion set here
  // stays with the camera.
  ASSERT_NE(seed_ptz_inversion(*app, window.ptz_viewer), nullptr);
  app->config.ptz_invert_pan = false;  // later changes do not touch the entry
  EXPECT_EQ(app->ptz_inversion_by_source.at(cam.full_name()), (core::PtzInversion{true, false, false}));
  EXPECT_EQ(ptz_source_line(*app, window.ptz_viewer), "[2] " + cam.full_name());

  const auto pad = [&] {
    in_window([&] {
      std::vector<ndi::PtzCommand> made;
      // The pad's top-left is at (100, 100); the commands it makes are sent to the PTZ viewer in
      // the same frame.
      ptz_pad(100, 100, made);
      for (const auto& c : made) send_to_ptz_viewer(*app, window.ptz_viewer, c);
    });
  };
  // Drains what the camera received before, so only this test's commands are checked.
  tc::take_ptz_commands(cam.full_name());
  ImGuiIO& io = ImGui::GetIO();
  // Cells are taken as 32 points apart: 64 is column 2 and 32 is row 1, plus 15 to stand inside
  // the cell.
  gui.mouse_move(100 + 64 + 15, 100 + 32 + 15);  // pan right: column 2, row 1
  gui.frame(pad);
  io.MouseDown[0] = true;
  // Three held frames send three pan commands; the release adds none.
  for (int i = 0; i < 3; ++i) gui.frame(pad);
  io.MouseDown[0] = false;
  gui.frame(pad);
  gui.frame(pad);
  const std::string right = R"(<ptz_pan_tilt_speed pan_speed="0.5" tilt_speed="0"/>)";
  EXPECT_THAT(tc::take_ptz_commands(cam.full_name()), ::testing::ElementsAre(right, right, right));
  // The centre cell, column 1 row 1, is the stop, the only command with zero speeds.
  gui.click(100 + 32 + 15, 100 + 32 + 15, pad);
  EXPECT_THAT(tc::take_ptz_commands(cam.full_name()),
              ::testing::ElementsAre(R"(<ptz_pan_tilt_speed pan_speed="0" tilt_speed="0"/>)"));
}

TEST_F(PtzGui, PresetOneRecallsIndexZeroAndARightClickStoresIt) {
  TestSender cam("Cam");
  tc::set_ptz_supported(cam.full_name(), true);
  discover(*app);
  EXPECT_TRUE(app->assign_viewer_source(0, *slot_of(*app, "Cam")));
  const auto row = [&] {
    in_window([&] {
      // Clicks at (55, 55) land on the first preset button, drawn from (50, 50).
      ImGui::SetCursorScreenPos(ImVec2(50, 50));
      std::vector<ndi::PtzCommand> made;
      ptz_presets_row(made);
      for (const auto& c : made) send_to_ptz_viewer(*app, window.ptz_viewer, c);
    });
  };
  tc::take_ptz_commands(cam.full_name());
  gui.click(55, 55, row);
  EXPECT_TRUE(tc::take_ptz_commands(cam.full_name()).empty()) << "no PTZ viewer: nothing is sent";
  window.ptz_viewer = 0;
  gui.click(55, 55, row);
  // A left click recalls and a right click stores, both at index 0.
  right_click(55, 55, row);
  EXPECT_THAT(tc::take_ptz_commands(cam.full_name()),
              ::testing::ElementsAre(R"(<ptz_recall_preset index="0" speed="1"/>)", R"(<ptz_store_preset index="0"/>)"));
}

TEST_F(PtzGui, WithoutAPtzViewerThePanelSaysSoAndDrawsNoControls) {
  // With no PTZ viewer the panel body draws and seeds no inversion entry.
  gui.frame([&] { in_window([&] { ptz_panel_body(*app, window.ptz_viewer); }); });
  EXPECT_EQ(ptz_source_line(*app, window.ptz_viewer), "None");
  EXPECT_TRUE(app->ptz_inversion_by_source.empty());
}

// The channel numbers under 16-channel meters, with the window's 9-point font, in wall tiles from
// a 32-viewer grid's to a single tile's size, in both display modes: no two numbers touch, none
// lies on a pair switch, and each stands inside its tile (its baseline within it); 1 to 9 stay
// under their bars.
TEST(TileMeterNumbers, SixteenChannelNumbersNeverRunTogetherInAnyWallTile) {
  test::NullGui gui;
  std::vector<float> widths;
  float height = 0, baseline = 0;
  gui.frame([&] {
    ImFont* font = gui.shell().fonts().get(framework::FontFamily::Proportional, 9.0f);
    ASSERT_NE(font, nullptr);
    // Ascent scaled to 9 points: how far below a number's top its baseline lies.
    baseline = font->Ascent * 9.0f / font->FontSize;  // where the digits stand
    for (int i = 1; i <= 16; ++i) {
      const std::string number = std::to_string(i);
      const ImVec2 extent = font->CalcTextSizeA(9.0f, FLT_MAX, 0, number.c_str());
      widths.push_back(extent.x);
      height = extent.y;

    }
  });
  ASSERT_EQ(widths.size(), 16u);
  // Rectangles that only share an edge count as apart.
  const auto apart = [](const Rect& a, const Rect& b) {
    return a.max_x <= b.min_x || b.max_x <= a.min_x || a.max_y <= b.min_y || b.max_y <= a.min_y;
  };
  const struct {
    float width, height;
  } tiles[] = {{240, 135}, {320, 180}, {480, 270}, {640, 360}, {960, 540}, {1920, 1080}};
  for (const auto mode : {config::ViewerDisplayMode::Overlay, config::ViewerDisplayMode::Framed}) {
    for (const auto& size : tiles) {
      const bool overlay = mode == config::ViewerDisplayMode::Overlay;
      SCOPED_TRACE(std::to_string(static_cast<int>(size.width)) + (overlay ? " overlay" : " framed"));
      const Rect r{0, 0, size.width, size.height};
      TileLayoutInput in;
      in.display_mode = mode;
      in.info_mode = config::ViewerInfoMode::Off;
      // Info line off and 16 channels enabled, so all 16 are metered.
      in.enable_16ch = true;
      in.channels = 16;
      const TileGeometry g = tile_geometry(r, in);
      const std::size_t m = metered_channels(16, true);
      ASSERT_EQ(m, 16u);
      std::vector<Rect> numbers, switches;
      for (std::size_t i = 0; i < m; ++i) {
        numbers.push_back(meter_number_box(r, i, m, g.meter_bottom, widths[i], height));
        // Only some channels get a switch; 16 channels give 8, one per pair.
        if (const auto sw = pair_switch(r, i, 16, m, m, g.meter_bottom)) {
          switches.push_back(Rect{sw->x - kPairSwitchHalfWidth, sw->y - kPairSwitchHalfHeight,
                                  sw->x + kPairSwitchHalfWidth, sw->y + kPairSwitchHalfHeight});
        }
      }
      ASSERT_EQ(switches.size(), 8u);
      for (std::size_t i = 0; i < m; ++i) {
        const Rect& n = numbers[i];
        for (std::size_t k = i + 1; k < m; ++k) {
          EXPECT_TRUE(apart(n, numbers[k])) << "the numbers " << i + 1 << " and " << k + 1 << " touch";
        }
        for (const Rect& sw : switches) EXPECT_TRUE(apart(n, sw)) << "the number " << i + 1 << " lies on a switch";
        EXPECT_GE(n.min_x, r.min_x) << i + 1;
        EXPECT_LE(n.max_x, r.max_x) << i + 1;
        EXPECT_GE(n.min_y, g.meter_bottom) << i + 1;
        // A number may end below the tile so long as its baseline is inside it.
        EXPECT_LE(n.min_y + baseline, r.max_y) << "the number " << i + 1 << " is cut off";
        if (i < 9) {
          // The single-digit numbers sit 2 points below the meters' bottom.
          EXPECT_FLOAT_EQ(n.min_y, g.meter_bottom + 2) << i + 1 << " keeps its place under its bar";
        }
      }
    }
  }
}

}  // namespace
}  // namespace ovrex::window
