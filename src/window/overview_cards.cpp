/*
 * Draws one launchpad card in the overview and reports what was clicked on it. The header has a
 * name button, a frameless rename button and six controls, which sit beside the name or on a
 * second row. A separator, a status line and a thumbnail built from the layout's boxes follow it.
 * Clicks that change output, enablement or audio call the engine or fill overview state directly.
 * Duplicate and rename go through optional hooks, and delete only records a pending name. Name and
 * thumbnail clicks are returned to the caller in CardResponse.
 */
#include "window/overview_cards.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "audio/input.h"
#include "core/multiviewer_app.h"
#include "framework/fonts.h"
#include "framework/text_fit.h"
#include "framework/widgets.h"
#include "window/overview_geometry.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {
namespace {

// Controls are 28-pixel squares, and the glyph and text sizes below are font sizes requested from
// the shell.
constexpr float kControlSize = 28.0f;
constexpr float kControlGlyphSize = 18.0f;
constexpr float kRenameGlyphSize = 16.0f;
constexpr float kNameTextSize = 18.0f;
// Upper bound on the width kept for the name beside the controls before they move to a row of
// their own.
constexpr float kLeastNameRoom = 120.0f;
constexpr float kStatusTextSize = 11.0f;
constexpr float kThumbnailTextSize = 14.0f;
constexpr float kMissingLayoutTextSize = 12.0f;

ImU32 colour(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

// Fonts come from the shell by family, size and weight on every call, so each size used here must
// be one the shell can supply.
ImFont* font(framework::ShellContext& shell, framework::FontFamily family, float size, bool bold = false) {
  return shell.fonts().get(family, size, bold);
}

ImVec2 text_size(ImFont* f, const std::string& text) {
  // Measured at the font's own size with no width limit and no wrapping, so the result is a single
  // line.
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
}

void centred_text(ImDrawList* draw, ImFont* f, ImVec2 a, ImVec2 b, ImU32 col, std::string_view caption) {
  const std::string text = framework::display_text(caption);
  const ImVec2 size = text_size(f, text);
  // Flooring keeps text on whole pixels: a = 0, b = 28 and a text width of 17 place it at x =
  // floor(5.5) = 5.
  draw->AddText(f, f->FontSize, ImVec2(std::floor((a.x + b.x - size.x) / 2), std::floor((a.y + b.y - size.y) / 2)), col,
                text.c_str());
}

void tooltip(const std::string& text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", framework::display_text(text).c_str());
}

// A 28 x 28 button showing one glyph of the icon font; framed like a button unless `frameless`.
bool icon_button(framework::ShellContext& shell, const char* id, std::string_view glyph, float size, Rgb glyph_colour,
                 const std::string& tip, bool frameless = false) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The invisible button only takes the input, and the frame and glyph are drawn by hand around
  // its rectangle.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(kControlSize, kControlSize));
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 end(pos.x + kControlSize, pos.y + kControlSize);
  // A frameless button shows a fill only while hovered; a held button shows the active colour
  // first, then the hovered one, then the normal one.
  if (!frameless || hovered) {
    const ImU32 fill = ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button);
    draw->AddRectFilled(pos, end, fill, ImGui::GetStyle().FrameRounding);
  }
  centred_text(draw, font(shell, framework::FontFamily::Icons, size), pos, end, colour(glyph_colour), glyph);
  // ImGui tooltips attach to the last item, so this must follow the invisible button directly.
  tooltip(tip);
  return clicked;
}

// The width of the six controls with the gaps between them.
float controls_width() {
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // Five icon buttons, an enable switch two frame heights wide, and five gaps between the six
  // controls: with frame height 20 and gap 8 this is 140 + 40 + 40 = 220.
  return 5 * kControlSize + 2 * ImGui::GetFrameHeight() + 5 * gap;
}

