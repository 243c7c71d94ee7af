// The window shell itself on a virtual X server: full screen on the current monitor and back,
// hiding and showing, closing from a frame, frames drawn only when asked for, and typing that
// piles up between two frames drawn to the end without being asked for, and every press of a key
// sent at once reaching the field.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "framework/shell.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace ovrex::framework {
namespace {

using namespace std::chrono_literals;

// The window titled `title`, as xwininfo reports it.
test::WindowGeometry window_size(const test::XServer& x, const std::string& title) {
  return x.geometry(x.window_id(title));
}

// Runs one scripted step per frame, asking for the next frame 30 ms later.
struct ScriptedApp : App {
  std::vector<std::function<void(ShellContext&)>> steps;
  std::size_t next = 0;
  void ui(ShellContext& shell) override {
    if (next < steps.size()) steps[next++](shell);
    shell.request_repaint_after(30ms);
  }
};

WindowOptions options(std::string title, std::optional<float> width = {}, std::optional<float> height = {}) {
  WindowOptions o;
  o.title = std::move(title);
  o.inner_width = width;
  o.inner_height = height;
  return o;
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    ::setenv("DISPLAY", x.display().c_str(), 1);
  }
  test::XServer x;
};

TEST_F(Shell, FullScreenCoversTheMonitorAndReturnsToTheWindow) {
  const std::string title = "shell-fullscreen";
  test::WindowGeometry before, during, after;
  bool reported = false;
  const Status status = run_native("ShellTest", options(title, 640.0f, 360.0f),
                                   [&](ShellContext&) {
                                     auto a = std::make_unique<ScriptedApp>();
                                     a->steps = {
                                         [&](ShellContext&) {},
                                         [&](ShellContext&) { before = window_size(x, title); },
                                         [&](ShellContext& s) { s.set_fullscreen(true); },
                                         [&](ShellContext&) {},
                                         [&](ShellContext& s) {
                                           during = window_size(x, title);
                                           reported = s.fullscreen();
                                         },
                                         [&](ShellContext& s) { s.set_fullscreen(false); },
                                         [&](ShellContext&) {},
                                         [&](ShellContext&) { after = window_size(x, title); },
                                         [&](ShellContext& s) { s.close(); },
                                     };
                                     return a;
                                   });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(before.width, 640);
  EXPECT_EQ(before.height, 360);
  EXPECT_EQ(during.width, 1920);
  EXPECT_EQ(during.height, 1080);
  EXPECT_TRUE(reported);
  EXPECT_EQ(after.width, 640);
  EXPECT_EQ(after.height, 360);
}

TEST_F(Shell, AHiddenWindowIsShownOnRequestAndTheExitHookRunsOnClose) {
  const std::string title = "shell-visibility";
  test::WindowGeometry hidden, shown;
  bool exited = false;
  struct App2 : ScriptedApp {
    bool* exited_flag = nullptr;
    void on_exit() override { *exited_flag = true; }
  };
  WindowOptions hidden_at_start = options(title);
  hidden_at_start.visible = false;
  const Status status = run_native("ShellTest", hidden_at_start, [&](ShellContext&) {
    auto a = std::make_unique<App2>();
    a->exited_flag = &exited;
    a->steps = {
        [&](ShellContext& s) {
          hidden = window_size(x, title);
          s.set_visible(true);
        },
        [&](ShellContext&) {},
        [&](ShellContext&) { shown = window_size(x, title); },
        [&](ShellContext& s) { s.close(); },
    };
    return a;
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(hidden.map_state, "IsUnMapped");
  EXPECT_EQ(shown.map_state, "IsViewable");
  EXPECT_TRUE(exited);
}

TEST_F(Shell, FramesAreDrawnOnlyWhenAskedFor) {
  // Each frame asks for the next one 100 ms later, and the tenth request's frame closes the
  // window. Every request gets its frame, however long a busy machine takes to draw them; and
  // the frames wait for their requests, where a loop that never waited would draw them all at
  // once.
  constexpr int kRequests = 10;
  constexpr auto kDelay = 100ms;
  // Frames the shell draws of its own besides (the first ones settle the layout, window-system
  // events such as the first expose or focus each bring a couple).
  constexpr int kUnaskedFrames = 4;
  const std::string title = "shell-paced";
  std::vector<std::chrono::steady_clock::time_point> drawn;
  struct Paced : App {
    std::vector<std::chrono::steady_clock::time_point>* drawn = nullptr;
    void ui(ShellContext& shell) override {
      drawn->push_back(std::chrono::steady_clock::now());
      if (drawn->size() > static_cast<std::size_t>(kRequests)) {
        shell.close();
      } else {
        shell.request_repaint_after(kDelay);
      }
    }
  };
  // A loop that stopped drawing what it was asked for would wait for input for ever: after the
  // hang time-out the window is closed as a user would, which ends the run with frames missing.
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    if (test::eventually([&] { return ended.load(); }, test::kHangTimeout)) return;
    x.close_window(x.window_id(title));
  });
  const Status status = run_native("ShellTest", options(title), [&](ShellContext&) {
    auto a = std::make_unique<Paced>();
    a->drawn = &drawn;
    return a;
  });
  ended = true;
  watchdog.join();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(drawn.size(), static_cast<std::size_t>(kRequests + 1)) << "a frame for every request";
  int waited = 0;
  std::cout << "Gaps between frames, at one request per 100 ms (ms):";
  for (std::size_t i = 1; i < drawn.size(); ++i) {
    const auto gap = drawn[i] - drawn[i - 1];
    if (gap >= kDelay) ++waited;
    std::cout << " " << std::chrono::duration_cast<std::chrono::milliseconds>(gap).count();
  }
  std::cout << std::endl;
  EXPECT_GE(waited, kRequests - kUnaskedFrames) << "frames wait for the time they were asked for";
}

