// The preferences tabs: their captions and parsers, the change rules behind each control, and the
// bodies drawn on toolkit frames without a window.

#include <gtest/gtest.h>
#include <imgui.h>

#include "core/multiviewer_app.h"
#include "support/null_gui.h"
#include "window/prefs_tabs.h"

namespace ovrex::window::prefs {
namespace {

using output::decklink::DecklinkDevice;
using output::decklink::DecklinkOutputMode;

// A leading '+' is accepted. '-', an empty text, spaces, values above 65535 and digit runs that
// overflow are all rejected. "0" parses here, although the API tab refuses it.
TEST(PrefsRules, PortTextIsReadAsAPortNumber) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {{"8", 8},         {"0", 0},           {"70000", std::nullopt}, {"+80", 80},
               {"-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},     {"65535", 65535},
               {"65536", std::nullopt}, {"1 2", std::nullopt}, {"-", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_port_text(c.text), c.port) << '"' << c.text << '"';
}

TEST(PrefsRules, ModeAndDeviceCaptions) {
  // The first mode's rate is 60000/1001 = 59.94 fps. The second has a 0 as its second rate value,
  // which is read as 1, giving 25.00 fps. The last values are the ids that `decklink_mode_text`
  // looks up.
  const std::vector<DecklinkOutputMode> modes{{"1080p59.94", 1920, 1080, 60000, 1001, 7},
                                              {"1080p25", 1920, 1080, 25, 0, 9}};
  EXPECT_EQ(decklink_mode_caption(modes[0]), "1080p59.94 (59.94 fps)");
  EXPECT_EQ(decklink_mode_caption(modes[1]), "1080p25 (25.00 fps)") << "a frame duration of 0 divides by 1";
  EXPECT_EQ(decklink_mode_text(modes, 7), "1080p59.94 (59.94 fps)");
  // Id 0, and an id matching no mode such as 42, both fall back to the Auto caption.
  EXPECT_EQ(decklink_mode_text(modes, 0), "Auto (1080p)");
  EXPECT_EQ(decklink_mode_text(modes, 42), "Auto (1080p)");
  const std::vector<DecklinkDevice> devices{{"Studio A", 0}};
  EXPECT_EQ(decklink_device_text(devices, 0), "Studio A");
  // An index past the end of the list gives "Unknown".
  EXPECT_EQ(decklink_device_text(devices, 1), "Unknown");
  EXPECT_EQ(fps_caption(24), "24 fps");
  EXPECT_EQ(levels_caption(config::VideoLevels::Video), "Legal");
  EXPECT_EQ(link_caption(config::SdiLinkConfig::Quad), "Quad");
  // A byte that is not valid UTF-8 is replaced by the replacement character, and the valid
  // two-byte sequence after it passes through unchanged.
  EXPECT_EQ(lossy_path_text("/a/\xff" "b/\xc3\xa9"), "/a/\xEF\xBF\xBD" "b/\xc3\xa9");
}

// Owns the values a VideoTab points at; `tab()` wires the pointers, so this struct must outlive
// the tab. Each default is the value the tests treat as current, so picking it is a no-op.
struct VideoFields {
  ndi::NdiBandwidth bandwidth = ndi::NdiBandwidth::Lowest;
  bool reconnect = false;
  std::uint8_t latency = 0;
  bool latency_changed = false;
  core::TransportPreference transport = core::TransportPreference::None;
  std::uint8_t color = 2;
  std::uint32_t upload = 60;
  VideoTab tab() {
    VideoTab t;
    t.bandwidth = &bandwidth;
    t.reconnect_on_close = &reconnect;
    t.latency_mode = &latency;
    t.latency_changed = &latency_changed;
    t.transport = &transport;
    t.color_format = &color;
    t.texture_upload_fps = &upload;
    return t;
  }
};

TEST(VideoTabModel, PickingTheCurrentValueDoesNothing) {
  VideoFields f;
  VideoTab tab = f.tab();
  EXPECT_FALSE(tab.pick_bandwidth(ndi::NdiBandwidth::Lowest));
  EXPECT_FALSE(tab.pick_latency(0));
  EXPECT_FALSE(tab.pick_transport(core::TransportPreference::None));
  EXPECT_FALSE(tab.pick_color_format(2));
  // A refused pick must leave both flags down.
  EXPECT_FALSE(f.reconnect);
  EXPECT_FALSE(f.latency_changed);
}

TEST(VideoTabModel, TheReconnectWarningStaysOnceABandwidthChangeWasMade) {
  VideoFields f;
  VideoTab tab = f.tab();
  EXPECT_TRUE(tab.pick_bandwidth(ndi::NdiBandwidth::Highest));
  EXPECT_TRUE(tab.pick_bandwidth(ndi::NdiBandwidth::Lowest));
  // The reconnect flag is never lowered by the tab: Lowest → Highest → Lowest still reconnects on
  // close.
  EXPECT_TRUE(f.reconnect) << "back to the first value still reconnects on close";
  EXPECT_FALSE(f.latency_changed);
  VideoFields g;
  VideoTab other = g.tab();
  // A colour-format change also needs a reconnect, unlike a latency change.
  EXPECT_TRUE(other.pick_color_format(0));
  EXPECT_TRUE(g.reconnect);
}

TEST(VideoTabModel, TheEntriesShownAsDefaultAreTheValuesEveryStartBeginsWith) {
  std::vector<std::uint8_t> marked;
  for (const ByteChoice& c : color_format_choices()) {
    // Collects every choice whose caption carries the default mark. Exactly one may, and it must
    // equal the start-up default.
    if (std::string_view(c.caption).find("(default)") != std::string_view::npos) marked.push_back(c.value);
  }
  EXPECT_EQ(marked, std::vector<std::uint8_t>{core::kDefaultColorFormat});
  EXPECT_STREQ(color_format_choices()[0].caption, "RGBX/RGBA (default)");
  EXPECT_STREQ(color_format_choices()[1].caption, "BGRX/BGRA");
  ASSERT_EQ(latency_choices().size(), 3u);
  EXPECT_STREQ(latency_choices()[0].caption, "Normal (safe)");
  EXPECT_EQ(latency_choices()[0].value, core::kDefaultLatencyMode);
  EXPECT_STREQ(latency_choices()[2].caption, "Lowest (unbuffered)");
  EXPECT_EQ(latency_choices()[2].value, 2);
}

TEST(VideoTabModel, ALatencyChangeRaisesOnlyTheLatencyFlag) {
  VideoFields f;
  VideoTab tab = f.tab();
  EXPECT_TRUE(tab.pick_latency(2));
  EXPECT_TRUE(f.latency_changed);
  EXPECT_FALSE(f.reconnect);
  // The upload rate has no flag of its own in this tab; it is written through at once.
  EXPECT_TRUE(tab.set_upload_fps(5));
  EXPECT_EQ(f.upload, 5u);
}

// Answers image requests with `image` and folder requests with `folder`, and counts the calls. An
// unset optional plays a cancelled dialog.
struct FakeDialogs : designer::AnsweringFileDialog {
  std::optional<std::filesystem::path> image, folder;
  int asked = 0;
  std::optional<std::filesystem::path> choose(const designer::FileRequest& request) override {
    ++asked;
    return request.folder ? folder : image;
  }
};

TEST(DisplayTabModel, SixteenChannelsAreStoredAtOnceAndCancelledDialogsChangeNothing) {
  config::MultiviewerConfig c;
  bool live = false, changed = false;
  float green = -18, red = -6;
  FakeDialogs dialogs;
  DisplayTab tab;
  tab.config = &c;
  tab.audio_16ch_active = &live;
  tab.meter_green_threshold_db = &green;
  tab.meter_red_threshold_db = &red;
  tab.changed_flag = &changed;
  tab.dialogs = &dialogs;
  // Sixteen channels go to the live flag and the configuration at once and raise the change flag.
  EXPECT_TRUE(tab.set_16ch(true));
  EXPECT_TRUE(live && c.enable_16ch_audio && changed);

  const config::MultiviewerConfig before = c;
  // Both answers are unset, so the dialog is asked once and the configuration must compare equal
  // to the copy.
  EXPECT_FALSE(tab.choose_slate());
  EXPECT_EQ(dialogs.asked, 1);
  EXPECT_EQ(c, before);
  EXPECT_FALSE(tab.reset_slate()) << "no slate chosen: nothing to reset";

  dialogs.image = "/pictures/slate.png";
  EXPECT_TRUE(tab.choose_slate());
  EXPECT_EQ(c.offline_slate_path, "/pictures/slate.png");
  EXPECT_TRUE(tab.reset_slate());
  EXPECT_EQ(c.offline_slate_path, std::nullopt);

  config::MultiviewerConfig rc;
  bool rchanged = false;
  RecordingsTab rec;
  rec.config = &rc;
  rec.changed_flag = &rchanged;
  rec.dialogs = &dialogs;
  EXPECT_FALSE(rec.choose_folder());
  // A cancelled folder pick keeps the default recordings folder.
  EXPECT_EQ(rc.iso_output_dir, "/var/lib/ovrex/recordings");
}

TEST(AudioAndApiTabModels, DeviceChoiceAndPortEdits) {
  std::vector<std::string> devices{"Desk", "Headset"};
  std::optional<std::string> device;
  bool device_changed = false, refresh = false;
  AudioTab audio;
  audio.devices = &devices;
  audio.device = &device;
  audio.device_changed = &device_changed;
  audio.refresh_requested = &refresh;
  // The device is already the system default (empty), so choosing it again returns false and
  // raises no restart flag.
  EXPECT_FALSE(audio.pick_device(std::nullopt)) << "System Default again: no change, no restart";
  EXPECT_FALSE(device_changed);
  EXPECT_TRUE(audio.pick_device(std::string("Headset")));
  EXPECT_TRUE(device_changed);
  EXPECT_EQ(device, "Headset");

  bool enabled = false, api_changed = false;
  std::uint16_t port = 1928;
  ApiTab api;
  api.enabled = &enabled;
  api.port = &port;
  api.api_changed = &api_changed;
  // 0 parses as a port but the API tab refuses it, and so does 70000. The port and the flag stay
  // untouched until a valid edit.
  EXPECT_FALSE(api.edit_port("0"));
  EXPECT_FALSE(api.edit_port("70000"));
  EXPECT_EQ(port, 1928);
  EXPECT_FALSE(api_changed);
  EXPECT_TRUE(api.edit_port("+80"));
  EXPECT_EQ(port, 80);
  EXPECT_TRUE(api.edit_port("8"));
  EXPECT_EQ(port, 8);
  EXPECT_TRUE(api_changed);
}

TEST(OutputTabModel, TheNameIsCommittedOnlyWhenItDiffers) {
  config::MultiviewerConfig c;
  std::string buffer;
  bool editing = false, changed = false;
  OutputTab tab;
  tab.config = &c;
  tab.name_buffer = &buffer;
  tab.name_editing = &editing;
  tab.changed_flag = &changed;
  // Not editing: the buffer is filled from the configuration.
  tab.sync_name();
  EXPECT_EQ(buffer, "Quarn | Ovrex Multiviewer");
  editing = true;
  buffer = "  Studio A ";
  // While editing, `sync_name` keeps the user's text instead of overwriting it.
  tab.sync_name();
  EXPECT_EQ(buffer, "  Studio A ") << "a pending edit is kept";
  EXPECT_TRUE(tab.commit_name());
  EXPECT_EQ(c.output_name, "  Studio A ") << "stored as typed; trimmed only in the outputs' names";
  EXPECT_TRUE(changed);
  changed = false;
  editing = true;
  // The buffer now equals the stored name, so committing again changes nothing and leaves the flag
  // down.
  EXPECT_FALSE(tab.commit_name());
  EXPECT_FALSE(changed);
}

// ---- Drawn ----

TEST(RecordingsTabDrawn, TheGroupIgnoresInputWhileRecordingIsOff) {
  // With recording off, clicks across the recording group must change nothing and open no dialog.
  // With it on, the same clicks must reach the controls.
  test::NullGui gui(900, 700);
  config::MultiviewerConfig c;
  bool changed = false;
  FakeDialogs dialogs;
  RecordingsTab tab;
  tab.config = &c;
  tab.changed_flag = &changed;
  tab.dialogs = &dialogs;
  const auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("group", nullptr, ImGuiWindowFlags_NoDecoration);
    // The group's return value is kept in `changed` too, so a change reported only by the return
    // is also caught.
    if (tab.recording_group()) changed = true;
    ImGui::End();
  };
  // Clicks over the whole group area.
  const auto scan = [&] {
    // A grid of 18 rows (y = 12…165, step 9) by 18 columns (x = 20…550, step 30), i.e. 324 clicks.
    for (float y = 12; y < 170; y += 9) {
      for (float x = 20; x < 560; x += 30) gui.click(x, y, body);
    }
  };
  const config::MultiviewerConfig before = c;
  scan();
  EXPECT_EQ(c, before);
  EXPECT_FALSE(changed);
  EXPECT_EQ(dialogs.asked, 0);

  c.iso_enabled = true;
  scan();
  EXPECT_TRUE(changed) << "the same clicks reach the controls once recording is on";
  EXPECT_GT(dialogs.asked, 0);
}

}  // namespace
}  // namespace ovrex::window::prefs