// The six controls, right to left from `right`, vertically centred on the header row.
void card_controls(const CardInputs& card, float right, float row_top, float row_height, core::MultiviewerApp& app,
                   LaunchpadOverviewState& state, framework::ShellContext& shell) {
  // An empty card has no controls, and card_header gives it no control width either.
  if (card.empty) return;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float switch_w = 2 * ImGui::GetFrameHeight();
  // Starting at the leftmost control makes the last one end exactly at `right`.
  float x = right - controls_width();
  const float y = row_top + (row_height - kControlSize) / 2;

  // Left to right on screen: 6 enable switch, 5 DeckLink, 4 NDI, 3 audio, 2 duplicate, 1 delete.
  ImGui::SetCursorScreenPos(ImVec2(x, row_top + (row_height - ImGui::GetFrameHeight()) / 2));
  // The switch shows enabled as the opposite of card.disabled; a click asks the engine to toggle
  // it, and show_if_failed reports a failing status.
  if (enable_switch("##enable", !card.disabled, state.animations)) {
    show_if_failed(app, app.toggle_launchpad_disabled(card.name));
  }
  tooltip(enable_switch_tooltip(card.disabled));
  x += switch_w + gap;

  const auto& targets = app.config.output_targets;
  std::optional<std::string> start_error;
  // If several bridges carry this name, the last one's start error is the one kept.
  for (const core::LaunchpadOutputBridge& entry : app.output_bridges) {
    if (entry.launchpad_name == card.name) start_error = entry.start_error_seen;
  }
  // The start error is only attached while this output is both enabled and aimed at this card;
  // otherwise the control shows its plain look.
  const bool decklink_on = targets.decklink && app.decklink_output_launchpad == card.name;
  const ControlLook decklink = with_start_error(
      decklink_output_look(targets.decklink, app.decklink_output_launchpad == card.name),
      decklink_on ? start_error : std::nullopt);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (icon_button(shell, "##decklink", card_glyphs::kDeckLinkOutput, kControlGlyphSize, decklink.colour, decklink.tooltip)) {
    click_decklink_output(app, card.name);
  }
  x += kControlSize + gap;

  // NDI can feed several launchpads at once, so membership in the set decides whether it is on
  // here.
  const bool ndi_on = targets.ndi && app.ndi_output_launchpads.count(card.name) != 0;
  const ControlLook ndi = with_start_error(ndi_output_look(targets.ndi, app.ndi_output_launchpads.count(card.name) != 0),
                                           ndi_on ? start_error : std::nullopt);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (icon_button(shell, "##ndi", card_glyphs::kNdiOutput, kControlGlyphSize, ndi.colour, ndi.tooltip)) {
    click_ndi_output(app, card.name);
  }
  x += kControlSize + gap;

  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (icon_button(shell, "##audio", card_glyphs::kAudioSource, kControlGlyphSize, {200, 200, 200}, "Audio source")) {
    open_audio_source_dialog(app, state, card.name);
  }
  x += kControlSize + gap;

  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (icon_button(shell, "##duplicate", card_glyphs::kDuplicate, kControlGlyphSize, {200, 200, 200},
                  "Duplicate launchpad")) {
    // With no duplicate hook installed the click does nothing.
    if (state.hooks.duplicate_launchpad) {
      state.hooks.duplicate_launchpad(duplicate_request(card.name, card.stored_launchpads));
    }
  }
  x += kControlSize + gap;

  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (icon_button(shell, "##delete", card_glyphs::kDelete, kControlGlyphSize, {200, 80, 80}, "Delete launchpad")) {
    // Deleting only records the name in the overview state and does not remove the launchpad here.
    state.pending_clear_launchpad = card.name;
  }
}

