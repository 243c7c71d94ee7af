// The designer's frame in a real window on a virtual X server, driven by xdotool: a box dragged
// with the pointer and then Ctrl+N asks about the unsaved change; the window's close control with
// unsaved work shows the question instead of ending.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "designer/designer_app.h"
#include "framework/shell.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace ovrex::designer {
namespace {

using namespace std::chrono_literals;
constexpr const char* kTitle = "Designer input test";

// What a run saw. The designer runs until `done` holds (or the hang time-out passes), then the
// harness ends the loop itself.
struct Harness {
  MVDesignerApp* designer = nullptr;
  std::function<bool()> done;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + test::kHangTimeout;
  std::atomic<int> frames{0};  // drawn so far (read by the driving thread)
  int close_requests = 0;
  int frames_after_close_request = 0;
  bool finished = false;
};

// The application the shell owns: forwards to the test's designer and records into the harness.
struct Forward : framework::App {
  explicit Forward(Harness& h) : h(h) {}
  Harness& h;
  void ui(framework::ShellContext& shell) override {
    h.designer->ui(shell);
    ++h.frames;
    if (h.close_requests > 0) ++h.frames_after_close_request;
    const bool done = h.done();
    if (done || std::chrono::steady_clock::now() > h.deadline) {
      h.finished = done;
      shell.close();
    }
    shell.request_repaint_after(20ms);
  }
  bool close_requested(framework::ShellContext& shell) override {
    ++h.close_requests;
    return h.designer->close_requested(shell);
  }
};

class DesignerWindowInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x = new test::XServer(); }
  static void TearDownTestSuite() {
    delete x;
    x = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(x->ok()) << "Xvfb did not start";
    ::setenv("DISPLAY", x->display().c_str(), 1);
    designer.logos_dir = [this] { return tmp.path(); };
    designer.add_viewer_with_preset(3);  // a quarter box at the top left of the canvas
    designer.dirty = false;
  }

  // The window's id, once it is mapped.
  static std::string window_id() {
    std::string id;
    test::eventually([&] {
      std::istringstream found(x->tool("xdotool", {"search", "--onlyvisible", "--name", kTitle}));
      return static_cast<bool>(found >> id);
    });
    return id;
  }

  // Runs the window while `actions` runs on another thread with the window's id.
  void run(Harness& harness, const std::function<void(const std::string&)>& actions) {
    harness.designer = &designer;
    std::thread driver([&] {
      // Input is sent once the window draws (its first frames wait for the fonts).
      test::eventually([&] { return harness.frames >= 3; });
      actions(window_id());
    });
    framework::WindowOptions options;
    options.title = kTitle;
    options.inner_width = 1280;
    options.inner_height = 800;
    options.x = 0;
    options.y = 0;
    const Status status = framework::run_native("Layout Designer", options, [&](framework::ShellContext&) {
      return std::make_unique<Forward>(harness);
    });
    driver.join();
    EXPECT_TRUE(status) << status.error();
  }

  static test::XServer* x;
  test::TempDir tmp;
  MVDesignerApp designer;
};

test::XServer* DesignerWindowInput::x = nullptr;

TEST_F(DesignerWindowInput, ADraggedBoxCountsAsAChangeForCtrlN) {
  Harness harness;
  harness.done = [&] { return designer.show_unsaved_dialog; };
  run(harness, [&](const std::string& id) {
    ASSERT_FALSE(id.empty());
    // The box spans about x 158..386, y 60..188 of the window: grab it and move it right.
    const std::vector<std::string> steps = {
        "windowfocus", "--sync", id,                                  //
        "mousemove", "--window", id, "270", "130", "sleep", "0.3",    //
        "mousedown", "1", "sleep", "0.3",                             //
        "mousemove", "--window", id, "320", "130", "sleep", "0.15",   //
        "mousemove", "--window", id, "400", "132", "sleep", "0.15",   //
        "mousemove", "--window", id, "470", "130", "sleep", "0.3",    //
        "mouseup", "1", "sleep", "0.3",                               //
        "key", "ctrl+n"};
    x->tool("xdotool", steps);
  });
  EXPECT_TRUE(harness.finished);
  ASSERT_EQ(designer.layout.boxes.size(), 1u);
  EXPECT_GT(designer.layout.boxes[0].x, 0.1f);
  EXPECT_TRUE(designer.dirty);
  EXPECT_TRUE(designer.show_unsaved_dialog);
  EXPECT_EQ(designer.pending_action, PendingAction::new_layout());
}

TEST_F(DesignerWindowInput, TheCloseControlWithUnsavedWorkAsksInstead) {
  designer.dirty = true;
  Harness harness;
  harness.done = [&] { return harness.close_requests > 0 && harness.frames_after_close_request >= 3; };
  run(harness, [&](const std::string& id) {
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(x->close_window(id));
  });
  EXPECT_TRUE(harness.finished) << "the window closed or no close request arrived";
  EXPECT_EQ(harness.close_requests, 1);
  EXPECT_TRUE(designer.show_unsaved_dialog);
  EXPECT_EQ(designer.pending_action, PendingAction::quit());
  EXPECT_FALSE(designer.quit_now);
}

}  // namespace
}  // namespace ovrex::designer
