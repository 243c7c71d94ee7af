/*
 * Computes the parts of a launchpad card that need no drawing: each output button's colour and
 * tooltip, optionally extended by a start error, the enable switch's tooltip, the status line, the
 * number of distinct sources, the Duplicate request and the header row layout. Every function
 * takes plain values and returns a value without touching shared state, so they can be called in
 * any order each frame.
 */
#include "window/card_rules.h"

#include <algorithm>
#include <set>

namespace ovrex::window {

ControlLook ndi_output_look(bool global_on, bool in_set) {
  // The global switch is tested first, so while it is off the dim look and the Preferences hint
  // show even for a launchpad in the NDI set.
  if (!global_on) return {{55, 55, 55}, "NDI output disabled in Preferences"};
  if (in_set) return {{100, 200, 255}, "Toggle Output"};
  return {{100, 100, 100}, "Toggle Output"};
}

ControlLook decklink_output_look(bool global_on, bool is_decklink) {
  if (!global_on) return {{55, 55, 55}, "DeckLink output disabled in Preferences"};
  if (is_decklink) return {{255, 160, 40}, "Disable DeckLink output"};
  return {{100, 100, 100}, "Output to DeckLink (exclusive)"};
}

ControlLook with_start_error(ControlLook look, const std::optional<std::string>& start_error) {
  if (start_error) look.tooltip += "\nNot running: " + *start_error;
  return look;
}

std::string enable_switch_tooltip(bool disabled) { return disabled ? "Enable launchpad" : "Disable launchpad"; }

StatusLine card_status_line(bool empty, bool disabled, std::uint64_t viewer_count, std::uint64_t source_count) {
  if (empty) return {"Empty pad", StatusTone::Weak};
  if (disabled) return {"Disabled", StatusTone::DisabledRed};
  return {std::to_string(viewer_count) + " viewers \u2022 " + std::to_string(source_count) + " sources",
          StatusTone::Weak};
}

std::uint64_t card_source_count(const config::MultiviewerLaunchpad& launchpad, std::uint64_t box_count) {
  std::set<std::string> names;
  // Only the first box_count entries count, capped at the stored list's size so a layout with more
  // boxes than stored entries never reads past it; e.g. box_count 4 with 2 entries scans 2.
  const std::size_t n = std::min<std::uint64_t>(box_count, launchpad.quadrant_sources.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& entry = launchpad.quadrant_sources[i];
    // The set drops repeats, so entries A, B, A count 2; unset and empty names are skipped.
    if (entry && !entry->empty()) names.insert(*entry);
  }
  return names.size();
}

DuplicateRequest duplicate_request(const std::string& name, std::size_t stored_launchpads) {
  DuplicateRequest request;
  // Below the maximum the window opens prefilled, e.g. "Main" gives "Main Copy"; error stays
  // unset, which clears an earlier error.
  if (stored_launchpads < kMaxLaunchpads) {
    request.open = true;
    request.selected = name;
    request.duplicate_name = name + " Copy";
    return request;
  }
  request.error = "Maximum of " + std::to_string(kMaxLaunchpads) + " launchpads reached";
  return request;
}

CardHeaderLayout card_header_layout(float inner_width, float rename_width, float controls_width, float gap,
                                    float min_name_width) {
  CardHeaderLayout layout;
  layout.controls_x = inner_width - controls_width;
  // Room for the name when all parts share one row: e.g. inner 300, controls 100, rename 20, gap 4
  // gives controls_x 200 and 200 - 4 - 20 - 4 = 172.
  const float beside = layout.controls_x - gap - rename_width - gap;
  if (beside >= min_name_width) {
    layout.name_room = beside;
    return layout;
  }
  layout.controls_below = true;
  // On their own row the controls leave the full width less one gap and the rename button; the
  // clamp gives 0 rather than a negative width on a very narrow card.
  layout.name_room = std::max(inner_width - gap - rename_width, 0.0f);
  return layout;
}

}  // namespace ovrex::window
