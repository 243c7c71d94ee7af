#pragma once
// The "Check for Updates" window: the per-frame face of an UpdateManager. show_update_window
// advances the manager, keeps frames coming while a worker runs and draws the window while
// `window_open` is set. The texts and enablement below are pure functions of the status.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/update/update_manager.h"

namespace ovrex::framework {

class ShellContext;

// "1023 B", "1.5 KB", "5.0 MB", "3.00 GB" (powers of 1024).
std::string format_bytes(std::uint64_t n);

struct UpdateProgressBar {
  float fraction = 0.0f;
  bool animated = false;
  std::string text;
};

struct UpdateButtons {
  bool check_now = false;
  bool install = false;
  bool close = true;
};

std::string install_phase_label(std::uint8_t phase);
UpdateProgressBar install_progress_bar(const update::InstallProgress& progress);
// The small text under the bar ("Time left: 1m 0s", "Applying update...").
std::string install_small_text(const update::InstallProgress& progress);
// "59s", "1m 0s", "1h 0m"; nothing while the estimate cannot be made.
std::optional<std::string> time_left(const update::InstallProgress& progress);
UpdateButtons update_buttons(update::UpdateState state);

// Once per frame on the main thread, after the host's own UpdateManager::poll.
void show_update_window(update::UpdateManager& manager, ShellContext* shell);

// A window application's whole per-frame update duty in one call: UpdateManager::poll, then
// show_update_window (which runs the pending start-up check and draws the window while open).
void poll_and_show_update_window(update::UpdateManager& manager, ShellContext& shell);

}  // namespace ovrex::framework
