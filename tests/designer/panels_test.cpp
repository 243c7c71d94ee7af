// The designer's drawn parts without a window: clicks and drags on the canvas, the presets panel
// buttons and the properties panel's buttons.
#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "designer/designer_app.h"
#include "designer/editing.h"
#include "framework/layout.h"
#include "framework/widgets.h"
#include "scripted_dialog.h"
#include "support/null_gui.h"
#include "support/temp_dir.h"
#include "support/window_fit.h"

namespace ovrex::designer {
namespace {

using config::ViewerType;

// Canvas size in pixels. Tests give positions as fractions of it; (0.1, 0.1) is pixel (80, 45).
constexpr float kCanvasW = 800, kCanvasH = 450;

// Places a fixed-size window at the origin with no padding and no border, so canvas fractions map
// straight to screen pixels. NoSavedSettings keeps window state from carrying over between runs.
// PopStyleVar(2) undoes both pushes.
void in_window(float w, float h, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("designer test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                             ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
  ImGui::PopStyleVar(2);
}

// Drives the canvas and side panels of one designer app through a display with no window. Pointer
// and Shift state are set between frames.
class DesignerGui : public ::testing::Test {
 protected:
  test::NullGui gui{1280, 800};
  MVDesignerApp app;
  // The Shift state the canvas sees during canvas_frame.
  bool shift = false;

  void canvas_frame() {
    gui.frame([&] {
      // Shift as the canvas reads it, put back before the toolkit checks its key state.
      const bool held = ImGui::GetIO().KeyShift;
      ImGui::GetIO().KeyShift = shift;
      in_window(kCanvasW, kCanvasH, [&] { app.render_canvas(); });
      ImGui::GetIO().KeyShift = held;
    });
  }
  void set_mouse(float fx, float fy, bool down) {
    // The context is set first because this runs between frames, outside gui.frame.
    ImGui::SetCurrentContext(gui.context());
    ImGui::GetIO().MousePos = ImVec2(fx * kCanvasW, fy * kCanvasH);
    ImGui::GetIO().MouseDown[0] = down;
  }
  // A click at canvas fractions (fx, fy).
  void click(float fx, float fy) {
    // Release, press and release each get their own frame, so the canvas sees a separate press
    // edge and release edge.
    set_mouse(fx, fy, false);
    canvas_frame();
    set_mouse(fx, fy, true);
    canvas_frame();
    set_mouse(fx, fy, false);
    canvas_frame();
  }
  // Press at (fx, fy), move in steps to (tx, ty), release there.
  void drag(float fx, float fy, float tx, float ty) {
    set_mouse(fx, fy, false);
    canvas_frame();
    set_mouse(fx, fy, true);
    canvas_frame();
    // Four moves at quarter steps while the button is held. From 0.125 to 0.615 the pointer passes
    // 0.2475, 0.37, 0.4925 and 0.615.
    for (int k = 1; k <= 4; ++k) {
      set_mouse(fx + (tx - fx) * static_cast<float>(k) / 4, fy + (ty - fy) * static_cast<float>(k) / 4, true);
      canvas_frame();
    }
    set_mouse(tx, ty, false);
    canvas_frame();
  }

  // Draws `panel` in a 300 x 800 window and clicks the button with this caption (found by moving
  // the pointer down the panel until the toolkit reports it hovered).
  bool click_button(const std::string& caption, const std::function<void()>& panel) {
    ImGuiID id = 0;
    auto body = [&] {
      in_window(300, 800, [&] {
        // The ID is computed inside the same window as the panel, so it matches the button's ID
        // there.
        id = ImGui::GetID(framework::display_text(caption).c_str());
        panel();
      });
    };
    // Several columns are tried because a narrow or indented button may not lie under x = 10.
    // Returns false if the ID is never hovered.
    for (float x : {10.0f, 40.0f, 70.0f, 100.0f, 130.0f}) {
      for (float y = 2; y < 800; y += 3) {
        gui.mouse_move(x, y);
        gui.frame(body);
        // id != 0 guards against matching when nothing is hovered.
        if (GImGui->HoveredId == id && id != 0) {
          gui.click(x, y, body);
          return true;
        }
      }
    }
    return false;
  }
  void presets() { app.render_presets_panel(); }
  void properties() { app.render_properties(); }

  // A square box in canvas fractions with a fixed viewer number. It is pushed directly, so neither
  // `selected` nor `dirty` changes.
  void add_viewer(float x, float y, float side, std::uint64_t n) {
    ViewerBox b = blank_box(ViewerType::NdiSource, x, y, side, side);
    b.viewer_number = n;
    app.layout.boxes.push_back(b);
  }
};

TEST_F(DesignerGui, ClicksSelectToggleAndClear) {
  add_viewer(0.0f, 0.0f, 0.25f, 1);
  add_viewer(0.5f, 0.0f, 0.25f, 2);
  add_viewer(0.6f, 0.1f, 0.25f, 3);  // over box 2
  // (0.1, 0.1) lies inside box 0, which spans 0 to 0.25.
  click(0.1f, 0.1f);
  EXPECT_EQ(app.selected, std::set<std::size_t>{0});
  EXPECT_TRUE(app.canvas_focused);
  // Overlapping boxes: the press goes to the one drawn last.
  click(0.7f, 0.2f);
  EXPECT_EQ(app.selected, std::set<std::size_t>{2});
  shift = true;
  // Shift-click adds box 0 to the selection. The same click repeated removes it again.
  click(0.1f, 0.1f);
  EXPECT_EQ(app.selected, (std::set<std::size_t>{0, 2}));
  click(0.1f, 0.1f);
  EXPECT_EQ(app.selected, std::set<std::size_t>{2});
  shift = false;
  // A click on empty canvas clears the selection.
  click(0.5f, 0.8f);
  EXPECT_TRUE(app.selected.empty());
  // Selecting alone does not mark the layout changed.
  EXPECT_FALSE(app.dirty);
}

TEST_F(DesignerGui, EscapeGivesTheKeyboardFocusUp) {
  add_viewer(0.0f, 0.0f, 0.25f, 1);
  click(0.1f, 0.1f);
  EXPECT_TRUE(app.canvas_focused);
  // Escape is read by the next canvas frame.
  gui.key(framework::Key::Escape);
  canvas_frame();
  EXPECT_FALSE(app.canvas_focused);
}

TEST_F(DesignerGui, DraggingMovesOnlyTheDraggedBoxAndKeepsTheSelection) {
  add_viewer(0.0f, 0.0f, 0.25f, 1);
  add_viewer(0.25f, 0.0f, 0.25f, 2);
  add_viewer(0.5f, 0.0f, 0.25f, 3);
  app.selected = {0, 1, 2};
  // Grabbed at its centre and dropped so that its left edge would be at 0.49.
  drag(0.125f, 0.125f, 0.615f, 0.625f);
  // The grab offset is (0.125, 0.125), so the drop puts the left edge at 0.615 − 0.125 = 0.49,
  // which snaps to 0.5. The top comes to 0.625 − 0.125 = 0.5.
  EXPECT_FLOAT_EQ(app.layout.boxes[0].x, 0.5f);
  EXPECT_FLOAT_EQ(app.layout.boxes[0].y, 0.5f);
  // Boxes 1 and 2 were selected too, but they stay where they were.
  EXPECT_EQ(app.layout.boxes[1].x, 0.25f);
  EXPECT_EQ(app.layout.boxes[2].x, 0.5f);
  EXPECT_EQ(app.selected, (std::set<std::size_t>{0, 1, 2}));
  // Releasing the button ends the drag.
  EXPECT_FALSE(app.dragging);
}

TEST_F(DesignerGui, DraggingAnUnselectedBoxSelectsOnlyItAndStopsAtTheEdges) {
  add_viewer(0.0f, 0.0f, 0.25f, 1);
  add_viewer(0.25f, 0.5f, 0.25f, 2);
  app.selected = {0};
  // The grab is at (0.05, 0.1) inside box 1. The drop would put it at x 1.35 and y −0.4, which are
  // clamped to 1 − 0.25 = 0.75 and 0.
  drag(0.3f, 0.6f, 1.4f, -0.3f);
  EXPECT_EQ(app.selected, std::set<std::size_t>{1});
  EXPECT_FLOAT_EQ(app.layout.boxes[1].x, 0.75f);
  EXPECT_FLOAT_EQ(app.layout.boxes[1].y, 0.0f);
}

TEST_F(DesignerGui, ADragThatMovedABoxMarksTheLayoutChanged) {
  add_viewer(0.0f, 0.0f, 0.25f, 1);
  drag(0.1f, 0.1f, 0.4f, 0.1f);
  EXPECT_GT(app.layout.boxes[0].x, 0.0f);
  EXPECT_TRUE(app.dirty);
}

TEST_F(DesignerGui, ADragThatLeftTheBoxInPlaceChangesNothing) {
  add_viewer(0.0f, 0.0f, 0.25f, 1);
  // Moved less than the snapping distance: the box stays at (0, 0).
  drag(0.1f, 0.1f, 0.11f, 0.11f);
  EXPECT_EQ(app.layout.boxes[0].x, 0.0f);
  EXPECT_FALSE(app.dirty);
}

TEST_F(DesignerGui, PresetAndWidgetButtonsAddBoxes) {
  ASSERT_TRUE(click_button("Quarter (1/4)", [&] { presets(); }));
  ASSERT_EQ(app.layout.boxes.size(), 1u);
  // A quarter preset is 0.25 wide, and the first viewer gets number 1.
  EXPECT_EQ(app.layout.boxes[0].width, 0.25f);
  EXPECT_EQ(app.layout.boxes[0].viewer_number, 1u);
  ASSERT_TRUE(click_button("🖼 Add Logo", [&] { presets(); }));
  ASSERT_TRUE(click_button("📶 Add External Audio Bars", [&] { presets(); }));
  ASSERT_TRUE(click_button("⏱ Add Studio Clock", [&] { presets(); }));
  ASSERT_EQ(app.layout.boxes.size(), 4u);
  EXPECT_EQ(app.layout.boxes[1].viewer_type, ViewerType::Logo);
  EXPECT_EQ(app.layout.boxes[1].x, 0.25f);
  EXPECT_EQ(app.layout.boxes[2].viewer_type, ViewerType::AudioBars);
  EXPECT_EQ(app.layout.boxes[3].viewer_type, ViewerType::StudioClock);
  // The box added last is the one selected.
  EXPECT_EQ(app.selected, std::set<std::size_t>{3});
  // The grid buttons switch between the fine and the coarse step.
  ASSERT_TRUE(click_button("1%", [&] { presets(); }));
  EXPECT_FALSE(app.grid_coarse);
  ASSERT_TRUE(click_button("5%", [&] { presets(); }));
  EXPECT_TRUE(app.grid_coarse);
}

TEST_F(DesignerGui, DeleteButtonRemovesTheWholeSelection) {
  // Four viewers numbered 1 to 4. The first three are then deleted.
  for (int i = 0; i < 4; ++i) app.add_viewer_with_preset(4);
  app.selected = {0, 1, 2};
  // `dirty` is reset so the check below reflects only the deletion.
  app.dirty = false;
  ASSERT_TRUE(click_button("🗑 Delete Viewer", [&] { properties(); }));
  ASSERT_EQ(app.layout.boxes.size(), 1u);
  EXPECT_EQ(app.layout.boxes[0].viewer_number, 4u);
  // The status names the deleted viewers' numbers.
  EXPECT_EQ(app.status, std::string("☑ Deleted selected viewers: #1, 2, 3"));
  EXPECT_TRUE(app.dirty);
}

TEST_F(DesignerGui, LockButtonTogglesWithoutChangingTheBox) {
  app.add_studio_clock_widget();
  app.dirty = false;
  // aspect_locked starts true, as the width test asserts, so one click turns it off. Toggling the
  // lock does not count as a layout change.
  ASSERT_TRUE(click_button("🔒", [&] { properties(); }));
  EXPECT_FALSE(app.aspect_locked);
  EXPECT_FALSE(app.dirty);
}

using testing::ScriptedDialog;

TEST_F(DesignerGui, ChooseCopiesThePickedLogoAndClearForgetsIt) {
  test::TempDir src, logos;
  test::write_text(src / "brand.png", "picture");
  // brand.png is already taken in the logo folder, so the import is stored as brand-1.png and the
  // older file is kept.
  test::write_text(logos / "brand.png", "older");
  app.logos_dir = [&] { return logos.path(); };
  auto dialog = std::make_unique<ScriptedDialog>(
      std::vector<std::optional<std::filesystem::path>>{src / "brand.png", std::nullopt});
  // A raw pointer is kept before ownership moves to the app, so the recorded requests can be read
  // afterwards.
  ScriptedDialog* script = dialog.get();
  app.file_dialog = std::move(dialog);
  app.add_logo_widget();
  app.dirty = false;
  ASSERT_TRUE(click_button("Choose...", [&] { properties(); }));
  EXPECT_EQ(app.layout.boxes[0].logo_path, "brand-1.png");
  EXPECT_EQ(test::read_text(logos / "brand.png"), "older");
  EXPECT_TRUE(app.dirty);
  EXPECT_EQ(script->filters, std::vector<std::string>{"Image"});
  EXPECT_EQ(script->last_extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "bmp", "gif"}));
  // A cancelled dialog changes nothing.
  app.dirty = false;
  // The second scripted answer is a cancel.
  ASSERT_TRUE(click_button("Choose...", [&] { properties(); }));
  EXPECT_EQ(app.layout.boxes[0].logo_path, "brand-1.png");
  EXPECT_FALSE(app.dirty);
  // A recent logo is one click away.
  ASSERT_TRUE(click_button("brand.png", [&] { properties(); }));
  EXPECT_EQ(app.layout.boxes[0].logo_path, "brand.png");
  // Clear empties the box's logo path.
  ASSERT_TRUE(click_button("Clear", [&] { properties(); }));
  EXPECT_FALSE(app.layout.boxes[0].logo_path);
}

// A logo chooser answers the box it was opened for, wherever that box sits by the time the
// chooser closes; when that box is gone, or shows no logo any more, the answer is dropped and no
// other box takes it.
TEST_F(DesignerGui, AChosenLogoGoesToTheBoxItWasChosenForOrNowhere) {
  const struct {
    const char* name;
    std::size_t chosen_for;                         // of three logo boxes
    std::function<void(MVDesignerApp&)> meanwhile;  // done while the chooser is shown
    std::vector<bool> with_logo;                    // per box afterwards
  } cases[] = {
      {"nothing changed", 1, [](MVDesignerApp&) {}, {false, true, false}},
      {"a box before it deleted", 2,
       [](MVDesignerApp& a) {
         a.selected = {0};
         a.delete_selected();
       },
       {false, true}},
      {"a box after it deleted", 0,
       [](MVDesignerApp& a) {
         a.selected = {2};
         a.delete_selected();
       },
       {true, false}},
      {"its box deleted", 1,
       [](MVDesignerApp& a) {
         a.selected = {1};
         a.delete_selected();
       },
       {false, false}},
      {"its box cut", 0,
       [](MVDesignerApp& a) {
         a.selected = {0};
         a.cut_selection();
       },
       {false, false}},
      {"its box made a clock", 1, [](MVDesignerApp& a) { a.layout.boxes[1].viewer_type = ViewerType::Clock; },
       {false, false, false}},
      {"a new layout started", 0,
       [](MVDesignerApp& a) {
         a.reset_to_new_layout();
         a.add_logo_widget();
       },
       {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir src, logos;
    test::write_text(src / "brand.png", "picture");
    MVDesignerApp designer;
    designer.logos_dir = [&] { return logos.path(); };
    auto dialog = std::make_unique<testing::HeldDialog>();
    testing::HeldDialog* chooser = dialog.get();
    designer.file_dialog = std::move(dialog);
    // Three logo boxes, with the chooser opened for the one at index chosen_for.
    for (int i = 0; i < 3; ++i) designer.add_logo_widget();
    designer.selected = {c.chosen_for};
    ASSERT_TRUE(click_button("Choose...", [&] { designer.render_properties(); }));
    ASSERT_EQ(chooser->requests.size(), 1u);
    // One frame with the chooser still open, so its request is pending when `meanwhile` runs.
    gui.frame([&] { designer.ui(gui.shell()); });
    c.meanwhile(designer);
    ::testing::internal::CaptureStderr();
    chooser->answer(src / "brand.png");
    // The answer is picked up in this frame.
    gui.frame([&] { designer.ui(gui.shell()); });
    const std::string log = ::testing::internal::GetCapturedStderr();
    std::vector<bool> with_logo;
    for (const ViewerBox& box : designer.layout.boxes) with_logo.push_back(box.logo_path == "brand.png");
    EXPECT_EQ(with_logo, c.with_logo);
    const bool used = std::find(c.with_logo.begin(), c.with_logo.end(), true) != c.with_logo.end();
    // The picture is copied into the logo folder only when some box takes it.
    EXPECT_EQ(std::filesystem::exists(logos / "brand.png"), used) << "a dropped answer copies nothing";
    EXPECT_EQ(log.find("chosen logo not used") != std::string::npos, !used) << log;
  }
}

// The window frame's side panels at the widths they open with, in a 1280 x 720 window: nothing
// drawn in them reaches past their right edge ("(locked)" after the height field, the widest
// widget button, the zone field, the combo boxes' captions), whatever kind of box is edited.
TEST(DesignerPanelWidths, EveryBoxKindFitsBothSidePanels) {
  const struct {
    const char* name;
    std::function<void(MVDesignerApp&)> setup;
  } cases[] = {
      {"nothing selected", [](MVDesignerApp&) {}},
      {"viewer", [](MVDesignerApp& a) { a.add_viewer_with_preset(0); }},
      {"clock with its label and an unknown zone",
       [](MVDesignerApp& a) {
         a.add_clock_widget();
         a.layout.boxes.back().timezone = "Mars/Olympus_Mons";
         a.layout.boxes.back().show_tz_label = true;
         a.tz_filter = "eu";
       }},
      {"date clock",
       [](MVDesignerApp& a) {
         a.add_clock_date_widget();
         a.layout.boxes.back().show_tz_label = true;
       }},
      {"studio clock", [](MVDesignerApp& a) { a.add_studio_clock_widget(); }},
      {"logo", [](MVDesignerApp& a) { a.add_logo_widget(); }},
      {"audio bars", [](MVDesignerApp& a) { a.add_audio_bars_widget(); }},
  };
  for (const auto& c : cases) {
    test::NullGui gui(1280, 720);
    test::TempDir logos;
    MVDesignerApp app;
    app.logos_dir = [&] { return logos.path(); };
    c.setup(app);
    // The lock starts on, so "(locked)" after the height field is part of every case.
    ASSERT_TRUE(app.aspect_locked);
    // Three frames let the panel sizes settle before they are measured.
    for (int frame = 0; frame < 3; ++frame) gui.frame([&] { app.ui(gui.shell()); });
    // Overflow of up to half a pixel is allowed.
    EXPECT_LE(test::content_overflow("designer_presets"), 0.5f) << c.name;
    EXPECT_LE(test::content_overflow("designer_properties"), 0.5f) << c.name;
  }
}

TEST(DesignerPanelWidths, ThePanelsOpenAtLeastAsWideAsTheirDefaultsAndTheirWidestRow) {
  test::NullGui gui(1280, 720);
  float presets = 0, properties = 0;
  // The widths are measured inside a frame because they depend on text sizes.
  gui.frame([&] {
    presets = MVDesignerApp::presets_panel_content_width();
    properties = MVDesignerApp::properties_panel_content_width();
  });
  const float audio_bars = ImGui::CalcTextSize(framework::display_text("📶 Add External Audio Bars").c_str()).x;
  EXPECT_GE(presets, audio_bars) << "the widest widget button";
  EXPECT_GE(properties, ImGui::CalcTextSize("Timezone (type to filter):").x);
  EXPECT_GE(properties, ImGui::CalcTextSize("e.g. Europe/London, America/New_York").x) << "the zone field's hint";
  // side_panel_width keeps the default when the widest row is narrower; otherwise it is wider than
  // the row, leaving room for padding and a scroll bar.
  EXPECT_EQ(framework::side_panel_width(150, 10), 150.0f) << "a narrow row keeps the default";
  EXPECT_GT(framework::side_panel_width(150, presets), presets) << "room for padding and a scroll bar";
}

}  // namespace
}  // namespace ovrex::designer
