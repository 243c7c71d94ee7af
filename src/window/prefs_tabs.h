#pragma once
// The seven tabs of the multiviewer's Preferences window. Each tab is a record of references into
// the engine, the configuration and the host's per-frame change flags, built afresh every frame.
// The change rules (what a pick does to the settings and which flags it raises) are plain member
// functions the drawing calls, so they are tested without drawing.
//
// Threading: main thread only (the window's frame).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/multiviewer_config.h"
#include "core/source_slots.h"
#include "designer/file_dialog.h"
#include "framework/settings.h"
#include "ndi/media_engine.h"
#include "output/decklink_sender.h"

namespace ovrex::window::prefs {

// The host's change flags of one frame (cleared before the tabs are drawn).
struct PrefsFlags {
  bool latency_changed = false;
  bool output_settings_changed = false;
  bool display_settings_changed = false;
  bool audio_device_changed = false;
  bool refresh_audio_devices = false;
  bool web_api_changed = false;
  bool recordings_changed = false;
};

// The platform's pickers of the Display and Recordings tabs (an image file, a folder): shown
// without waiting; an answer given at once is taken by the tab, a later one by the window's host
// in the frame the picker closes, whether or not the tab is drawn then (take_preference_choices).
using PrefsDialogs = designer::FileDialog;
// The purposes of their requests.
inline constexpr const char* kSlateChoice = "offline slate";
inline constexpr const char* kIsoFolderChoice = "recordings folder";
// A path as text: bytes that are not well-formed UTF-8 become U+FFFD.
std::string lossy_path_text(std::string_view bytes);
// Never waits: the path chosen in the picker opened for `purpose`, as text (lossy_path_text), once
// it has closed; none while it is shown, when it was cancelled, or without pickers.
std::optional<std::string> take_chosen_path(PrefsDialogs* dialogs, std::string_view purpose);

// Sets `field` to `value`; true when that changed it (picking the current value does nothing).
template <class T>
bool pick(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// ---- Pure captions and parsers ----
// "{} fps".
std::string fps_caption(std::uint32_t fps);
inline constexpr std::uint32_t kOutputRates[] = {24, 25, 30, 50, 60};
// "{name} ({rate:.2} fps)", the rate being time scale / max(frame duration, 1).
std::string decklink_mode_caption(const output::decklink::DecklinkOutputMode& mode);
inline constexpr std::string_view kAutoModeCaption = "Auto (1080p)";
// The Mode combo's closed text: the first mode with that id, else "Auto (1080p)".
std::string decklink_mode_text(const std::vector<output::decklink::DecklinkOutputMode>& modes, std::uint32_t mode_id);
// The Device combo's closed text: the device at that position, else "Unknown".
std::string decklink_device_text(const std::vector<output::decklink::DecklinkDevice>& devices, std::uint64_t index);
// "Full", "Legal", "Extended"; "Single", "Dual", "Quad".
std::string_view levels_caption(config::VideoLevels levels);
std::string_view link_caption(config::SdiLinkConfig link);
// A port field's text: an optional leading "+" then decimal digits, at most 65535.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// ---- Video ----
// A choice of the Video tab's lists: its caption and the byte it sets.
struct ByteChoice {
  const char* caption;
  std::uint8_t value;
};
// "Normal (safe)" 0, "Low" 1, "Lowest (unbuffered)" 2.
std::span<const ByteChoice> latency_choices();
// "RGBX/RGBA (default)" 2, "BGRX/BGRA" 0.
std::span<const ByteChoice> color_format_choices();

struct VideoTab : framework::SettingsTab {
  ndi::NdiBandwidth* bandwidth;
  bool* reconnect_on_close;
  std::uint8_t* latency_mode;
  bool* latency_changed;
  core::TransportPreference* transport;
  std::uint8_t* color_format;
  std::uint32_t* texture_upload_fps;

  bool pick_bandwidth(ndi::NdiBandwidth value);
  bool pick_latency(std::uint8_t value);
  bool pick_transport(core::TransportPreference value);
  bool pick_color_format(std::uint8_t value);
  bool set_upload_fps(std::uint32_t value);

  std::string_view label() const override { return "Video"; }
  std::uint32_t icon() const override { return 2110; }
  bool ui(framework::ShellContext& shell) override;
};

// ---- Output ----
// The output name is edited in `name_buffer` and written to the configuration only on Enter,
// when the field loses the focus, or when the window closes: every committed name restarts the
// outputs, so a name is not published per keystroke.
struct OutputTab : framework::SettingsTab {
  config::MultiviewerConfig* config;
  std::string* name_buffer;
  bool* name_editing;  // the field holds an edit not yet committed
  bool* changed_flag;  // output_settings_changed

  // Writes the buffer to the configuration; true when the name changed.
  bool commit_name();
  // Keeps the buffer on the stored name while no edit is pending.
  void sync_name();

  std::string_view label() const override { return "Output"; }
  std::uint32_t icon() const override { return 372; }
  bool ui(framework::ShellContext& shell) override;
};

// ---- Display ----
struct DisplayTab : framework::SettingsTab {
  config::MultiviewerConfig* config;
  bool* audio_16ch_active;
  float* meter_green_threshold_db;
  float* meter_red_threshold_db;
  bool* changed_flag;  // display_settings_changed
  PrefsDialogs* dialogs;

  // The 16-channel switch: stored in the configuration at once.
  bool set_16ch(bool value);
  // "Choose…": shows the image picker; true when it answered at once with a file (taken as by
  // take_slate). A cancelled dialog changes nothing.
  bool choose_slate();
  // The picture chosen in a picker that has closed becomes the slate; true when it did. (A
  // picker that closes in a later frame is answered by the host.)
  bool take_slate();
  bool reset_slate();

  std::string_view label() const override { return "Display"; }
  std::uint32_t icon() const override { return 1256; }
  bool ui(framework::ShellContext& shell) override;
};

// ---- Audio ----
struct AudioTab : framework::SettingsTab {
  const std::vector<std::string>* devices;
  std::optional<std::string>* device;  // none: the system default
  bool* device_changed;
  bool* refresh_requested;

  bool pick_device(const std::optional<std::string>& value);
  void request_refresh() { *refresh_requested = true; }

  std::string_view label() const override { return "Audio"; }
  std::uint32_t icon() const override { return 2147; }
  bool ui(framework::ShellContext& shell) override;
};

// ---- PTZ ----
struct PtzTab : framework::SettingsTab {
  bool* invert_pan;
  bool* invert_tilt;
  bool* invert_zoom;

  std::string_view label() const override { return "PTZ"; }
  std::uint32_t icon() const override { return 468; }
  bool ui(framework::ShellContext& shell) override;
};

// ---- API ----
struct ApiTab : framework::SettingsTab {
  bool* enabled;
  std::uint16_t* port;
  bool* api_changed;

  bool toggle_enabled();
  // An edit of the port field: stored when it reads as a port other than 0.
  bool edit_port(std::string_view text);

  std::string_view label() const override { return "API"; }
  std::uint32_t icon() const override { return 1080; }
  bool ui(framework::ShellContext& shell) override;
};

// ---- Recordings ----
struct RecordingsTab : framework::SettingsTab {
  config::MultiviewerConfig* config;
  bool* changed_flag;  // recordings_changed
  PrefsDialogs* dialogs;

  // "Choose…" and the folder picker's answer, as the Display tab's slate.
  bool choose_folder();
  bool take_folder();
  // The group under the switch, greyed out and deaf to input while recording is off.
  bool recording_group();

  std::string_view label() const override { return "Recordings"; }
  std::uint32_t icon() const override { return 2110; }
  bool ui(framework::ShellContext& shell) override;
};

}  // namespace ovrex::window::prefs
