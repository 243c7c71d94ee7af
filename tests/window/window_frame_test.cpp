// The window's frame on the toolkit without graphics, around a real engine: the first frame's
// window commands, the Escape rules (also with a menu open), Ctrl+F and Ctrl+O, Shift selection,
// Ctrl+1..9 and Ctrl+PageUp/PageDown launchpad switching, and the idle repaint interval.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "../core/engine_fixture.h"
#include "support/null_gui.h"
#include "window/multiviewer_window.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;
using framework::Key;
using framework::Modifiers;

class WindowFrame : public core::test::EngineTest {
 protected:
  void SetUp() override {
    core::test::EngineTest::SetUp();
    gui = std::make_unique<test::NullGui>(1280, 720);
  }
  void TearDown() override {
    window.reset();
    gui.reset();
    core::test::EngineTest::TearDown();
  }
  void open() {
    window = MultiviewerWindow::wrap(make_app());
    window->engine->launchpad_overview_open = false;
  }
  framework::ShellContext::Requests frame() {
    gui->frame([&] {
      window->logic(gui->shell());
      window->ui(gui->shell());
    });
    return gui->shell().take_requests();
  }
  core::MultiviewerApp& app() { return *window->engine; }
  // A click of pointer button `button` at (x, y): a frame to hover, one with the button down, one
  // releasing it.
  void click(float x, float y, int button) {
    ImGuiIO& io = ImGui::GetIO();
    gui->mouse_move(x, y);
    frame();
    io.MouseDown[button] = true;
    frame();
    io.MouseDown[button] = false;
    frame();
  }
  // The point in the middle of the menu bar's first menu title ("File").
  static ImVec2 first_menu_title() {
    for (ImGuiWindow* w : GImGui->Windows) {
      if (!w->WasActive || !(w->Flags & ImGuiWindowFlags_MenuBar) || !std::strstr(w->Name, "menu_bar_row")) continue;
      const ImRect bar = w->MenuBarRect();
      return ImVec2(bar.Min.x + 20, bar.GetCenter().y);
    }
    ADD_FAILURE() << "no menu bar";
    return ImVec2(0, 0);
  }
  static int open_popups() { return GImGui->OpenPopupStack.Size; }

  std::unique_ptr<test::NullGui> gui;
  std::unique_ptr<MultiviewerWindow> window;
};

TEST_F(WindowFrame, FirstFrameShowsTheWindowAndSwitchesFullScreenOnceWhenConfigured) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full);
    open();
    app().config.fullscreen_on_startup = full;
    auto first = frame();
    EXPECT_EQ(first.visible, std::optional<bool>(true));
    EXPECT_EQ(first.fullscreen, full ? std::optional<bool>(true) : std::nullopt);
    gui->shell().set_state(true, false);  // the user left full screen
    auto second = frame();
    EXPECT_FALSE(second.visible.has_value());
    EXPECT_FALSE(second.fullscreen.has_value());
    window.reset();
  }
}

TEST_F(WindowFrame, EscapeEndsAProjectionDeselectsOrOpensTheOverview) {
  open();
  frame();
  ASSERT_GE(app().viewers.size(), 4u);
  // A projection with nothing selected: ended, and the overview opens in the same frame; the
  // saved "no monitored viewer" comes back.
  app().projected_viewer = 1;
  app().monitor_before_projection = std::optional<std::size_t>();
  app().monitored_viewer = 1;
  gui->key(Key::Escape);
  frame();
  EXPECT_FALSE(app().projected_viewer.has_value());
  EXPECT_FALSE(app().monitored_viewer.has_value());
  EXPECT_FALSE(app().monitor_before_projection.has_value());
  EXPECT_TRUE(app().launchpad_overview_open);
  // A selection with a number being typed: both go, the overview stays closed.
  app().launchpad_overview_open = false;
  window->state.selected_viewer = 2;
  window->state.typed_digits = "3";
  gui->key(Key::Escape);
  frame();
  EXPECT_FALSE(window->state.selected_viewer.has_value());
  EXPECT_FALSE(window->state.typed_digits.has_value());
  EXPECT_FALSE(app().launchpad_overview_open);
}

