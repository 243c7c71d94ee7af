// The Output tab: the launchpad outputs' switch, rate, name, targets, DeckLink device, mode,
// levels and link, and the overlays burnt into the output picture.

#include <imgui.h>

#include "framework/widgets.h"
#include "window/prefs_tabs.h"
#include "window/prefs_widgets.h"

namespace ovrex::window::prefs {

namespace decklink = output::decklink;

// Draws the Output tab's controls straight into the configuration the tab points at, collects
// whether anything changed, and raises the tab's change flag when something did. The output name
// goes through a separate buffer. sync_name reloads that buffer from the configuration at the
// start of each draw unless an edit is pending, and commit_name writes it back once the field
// stops being active. enum_combo draws each combo from a list of Entry rows and stores a choice
// through pick. While DeckLink is on, the device and mode lists are queried every time the tab is
// drawn, and their closed captions come from the caption helpers.
bool OutputTab::commit_name() {
  *name_editing = false;
  // Editing ends before the comparison, so an unchanged name also lets the next sync_name reload
  // the buffer; only a real change raises the output flag.
  if (!pick(config->output_name, *name_buffer)) return false;
  *changed_flag = true;
  return true;
}

void OutputTab::sync_name() {
  // Because the typed text sits behind a pointer rather than in the tab record, which is built
  // afresh each frame, a pending edit survives from one frame to the next.
  if (!*name_editing) *name_buffer = config->output_name;
}

namespace {

// A combo's closed text and its entries; true when an entry other than the current one was
// picked (the value is stored).
template <class T, class Entries>
bool enum_combo(const char* id, float width, std::string_view closed, T& field, const Entries& entries) {
  // Every pick is ORed in; clicking the current entry adds false, because pick refuses an equal
  // value.
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  const std::string shown = framework::display_text(closed);
  if (ImGui::BeginCombo(id, shown.c_str())) {
    for (const auto& entry : entries) {
      // Each row is compared with the live field, so a pick shows as selected at once.
      if (ui::combo_item(entry.caption, field == entry.value, entry.tooltip)) changed |= pick(field, entry.value);
    }
    ImGui::EndCombo();
  }
  return changed;
}

// One combo row: the caption shown, the value stored when it is picked, and a hover tip (an empty
// tip shows none, as combo_item skips it).
template <class T>
struct Entry {
  std::string caption;
  T value;
  std::string_view tooltip;
};

}  // namespace

bool OutputTab::ui(framework::ShellContext&) {
  using framework::widgets::help_text;
  using framework::widgets::label;
  config::MultiviewerConfig& c = *config;
  // Runs before the field is drawn, so the field shows the stored name unless an edit is pending.
  sync_name();
  bool changed = false;
  ui::heading("Multiview Output");
  ImGui::Separator();
  changed |= ui::checkbox("Enable Output", c.output_launchpads_enabled);
  changed |= ui::checkbox("Solo Affects NDI/DeckLink", c.solo_mode_on_outputs);

  label("NDI FPS:");
  ImGui::SameLine();
  // The combo edits a local copy and pick decides the change; e.g. stored 30, choosing "50 fps"
  // makes pick(output_fps, 50) true. A stored rate outside kOutputRates still gets its closed
  // caption, with no row selected.
  std::uint32_t fps = c.output_fps;
  std::vector<Entry<std::uint32_t>> rates;
  for (std::uint32_t rate : kOutputRates) rates.push_back({fps_caption(rate), rate, {}});
  enum_combo("##output_fps", 100.0f, fps_caption(c.output_fps), fps, rates);
  changed |= pick(c.output_fps, fps);

  label("Output name:");
  ImGui::SameLine();
  // True from the field only marks the edit as pending; the name is not stored yet.
  if (ui::text_field("output_name", *name_buffer, 220.0f)) *name_editing = true;
  // Enter or the focus leaving the field commits the name.
  if (*name_editing && !ImGui::IsItemActive()) changed |= commit_name();
  ui::gap();

  ui::heading("Output Targets");
  ImGui::Separator();
  help_text("Enable one or more output destinations");
  changed |= ui::checkbox("NDI", c.output_targets.ndi);
  changed |= ui::checkbox("DeckLink", c.output_targets.decklink);
  if (c.output_targets.decklink) {
    // The device list is queried on every draw while DeckLink is on; an empty list replaces the
    // device, mode, levels and link controls with a warning.
    const std::vector<decklink::DecklinkDevice> devices = decklink::enumerate_devices();
    if (devices.empty()) {
      ui::colored_label("No DeckLink devices found. Check drivers are installed.", 255, 255, 0);
    } else {
      label("Device:");
      ImGui::SameLine();
      std::vector<Entry<std::uint64_t>> device_entries;
      // The stored value is the device's index field, while the closed caption looks that value up
      // as a position in the list, giving "Unknown" past the end.
      for (const auto& device : devices) device_entries.push_back({device.name, device.index, {}});
      changed |= enum_combo("##decklink_device", 220.0f, decklink_device_text(devices, c.output_targets.decklink_device_index),
                            c.output_targets.decklink_device_index, device_entries);

      // Modes are listed for the index as it stands after the device combo, so a new device pick
      // lists its own modes in the same frame.
      const auto modes = decklink::enumerate_output_modes(static_cast<std::int32_t>(c.output_targets.decklink_device_index));
      // With no modes, the Mode row is left out and the stored mode id is kept.
      if (!modes.empty()) {
        label("Mode:");
        ImGui::SameLine();
        // Mode id 0 heads the list as the Auto entry; a stored id that matches no listed mode also
        // shows the Auto caption.
        std::vector<Entry<std::uint32_t>> mode_entries{{std::string(kAutoModeCaption), 0, {}}};
        for (const auto& mode : modes) mode_entries.push_back({decklink_mode_caption(mode), mode.mode_id, {}});
        changed |= enum_combo("##decklink_mode", 220.0f, decklink_mode_text(modes, c.output_targets.decklink_mode_id),
                              c.output_targets.decklink_mode_id, mode_entries);
      }

      // Half the free width minus half the spacing; e.g. 400 available with spacing 8 gives 196.
      const float column = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
      ImGui::BeginGroup();
      label("Levels:");
      ImGui::SameLine();
      const std::vector<Entry<config::VideoLevels>> levels{
          {"Full (0-255)", config::VideoLevels::Full, "Pass-through, no mapping"},
          {"Legal (16-235)", config::VideoLevels::Video, "Maps 0→16, 255→235. No super-blacks/whites"},
          {"Extended", config::VideoLevels::Extended, "Full SMPTE range with super-blacks and super-whites"}};
      changed |= enum_combo("##decklink_levels", 80.0f, levels_caption(c.output_targets.decklink_levels),
                            c.output_targets.decklink_levels, levels);
      ImGui::EndGroup();
      // The Link group starts at the second column's left edge, measured from the window's start;
      // e.g. 196 + 8 spacing + 8 padding = 212.
      ImGui::SameLine(column + ImGui::GetStyle().ItemSpacing.x + ImGui::GetStyle().WindowPadding.x);
      ImGui::BeginGroup();
      label("Link:");
      ImGui::SameLine();
      const std::vector<Entry<config::SdiLinkConfig>> links{{"Single", config::SdiLinkConfig::Single, {}},
                                                            {"Dual", config::SdiLinkConfig::Dual, {}},
                                                            {"Quad", config::SdiLinkConfig::Quad, {}}};
      changed |= enum_combo("##decklink_link", 70.0f, link_caption(c.output_targets.decklink_link),
                            c.output_targets.decklink_link, links);
      ImGui::EndGroup();
    }
  }
  ui::gap();

  ui::heading("Output Overlays");
  ImGui::Separator();
  help_text("Burn overlays into the output stream");
  changed |= ui::checkbox("Show source names", c.ndi_output_show_names);
  changed |= ui::checkbox("Show tally indicators", c.ndi_output_show_tally);
  changed |= ui::checkbox("Show audio meters", c.ndi_output_show_audio);
  ui::gap();
  // A committed name is already flagged by commit_name; the return value also tells the caller
  // whether anything changed this frame.
  if (changed) *changed_flag = true;
  return changed;
}

}  // namespace ovrex::window::prefs