// Name button, rename button and controls, the controls on a row of their own when the card is
// too narrow for them beside the name. True when the name button was clicked; `rows` is the
// number of rows drawn.
bool card_header(const CardInputs& card, float inner_width, core::MultiviewerApp& app, LaunchpadOverviewState& state,
                 framework::ShellContext& shell, int& rows) {
  // The row's top-left corner is kept so the controls and the cursor after the header can be
  // placed from it.
  const ImVec2 row(ImGui::GetCursorScreenPos());
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float padding = ImGui::GetStyle().FramePadding.x;
  ImFont* name_font = font(shell, framework::FontFamily::Proportional, kNameTextSize, true);
  ImGui::PushFont(name_font);
  const auto width_of = [](std::string_view text) {
    const std::string shown = framework::display_text(text);
    return ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size()).x;
  };
  // Beside the controls the name gets at least this much room (or its whole width when less),
  // else the controls go below it.
  const float least_name = std::min(width_of(card.name) + 2 * padding, kLeastNameRoom);
  const CardHeaderLayout layout =
      card_header_layout(inner_width, kControlSize, card.empty ? 0.0f : controls_width(), gap, least_name);
  // The name is fitted to its room minus the button's padding on both sides; a shortened name gets
  // the full name as a tooltip below.
  const framework::FittedText name = framework::fit_text(card.name, layout.name_room - 2 * padding, width_of);
  ImGui::PushStyleColor(ImGuiCol_Text, card.empty ? IM_COL32(160, 160, 160, 255) : IM_COL32(255, 255, 255, 255));
  // The active launchpad's button is drawn selected, framed even when not hovered.
  ImGui::PushStyleColor(ImGuiCol_Button, card.active ? ImGui::GetColorU32(ImGuiCol_Header) : IM_COL32(0, 0, 0, 0));
  // With "###name" the button's ID stays the same whatever the shown text, so shortening the name
  // keeps the click state.
  const std::string caption = framework::display_text(name.text) + "###name";
  const bool clicked = ImGui::Button(caption.c_str(), ImVec2(0, kControlSize));
  // Pops the two colours pushed above, the text colour and the button fill.
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
  if (name.shortened) tooltip(card.name);

  ImGui::SameLine();
  if (icon_button(shell, "##rename", card_glyphs::kRename, kRenameGlyphSize, {160, 160, 160}, "Rename pad", true)) {
    if (state.hooks.rename_launchpad) state.hooks.rename_launchpad(card.name);
  }
  // Two rows only when the layout puts the controls below and the card has controls at all.
  rows = layout.controls_below && !card.empty ? 2 : 1;
  // With two rows and ItemSpacing.y of 4, the controls sit 28 + 4 = 32 pixels below the name row.
  const float controls_top = row.y + (rows - 1) * (kControlSize + ImGui::GetStyle().ItemSpacing.y);
  card_controls(card, row.x + inner_width, controls_top, kControlSize, app, state, shell);
  ImGui::SetCursorScreenPos(ImVec2(row.x, controls_top + kControlSize));
  // A zero-height dummy as wide as the card registers the header's extent with ImGui and advances
  // the cursor past it.
  ImGui::Dummy(ImVec2(inner_width, 0));
  return clicked;
}

void card_thumbnail(const CardInputs& card, float available, ThumbnailSize size, CardResponse& response,
                    core::MultiviewerApp& app, LaunchpadOverviewState& state, framework::ShellContext& shell) {
  // The thumbnail is centred in the available width, and the offset is rounded to 1/32 pixel: 300
  // available and a width of 250 give a pad of 25.
  const float pad = std::max(available - size.width, 0.0f) * 0.5f;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (pad > 0) pos.x += std::round(pad * 32.0f) / 32.0f;
  ImGui::SetCursorScreenPos(pos);
  response.thumbnail_clicked = ImGui::InvisibleButton("##thumbnail", ImVec2(size.width, size.height));
  // The double click is tested on the same invisible button, so one click can report both flags in
  // the frame it completes.
  response.thumbnail_double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 end(pos.x + size.width, pos.y + size.height);
  // A 2-pixel grey frame with a black inner rectangle inset by 2 pixels, which is where any
  // content is drawn.
  draw->AddRect(pos, end, IM_COL32(80, 80, 80, 255), 4.0f, 0, 2.0f);
  const ImVec2 a(pos.x + 2, pos.y + 2), b(end.x - 2, end.y - 2);
  draw->AddRectFilled(a, b, IM_COL32(0, 0, 0, 255), 3.0f);

  // The checks run in order: a disabled card shows only "Disabled", then a card without a layout
  // shows "Empty" or "Missing layout", then a card without a launchpad or a thumbnail entry keeps
  // just the black frame.
  if (card.disabled) {
    centred_text(draw, font(shell, framework::FontFamily::Proportional, kThumbnailTextSize), a, b,
                 IM_COL32(100, 100, 100, 255), "Disabled");
    return;
  }
  if (!card.layout) {
    if (card.empty) {
      centred_text(draw, font(shell, framework::FontFamily::Proportional, kThumbnailTextSize), a, b,
                   IM_COL32(80, 80, 80, 255), "Empty");
    } else {
      centred_text(draw, font(shell, framework::FontFamily::Proportional, kMissingLayoutTextSize), a, b,
                   IM_COL32(255, 255, 0, 255), "Missing layout");
    }
    return;
  }
  if (!card.launchpad) return;
  const LaunchpadThumbnailEntry* entry = refresh_thumbnail(app, state, shell.textures(), *card.layout, *card.launchpad);
  if (!entry) return;
  const float wi = b.x - a.x, hi = b.y - a.y;
  for (const config::ViewerBox& box : card.layout->boxes) {
    // Every box in the layout samples the same thumbnail texture through its own quad, and boxes
    // with no quad are skipped.
    if (auto q = thumbnail_quad(box, a.x, a.y, wi, hi)) {
      draw->AddImage(entry->texture.imgui_id(), ImVec2(q->x0, q->y0), ImVec2(q->x1, q->y1), ImVec2(q->u0, q->v0),
                     ImVec2(q->u1, q->v1), IM_COL32(255, 255, 255, 255));
    }
  }
}

}  // namespace

