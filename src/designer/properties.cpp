// The right panel: the properties of the edited box (the lowest selected index), written straight
// into the layout.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include <imgui.h>

#include "designer/designer_app.h"
#include "designer/editing.h"
#include "designer/logo_files.h"
#include "framework/widgets.h"

namespace ovrex::designer {

namespace {

using framework::widgets::label;

// The purpose of the logo file dialog's requests.
constexpr const char* kLogoChoice = "logo";

void small_weak(const std::string& text) { framework::widgets::help_text(text); }
void strong(const char* text) { framework::widgets::strong_label(text); }

// The narrowest a number field or combo box of the panel gets ("100.0%" still shows).
constexpr float kMinFieldWidth = 60.0f;
constexpr const char* kLockedNote = "(locked)";
constexpr const char* kDeleteCaption = "🗑 Delete Viewer";
constexpr const char* kDeleteShortcut = "⌫";
constexpr const char* kZoneHint = "e.g. Europe/London, America/New_York";

// The width is measured on the display_text form with the text after "##" hidden (the third
// argument), so captions that carry a hidden id measure as they are drawn.
float text_width(const char* text) { return ImGui::CalcTextSize(framework::display_text(text).c_str(), nullptr, true).x; }

// A label and, on the same row, the field drawn next: the field takes the rest of the row less
// `reserve` (room for what follows it on the row).
void field_row(const char* caption, float reserve = 0) {
  label(caption);
  ImGui::SameLine();
  // The field is never narrower than kMinFieldWidth, so on a narrow panel it can run past the
  // row's right edge.
  ImGui::SetNextItemWidth(std::max(kMinFieldWidth, ImGui::GetContentRegionAvail().x - reserve));
}

// A field whose caption the toolkit draws on its right: the two share the row.
void width_beside_caption(const char* caption) {
  // The toolkit draws the caption after the field, separated by ItemInnerSpacing, so that spacing
  // plus the caption's width is held back from the field.
  const float caption_room = text_width(caption) + ImGui::GetStyle().ItemInnerSpacing.x;
  ImGui::SetNextItemWidth(std::max(kMinFieldWidth, ImGui::GetContentRegionAvail().x - caption_room));
}

// A combo box over fixed (value, name) pairs: the face shows the name whose value equals `value`
// (empty text when none does), and picking any entry, even the current one, writes it into `value`
// and returns true so the caller marks the layout dirty.
template <class E>
bool combo_entries(const char* caption, E& value, std::initializer_list<std::pair<E, const char*>> entries) {
  const char* face = "";
  for (const auto& [v, name] : entries)
    if (v == value) face = name;
  bool chosen = false;
  width_beside_caption(caption);
  if (ImGui::BeginCombo(caption, face)) {
    for (const auto& [v, name] : entries) {
      if (ImGui::Selectable(name, v == value)) {
        value = v;
        chosen = true;
      }
    }
    ImGui::EndCombo();
  }
  return chosen;
}

}  // namespace

// The panel needs the widest of the rows that cannot shrink below their text: the long captions,
// the zone hint inside its frame, the checkbox row, the locked height row, the bar count row, a
// combo with its caption on the right and the delete button with its shortcut. These rows must
// follow what render_properties and render_clock_section draw, or the panel clips.
float MVDesignerApp::properties_panel_content_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float spacing = style.ItemSpacing.x;
  const float checkbox = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
  const float rows[] = {
      text_width("Timezone (type to filter):"),
      style.FramePadding.x * 2 + text_width(kZoneHint),
      text_width("Clock Background Color:"),
      checkbox + text_width("Show timezone label"),
      text_width("Height:") + spacing + kMinFieldWidth + spacing + text_width(kLockedNote),
      text_width("Preview bar count:") + spacing + kMinFieldWidth,
      kMinFieldWidth + style.ItemInnerSpacing.x + text_width("Label content"),
      style.FramePadding.x * 2 + text_width(kDeleteCaption) + spacing * 2 + text_width(kDeleteShortcut),
  };
  return *std::max_element(std::begin(rows), std::end(rows));
}

