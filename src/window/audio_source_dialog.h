#pragma once
// The per-launchpad "Audio Source" dialog: its state, the rules of its device, channel-count and
// channel-range choices and its delay, the prefill from the stored choice, the Save step, the body
// and the window that hosts it.
//
// Threading: main thread only.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "audio/input.h"
#include "config/launchpad_audio.h"

namespace ovrex::core {
class MultiviewerApp;
}

namespace ovrex::window {

inline constexpr std::uint32_t kMaxAudioDelayMs = 2000;

struct AudioSourceDialogState {
  std::string launchpad;    // the launchpad being edited
  std::string device_name;  // the chosen input device; empty: none chosen
  std::vector<audio::InputDeviceInfo> devices;  // as listed when the dialog opened
  std::uint64_t channel_offset = 0;  // first device channel used (0-based)
  std::uint64_t channel_count = 2;
  std::uint32_t delay_ms = 0;
  bool open = false;
  bool embedded = true;
  bool external = false;
  bool dock_meter_strip = false;
};

// The dialog as opened from a card for `launchpad`: the stored choice, a fresh device list and
// membership of the docked-meter-strip set.
AudioSourceDialogState prefill_audio_source_dialog(const std::string& launchpad,
                                                   const config::LaunchpadAudioSource& stored,
                                                   std::vector<audio::InputDeviceInfo> devices,
                                                   const std::set<std::string>& dock_meter_strip);

// M: the channel count of the listed device named `device_name` (at least 1), 2 when none is.
std::uint64_t device_channel_count(const std::vector<audio::InputDeviceInfo>& devices, const std::string& device_name);
// 1, 2, 4, 8 and 16 up to M, or only 1.
std::vector<std::uint64_t> channel_count_choices(std::uint64_t device_channels);
// The choice nearest to `count` (the smaller of two equally near).
std::uint64_t nearest_channel_count(const std::vector<std::uint64_t>& choices, std::uint64_t count);
// G: the number of whole ranges of `count` channels (at least 1).
std::uint64_t channel_range_count(std::uint64_t device_channels, std::uint64_t count);

// What the external part of the dialog shows after its corrections: M, the count choices, the
// number of ranges. Moves `channel_count` onto a choice and `channel_offset` into the last range.
struct ChannelPlan {
  std::uint64_t device_channels = 0;
  std::vector<std::uint64_t> count_choices;
  std::uint64_t ranges = 0;
};
ChannelPlan correct_channel_choice(AudioSourceDialogState& state);

// "Name (8 ch)".
std::string device_entry_caption(const audio::InputDeviceInfo& device);
// The range combo's text for the current offset and count: "3-4".
std::string channel_range_text(std::uint64_t offset, std::uint64_t count);
// Entry k of G ranges of width c: "Channels 1-2" with the offset k × c.
std::string channel_range_entry_caption(std::uint64_t k, std::uint64_t count);
// A typed or dragged delay, kept within 0 to 2000 ms.
std::uint32_t clamp_delay_ms(std::int64_t value);

// The choice Save stores: the external source only when it is on and a device is named.
config::LaunchpadAudioSource audio_source_choice(const AudioSourceDialogState& state);
// Save: the choice and the docked-meter-strip membership, each written to its settings key.
void save_audio_source_dialog(const AudioSourceDialogState& state, core::MultiviewerApp& app);

// The body (Save and Cancel raise `close_requested`).
void audio_source_dialog_body(AudioSourceDialogState& state, core::MultiviewerApp& app, bool& close_requested);
// The "Audio Source — <launchpad>" window while the dialog is open; it closes on Save, Cancel or
// its close control.
void host_audio_source_window(AudioSourceDialogState& state, core::MultiviewerApp& app);

}  // namespace ovrex::window
