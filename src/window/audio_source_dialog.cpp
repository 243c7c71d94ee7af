/*
 * Runs the per-launchpad audio-source dialog as a state record that the caller keeps between
 * frames. prefill_audio_source_dialog builds the record from the stored choice and a device list,
 * and host_audio_source_window draws it once per frame while open is set. On each draw of the
 * external part, correct_channel_choice moves the channel count onto one of the offered choices
 * and the offset into the last whole range. It runs again right after the count combo, so a count
 * picked in that frame is applied at once. On Save, audio_source_choice turns the record into the
 * stored form and hands it to the app, and any error is shown through show_if_failed.
 */
#include "window/audio_source_dialog.h"

#include <imgui.h>

#include <algorithm>

#include "core/multiviewer_app.h"
#include "framework/dialog_window.h"
#include "framework/widgets.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {
namespace {

// Ascending order matters: nearest_channel_count keeps the first of two equally near choices,
// which is then the smaller one.
constexpr std::uint64_t kCountCandidates[] = {1, 2, 4, 8, 16};
const ImVec4 kWarning(1.0f, 1.0f, 0.0f, 1.0f);

void warning(const char* text) { ImGui::TextColored(kWarning, "%s", text); }

void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

// Returns true only in the frame the box is clicked; value is changed in place.
bool checkbox(std::string_view caption, bool& value) {
  const std::string shown = framework::display_text(caption);
  return ImGui::Checkbox(shown.c_str(), &value);
}

// The device list's entries.
void device_entries(const std::vector<audio::InputDeviceInfo>& devices, std::string& device_name) {
  // The index is pushed as the ImGui ID so that two devices with the same caption still get
  // separate entries.
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string caption = framework::display_text(device_entry_caption(devices[i]));
    ImGui::PushID(static_cast<int>(i));
    // Selection goes by name, so a device is stored by its name rather than by its place in the
    // list.
    if (ImGui::Selectable(caption.c_str(), device_name == devices[i].name)) device_name = devices[i].name;
    ImGui::PopID();
  }
}

// No ID is pushed because each count caption is a different number and so a unique label.
void count_entries(const std::vector<std::uint64_t>& choices, std::uint64_t& channel_count) {
  for (const std::uint64_t choice : choices) {
    const std::string caption = std::to_string(choice);
    if (ImGui::Selectable(caption.c_str(), channel_count == choice)) channel_count = choice;
  }
}

// Entry k starts at offset k × count. For example, 4 ranges of 2 give offsets 0, 2, 4 and 6, shown
// as "Channels 1-2" through "Channels 7-8".
void range_entries(std::uint64_t ranges, std::uint64_t count, std::uint64_t& channel_offset) {
  for (std::uint64_t k = 0; k < ranges; ++k) {
    const std::string caption = channel_range_entry_caption(k, count);
    if (ImGui::Selectable(caption.c_str(), channel_offset == k * count)) channel_offset = k * count;
  }
}

void delay_row(std::uint32_t& delay_ms) {
  ImGui::TextUnformatted("Audio delay:");
  ImGui::SameLine();
  int value = static_cast<int>(delay_ms);
  ImGui::SetNextItemWidth(120.0f);
  // DragInt holds an int. Dragging moves the value 5 per pixel within 0 to kMaxAudioDelayMs, but a
  // Ctrl+click typed value can land outside that range, so it is clamped again before it is
  // stored.
  if (ImGui::DragInt("##delay", &value, 5.0f, 0, static_cast<int>(kMaxAudioDelayMs), "%d ms")) {
    delay_ms = clamp_delay_ms(value);
  }
}

