// The Video tab: receive bandwidth, latency, transport preference, decode colour format and the
// texture upload limit.

#include <imgui.h>

#include "framework/widgets.h"
#include "window/prefs_tabs.h"
#include "window/prefs_widgets.h"

namespace ovrex::window::prefs {

namespace {
// Draws the Video tab's receive settings as lists of selectable rows, plus a slider for the
// texture upload rate. Each choice goes through a pick_* member that stores the value and raises a
// flag only if the value changed. Bandwidth, transport and colour format raise reconnect_on_close,
// latency raises latency_changed, and the upload rate raises no flag. The two tables pair each
// caption with its stored byte, so the order of the rows is independent of the byte values.
constexpr ByteChoice kLatencies[] = {{"Normal (safe)", 0}, {"Low", 1}, {"Lowest (unbuffered)", 2}};
constexpr ByteChoice kColorFormats[] = {{"RGBX/RGBA (default)", 2}, {"BGRX/BGRA", 0}};
}  // namespace

// The spans view static tables, so they stay valid for the whole run.
std::span<const ByteChoice> latency_choices() { return kLatencies; }
std::span<const ByteChoice> color_format_choices() { return kColorFormats; }

bool VideoTab::pick_bandwidth(ndi::NdiBandwidth value) {
  if (!pick(*bandwidth, value)) return false;
  *reconnect_on_close = true;
  return true;
}

bool VideoTab::pick_latency(std::uint8_t value) {
  if (!pick(*latency_mode, value)) return false;
  *latency_changed = true;
  return true;
}

bool VideoTab::pick_transport(core::TransportPreference value) {
  if (!pick(*transport, value)) return false;
  *reconnect_on_close = true;
  return true;
}

bool VideoTab::pick_color_format(std::uint8_t value) {
  if (!pick(*color_format, value)) return false;
  *reconnect_on_close = true;
  return true;
}

// The rate is only stored; the return value alone reports a change.
bool VideoTab::set_upload_fps(std::uint32_t value) { return pick(*texture_upload_fps, value); }

bool VideoTab::ui(framework::ShellContext&) {
  using framework::widgets::help_text;
  bool changed = false;
  ui::heading("Bandwidth Mode");
  ImGui::Separator();
  const std::pair<const char*, ndi::NdiBandwidth> bandwidths[] = {{"Full Resolution", ndi::NdiBandwidth::Highest},
                                                                  {"Proxy Mode", ndi::NdiBandwidth::Lowest}};
  // Only these two values are offered; a stored value matching neither shows no row selected.
  for (auto [caption, value] : bandwidths) {
    if (ui::selectable(caption, *bandwidth == value)) changed |= pick_bandwidth(value);
  }
  // Nothing here clears the flag, so choosing the original value back keeps the warning once any
  // reconnecting setting has changed.
  if (*reconnect_on_close) {
    ui::colored_label("⚠ Will reconnect sources when you close this window", 255, 255, 0);
  } else {
    help_text("Select bandwidth quality for NDI® streams");
  }
  ui::gap();
  ui::heading("Latency Mode");
  ImGui::Separator();
  for (const ByteChoice& choice : latency_choices()) {
    if (ui::selectable(choice.caption, *latency_mode == choice.value)) changed |= pick_latency(choice.value);
  }
  ui::gap();
  ui::heading("Transport Preference");
  ImGui::Separator();
  const std::pair<const char*, core::TransportPreference> transports[] = {
      {"Auto", core::TransportPreference::None},
      {"Prefer High Bandwidth", core::TransportPreference::FullBandwidth},
      {"Prefer NDI®|HX", core::TransportPreference::Hx}};
  for (auto [caption, value] : transports) {
    if (ui::selectable(caption, *transport == value)) changed |= pick_transport(value);
  }
  ui::gap();
  ui::heading("Decode Color Format (full-res)");
  ImGui::Separator();
  for (const ByteChoice& choice : color_format_choices()) {
    if (ui::selectable(choice.caption, *color_format == choice.value)) changed |= pick_color_format(choice.value);
  }
  ui::gap();
  ui::heading("Texture Upload Throttling");
  ImGui::Separator();
  // The stored rate is cast to int for the slider; AlwaysClamp keeps any edit within 5..60.
  int rate = static_cast<int>(*texture_upload_fps);
  if (ImGui::SliderInt("##texture_upload_fps", &rate, 5, 60, "%d fps", ImGuiSliderFlags_AlwaysClamp)) {
    changed |= set_upload_fps(static_cast<std::uint32_t>(rate));
  }
  ui::gap();
  return changed;
}

}  // namespace ovrex::window::prefs
