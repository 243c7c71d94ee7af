// Every dialog the multiviewer window hosts, drawn by the window's own frame without a window at
// 1280x720 and 1920x1080: it lies inside the window with its action buttons, the hosted windows
// open at distinct places, and the About page's OK takes a click.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "framework/dialog_window.h"
#include "framework/layout.h"
#include "framework/text_wrap.h"
#include "framework/widgets.h"
#include "support/null_gui.h"
#include "window/audio_source_dialog.h"
#include "window/caption_editor.h"
#include "window/multiviewer_window.h"
#include "window/router_matrix.h"

namespace ovrex::window {
namespace {

// Titles as the toolkit knows the windows (an id after "###" stands for the whole title).
const std::vector<const char*> kDialogs = {
    "###about_page",          "Third-Party Software Licenses", "###caption_editor",
    "###audio_source",        "NDI® Discovery Server Configuration",
    "Check for Updates",      "New Launchpad",                  "Rename Launchpad",
    "Duplicate Launchpad",    "Change Launchpad Order",         "Router",
    "Rename Route",           "Preferences",                    "Manage Custom Layouts",
    "##clear_launchpad_panel"};
// The dialogs kept at the window's centre (not cascaded).
bool centred(std::string_view title) { return title == "Rename Route" || title == "##clear_launchpad_panel"; }
// The windows without action buttons of their own.
bool without_footer(std::string_view title) { return title == "Router"; }

// Each test gets an engine with launchpads Alpha and Beta and a MultiviewerWindow wrapping it. The
// window is drawn into a NullGui of 1280x720; db() and clock come from EngineTest.
class DialogsInFrame : public core::test::EngineTest {
 protected:
  void SetUp() override {
    core::test::EngineTest::SetUp();
    gui = std::make_unique<test::NullGui>(1280, 720);
    window = MultiviewerWindow::wrap(make_app_with_launchpads({"Alpha", "Beta"}));
  }
  // Tears down in the reverse order of SetUp: the window goes before the GUI it drew into, and
  // both go before the engine base.
  void TearDown() override {
    window.reset();
    gui.reset();
    core::test::EngineTest::TearDown();
  }
  // Each frame runs logic before ui, the same order the click helpers below use. State set between
  // frames is therefore seen by logic first.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      gui->frame([&] {
        window->logic(gui->shell());
        window->ui(gui->shell());
      });
    }
  }
  // Opens every dialog at once; the caption editor with a preview row, the audio-source dialog
  // with its external device part.
  void open_everything() {
    window->about.about_open = true;
    window->about.third_party_open = true;
    open_caption_editor(window->grid.tiles.caption_editor, 0, std::string("Cam"), {});
    window->grid.tiles.caption_editor.caption_text = "{source} - {viewer} - {res}";
    config::LaunchpadAudioSource stored;
    // The stored source names device "Desk", which matches the one listed input device, so the
    // prefilled dialog opens with its external-device part showing.
    stored.external = config::ExternalAudioSource{"Desk", 2, 2, 40};
    window->overview.audio_source_dialog =
        prefill_audio_source_dialog("Alpha", stored, {audio::InputDeviceInfo{"Desk", 48000, 8}}, {});
    window->discovery_dialog.open = true;
    window->update_manager.window_open = true;
    ManageLaunchpadsUi& launchpads = window->menus.manage_launchpads;
    // The launchpad list is loaded from the database before the four launchpad dialogs are shown,
    // so they have Alpha and Beta to work on.
    launchpads.reload(window->engine->database);
    launchpads.show_new = launchpads.show_rename = launchpads.show_duplicate = launchpads.show_order = true;
    window->router_window_open = true;
    // A route must exist before the Rename action below can target route index 0. That action is
    // what brings up the "Rename Route" dialog listed in kDialogs.
    ASSERT_TRUE(window->engine->router.add_route("Out").ok());
    router_matrix::apply_router_action(*window->engine, window->router_ui,
                                       {router_matrix::RouterMatrixAction::Kind::Rename, 0, {}});
    window->preferences_open = true;
    window->manage_layouts.open = true;
    // The clear-confirmation panel belongs to the launchpad overview, so the overview is opened
    // along with the pending clear of Alpha.
    window->engine->launchpad_overview_open = true;
    window->overview.pending_clear_launchpad = "Alpha";
  }

  std::unique_ptr<test::NullGui> gui;
  std::unique_ptr<MultiviewerWindow> window;
};