// A text field that has keyboard focus from its first frame, and what it holds after each
// frame, read by the test's driver thread. With `repaint` the field asks for a frame every 30 ms;
// without it, each of its frames takes 30 ms and it never asks for one.
struct TypedText {
  std::mutex mutex;
  std::string text;  // under mutex
  int frames = 0;    // under mutex

  int frames_drawn() {
    std::lock_guard lock(mutex);
    return frames;
  }
  std::string now() {
    std::lock_guard lock(mutex);
    return text;
  }
};

struct TextField : App {
  TextField(TypedText& typed, const char* initial, bool repaint) : typed(typed), repaint(repaint) {
    std::snprintf(buffer, sizeof buffer, "%s", initial);
  }
  void ui(ShellContext& shell) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    ImGui::InputText("##text", buffer, sizeof buffer);
    ImGui::End();
    {
      std::lock_guard lock(typed.mutex);
      typed.text = buffer;
      ++typed.frames;
    }
    if (repaint) {
      shell.request_repaint_after(30ms);
    } else {
      std::this_thread::sleep_for(30ms);
    }
  }
  TypedText& typed;
  const bool repaint;
  char buffer[64] = {};
  bool focus = true;
};

// Runs a window titled `title` holding the field while `drive` types into it from another thread
// (given the window's id once the field has drawn twice), then closes the window.
Status run_field(const test::XServer& x, const std::string& title, TypedText& typed, const char* initial,
                 bool repaint, const std::function<void(const std::string& id)>& drive) {
  std::thread driver([&] {
    std::string id;
    if (!test::eventually([&] { return typed.frames_drawn() >= 2 && !(id = x.window_id(title)).empty(); },
                          test::kHangTimeout)) {
      return;
    }
    drive(id);
    x.close_window(id);
  });
  const Status status = run_native("ShellTest", options(title, 640.0f, 360.0f), [&](ShellContext&) {
    return std::make_unique<TextField>(typed, initial, repaint);
  });
  driver.join();
  return status;
}

TEST_F(Shell, TypingThatPilesUpBetweenFramesIsDrawnToTheEndWithoutBeingAskedFor) {
  // The application never asks for a frame and each of its frames is slow, so a burst of typing
  // arrives between two polls; the toolkit takes a share of it per frame, and the shell keeps
  // drawing until it has taken all of it.
  TypedText typed;
  const std::string expected = "quick brown fox";
  bool all_typed = false;
  const Status status = run_field(x, "shell-typing", typed, "", false, [&](const std::string& id) {
    x.tool("xdotool", {"windowfocus", "--sync", id, "type", "--delay", "0", expected});
    all_typed = test::eventually([&] { return typed.now() == expected; }, test::kHangTimeout);
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(all_typed) << "typed so far: " << typed.now();
}

TEST_F(Shell, EveryPressOfOneKeySentAtOnceReachesTheField) {
  // Backspace pressed several times with no pause between the presses: the window system may
  // stamp them with one time, and each press must still delete one character.
  TypedText typed;
  std::vector<std::string> seen;
  const Status status = run_field(x, "shell-backspace", typed, "abcdefghij", true, [&](const std::string& id) {
    x.tool("xdotool", {"windowfocus", "--sync", id, "key", "--delay", "0", "End"});
    for (const std::string expected : {"abcdefg", "abcd", "a"}) {
      x.tool("xdotool", {"key", "--delay", "0", "BackSpace", "BackSpace", "BackSpace"});
      test::eventually([&] { return typed.now() == expected; }, test::kHangTimeout);
      seen.push_back(typed.now());
    }
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(seen, (std::vector<std::string>{"abcdefg", "abcd", "a"}));
}

}  // namespace
}  // namespace ovrex::framework
