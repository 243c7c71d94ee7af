/*
 * Builds the PTZ panel each frame from immediate-mode controls. ptz_panel_controls collects one
 * command per gesture into a list, in draw order. ptz_panel_body sends that list to the chosen
 * viewer only after every control has been drawn. A viewer index leads through its source_index to
 * a source slot, and the slot's name keys the per-source inversion map, which is seeded from the
 * configuration the first time a source is used.
 */
#include "window/ptz_panel.h"

#include <imgui.h>

#include "framework/icon_font.h"
#include "framework/layout.h"
#include "framework/ptz_pad.h"
#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::window {
namespace {

namespace g = framework::ptz::glyphs;
using namespace ndi::ptz;

// Places the next item on the same row when `width` more points still fit.
void wrap_before(float width) {
  // This is the right edge of the content region in screen space. For example, a previous item
  // ending at 300 with spacing 8 and width 40 gives 348, which stays on the row only if the region
  // ends at 348 or further right.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
  if (next <= right) ImGui::SameLine();
}

const core::SourceSlot* ptz_slot(const core::MultiviewerApp& app, std::optional<std::size_t> camera) {
  // Null when there is no camera, the viewer index is past the list, the viewer has no
  // source_index, or that slot is out of range or empty.
  if (!camera || *camera >= app.viewers.size()) return nullptr;
  const std::optional<std::size_t> index = app.viewers[*camera].source_index;
  if (!index || *index >= app.source_slots.size() || !app.source_slots[*index]) return nullptr;
  return &*app.source_slots[*index];
}

}  // namespace

std::string ptz_source_line(const core::MultiviewerApp& app, std::optional<std::size_t> camera) {
  const core::SourceSlot* slot = ptz_slot(app, camera);
  if (slot == nullptr) return "None";
  // The viewer index is shown counting from one: viewer 0 bound to a slot named "Cam A" gives "[1]
  // Cam A".
  return "[" + std::to_string(*camera + 1) + "] " + slot->name;
}

core::PtzInversion* seed_ptz_inversion(core::MultiviewerApp& app, std::optional<std::size_t> camera) {
  const core::SourceSlot* slot = ptz_slot(app, camera);
  if (slot == nullptr) return nullptr;
  // try_emplace inserts these configuration defaults only when the name has no entry yet. An
  // existing entry is returned untouched, so a later configuration change does not overwrite a
  // source's own switches.
  const core::PtzInversion defaults{app.config.ptz_invert_pan, app.config.ptz_invert_tilt, app.config.ptz_invert_zoom};
  return &app.ptz_inversion_by_source.try_emplace(slot->name, defaults).first->second;
}

AxisCaptions axis_captions(bool shift_held) {
  if (shift_held) return {"GoldenEye Mode", "GoldenEye Pan", "GoldenEye Tilt", "GoldenEye Zoom"};
  return {"Axis Inversion", "Invert Pan", "Invert Tilt", "Invert Zoom"};
}

ndi::PtzCommand preset_command(std::uint32_t k, bool secondary) {
  // Buttons count from 1 but the commands count from 0: button 1 stores or recalls preset 0.
  if (secondary) return StorePreset{k - 1};
  return RecallPreset{k - 1, 1.0f};
}

void send_to_ptz_viewer(core::MultiviewerApp& app, std::optional<std::size_t> camera, const ndi::PtzCommand& command) {
  if (!camera || *camera >= app.viewers.size()) return;
  app.send_ptz_command(*camera, command);
}

void ptz_presets_row(std::vector<ndi::PtzCommand>& made) {
  for (std::uint32_t k = 1; k <= 9; ++k) {
    const std::string caption = std::to_string(k);
    // This is the width a plain button with this caption takes (text plus padding on both sides).
    // The first button needs no check because it starts the row.
    if (k > 1) wrap_before(ImGui::CalcTextSize(caption.c_str()).x + ImGui::GetStyle().FramePadding.x * 2);
    // "##preset" keeps the visible label to the bare number while giving the button ID a suffix.
    const std::string id = caption + "##preset";
    if (ImGui::Button(id.c_str())) made.push_back(preset_command(k, false));
    // A right click on the same button is checked separately from the primary click, so each click
    // kind adds its own command.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) made.push_back(preset_command(k, true));
  }
}

void ptz_pad(float x, float y, std::vector<ndi::PtzCommand>& made) { framework::ptz_pan_tilt_pad(x, y, made); }