// Fails with the title when the dialog was not drawn in the last frame. Otherwise it checks the
// dialog rectangle lies within [0,width]x[0,height]; for example, x=1000 with width 300 fails at
// 1280 because 1300 > 1280. Router has no footer, so its checks stop after the outer rectangle.
void expect_inside(const char* title, float width, float height) {
  const std::optional<framework::DialogRects> r = framework::last_dialog_rects(title);
  ASSERT_TRUE(r) << title << " was not drawn";
  EXPECT_GE(r->x, 0) << title;
  EXPECT_GE(r->y, 0) << title;
  EXPECT_LE(r->x + r->width, width) << title;
  EXPECT_LE(r->y + r->height, height) << title;
  if (without_footer(title)) return;
  ASSERT_TRUE(r->has_footer) << title << ": its buttons are not in a footer";
  EXPECT_GE(r->footer_min_x, r->x) << title;
  EXPECT_GE(r->footer_min_y, r->y) << title;
  EXPECT_LE(r->footer_max_x, r->x + r->width) << title << " buttons past the right edge";
  EXPECT_LE(r->footer_max_y, r->y + r->height) << title << " buttons below the bottom edge";
}

TEST_F(DialogsInFrame, EveryDialogAndItsButtonsLieInsideTheWindowAtBothSizes) {
  open_everything();
  // The same open dialogs are reused for both sizes. Four frames after each resize let them take
  // their places for the new display before they are measured.
  for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{1920.0f, 1080.0f}}) {
    ImGui::GetIO().DisplaySize = ImVec2(w, h);
    frames(4);
    for (const char* title : kDialogs) {
      // Labels any failure with the size in play, such as "1920x1080".
      SCOPED_TRACE(std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)));
      expect_inside(title, w, h);
    }
  }
  // No two of the cascaded dialogs share a place.
  for (std::size_t i = 0; i < kDialogs.size(); ++i) {
    for (std::size_t k = i + 1; k < kDialogs.size(); ++k) {
      if (centred(kDialogs[i]) || centred(kDialogs[k])) continue;
      const auto a = *framework::last_dialog_rects(kDialogs[i]), b = *framework::last_dialog_rects(kDialogs[k]);
      EXPECT_FALSE(a.x == b.x && a.y == b.y) << kDialogs[i] << " and " << kDialogs[k] << " stacked";
    }
  }
}

TEST_F(DialogsInFrame, TheCaptionEditorsButtonsStayInViewWithThePreviewRow) {
  open_caption_editor(window->grid.tiles.caption_editor, 0, std::string("Cam"), {});
  frames(3);
  const auto without = *framework::last_dialog_rects("###caption_editor");
  // A template: the preview row shows under the field.
  caption_cancel(window->grid.tiles.caption_editor);
  frames(1);
  // A "Cam" entry whose template holds placeholders is what makes the preview row appear.
  open_caption_editor(window->grid.tiles.caption_editor, 0, std::string("Cam"), {{"Cam", "{source} {viewer}"}});
  frames(3);
  const auto with = *framework::last_dialog_rects("###caption_editor");
  EXPECT_GT(with.height, without.height) << "the window grows with the preview row";
  expect_inside("###caption_editor", 1280, 720);
  // Cancel, the last button of the footer, closes the editor.
  gui->click(with.footer_max_x - 10, with.footer_max_y - 6, [&] {
    window->logic(gui->shell());
    window->ui(gui->shell());
  });
  EXPECT_FALSE(window->grid.tiles.caption_editor.caption_editor_viewer);
}