void external_part(AudioSourceDialogState& state) {
  // Returns before any combo is drawn, leaving device_name and the channel settings as they were.
  if (state.devices.empty()) {
    warning("No audio input devices found.");
    return;
  }
  // A device picked in the previous frame can have fewer channels, so the count and offset are
  // corrected before the combos show them.
  const ChannelPlan plan = correct_channel_choice(state);
  const std::string preview =
      framework::display_text(state.device_name.empty() ? std::string("Select a device\u2026") : state.device_name);
  if (ImGui::BeginCombo("Device", preview.c_str())) {
    device_entries(state.devices, state.device_name);
    ImGui::EndCombo();
  }
  space(6.0f);
  ImGui::TextUnformatted("Channels:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  if (ImGui::BeginCombo("##count", std::to_string(state.channel_count).c_str())) {
    count_entries(plan.count_choices, state.channel_count);
    ImGui::EndCombo();
  }
  // A count chosen in this frame moves the range at once.
  const ChannelPlan after = correct_channel_choice(state);
  // Keeps the range width at least 1 for the range text and entries.
  const std::uint64_t c = std::max<std::uint64_t>(state.channel_count, 1);
  ImGui::TextUnformatted("Channels used:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  if (ImGui::BeginCombo("##range", channel_range_text(state.channel_offset, c).c_str())) {
    range_entries(after.ranges, c, state.channel_offset);
    ImGui::EndCombo();
  }
  space(6.0f);
  delay_row(state.delay_ms);
  framework::widgets::help_text(
      "Delays this source to compensate for it arriving before the composited NDI video (which carries "
      "network/decode latency).");
}

}  // namespace

AudioSourceDialogState prefill_audio_source_dialog(const std::string& launchpad,
                                                   const config::LaunchpadAudioSource& stored,
                                                   std::vector<audio::InputDeviceInfo> devices,
                                                   const std::set<std::string>& dock_meter_strip) {
  AudioSourceDialogState state;
  // True when the launchpad is in the docked-meter-strip set.
  state.dock_meter_strip = dock_meter_strip.count(launchpad) != 0;
  state.open = true;
  state.launchpad = launchpad;
  state.devices = std::move(devices);
  state.embedded = stored.embedded;
  if (stored.external) {
    state.external = true;
    state.device_name = stored.external->device_name;
    state.channel_offset = stored.external->channel_offset;
    // A stored count of 0 becomes 1. The count is not checked against the device here; the first
    // draw of the external part does that.
    state.channel_count = std::max<std::uint64_t>(stored.external->channel_count, 1);
    state.delay_ms = stored.external->delay_ms;
  } else {
    state.external = false;
    // Without a stored external source, the first listed device is proposed, using channels 1-2
    // with no delay. The name stays empty when no devices are listed.
    state.device_name = state.devices.empty() ? std::string() : state.devices.front().name;
    state.channel_offset = 0;
    state.channel_count = 2;
    state.delay_ms = 0;
  }
  return state;
}

std::uint64_t device_channel_count(const std::vector<audio::InputDeviceInfo>& devices, const std::string& device_name) {
  for (const audio::InputDeviceInfo& device : devices) {
    // The first device with a matching name wins. A device that reports 0 channels counts as 1.
    if (device.name == device_name) return std::max<std::uint64_t>(device.max_channels, 1);
  }
  // Also reached when device_name is empty or the device is no longer listed.
  return 2;
}

// For example, M = 6 gives {1, 2, 4}. M = 0 passes no candidate, so only 1 is offered.
std::vector<std::uint64_t> channel_count_choices(std::uint64_t device_channels) {
  std::vector<std::uint64_t> choices;
  for (const std::uint64_t c : kCountCandidates) {
    if (c <= device_channels) choices.push_back(c);
  }
  if (choices.empty()) choices.push_back(1);
  return choices;
}

