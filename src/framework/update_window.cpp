/*
 * Draws the "Check for Updates" dialog from an UpdateManager's status and turns its buttons into
 * manager calls. On every frame, even while the dialog is hidden, show_update_window first
 * advances the manager (poll, startup check), then renders the status block and the three buttons.
 * The helpers above the anonymous namespace turn an InstallProgress into a phase label, a
 * progress-bar state and the small line under the bar, and make no ImGui calls.
 */
#include "framework/update_window.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "framework/dialog_window.h"
#include "framework/fonts.h"
#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::framework {

using update::InstallProgress;
using update::UpdateState;

// Uses 1024-based steps: 1023 gives "1023 B", 1536 gives "1.5 KB", and 3·2^30 gives "3.00 GB".
std::string format_bytes(std::uint64_t n) {
  char buf[64];
  const double v = static_cast<double>(n);
  if (n < 1024ULL) {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  } else if (n < 1048576ULL) {
    std::snprintf(buf, sizeof buf, "%.1f KB", v / 1024.0);
  } else if (n < 1073741824ULL) {
    std::snprintf(buf, sizeof buf, "%.1f MB", v / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", v / 1073741824.0);
  }
  return buf;
}

std::string install_phase_label(std::uint8_t phase) {
  switch (phase) {
    case 0: return "Preparing update...";
    case 1: return "Downloading update...";
    case 2: return "Verifying update...";
    default: return "Installing update...";
  }
}

// Phases 0, 2 and 3 have no byte counts to show and get an empty animated bar; phase 1, and any
// unknown phase, shows bytes. A known nonzero total gives a fixed fraction clamped to 1, so 25 of
// 100 MB gives 0.25. An unknown or zero total animates instead.
UpdateProgressBar install_progress_bar(const InstallProgress& p) {
  switch (p.phase) {
    case 0: return {0.0f, true, "Preparing download..."};
    case 2: return {0.0f, true, "Verifying package..."};
    case 3: return {0.0f, true, "Installing files..."};
    default: break;
  }
  UpdateProgressBar bar;
  bar.text = p.total ? format_bytes(p.downloaded) + " / " + format_bytes(*p.total)
                     : format_bytes(p.downloaded) + " downloaded";
  if (p.total && *p.total != 0) {
    bar.fraction = std::min(1.0f, static_cast<float>(p.downloaded) / static_cast<float>(*p.total));
    bar.animated = false;
  } else {
    bar.fraction = 0.0f;
    bar.animated = true;
  }
  return bar;
}

// Estimates from the average rate since the install began. 25 MB of 100 MB after 5 s is 5 MB/s, so
// the 75 MB left take 15 s, shown as "15s"; 3725 s shows as "1h 2m". With no total, no elapsed
// time or no bytes yet, there is no estimate. A download at or past its total shows "0s".
std::optional<std::string> time_left(const InstallProgress& p) {
  if (!p.total) return std::nullopt;
  std::uint64_t s = 0;
  if (p.downloaded < *p.total) {
    if (!p.elapsed) return std::nullopt;
    const double elapsed = static_cast<double>(p.elapsed->count()) / 1e9;
    if (!(elapsed > 0.0)) return std::nullopt;
    const double rate = static_cast<double>(p.downloaded) / elapsed;
    if (!std::isfinite(rate) || !(rate > 0.0)) return std::nullopt;
    const double remaining = static_cast<double>(*p.total - p.downloaded) / rate;
    // The upper bound is 2^64, which keeps the conversion to uint64_t in range.
    if (!std::isfinite(remaining) || remaining < 0.0 || remaining >= 18446744073709551616.0) return std::nullopt;
    // To the nearest nanosecond, then whole seconds.
    double whole = std::floor(remaining);
    double nanos = std::round((remaining - whole) * 1e9);
    s = static_cast<std::uint64_t>(whole);
    // A fractional part that rounds up to a whole second carries into the seconds.
    if (nanos >= 1e9) ++s;
  }
  char buf[64];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%lluh %llum", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>((s % 3600) / 60));
  } else if (s >= 60) {
    std::snprintf(buf, sizeof buf, "%llum %llus", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%llus", static_cast<unsigned long long>(s));
  }
  return std::string(buf);
}

std::string install_small_text(const InstallProgress& p) {
  switch (p.phase) {
    case 0: return "Waiting for download to begin...";
    case 2: return "Checking update integrity...";
    case 3: return "Applying update...";
    default: break;
  }
  auto left = time_left(p);
  return "Time left: " + (left ? *left : std::string("calculating..."));
}

// Check Now is disabled only while a worker runs, Install only works while a release is on offer,
// and Close always works.
UpdateButtons update_buttons(UpdateState state) {
  UpdateButtons b;
  b.check_now = state != UpdateState::Checking && state != UpdateState::Installing;
  b.install = state == UpdateState::Available;
  b.close = true;
  return b;
}

namespace {

void small_text(ShellContext* shell, const std::string& text) {
  ImFont* small = shell ? shell->fonts().get(FontFamily::Proportional, kSmallTextSize) : nullptr;
  if (small) ImGui::PushFont(small);
  widgets::wrapped_label(text);
  if (small) ImGui::PopFont();
}

// A progress bar; an animated one shows a band sweeping across while the fraction is unknown.
void progress_bar(const UpdateProgressBar& bar) {
  const std::string text = display_text(bar.text);
  ImGui::ProgressBar(bar.fraction, ImVec2(-1.0f, 0.0f), text.c_str());
  if (!bar.animated) return;
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  const float width = max.x - min.x;
  // The band, a quarter of the bar's width, enters from the left and leaves at the right once
  // every 1.5 s of ImGui time. It is clipped to the bar and drawn in the bar colour at half
  // opacity.
  const float band = width * 0.25f;
  const float t = static_cast<float>(std::fmod(ImGui::GetTime(), 1.5) / 1.5);
  const float x0 = min.x - band + (width + band) * t;
  ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram);
  c.w *= 0.5f;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(std::max(min.x, x0), min.y), ImVec2(std::min(max.x, x0 + band), max.y),
                                            ImGui::GetColorU32(c));
}