TEST_F(DialogsInFrame, TheAudioSourceDialogsButtonsStayInViewAfterTickingExternal) {
  // Opens with no stored source, so external is off at first. Ticking it afterwards adds the
  // device part and must make the dialog taller.
  window->overview.audio_source_dialog =
      prefill_audio_source_dialog("Alpha", {}, {audio::InputDeviceInfo{"Desk", 48000, 8}}, {});
  frames(3);
  const auto before = *framework::last_dialog_rects("###audio_source");
  window->overview.audio_source_dialog.external = true;
  frames(3);
  const auto after = *framework::last_dialog_rects("###audio_source");
  EXPECT_GT(after.height, before.height);
  expect_inside("###audio_source", 1280, 720);
  // Cancel, the last button of the footer, closes it without storing.
  gui->click(after.footer_max_x - 10, after.footer_max_y - 6, [&] {
    window->logic(gui->shell());
    window->ui(gui->shell());
  });
  EXPECT_FALSE(window->overview.audio_source_dialog.open);
  // The engine still reports Alpha as not external, so Cancel stored nothing.
  EXPECT_FALSE(window->engine->launchpad_audio_source("Alpha").external);
}

TEST_F(DialogsInFrame, TheAboutPagesOkTakesAClickAtBothSizes) {
  for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{1920.0f, 1080.0f}}) {
    ImGui::GetIO().DisplaySize = ImVec2(w, h);
    // Reopened on each pass, because OK closed it on the previous one.
    window->about.about_open = true;
    frames(3);
    expect_inside("###about_page", w, h);
    // OK ends the footer's row of buttons.
    const auto r = *framework::last_dialog_rects("###about_page");
    // ok_x starts at the footer's left edge and moves past the three buttons that precede OK, each
    // with 10 px of spacing. For example, with footer_min_x 100 and widths 150, 110 and 50, ok_x
    // becomes 100+160+120+60 = 440. The widths are measured inside a frame.
    float ok_x = r.footer_min_x;
    gui->frame([&] {
      window->logic(gui->shell());
      window->ui(gui->shell());
      for (const char* caption : {"Third-Party Licenses", "Privacy Policy", "EULA"}) {
        ok_x += framework::button_width(caption) + 10;
      }
    });
    // Clicks 8 px to the right of OK's computed left edge, just inside the button.
    gui->click(ok_x + 8, r.footer_max_y - 6, [&] {
      window->logic(gui->shell());
      window->ui(gui->shell());
    });
    EXPECT_FALSE(window->about.about_open) << w << "x" << h;
  }
}

