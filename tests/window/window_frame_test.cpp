// The window's frame on the toolkit without graphics, around a real engine: the first frame's
// window commands, the Escape rules, Ctrl+F and Ctrl+O, Shift selection, Ctrl+1..9 and
// Ctrl+PageUp/PageDown launchpad switching, and the idle repaint interval.
#include <gtest/gtest.h>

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
  app().selected_viewer = 2;
  app().typed_digits = "3";
  gui->key(Key::Escape);
  frame();
  EXPECT_FALSE(app().selected_viewer.has_value());
  EXPECT_FALSE(app().typed_digits.has_value());
  EXPECT_FALSE(app().launchpad_overview_open);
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
  EXPECT_EQ(app().selected_viewer, 1u);
  gui->key(Key::ArrowLeft, Modifiers{.shift = true});
  frame();
  EXPECT_EQ(app().selected_viewer, 0u);
  gui->key(Key::ArrowLeft, Modifiers{.shift = true});  // no wrap
  frame();
  EXPECT_FALSE(app().selected_viewer.has_value());
  gui->key(Key::ArrowRight, Modifiers{.shift = true});  // from nothing: the leftmost
  frame();
  EXPECT_EQ(app().selected_viewer, 0u);
  gui->key(Key::Num7, Modifiers{.shift = true});  // not in the 2x2 layout
  frame();
  EXPECT_EQ(app().selected_viewer, 0u);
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
  EXPECT_EQ(window->children.running(), 1u);
  ASSERT_TRUE(test::eventually([&] {
    frame();
    return window->children.running() == 0;
  }, 5s));
}

TEST_F(WindowFrame, ProjectionOfAMissingViewerIsCleared) {
  open();
  app().projected_viewer = 40;
  frame();
  EXPECT_FALSE(app().projected_viewer.has_value());
}

}  // namespace
}  // namespace ovrex::window