TEST_F(WindowFrame, EscapeWithAMenuOpenClosesTheMenuAndNothingElse) {
  const struct {
    const char* behaviour;
    std::optional<std::size_t> selected, projected;
    std::optional<std::string> typed;
    bool tile_menu;  // else the menu bar's File menu
  } cases[] = {
      {"a tile's source menu on the wall", std::nullopt, std::nullopt, std::nullopt, true},
      {"a tile's source menu with a viewer selected and a number being typed", 2, std::nullopt, "3", true},
      {"a menu of the menu bar during a projection", std::nullopt, 1, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    open();
    for (int i = 0; i < 3; ++i) frame();  // the panels settle
    ASSERT_GE(app().viewers.size(), 4u);
    window->state.selected_viewer = c.selected;
    app().projected_viewer = c.projected;
    if (c.tile_menu) {
      click(400, 250, 1);  // viewer 1's tile, top left of the 2x2 wall
    } else {
      const ImVec2 title = first_menu_title();
      click(title.x, title.y, 0);
    }
    ASSERT_EQ(open_popups(), 1);
    window->state.typed_digits = c.typed;
    window->state.typed_digit_at = app().clock().now();  // the engine's clock stands still
    gui->key(Key::Escape);
    frame();
    EXPECT_EQ(open_popups(), 0) << "the menu closed";
    EXPECT_FALSE(app().launchpad_overview_open) << "the wall stays";
    EXPECT_EQ(window->state.selected_viewer, c.selected);
    EXPECT_EQ(app().projected_viewer, c.projected);
    EXPECT_EQ(window->state.typed_digits, c.typed);
    // The next Escape, with no menu open, does what Escape does.
    frame();
    gui->key(Key::Escape);
    frame();
    EXPECT_FALSE(app().projected_viewer.has_value());
    EXPECT_FALSE(window->state.selected_viewer.has_value());
    EXPECT_FALSE(window->state.typed_digits.has_value());
    EXPECT_EQ(app().launchpad_overview_open, !c.selected.has_value());
    window.reset();
  }
}

TEST_F(WindowFrame, CtrlFTogglesFullScreenAndCtrlOTheOverview) {
  open();
  frame();
  gui->key(Key::F, Modifiers::cmd());
  EXPECT_EQ(frame().fullscreen, std::optional<bool>(true));
  gui->shell().set_state(true, true);
  gui->key(Key::F, Modifiers::cmd());
  EXPECT_EQ(frame().fullscreen, std::optional<bool>(false));
  gui->key(Key::O, Modifiers::cmd());
  frame();
  EXPECT_TRUE(app().launchpad_overview_open);
  gui->key(Key::O, Modifiers::cmd());
  frame();
  EXPECT_FALSE(app().launchpad_overview_open);
}

TEST_F(WindowFrame, ShiftDigitAndShiftArrowSelectViewers) {
  open();
  frame();
  gui->key(Key::Num2, Modifiers{.shift = true});
  frame();
  EXPECT_EQ(window->state.selected_viewer, 1u);
  gui->key(Key::ArrowLeft, Modifiers{.shift = true});
  frame();
  EXPECT_EQ(window->state.selected_viewer, 0u);
  gui->key(Key::ArrowLeft, Modifiers{.shift = true});  // no wrap
  frame();
  EXPECT_FALSE(window->state.selected_viewer.has_value());
  gui->key(Key::ArrowRight, Modifiers{.shift = true});  // from nothing: the leftmost
  frame();
  EXPECT_EQ(window->state.selected_viewer, 0u);
  gui->key(Key::Num7, Modifiers{.shift = true});  // not in the 2x2 layout
  frame();
  EXPECT_EQ(window->state.selected_viewer, 0u);
}

TEST_F(WindowFrame, NewViewersForALayoutDropTheSelectionAndAPtzCameraPastThem) {
  open();
  frame();
  gui->key(Key::Num2, Modifiers{.shift = true});
  frame();
  ASSERT_EQ(window->state.selected_viewer, 1u);
  frame();
  EXPECT_EQ(window->state.selected_viewer, 1u) << "kept while the viewers stay";
  app().change_layout("3x3");
  frame();
  EXPECT_FALSE(window->state.selected_viewer.has_value());
  // The PTZ camera stays while the new list still has it.
  WindowState other;
  other.viewers_generation = app().viewers_generation();
  other.selected_viewer = 0;
  other.ptz_viewer = 8;
  follow_engine(other, app());
  EXPECT_EQ(other.selected_viewer, 0u) << "nothing changed";
  app().change_layout("2x2");
  follow_engine(other, app());
  EXPECT_FALSE(other.selected_viewer.has_value());
  EXPECT_FALSE(other.ptz_viewer.has_value());
  other.ptz_viewer = 1;
  app().change_layout("3x3");
  follow_engine(other, app());
  EXPECT_EQ(other.ptz_viewer, 1u);
}

TEST_F(WindowFrame, CtrlDigitsAndPageKeysSwitchLaunchpadsWithoutWrapping) {
  {
    auto d = db();
    ASSERT_TRUE(d.save_launchpad("Alpha", "2x2", {}).ok());
    ASSERT_TRUE(d.save_launchpad("Beta", "3x3", {}).ok());
    ASSERT_TRUE(d.save_launchpad_order({"Alpha", "Beta"}).ok());
  }
  open();
  frame();
  gui->key(Key::Num2, Modifiers::cmd());
  frame();
  EXPECT_EQ(app().active_launchpad, std::optional<std::string>("Beta"));
  EXPECT_EQ(app().config.layout.name(), "3x3");
  EXPECT_EQ(app().viewers.size(), 9u);
  gui->key(Key::PageDown, Modifiers::cmd());  // past the last one: nothing
  frame();
  EXPECT_EQ(app().active_launchpad, std::optional<std::string>("Beta"));
  gui->key(Key::PageUp, Modifiers::cmd());
  frame();
  EXPECT_EQ(app().active_launchpad, std::optional<std::string>("Alpha"));
  gui->key(Key::PageUp, Modifiers::cmd());  // before the first one: nothing
  frame();
  EXPECT_EQ(app().active_launchpad, std::optional<std::string>("Alpha"));
  gui->key(Key::Num9, Modifiers::cmd());  // no ninth launchpad
  frame();
  EXPECT_EQ(app().active_launchpad, std::optional<std::string>("Alpha"));
  EXPECT_EQ(db().get_setting("last_active_launchpad"), std::optional<std::string>("Alpha"));
}

TEST_F(WindowFrame, IdleWindowRepaintsEvery100MillisecondsAndTheOverviewEvery16) {
  open();
  frame();
  EXPECT_EQ(window->last_repaint_interval, 100ms);
  app().launchpad_overview_open = true;
  frame();
  EXPECT_EQ(window->last_repaint_interval, 16ms);
}

TEST_F(WindowFrame, MissingDigitFontFileGivesTheMonospaceFamilyOnTheFirstFrame) {
  open();  // the test's working directory has no font file
  frame();
  ASSERT_TRUE(window->digit_font.has_value());
  EXPECT_FALSE(window->digit_font->digital);
  EXPECT_EQ(window->digit_font->size, 80.0f);
}

TEST_F(WindowFrame, DebugViewerChildIsReapedByTheFrameOnceItEnds) {
  seams.reset();
  fake.executable = "/bin/true";  // ends at once, whatever its arguments
  seams.emplace(fake.seams());
  open();
  ASSERT_TRUE(window->open_debug_viewer().ok());
  EXPECT_EQ(window->children.pids.size(), 1u);
  ASSERT_TRUE(test::eventually([&] {
    frame();
    return window->children.pids.size() == 0;
  }));
}

TEST_F(WindowFrame, WidgetBoxIsUploadedOnceAndAgainOnlyWhenRedrawn) {
  {
    auto d = db();
    config::CustomLayout layout{"Clocky", {core::test::box(0, 0, .5f, .5f, 1), core::test::box(.5f, 0, .5f, .5f, 0)}};
    layout.boxes[1].viewer_type = config::ViewerType::Clock;
    ASSERT_TRUE(d.save_layout(layout).ok());
    ASSERT_TRUE(d.save_launchpad("Pad", "Clocky", {}).ok());
    ASSERT_TRUE(d.set_setting("last_active_launchpad", "Pad").ok());
  }
  open();
  ASSERT_EQ(app().config.layout.name(), "Clocky");
  // The first frames settle the panels' sizes (the tile may change size once).
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_GE(window->state.widget_textures.size(), 1u);
  const framework::NullTextureBackend& backend = gui->texture_backend();
  const int created = backend.created, updated = backend.updated;
  for (int i = 0; i < 5; ++i) frame();
  for (const auto& [key, texture] : window->state.widget_textures) {
    EXPECT_EQ(key.rfind("widget::Clocky::1::", 0), 0u) << key;
    EXPECT_TRUE(gui->shell().textures().find("widget_" + key).has_value());
  }
  EXPECT_EQ(backend.created, created);
  EXPECT_EQ(backend.updated, updated);  // the same picture is not uploaded again
  clock.advance(1s);  // drawn again: the texture is replaced in place
  frame();
  EXPECT_EQ(backend.created, created);
  EXPECT_EQ(backend.updated, updated + 1);
  // Not drawn for more than 5 s (the overview is shown): evicted, its texture released.
  const int destroyed = backend.destroyed;
  const auto keys = static_cast<int>(window->state.widget_textures.size());
  app().launchpad_overview_open = true;
  clock.advance(5s + 1ms);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(window->state.widget_textures.empty());
  EXPECT_EQ(backend.destroyed, destroyed + keys);
}

TEST_F(WindowFrame, FailingAudioOutputIsRetriedEveryTwoSecondsAndLoggedOnce) {
  audio::FakeDeviceSpec device = core::test::output_device("Speakers", 48000);
  device.build_error = make_error("device busy");
  backend->add_device(device);
  backend->set_default_output("Speakers");
  open();
  app().monitored_viewer = 0;
  // Frames until no start is under way and no restart is asked for (the start worker reports on
  // its own thread; a restart asked for while a start was under way acts at once afterwards).
  auto settle = [&] {
    return test::eventually([&] {
      frame();
      return !app().audio_chain.start_pending() && !app().audio_chain.stream_error().load();
    });
  };
  testing::internal::CaptureStderr();
  ASSERT_TRUE(settle());
  const std::size_t attempts = backend->build_attempts();
  EXPECT_GE(attempts, 1u);
  for (int i = 0; i < 20; ++i) frame();  // within 2 s: no new start
  EXPECT_EQ(backend->build_attempts(), attempts);
  clock.advance(2s);
  ASSERT_TRUE(settle());
  EXPECT_EQ(backend->build_attempts(), attempts + 1);
  const std::string err = testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t at = err.find("Audio output unavailable: "); at != std::string::npos;
       at = err.find("Audio output unavailable: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_NE(err.find("device busy"), std::string::npos) << err;
}

TEST_F(WindowFrame, InFullScreenTheMenuBarFollowsThePointerAndLingersTenSeconds) {
  open();
  frame();
  EXPECT_TRUE(window->top_bar_visible);  // not in full screen: always
  gui->shell().set_state(true, true);
  gui->mouse_move(600, 400);
  frame();
  EXPECT_FALSE(window->top_bar_visible);
  gui->mouse_move(600, 3);
  frame();
  EXPECT_TRUE(window->top_bar_visible);
  gui->mouse_move(600, 400);
  clock.advance(10s);
  frame();
  EXPECT_TRUE(window->top_bar_visible);
  clock.advance(1ms);
  frame();
  EXPECT_FALSE(window->top_bar_visible);
}

TEST_F(WindowFrame, ProjectionOfAMissingViewerIsCleared) {
  open();
  app().projected_viewer = 40;
  frame();
  EXPECT_FALSE(app().projected_viewer.has_value());
}

}  // namespace
}  // namespace ovrex::window
