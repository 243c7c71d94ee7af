/*
 * Checks the update window's text helpers against case tables: byte-size formatting, time-left
 * estimates, progress-bar state for each install phase, and which buttons each update state
 * enables. The last test runs show_update_window through NullGui frames with a stubbed
 * start_check. Each frame polls the manager, so one test can cover three steps in order: the
 * startup check kicks off, its result arrives through the channel, and the window opens.
 */
#include "framework/update_window.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

using update::InstallProgress;
using update::UpdateState;
using namespace std::chrono_literals;

// Values under 1024 print as whole bytes. KB and MB use one decimal and GB uses two. Each unit
// holds until the next full power of 1024, so 1048575 prints as "1024.0 KB" and not as "1.0 MB".
TEST(UpdateWindowTexts, FormatsByteCounts) {
  struct Case {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KB"},          {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},   {5 * 1048576ULL, "5.0 MB"}, {1073741823ULL, "1024.0 MB"},
      {3 * 1073741824ULL, "3.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_bytes(c.n), c.text) << c.n;
}

// Builds a phase-1 (download) progress. InstallProgress fields are given in the order phase,
// downloaded bytes, optional total and optional elapsed time.
InstallProgress downloading(std::uint64_t downloaded, std::optional<std::uint64_t> total,
                            std::optional<std::chrono::nanoseconds> elapsed) {
  return InstallProgress{1, downloaded, total, elapsed};
}

// The estimate stays "calculating..." when the total is unknown, nothing is downloaded yet, or
// elapsed time is missing or zero. When downloaded reaches the total, the result is 0s. Example: 1
// byte in 1s with a total of 3601 leaves 3600s, which prints as "1h 0m". Phases 0, 2 and 3 show
// fixed messages.
TEST(UpdateWindowTexts, TimeLeftEstimates) {
  struct Case {
    InstallProgress p;
    const char* text;
  } cases[] = {
      {downloading(0, std::nullopt, 1s), "Time left: calculating..."},
      {downloading(0, 100, 1s), "Time left: calculating..."},  // nothing downloaded yet
      {downloading(10, 100, std::nullopt), "Time left: calculating..."},
      {downloading(10, 100, 0s), "Time left: calculating..."},
      {downloading(0, 0, std::nullopt), "Time left: 0s"},
      {downloading(150, 100, 1s), "Time left: 0s"},
      {downloading(1, 60, 1s), "Time left: 59s"},
      {downloading(1, 61, 1s), "Time left: 1m 0s"},
      {downloading(1, 3600, 1s), "Time left: 59m 59s"},
      {downloading(1, 3601, 1s), "Time left: 1h 0m"},
      {downloading(1, 1 + 25 * 3600 + 61, 1s), "Time left: 25h 1m"},
      {InstallProgress{0, 0, std::nullopt, 0s}, "Waiting for download to begin..."},
      {InstallProgress{2, 5, 5, 1s}, "Checking update integrity..."},
      {InstallProgress{3, 5, 5, 1s}, "Applying update..."},
  };
  for (const auto& c : cases) {
    // Prints downloaded/total on failure, with 0 for an unknown total, so the failing case can be
    // identified.
    EXPECT_EQ(install_small_text(c.p), c.text) << c.p.downloaded << "/" << (c.p.total ? *c.p.total : 0);
  }
}

// The fraction is downloaded/total, capped at 1 (2048 of 1024 gives 1.0). With an unknown or zero
// total, or outside phase 1, the fraction is 0 and the bar is animated instead.
TEST(UpdateWindowTexts, ProgressBarPerPhase) {
  struct Case {
    InstallProgress p;
    float fraction;
    bool animated;
    const char* text;
    const char* label;
  } cases[] = {
      {InstallProgress{0, 0, std::nullopt, std::nullopt}, 0.0f, true, "Preparing download...", "Preparing update..."},
      {downloading(512, 1024, 1s), 0.5f, false, "512 B / 1.0 KB", "Downloading update..."},
      {downloading(2048, 1024, 1s), 1.0f, false, "2.0 KB / 1.0 KB", "Downloading update..."},
      {downloading(0, 0, 1s), 0.0f, true, "0 B / 0 B", "Downloading update..."},
      {downloading(1536, std::nullopt, 1s), 0.0f, true, "1.5 KB downloaded", "Downloading update..."},
      {InstallProgress{2, 9, 9, 1s}, 0.0f, true, "Verifying package...", "Verifying update..."},
      {InstallProgress{3, 9, 9, 1s}, 0.0f, true, "Installing files...", "Installing update..."},
  };
  for (const auto& c : cases) {
    auto bar = install_progress_bar(c.p);
    EXPECT_FLOAT_EQ(bar.fraction, c.fraction) << c.text;
    EXPECT_EQ(bar.animated, c.animated) << c.text;
    EXPECT_EQ(bar.text, c.text);
    EXPECT_EQ(install_phase_label(c.p.phase), c.label);
  }
}

// Install is enabled only in Available. Check-now is disabled only while Checking or Installing,
// and Close is enabled in every state.
TEST(UpdateWindowTexts, ButtonEnablementPerState) {
  struct Case {
    UpdateState state;
    bool check_now, install;
  } cases[] = {
      {UpdateState::Idle, true, false},       {UpdateState::Checking, false, false},
      {UpdateState::Available, true, true},   {UpdateState::UpToDate, true, false},
      {UpdateState::CheckFailed, true, false}, {UpdateState::Installing, false, false},
      {UpdateState::Installed, true, false},  {UpdateState::InstallFailed, true, false},
  };
  for (const auto& c : cases) {
    auto b = update_buttons(c.state);
    EXPECT_EQ(b.check_now, c.check_now);
    EXPECT_EQ(b.install, c.install);
    EXPECT_TRUE(b.close);
  }
}

TEST(UpdateWindow, DrawsOnlyWhileOpenAndRepaintsWhileAWorkerRuns) {
  test::NullGui gui;
  update::UpdateManager m;
  // Keeps the sending end of the channel so the test can deliver a check result later. The
  // receiving end goes to the manager.
  std::optional<ChannelSender<update::CheckResult>> sender;
  int checks = 0;
  m.start_check = [&](const update::UpdaterConfig&) {
    ++checks;
    auto [tx, rx] = make_channel<update::CheckResult>();
    sender.emplace(std::move(tx));
    return std::move(rx);
  };
  // Makes the first frame start a check even though the window is closed.
  m.startup_check_pending = true;
  bool drawn = true;
  gui.frame([&] {
    show_update_window(m, &gui.shell());
    {
      ImGuiWindow* w = ImGui::FindWindowByName("Check for Updates");
      drawn = w && w->Active;
    }
  });
  // The closed window is not drawn. The check started exactly once, and a repaint is requested
  // while the worker runs.
  EXPECT_FALSE(drawn);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(m.status.state, UpdateState::Checking);
  EXPECT_FALSE(m.window_open);
  EXPECT_TRUE(gui.shell().take_requests().repaint_now);
  update::UpdateInfo info;
  info.version = "1.2.0";
  info.notes = "Faster.";
  // The next frame polls the channel and picks up this result.
  sender->send(info);
  gui.frame([&] { show_update_window(m, &gui.shell()); });
  EXPECT_EQ(m.status.state, UpdateState::Available);
  EXPECT_TRUE(m.window_open);  // an automatic check that finds an update opens the window
  // Once the worker has finished, no further repaint is requested.
  EXPECT_FALSE(gui.shell().take_requests().repaint_now);
  gui.frame([&] {
    show_update_window(m, &gui.shell());
    {
      ImGuiWindow* w = ImGui::FindWindowByName("Check for Updates");
      drawn = w && w->Active;
    }
  });
  // The window is only drawn on the frame after window_open was set.
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace ovrex::framework