void MVDesignerApp::render_properties() {
  strong("Properties");
  ImGui::Separator();
  if (selected.empty()) {
    label("No viewer selected");
    ImGui::Separator();
    framework::widgets::wrapped_label("Click a viewer on the canvas to edit its properties.");
    return;
  }
  // The first entry of `selected` is the box edited; an index no longer inside the layout draws
  // nothing further.
  const std::size_t index = *selected.begin();
  if (index >= layout.boxes.size()) return;
  // Numbers held by the other NDI boxes, and the lowest number from 1 to kMaxViewers held by none,
  // which number_edit receives with the dragged value. For example, with others at 1, 2 and 4,
  // lowest_free is 3; when every number up to kMaxViewers is taken it stays empty.
  std::set<std::uint64_t> in_use;
  for (std::size_t i = 0; i < layout.boxes.size(); ++i)
    if (i != index && layout.boxes[i].viewer_type == ViewerType::NdiSource) in_use.insert(layout.boxes[i].viewer_number);
  std::optional<std::uint64_t> lowest_free;
  for (std::uint64_t n = 1; n <= kMaxViewers && !lowest_free; ++n)
    if (!in_use.count(n)) lowest_free = n;

  ViewerBox& box = layout.boxes[index];
  label(box_title(box));
  ImGui::Separator();
  if (box.viewer_type == ViewerType::NdiSource) {
    field_row("Number:");
    // viewer_number is 64-bit, so it is capped at INT32_MAX to fit the int field; the drag itself
    // clamps to 1 to 32.
    int number = static_cast<int>(std::min<std::uint64_t>(box.viewer_number, INT32_MAX));
    if (ImGui::DragInt("##number", &number, 1.0f, 1, 32, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      box.viewer_number = number_edit(number, in_use, lowest_free);
      dirty = true;
    }
  }
  ImGui::Separator();
  if (box.viewer_type == ViewerType::Logo) render_logo_section(index);
  if (box.viewer_type == ViewerType::AudioBars) {
    strong("External Audio Bars");
    small_weak(
        "Shows the launchpad's configured external audio device only (mic, Dante, etc.) - not NDI source audio. "
        "Each NDI tile already has its own audio meter.");
    field_row("Preview bar count:");
    // An unset channel count shows as 2; the drag clamps to 1 to 16 and bar_count_edit turns the
    // result back into the stored value.
    int bars = static_cast<int>(std::min<std::uint64_t>(box.audio_bars_channel_count.value_or(2), INT32_MAX));
    if (ImGui::DragInt("##bars", &bars, 1.0f, 1, 16, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      box.audio_bars_channel_count = bar_count_edit(bars);
      dirty = true;
    }
    small_weak("The live widget always shows its launchpad's actual channel count; this only affects this static "
               "preview.");
    ImGui::Separator();
  }

  label("Position:");
  ImGui::SameLine();
  small_weak("Shift + Arrow Keys");
  // X and Y share one loop: `field` refers to box.x or box.y, stored as fractions and shown as
  // whole percentages from 0 to 100; position_edit turns the dragged percentage back, given the
  // chosen grid.
  for (int axis = 0; axis < 2; ++axis) {
    float& field = axis == 0 ? box.x : box.y;
    field_row(axis == 0 ? "X:" : "Y:");
    int percent = position_percent(field);
    if (ImGui::DragInt(axis == 0 ? "##x" : "##y", &percent, 1.0f, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp)) {
      field = position_edit(percent, grid_coarse);
      dirty = true;
    }
  }
  ImGui::Separator();

  strong("Size:");
  ImGui::SameLine();
  if (framework::widgets::button(aspect_locked ? "🔒" : "🔓")) aspect_locked = !aspect_locked;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Toggle aspect ratio lock");
  field_row("Width:");
  // Sizes are stored as fractions and edited as percentages with one decimal from 0.1 to 100; with
  // the lock on, a width change also recomputes the height through locked_height for the box's
  // type.
  float width = box.width * 100.0f;
  if (ImGui::DragFloat("##width", &width, 0.1f, 0.1f, 100.0f, "%.1f%%", ImGuiSliderFlags_AlwaysClamp)) {
    box.width = size_edit(width);
    if (aspect_locked) box.height = locked_height(box.viewer_type, box.width);
    dirty = true;
  }
  // While locked the row ends with the note, which keeps its room beside the field.
  field_row("Height:", aspect_locked ? ImGui::GetStyle().ItemSpacing.x + text_width(kLockedNote) : 0.0f);
  float height = box.height * 100.0f;
  // While locked the height field is drawn disabled and its value is only shown; the height
  // follows width edits instead.
  if (aspect_locked) {
    ImGui::BeginDisabled();
    ImGui::DragFloat("##height", &height, 0.1f, 0.1f, 100.0f, "%.1f%%");
    ImGui::EndDisabled();
    ImGui::SameLine();
    label(kLockedNote);
  } else if (ImGui::DragFloat("##height", &height, 0.1f, 0.1f, 100.0f, "%.1f%%", ImGuiSliderFlags_AlwaysClamp)) {
    box.height = size_edit(height);
    dirty = true;
  }
  ImGui::Separator();

  if (box.viewer_type == ViewerType::Clock || box.viewer_type == ViewerType::ClockDate ||
      box.viewer_type == ViewerType::StudioClock)
    render_clock_section(box);

  // Deleting is followed by renumbering the remaining boxes so their NDI numbers stay unique.
  if (framework::widgets::shortcut_button(kDeleteCaption, kDeleteShortcut)) {
    delete_selected();
    ensure_unique_ndi_numbers();
  }
}

// Draws the timezone picker and the clock options for a clock box. A zone is accepted by clicking
// a listed entry, pressing the "Use" button or pressing Enter in the filter field; each of these
// goes through `accept`.
void MVDesignerApp::render_clock_section(ViewerBox& box) {
  ImGui::Separator();
  label("Timezone (type to filter):");
  // The filter text is copied into a fixed 256-byte buffer each frame and read back after the
  // edit, so longer text is cut to 255 bytes; the field's id is kept in tz_filter_id.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s", tz_filter.c_str());
  tz_filter_id = ImGui::GetID("##tz_filter");
  ImGui::SetNextItemWidth(-FLT_MIN);
  const bool enter = ImGui::InputTextWithHint("##tz_filter", kZoneHint, buffer,
                                              sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
  tz_filter = buffer;

  bool accepted = false;
  // Applies the choice, empties the filter and marks the layout dirty; `accepted` stops Enter in
  // the same frame from applying a second choice.
  auto accept = [&](const ZoneChoice& choice) {
    apply_zone_choice(box, choice);
    tz_filter.clear();
    dirty = true;
    accepted = true;
  };
  const ZoneListView view = zone_list(tz_filter, box.timezone);
  if (view.drawn) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    // "Local" passes no zone name with false; listed zones and the typed name pass the name with
    // true.
    if (view.local_entry && ImGui::Selectable("Local", view.local_highlighted)) accept({std::nullopt, false});
    ImGui::Separator();
    for (const auto& z : view.zones)
      if (ImGui::Selectable(z.c_str(), view.highlighted && *view.highlighted == z)) accept({z, true});
    if (view.use_name) {
      ImGui::Separator();
      if (ImGui::Button(("Use " + *view.use_name).c_str())) accept({*view.use_name, true});
    }
    ImGui::EndGroup();
    // After EndGroup gives the list's lower right corner, a grey frame is drawn around it, at
    // least as wide as the remaining row.
    const ImVec2 bottom = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(top, ImVec2(std::max(bottom.x, top.x + ImGui::GetContentRegionAvail().x), bottom.y),
                                        IM_COL32(96, 96, 96, 255));
  }
  // Enter decides through zone_on_enter only when no entry was clicked in this frame.
  if (enter && !accepted) {
    if (auto choice = zone_on_enter(tz_filter, box.timezone)) accept(*choice);
  }
  // A stored zone that is_zone_name rejects is kept but flagged in yellow.
  if (box.timezone && !is_zone_name(*box.timezone)) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 0, 1));
    framework::widgets::wrapped_label("Invalid timezone (use IANA name like Europe/London)");
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
  if (ImGui::Checkbox("Show timezone label", &box.show_tz_label)) dirty = true;
  // The label and offset modes are shown only while the label is on; their stored values stay when
  // it is turned off.
  if (box.show_tz_label) {
    using config::TzLabelMode;
    using config::TzOffsetMode;
    if (combo_entries("Label content", box.tz_label_mode, {{TzLabelMode::City, "City"}, {TzLabelMode::TzName, "Time zone"}}))
      dirty = true;
    if (combo_entries("Offset", box.tz_offset_mode,
                      {{TzOffsetMode::None, "None"}, {TzOffsetMode::Utc, "vs UTC"}, {TzOffsetMode::Local, "vs Local"}}))
      dirty = true;
  }
  if (box.viewer_type == ViewerType::ClockDate) {
    using config::DateFormat;
    ImGui::Separator();
    if (combo_entries("Date format", box.date_format,
                      {{DateFormat::Dmy, "DMY"}, {DateFormat::Ymd, "ISO 8601 (YMD)"}, {DateFormat::Mdy, "MDY"}}))
      dirty = true;
  }
  label("Clock Background Color:");
  // The stored colour is 0 to 255 per channel and the editor works in 0 to 1 floats;
  // shown_clock_color gives the colour to show even when none is stored. Each edited channel is
  // clamped and rounded back, e.g. 0.5 gives lround(127.5) = 128.
  const config::Rgba shown = shown_clock_color(box.clock_color);
  float color[4] = {shown[0] / 255.0f, shown[1] / 255.0f, shown[2] / 255.0f, shown[3] / 255.0f};
  if (ImGui::ColorEdit4("##clock_color", color,
                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_AlphaBar |
                            ImGuiColorEditFlags_AlphaPreviewHalf | ImGuiColorEditFlags_NoTooltip)) {
    config::Rgba stored;
    for (int k = 0; k < 4; ++k)
      stored[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::lround(std::clamp(color[k], 0.0f, 1.0f) * 255.0f));
    box.clock_color = stored;
    dirty = true;
  }
  // The tooltip is skipped while any popup is open, so it does not cover the colour picker's
  // popup.
  if (ImGui::IsItemHovered() && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) ImGui::SetTooltip("Click to edit color.");
  ImGui::SameLine();
  // Reset empties the stored colour, so the default colour is used again.
  if (ImGui::Button("Reset")) {
    box.clock_color.reset();
    dirty = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reset to default");
  ImGui::Separator();
}

// The box index is remembered in logo_choice_box only when the dialog accepted the request, and
// take_logo_choice runs at once so a dialog that answers during the click is handled in the same
// frame.
void MVDesignerApp::render_logo_section(std::size_t index) {
  ViewerBox& box = layout.boxes[index];
  strong("Logo File");
  if (ImGui::Button("Choose...") && file_dialog) {
    FileRequest request = FileRequest::open("Image", {"png", "jpg", "jpeg", "bmp", "gif"});
    request.purpose = kLogoChoice;
    if (file_dialog->open(std::move(request))) logo_choice_box = index;
    take_logo_choice();
  }
  ImGui::SameLine();
  if (ImGui::Button("Clear")) {
    box.logo_path.reset();
    dirty = true;
  }
  small_weak(box.logo_path ? *box.logo_path : std::string("No logo selected"));
  ImGui::Dummy(ImVec2(0, 6));
  strong("Recent Logos");
  // The recent logos are read from the logos directory every frame; clicking one stores its name
  // as the box's logo path.
  const std::vector<std::string> recent = recent_logos(logos_dir());
  if (recent.empty()) small_weak("None yet");
  for (const auto& name : recent) {
    if (ImGui::Button(name.c_str())) {
      box.logo_path = name;
      dirty = true;
    }
  }
  ImGui::Separator();
}

// Takes the answer tagged kLogoChoice, if one has arrived. The remembered box index is cleared on
// every answer, and a cancelled answer (no file) changes nothing. Since the layout can change
// while the dialog is open, the box must still exist and still be a logo; the file is then copied
// into the logos directory by import_logo and the box points at the stored result. Every failure
// is only reported on stderr.
void MVDesignerApp::take_logo_choice() {
  if (!file_dialog) return;
  const std::optional<FileAnswer> answer = file_dialog->take_answer(kLogoChoice);
  if (!answer) return;
  const std::optional<std::size_t> index = std::exchange(logo_choice_box, std::nullopt);
  if (!answer->file) return;
  if (!index || *index >= layout.boxes.size()) {
    std::fprintf(stderr, "[designer] chosen logo not used: its box is gone\n");
    return;
  }
  ViewerBox& box = layout.boxes[*index];
  if (box.viewer_type != ViewerType::Logo) {
    std::fprintf(stderr, "[designer] chosen logo not used: its box no longer shows a logo\n");
    return;
  }
  auto stored = import_logo(*answer->file, logos_dir());
  if (!stored) {
    std::fprintf(stderr, "[designer] logo not copied: %s\n", stored.error().c_str());
    return;
  }
  box.logo_path = *stored;
  dirty = true;
}

}  // namespace ovrex::designer