std::vector<ndi::PtzCommand> ptz_panel_controls(core::MultiviewerApp& app, std::optional<std::size_t> camera,
                                                PtzPadPlace* pad) {
  std::vector<ndi::PtzCommand> made;
  framework::ptz_heading(g::kPanTilt, "Pan / Tilt");
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // The Dummy reserves the pad's 94 by 94 points in the layout, and the pad is then drawn at the
  // corner where that space begins.
  ImGui::Dummy(ImVec2(94, 94));
  ptz_pad(corner.x, corner.y, made);
  if (pad != nullptr) *pad = PtzPadPlace{corner.x, corner.y};
  ImGui::Separator();

  framework::ptz_zoom_focus_rows(made);
  framework::ptz_heading(g::kPresets, "Presets");
  framework::widgets::label("Click to recall, right-click to store");
  ptz_presets_row(made);
  ImGui::Separator();

  framework::ptz_heading(g::kWhiteBalance, "White Balance");
  namespace ptz = framework::ptz;
  bool hovered = false;
  if (ImGui::Button("Auto##wb")) made.push_back(WhiteBalanceAuto{});
  const ptz::IconButton indoor = ptz::icon_btn_with_text(g::kIndoor, "Indoor");
  const ptz::IconButton outdoor = ptz::icon_btn_with_text(g::kOutdoor, "Outdoor");
  wrap_before(framework::button_width("Indoor") + 20);
  if (ptz::show(indoor, &hovered)) made.push_back(WhiteBalanceIndoor{});
  if (hovered) ImGui::SetTooltip("Indoor white balance");
  wrap_before(framework::button_width("Outdoor") + 20);
  if (ptz::show(outdoor, &hovered)) made.push_back(WhiteBalanceOutdoor{});
  if (hovered) ImGui::SetTooltip("Outdoor white balance");
  wrap_before(framework::button_width("One-shot"));
  if (ImGui::Button("One-shot")) made.push_back(WhiteBalanceOneShot{});
  ImGui::Separator();

  framework::ptz_heading(g::kExposure, "Exposure");
  if (ptz::show(ptz::icon_btn_with_text(g::kAutoExposure, "Auto"), &hovered)) made.push_back(ExposureAuto{});
  if (hovered) ImGui::SetTooltip("Auto exposure");
  ImGui::Separator();

  // The inversion section appears only when the camera resolves to an existing source slot.
  if (core::PtzInversion* inversion = seed_ptz_inversion(app, camera)) {
    const AxisCaptions captions = axis_captions(ImGui::GetIO().KeyShift);
    // "###" makes each ID depend only on its suffix. The header's open state and the checkboxes
    // therefore keep their IDs while Shift swaps the captions.
    const std::string title = captions.title + "###axis_inversion";
    if (ImGui::CollapsingHeader(title.c_str())) {
      // The checkboxes write straight into the map entry, so a change applies to every later
      // command for that source.
      ImGui::Checkbox((captions.pan + "###invert_pan").c_str(), &inversion->pan);
      ImGui::Checkbox((captions.tilt + "###invert_tilt").c_str(), &inversion->tilt);
      ImGui::Checkbox((captions.zoom + "###invert_zoom").c_str(), &inversion->zoom);
    }
  }
  return made;
}

void ptz_panel_body(core::MultiviewerApp& app, std::optional<std::size_t> camera, PtzPadPlace* pad) {
  framework::ptz::label(framework::ptz::mi(g::kPanelTitle, 18));
  ImGui::SameLine();
  ImFont* heading_font = nullptr;
  if (auto* shell = framework::current_shell()) {
    heading_font = shell->fonts().get(framework::FontFamily::Proportional, framework::kHeadingSize);
  }
  // The heading font is pushed only when a shell supplied one; otherwise the current font is kept,
  // and the pop is skipped to match.
  if (heading_font) ImGui::PushFont(heading_font);
  framework::widgets::label("PTZ Control");
  if (heading_font) ImGui::PopFont();
  framework::widgets::label("Source: " + ptz_source_line(app, camera));
  ImGui::Separator();
  // Without a camera the controls are not drawn at all, so no command can be made.
  if (!camera) {
    framework::widgets::label("No PTZ source connected.");
    return;
  }
  // Commands go out in the order the controls made them, once the whole panel has been drawn.
  for (const ndi::PtzCommand& command : ptz_panel_controls(app, camera, pad)) send_to_ptz_viewer(app, camera, command);
}

}  // namespace ovrex::window