void red_label(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.0f, 0.0f, 1.0f));
  widgets::label(text);
  ImGui::PopStyleColor();
}

void status_block(update::UpdateManager& m, ShellContext* shell) {
  const auto& st = m.status;
  switch (st.state) {
    case UpdateState::Idle: widgets::label("Ready to check for updates."); break;
    case UpdateState::Checking: widgets::label("Checking for updates..."); break;
    case UpdateState::Available:
      // info is dereferenced without a test; UpdateStatus::available always sets it together with
      // the Available state.
      widgets::label("Update available: " + st.info->version);
      if (st.info->published) small_text(shell, "Published: " + *st.info->published);
      if (st.info->notes) {
        ImGui::Separator();
        widgets::label("Release notes:");
        widgets::wrapped_label(*st.info->notes);
      }
      break;
    case UpdateState::UpToDate: widgets::label("You're up to date."); break;
    case UpdateState::CheckFailed:
      red_label("Update check failed.");
      widgets::wrapped_label(st.error);
      break;
    case UpdateState::Installing:
      widgets::label(install_phase_label(st.progress.phase));
      progress_bar(install_progress_bar(st.progress));
      small_text(shell, install_small_text(st.progress));
      break;
    case UpdateState::Installed: widgets::label("Update installed. Restart the app to finish."); break;
    case UpdateState::InstallFailed:
      red_label("Update install failed.");
      widgets::wrapped_label(st.error);
      break;
  }
}

bool enabled_button(const char* caption, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  bool clicked = widgets::button(caption);
  ImGui::EndDisabled();
  // Also tests enabled itself, so a click never acts on a button that is shown disabled.
  return clicked && enabled;
}

}  // namespace

void show_update_window(update::UpdateManager& m, ShellContext* shell) {
  // Polling and the startup check run before the visibility test, so the update state keeps
  // advancing while the dialog is closed.
  m.poll();
  m.maybe_startup_check();
  // While a worker's receiver is held, a repaint is requested every frame so its messages are
  // drained without user input.
  if (shell && (m.check_receiver || m.install_receiver)) shell->request_repaint();
  if (!m.window_open) return;
  bool open = true;
  {
    DialogWindow dialog("Check for Updates", &open, {.width = 420.0f});
    if (dialog.shown()) {
      status_block(m, shell);
      dialog.footer();
      ImGui::Separator();
      const UpdateButtons b = update_buttons(m.status.state);
      if (enabled_button("Check Now", b.check_now)) m.check_now();
      ImGui::SameLine();
      if (enabled_button("Install Update", b.install)) m.install_now();
      ImGui::SameLine();
      if (widgets::button("Close")) m.window_open = false;
    }
  }
  // The close box's result is applied only while the window is still open. A Close click has
  // already set window_open to false, and this keeps it from being set back to true.
  if (m.window_open) m.window_open = open;
}

// Polls once here and once more inside show_update_window, so the manager advances twice in this
// frame.
void poll_and_show_update_window(update::UpdateManager& manager, ShellContext& shell) {
  manager.poll();
  show_update_window(manager, &shell);
}

}  // namespace ovrex::framework