TEST_F(DialogsInFrame, TheClearConfirmationIsAFramedPanelAtTheWindowsCentre) {
  window->engine->launchpad_overview_open = true;
  window->overview.pending_clear_launchpad = "Alpha";
  frames(5);
  expect_inside("##clear_launchpad_panel", 1280, 720);
  const auto r = *framework::last_dialog_rects("##clear_launchpad_panel");
  // Half of 1280x720 is (640,360); the panel's centre must match it within one pixel on each axis.
  EXPECT_NEAR(r.x + r.width / 2, 640, 1);
  EXPECT_NEAR(r.y + r.height / 2, 360, 1);
  EXPECT_GE(r.width, 320);
  ImGuiWindow* panel = ImGui::FindWindowByName("##clear_launchpad_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_GE(panel->WindowBorderSize, 1.0f) << "framed";
  // The question keeps its two lines at the panel's width.
  ASSERT_FALSE(panel->DC.ChildWindows.empty());
  // The wrap width is taken from the panel's first child window, the area where the question is
  // drawn.
  const float room = panel->DC.ChildWindows[0]->ContentRegionRect.GetWidth();
  std::size_t lines = 0;
  gui->frame([&] {
    window->logic(gui->shell());
    window->ui(gui->shell());
    const std::string question =
        "Are you sure you want to clear \"Alpha\"?\nThis will remove all assigned sources and cannot be undone.";
    // Wraps the displayed question using the toolkit's own text measure. The "\n" already forces
    // one break, so a count of 2 means neither half needed any further wrapping.
    lines = framework::wrap_text(framework::display_text(question), room, [](std::string_view piece) {
              return ImGui::CalcTextSize(piece.data(), piece.data() + piece.size()).x;
            }).size();
  });
  EXPECT_EQ(lines, 2u);
  // Cancel, the last button, closes it and keeps the launchpad.
  gui->click(r.footer_max_x - 10, r.footer_max_y - 6, [&] {
    window->logic(gui->shell());
    window->ui(gui->shell());
  });
  EXPECT_FALSE(window->overview.pending_clear_launchpad);
  // After Cancel, the launchpad is still in the database, so nothing was cleared.
  EXPECT_TRUE(db().get_launchpad("Alpha"));
}

TEST_F(DialogsInFrame, TheRouterWindowHasItsCollapseArrowAndOpensWhereTheToolkitPutsANewWindow) {
  window->router_window_open = true;
  frames(4);
  ImGuiWindow* router = ImGui::FindWindowByName("Router");
  ASSERT_NE(router, nullptr);
  // A zero result for each flag means the window shows a collapse arrow and can be resized.
  EXPECT_EQ(router->Flags & ImGuiWindowFlags_NoCollapse, 0) << "a collapse arrow";
  EXPECT_EQ(router->Flags & ImGuiWindowFlags_NoResize, 0) << "resizable";
  const auto r = *framework::last_dialog_rects("Router");
  EXPECT_EQ(r.width, 600);
  EXPECT_EQ(r.height, 400);
  // Fails only when the centre lies within 1 px of (640,360) on both axes.
  EXPECT_FALSE(std::abs(r.x + r.width / 2 - 640) < 1 && std::abs(r.y + r.height / 2 - 360) < 1) << "not centred";
  expect_inside("Router", 1280, 720);
  // Collapsed it keeps its place; opened again it keeps its size.
  router->Collapsed = true;
  frames(2);
  EXPECT_EQ(framework::last_dialog_rects("Router")->x, r.x);
  router->Collapsed = false;
  frames(2);
  EXPECT_EQ(framework::last_dialog_rects("Router")->height, 400);
}

TEST_F(DialogsInFrame, ManageCustomLayoutsCanBeResizedWithinTheWindow) {
  window->manage_layouts.open = true;
  frames(4);
  ImGuiWindow* manage = ImGui::FindWindowByName("Manage Custom Layouts");
  ASSERT_NE(manage, nullptr);
  EXPECT_EQ(manage->Flags & ImGuiWindowFlags_NoResize, 0) << "resizable";
  const auto before = *framework::last_dialog_rects("Manage Custom Layouts");
  EXPECT_EQ(before.width, 460);
  // Widened by the user: the new width stands; beyond the window: as wide as the window allows.
  ImGui::SetWindowSize(manage, ImVec2(900, before.height));
  frames(2);
  EXPECT_EQ(framework::last_dialog_rects("Manage Custom Layouts")->width, 900);
  expect_inside("Manage Custom Layouts", 1280, 720);
  ImGui::SetWindowSize(manage, ImVec2(3000, 3000));
  frames(2);
  expect_inside("Manage Custom Layouts", 1280, 720);
  // At 3000 wide the dialog is held to 1264, which is 16 px less than the 1280 window width.
  EXPECT_EQ(framework::last_dialog_rects("Manage Custom Layouts")->width, 1280 - 16);
}

TEST_F(DialogsInFrame, TheTopBarKeepsItsHeightWhenANoticeComesAndGoes) {
  frames(3);
  ASSERT_TRUE(window->top_bar_visible);
  // The bar's bottom edge is recorded before any notice arrives.
  const float bottom = window->top_bar_rect.max_y;
  window->engine->launchpad_status = "Launchpad 'Alpha': layout 'Gone' not found";
  // The notice lasts 6 seconds on the test clock. Advancing 7 seconds later passes that point, so
  // the status is gone three frames after.
  window->engine->launchpad_status_until = clock.now() + std::chrono::seconds(6);
  frames(3);
  EXPECT_EQ(window->top_bar_rect.max_y, bottom) << "no jump when the notice comes";
  clock.advance(std::chrono::seconds(7));
  frames(3);
  EXPECT_FALSE(window->engine->launchpad_status);
  EXPECT_EQ(window->top_bar_rect.max_y, bottom) << "no jump when it goes";
}

}  // namespace
}  // namespace ovrex::window
