// The viewer's menu bar, its Settings menu and the source menus.

#include <algorithm>

#include <imgui.h>

#include "framework/theme.h"
#include "framework/widgets.h"
#include "ndi/source_labels.h"
#include "viewer/viewer_app.h"

namespace ovrex::viewer {

namespace {

// Opens a menu whose title is the caption after framework::display_text; true means the menu is
// open, and each caller then closes it with ImGui::EndMenu, which must only follow a true result.
bool begin_menu(const char* caption) {
  const std::string shown = framework::display_text(caption);
  return ImGui::BeginMenu(shown.c_str());
}

// Same text handling as begin_menu, for a selectable row; it returns true on the click frame even
// when the row was already selected, so callers compare the stored value themselves.
bool selectable(std::string_view caption, bool selected) {
  const std::string shown = framework::display_text(caption);
  return ImGui::Selectable(shown.c_str(), selected);
}

// Builds a std::string from host_glyph's result so it can be joined with other strings into
// captions.
std::string glyph_for(const std::string& url) { return std::string(host_glyph(url)); }

}  // namespace

// Returns at once when ImGui doesn't open the bar, so EndMainMenuBar is reached only after a
// successful BeginMainMenuBar; each menu item that acts also closes its menu.
void NdiViewerApp::menu_bar(framework::ShellContext& shell) {
  if (!ImGui::BeginMainMenuBar()) return;
  if (begin_menu("File")) {
    if (framework::widgets::button("Close Window")) {
      shell.close();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
  }
  if (begin_menu("View")) {
    // The flag flips only on a click; store_dark_mode is a callable that may be empty, so it is
    // invoked only when set.
    if (framework::theme::theme_toggle_button(dark_mode)) {
      dark_mode = !dark_mode;
      if (store_dark_mode) store_dark_mode(dark_mode);
      ImGui::CloseCurrentPopup();
    }
    if (framework::widgets::button(show_ptz_panel ? "Hide PTZ Controls" : "Show PTZ Controls")) {
      show_ptz_panel = !show_ptz_panel;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
  }
  if (begin_menu("Sources")) {
    framework::widgets::label(uses_discovery_server ? "Discovery Server" : "mDNS");
    ImGui::Separator();
    if (framework::widgets::button("Refresh Sources")) refresh_sources_internal(false);
    ImGui::Separator();
    // The chosen index is kept until the menu's widgets are finished, so choose_source runs after
    // ImGui::EndMenu rather than inside the loop that reads sources.
    std::optional<std::size_t> picked;
    if (sources.empty()) {
      framework::widgets::label("No NDI® sources found");
    } else {
      for (std::size_t i = 0; i < sources.size(); ++i) {
        // The "##src" plus index tail is ImGui's hidden ID part, so two sources with the same name
        // and URL still get distinct button IDs; index 3 ends in "##src3".
        const std::string caption = source_menu_caption(sources[i], i, glyph_for(sources[i].url), false) + " (" +
                                    sources[i].url + ")##src" + std::to_string(i);
        if (framework::widgets::button(caption)) {
          picked = i;
          ImGui::CloseCurrentPopup();
        }
      }
    }
    ImGui::Separator();
    if (framework::widgets::button("⚙ Discovery Server Config")) {
      discovery_dialog.open = true;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
    // Applied after EndMenu; when nothing was clicked picked stays empty and no source changes.
    if (picked) choose_source(*picked);
  }
  if (begin_menu("Settings")) {
    settings_menu();
    ImGui::EndMenu();
  }
  if (begin_menu("Help")) {
    if (framework::widgets::button("🔄 Check for Updates")) {
      request_update_check(update_manager);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
  }
  // The status text follows the menus on the same bar, after a separator.
  ImGui::Separator();
  framework::widgets::label(status_text);
  ImGui::EndMainMenuBar();
}

// Proxy mode, colour format and transport changes are gathered in changed and applied with a
// single receive_settings_changed call; latency mode and the FPS limit are handled apart from
// that.
void NdiViewerApp::settings_menu() {
  using framework::widgets::button;
  using framework::widgets::label;
  label(std::string("Current mode: ") + (proxy_mode ? "Proxy Mode (Lowest)" : "Full Resolution"));
  ImGui::Separator();
  bool changed = false;
  // Clicking the mode already in use leaves changed false, so no settings change is reported for
  // it.
  if (button("📺 Full Resolution (1920x1080)") && proxy_mode) {
    proxy_mode = false;
    changed = true;
  }
  if (button("📉 Proxy Mode (640x360) - Lowest") && !proxy_mode) {
    proxy_mode = true;
    changed = true;
  }
  ImGui::Separator();
  label("Decode color format (full-res):");
  // Each row pairs a caption with the byte stored in color_format; the extra != test keeps a click
  // on the selected row from counting as a change.
  const std::pair<const char*, std::uint8_t> colors[] = {{"RGBX/RGBA (default)", 2}, {"BGRX/BGRA", 0}};
  for (auto [caption, value] : colors) {
    if (selectable(caption, color_format == value) && color_format != value) {
      color_format = value;
      changed = true;
    }
  }
  ImGui::Separator();
  label("Transport preference (when multiple variants are advertised):");
  // Same pattern as the colour rows, storing the chosen byte in transport_preference.
  const std::pair<const char*, std::uint8_t> transports[] = {
      {"Auto", 0}, {"Prefer High Bandwidth", 1}, {"Prefer NDI®|HX", 2}};
  for (auto [caption, value] : transports) {
    if (selectable(caption, transport_preference == value) && transport_preference != value) {
      transport_preference = value;
      changed = true;
    }
  }
  ImGui::Separator();
  label("Max texture upload FPS");
  // SliderInt works on int, so the unsigned field is copied in and back; AlwaysClamp keeps even
  // typed-in values within 5..60, so the cast back never sees a negative.
  int rate = static_cast<int>(max_texture_fps);
  if (ImGui::SliderInt("##texfps", &rate, 5, 60, "%d fps", ImGuiSliderFlags_AlwaysClamp)) {
    max_texture_fps = static_cast<std::uint32_t>(rate);
  }
  // The FPS slider never sets changed, so dragging it neither calls receive_settings_changed nor
  // closes the menu.
  if (changed) {
    receive_settings_changed();
    ImGui::CloseCurrentPopup();
  }
  ImGui::Separator();
  label("Latency Mode");
  const std::pair<const char*, std::uint8_t> modes[] = {{"Normal (safe)", 0}, {"Low", 1}, {"Lowest (unbuffered)", 2}};
  for (auto [caption, value] : modes) {
    // Latency mode does not mark changed; it only updates the field, which is passed on below.
    if (selectable(caption, latency_mode == value)) latency_mode = value;
  }
  // Written every frame the menu is drawn, not only on a click, and only while a receiver exists;
  // a receiver created later gets no value from this line.
  if (receiver) receiver->latency_mode.store(latency_mode, std::memory_order_relaxed);
  ImGui::Separator();
  label("Audio Monitoring");
  if (button(audio_enabled ? "🔊 Mute Audio" : "🔇 Enable Audio")) {
    toggle_audio();
    ImGui::CloseCurrentPopup();
  }
  ImGui::Checkbox("Show on-screen audio meters", &show_meters);
  // Both sliders end at 0 dB; the green one starts at -60 dB, the red one at -40 dB.
  meter_threshold_row("Green threshold (dB)", meter_green_threshold_db, -60.0f);
  meter_threshold_row("Red threshold (dB)", meter_red_threshold_db, -40.0f);
}

// PushID(caption) scopes the shared "##threshold" ID, so the green and red sliders don't collide
// although their visible labels are empty.
void NdiViewerApp::meter_threshold_row(const char* caption, float& threshold, float lower) {
  framework::widgets::label(caption);
  ImGui::SameLine();
  ImGui::PushID(caption);
  ImGui::SliderFloat("##threshold", &threshold, lower, 0.0f, "%.1f dB", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
}

namespace {

// The menus' refresh button: asks for a refresh and closes the menu.
void refresh_sources_button(SourceMenuAction& action) {
  if (framework::widgets::button("🔄 Refresh Sources")) {
    // Only records the request; the refresh itself happens where the caller applies the action.
    action = SourceMenuAction::refresh();
    ImGui::CloseCurrentPopup();
  }
}

// A source menu's title, and its note with the refresh button while no source is listed. True
// when the list has sources to show.
bool source_menu_head(const char* title, bool empty, SourceMenuAction& action) {
  framework::widgets::label(title);
  ImGui::Separator();
  // With sources present the caller draws the list; otherwise the warning and refresh button stand
  // in for it and false stops the caller.
  if (!empty) return true;
  framework::widgets::label("⚠ No sources available");
  refresh_sources_button(action);
  return false;
}

}  // namespace

// Used for the picture's context menu when no video texture exists; unlike switch_source_menu it
// repeats the refresh button under the list.
void NdiViewerApp::select_source_menu(SourceMenuAction& action) {
  if (!source_menu_head("📺 Select NDI® Source", sources.empty(), action)) return;
  render_source_menu_items(sources, action);
  ImGui::Separator();
  refresh_sources_button(action);
}

void NdiViewerApp::switch_source_menu(SourceMenuAction& action) {
  if (!source_menu_head("📺 Switch NDI® Source", sources.empty(), action)) return;
  render_source_menu_items(sources, action);
}

// Sources are grouped by host; a group with one member is a plain button, a larger group a submenu
// whose items drop the glyph that its title already shows. Picks report the index into list, not
// into the group.
void NdiViewerApp::render_source_menu_items(const std::vector<ndi::NdiSource>& list, SourceMenuAction& action) {
  const auto groups = host_groups(list);
  const auto current = [&](const ndi::NdiSource& s) { return is_current_entry(s, connected(), status_text); };
  // The child is one row per group high plus 4 px, capped at 350: with 26 px rows, 5 groups give
  // 134 px and 20 groups would give 524, clamped to 350.
  const float rows = static_cast<float>(groups.size()) * ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("##source_menu_items", ImVec2(320, std::min(rows + 4.0f, 350.0f)), false);
  for (const auto& group : groups) {
    // The glyph comes from the group's first member and stands for the whole group.
    const std::string glyph = glyph_for(list[group.members.front()].url);
    if (group.members.size() == 1) {
      const std::size_t i = group.members.front();
      const std::string caption =
          source_menu_caption(list[i], i, glyph, current(list[i])) + "##menu" + std::to_string(i);
      if (framework::widgets::button(caption)) {
        action = SourceMenuAction::select(i);
        ImGui::CloseCurrentPopup();
      }
      continue;
    }
    std::vector<std::string> names;
    for (auto i : group.members) names.push_back(list[i].name);
    // The hidden part after "##" is the host, so the submenu's ID stays tied to the host whatever
    // source_group_label shows.
    const std::string label =
        std::string(glyph) + " " + ndi::source_group_label(group.host, names, group.members.size()) + "##" + group.host;
    if (begin_menu(label.c_str())) {
      for (auto i : group.members) {
        const std::string caption =
            source_menu_caption(list[i], i, "", current(list[i])) + "##menu" + std::to_string(i);
        if (framework::widgets::button(caption)) {
          action = SourceMenuAction::select(i);
          ImGui::CloseCurrentPopup();
        }
      }
      ImGui::EndMenu();
    }
  }
  ImGui::EndChild();
}

}  // namespace ovrex::viewer