// For example, with choices {1, 2, 4} and count 3, the distances are 2, 1 and 1, so 2 is kept.
// With count 16 the result is 4. An empty list gives 1.
std::uint64_t nearest_channel_count(const std::vector<std::uint64_t>& choices, std::uint64_t count) {
  std::uint64_t best = choices.empty() ? 1 : choices.front();
  std::uint64_t best_distance = UINT64_MAX;
  for (const std::uint64_t c : choices) {  // ascending: a tie keeps the smaller
    const std::uint64_t d = c > count ? c - count : count - c;
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

std::uint64_t channel_range_count(std::uint64_t device_channels, std::uint64_t count) {
  // Integer division drops leftover channels. For example, M = 6 and count 4 give one range
  // (channels 1-4), so channels 5-6 cannot be picked. M = 2 and count 4 give 0, which is raised to
  // 1.
  return std::max<std::uint64_t>(device_channels / std::max<std::uint64_t>(count, 1), 1);
}

ChannelPlan correct_channel_choice(AudioSourceDialogState& state) {
  ChannelPlan plan;
  plan.device_channels = device_channel_count(state.devices, state.device_name);
  plan.count_choices = channel_count_choices(plan.device_channels);
  // A count that is already offered is left as it is; otherwise it moves to the nearest choice.
  if (std::find(plan.count_choices.begin(), plan.count_choices.end(), state.channel_count) == plan.count_choices.end()) {
    state.channel_count = nearest_channel_count(plan.count_choices, state.channel_count);
  }
  const std::uint64_t c = std::max<std::uint64_t>(state.channel_count, 1);
  plan.ranges = channel_range_count(plan.device_channels, c);
  // The offset is capped at the start of the last range. For example, M = 8 and c = 2 give 4
  // ranges, so offset 7 becomes 6. An offset below the cap is kept even when it is not a multiple
  // of c.
  state.channel_offset = std::min(state.channel_offset, (plan.ranges - 1) * c);
  return plan;
}

std::string device_entry_caption(const audio::InputDeviceInfo& device) {
  return device.name + " (" + std::to_string(device.max_channels) + " ch)";
}

std::string channel_range_text(std::uint64_t offset, std::uint64_t count) {
  // Shown 1-based: offset 2 with count 2 reads "3-4".
  return std::to_string(offset + 1) + "-" + std::to_string(offset + count);
}

std::string channel_range_entry_caption(std::uint64_t k, std::uint64_t count) {
  return "Channels " + std::to_string(k * count + 1) + "-" + std::to_string(k * count + count);
}

std::uint32_t clamp_delay_ms(std::int64_t value) {
  // Takes a 64-bit value, so a negative input clamps to 0 rather than wrapping when cast to
  // unsigned.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, kMaxAudioDelayMs));
}

config::LaunchpadAudioSource audio_source_choice(const AudioSourceDialogState& state) {
  config::LaunchpadAudioSource choice;
  // The embedded flag is copied whether or not the external source is on.
  choice.embedded = state.embedded;
  // If external is off or no device is named, choice.external stays empty.
  if (state.external && !state.device_name.empty()) {
    config::ExternalAudioSource external;
    external.device_name = state.device_name;
    external.channel_offset = state.channel_offset;
    external.channel_count = std::max<std::uint64_t>(state.channel_count, 1);
    external.delay_ms = state.delay_ms;
    choice.external = external;
  }
  return choice;
}

void save_audio_source_dialog(const AudioSourceDialogState& state, core::MultiviewerApp& app) {
  // The launchpad's choice and its docked-meter-strip flag are handed over in a single call.
  show_if_failed(app, app.set_launchpad_audio_source(state.launchpad, audio_source_choice(state), state.dock_meter_strip));
}

void audio_source_dialog_body(AudioSourceDialogState& state, core::MultiviewerApp& app, bool& close_requested) {
  checkbox("Embedded (NDI) audio", state.embedded);
  framework::widgets::help_text("Main audio follows the routed NDI source, as today.");
  space(4.0f);
  checkbox("External device audio", state.external);
  ImGui::Separator();
  if (state.external) external_part(state);
  // Both checkboxes are independent, so both can be off, and this warning covers that case.
  if (!state.embedded && !state.external) warning("No audio source selected - output will be silent.");
  ImGui::Separator();
  checkbox("Dock a meter strip on the right edge", state.dock_meter_strip);
  framework::widgets::help_text("Shown for layouts without an External Audio Bars widget placed.");
  framework::dialog_footer();
  ImGui::Separator();
  // The dialog closes after Save even when storing fails; the failure is shown by show_if_failed.
  if (framework::widgets::button("Save")) {
    save_audio_source_dialog(state, app);
    close_requested = true;
  }
  ImGui::SameLine();
  if (framework::widgets::button("Cancel")) close_requested = true;
}

void host_audio_source_window(AudioSourceDialogState& state, core::MultiviewerApp& app) {
  if (!state.open) return;
  // The part after "###" is the ImGui window ID, so the window stays the same one while the shown
  // title changes with the launchpad.
  const std::string title = framework::display_text("Audio Source \u2014 " + state.launchpad) + "###audio_source";
  bool window_open = true;
  bool close_requested = false;
  {
    framework::DialogWindow dialog(title, &window_open, {.width = 420.0f});
    if (dialog.shown()) audio_source_dialog_body(state, app, close_requested);
  }
  // The window's close control clears window_open; Save and Cancel set close_requested; either one
  // closes the dialog.
  state.open = window_open && !close_requested;
}

}  // namespace ovrex::window