namespace ovrex::window::prefs {
namespace {

// Every keystroke in the port field is an edit checked on its own. Text that is not a valid port
// is refused and leaves the last valid port.
TEST(ApiTabDrawn, ThePortFieldOnlyEverHoldsAValidPort) {
  test::NullGui gui(600, 400);
  ImGuiIO& io = ImGui::GetIO();
  // Maps the toolkit's A slot to the framework key, so Ctrl+A selects the field's text before each
  // new entry.
  io.KeyMap[ImGuiKey_A] = static_cast<int>(framework::Key::A);
  bool enabled = false, api_changed = false;
  std::uint16_t port = 1928;
  ApiTab tab;
  tab.enabled = &enabled;
  tab.port = &port;
  tab.api_changed = &api_changed;
  const auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("api", nullptr, ImGuiWindowFlags_NoDecoration);
    tab.ui(gui.shell());
    ImGui::End();
  };
  // Clicks down the x = 100 line in 6-pixel steps until the port field takes the keyboard.
  for (float y = 10; y < 200 && !io.WantTextInput; y += 6) gui.click(100, y, body);
  ASSERT_TRUE(io.WantTextInput);
  // Selects all, then types one character per frame, so each prefix of the text is its own edit.
  const auto type_over = [&](const std::string& text) {
    gui.key(framework::Key::A, framework::Modifiers::cmd());
    gui.frame(body);
    for (char ch : text) {
      io.AddInputCharacter(static_cast<unsigned>(ch));
      gui.frame(body);
    }
  };
  type_over("0");
  EXPECT_EQ(port, 1928);
  type_over("8");
  EXPECT_EQ(port, 8);
  EXPECT_TRUE(api_changed);
  type_over("70000");
  // Typing "70000" gives 7, 70, 700 and 7000, which are accepted; 70000 is above 65535 and
  // refused, leaving 7000.
  EXPECT_EQ(port, 7000) << "each keystroke is an edit; the fifth one is refused";
}

}  // namespace
}  // namespace ovrex::window::prefs
