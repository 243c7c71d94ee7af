// The discovery-server window in a real window on a virtual X server, typed into by xdotool with
// no delay between key presses and releases while each frame is busy for a while (as on a loaded
// machine), so that several presses and releases arrive between two frames: Enter adds the typed
// server and empties the field, and the next Enter saves the list into the NDI configuration file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "framework/discovery_dialog.h"
#include "framework/shell.h"
#include "ndi/ndi_config.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace ovrex::framework {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* kTitle = "Discovery dialog input test";

// What the driving thread may read of the dialog (copied at the end of every frame).
struct Seen {
  std::mutex mutex;
  std::size_t entries = 0;
  std::string field;
  std::string status;
  int frames = 0;
};

struct DialogApp : App {
  DialogApp(DiscoveryServerDialog& dialog, Seen& seen) : dialog(dialog), seen(seen) {}
  DiscoveryServerDialog& dialog;
  Seen& seen;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + 4 * test::kHangTimeout;
  void ui(ShellContext& shell) override {
    dialog.render(shell);
    {
      std::lock_guard lock(seen.mutex);
      seen.entries = dialog.entries.size();
      seen.field = dialog.new_address;
      seen.status = dialog.status_message;
      ++seen.frames;
    }
    std::this_thread::sleep_for(40ms);  // a busy frame: input piles up until the next poll
    if (!dialog.open || std::chrono::steady_clock::now() > deadline) shell.close();
    shell.request_repaint_after(20ms);
  }
};

class DiscoveryDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("HOME", (tmp / "home").c_str(), 1);
    ::setenv("NDI_CONFIG_DIR", (tmp / "ndi").c_str(), 1);
  }

  // The window's id, once it is mapped.
  std::string window_id() const {
    std::string id;
    test::eventually(
        [&] {
          std::istringstream found(x.tool("xdotool", {"search", "--onlyvisible", "--name", kTitle}));
          return static_cast<bool>(found >> id);
        },
        test::kHangTimeout);
    return id;
  }

  int frames() {
    std::lock_guard lock(seen.mutex);
    return seen.frames;
  }
  // Waits until `n` more frames have been drawn.
  bool frames_pass(int n) {
    const int until = frames() + n;
    return test::eventually([&] { return frames() >= until; }, test::kHangTimeout);
  }

  test::XServer x;
  test::TempDir tmp;
  Seen seen;
};

TEST_F(DiscoveryDialogWindow, QuickKeysAddTheTypedServerClearTheFieldAndSave) {
  ndi::NdiConfig config;  // one server configured already
  config.set_discovery_servers({"127.0.0.1:5960"});
  ASSERT_TRUE(config.save());
  DiscoveryServerDialog dialog;
  dialog.probe = [](const std::string&) { return false; };  // no server is contacted
  dialog.open = true;
  std::string field_after_add = "(not seen)";

  std::thread driver([&] {
    if (!test::eventually([&] { return frames() >= 3; }, test::kHangTimeout)) return;
    const std::string id = window_id();
    if (id.empty()) return;
    x.tool("xdotool", {"windowfocus", "--sync", id, "type", "--delay", "0", "10.254.254.1"});
    x.tool("xdotool", {"key", "--delay", "0", "Return"});
    test::eventually(
        [&] {
          std::lock_guard lock(seen.mutex);
          return seen.entries == 2;
        },
        test::kHangTimeout);
    frames_pass(3);  // the field would take its old text back within a frame
    {
      std::lock_guard lock(seen.mutex);
      field_after_add = seen.field;
      std::cout << "Server added by frame " << seen.frames << std::endl;
    }
    x.tool("xdotool", {"key", "--delay", "0", "Return"});
  });
  WindowOptions options;
  options.title = kTitle;
  options.inner_width = 1280;
  options.inner_height = 720;
  options.x = 0;
  options.y = 0;
  Seen& shared = seen;
  const Status status = run_native("DiscoveryDialogTest", options, [&](ShellContext&) {
    return std::make_unique<DialogApp>(dialog, shared);
  });
  driver.join();
  ASSERT_TRUE(status) << status.error();

  EXPECT_EQ(field_after_add, "") << "Enter emptied the server field";
  ASSERT_EQ(dialog.entries.size(), 2u) << dialog.status_message;
  EXPECT_EQ(dialog.entries[1].address, "10.254.254.1:5959");
  EXPECT_FALSE(dialog.open) << "the second Enter saved and closed the window: " << dialog.status_message;
  EXPECT_EQ(dialog.status_message, "☑ Configuration saved. Refreshing sources...");
  const auto saved = ndi::NdiConfig::read_from_path(ndi::NdiConfig::config_path());
  ASSERT_TRUE(saved) << "no configuration file was written";
  EXPECT_EQ(saved->ndi.networks.discovery, "127.0.0.1:5960,10.254.254.1:5959");
}

}  // namespace
}  // namespace ovrex::framework