CardResponse launchpad_card_body(const CardInputs& card, float inner_width, core::MultiviewerApp& app,
                                 LaunchpadOverviewState& state, framework::ShellContext& shell) {
  CardResponse response;
  // Scoping IDs by card name keeps the "##" control IDs apart between cards.
  ImGui::PushID(card.name.c_str());
  int header_rows = 1;
  response.name_clicked = card_header(card, inner_width, app, state, shell, header_rows);

  // A 1-pixel separator line between two 1-pixel spacers.
  ImGui::Dummy(ImVec2(0, 1));
  const ImVec2 line = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(line, ImVec2(line.x + inner_width, line.y), ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(0, 1));

  const StatusLine status = card_status_line(card.empty, card.disabled, card.viewer_count, card.source_count);
  ImGui::PushFont(font(shell, framework::FontFamily::Proportional, kStatusTextSize));
  // Only the DisabledRed tone has its own colour; every other tone uses the style's disabled-text
  // colour.
  const ImVec4 tone = status.tone == StatusTone::DisabledRed ? ImVec4(140 / 255.0f, 80 / 255.0f, 80 / 255.0f, 1.0f)
                                                             : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  ImGui::TextColored(tone, "%s", framework::display_text(status.text).c_str());
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));

  // A header on two rows leaves that much less height for the thumbnail.
  const float extra_row = (header_rows - 1) * (kControlSize + ImGui::GetStyle().ItemSpacing.y);
  // With two header rows and ItemSpacing.y of 4, a card 200 high gives thumbnail_size 168.
  const ThumbnailSize size = thumbnail_size(card.card_width, card.card_height - extra_row);
  card_thumbnail(card, inner_width, size, response, app, state, shell);
  ImGui::PopID();
  return response;
}

void open_audio_source_dialog(core::MultiviewerApp& app, LaunchpadOverviewState& state, const std::string& name) {
  // The dialog is prefilled from the launchpad's current audio source, the input devices listed at
  // the time of the click, and the dock meter-strip setting.
  state.audio_source_dialog = prefill_audio_source_dialog(name, app.launchpad_audio_source(name),
                                                          audio::input::list_input_devices(app.audio_backend()),
                                                          app.launchpad_dock_meter_strip);
}

void click_ndi_output(core::MultiviewerApp& app, const std::string& name) {
  // A no-op while NDI output is off in the configuration.
  if (app.config.output_targets.ndi) show_if_failed(app, app.toggle_launchpad_ndi_output(name));
}

void click_decklink_output(core::MultiviewerApp& app, const std::string& name) {
  // A no-op while DeckLink output is off; otherwise the engine is asked to make this the DeckLink
  // output launchpad.
  if (app.config.output_targets.decklink) show_if_failed(app, app.set_decklink_output_launchpad(name));
}

}  // namespace ovrex::window
