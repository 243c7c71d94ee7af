#pragma once
// The rules of one launchpad card that need no drawing: the look of its output buttons and enable
// switch for each state, its status line, its source count and the request its Duplicate button
// makes of the launchpad manager.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/launchpad.h"
#include "window/overview_geometry.h"

namespace ovrex::window {

// The icon font's glyphs of the card.
namespace card_glyphs {
inline constexpr std::string_view kRename = "\uF097";
inline constexpr std::string_view kDelete = "\uE5CD";
inline constexpr std::string_view kDuplicate = "\uE14D";
inline constexpr std::string_view kAudioSource = "\uE1B8";
inline constexpr std::string_view kNdiOutput = "\uE307";
inline constexpr std::string_view kDeckLinkOutput = "\uE63B";
}  // namespace card_glyphs

// A control's glyph colour and tooltip in one state.
struct ControlLook {
  Rgb colour;
  std::string tooltip;
  bool operator==(const ControlLook&) const = default;
};

// The NDI output button: `global_on` is the configuration's NDI target switch, `in_set` whether
// the launchpad is among the NDI output launchpads. Clicks act only while `global_on`.
ControlLook ndi_output_look(bool global_on, bool in_set);
// The DeckLink output button: `is_decklink` whether the launchpad is the one DeckLink launchpad.
ControlLook decklink_output_look(bool global_on, bool is_decklink);
// An output button that is on while its launchpad's output does not run: the tooltip gains the
// reason (the output's start error) on a line of its own. Unchanged without an error.
ControlLook with_start_error(ControlLook look, const std::optional<std::string>& start_error);
// The enable switch's tooltip.
std::string enable_switch_tooltip(bool disabled);

// The line under the card's header.
enum class StatusTone { Weak, DisabledRed };
struct StatusLine {
  std::string text;
  StatusTone tone = StatusTone::Weak;
  bool operator==(const StatusLine&) const = default;
};
StatusLine card_status_line(bool empty, bool disabled, std::uint64_t viewer_count, std::uint64_t source_count);

// Distinct source names among the first `box_count` per-viewer entries (empty entries not counted).
std::uint64_t card_source_count(const config::MultiviewerLaunchpad& launchpad, std::uint64_t box_count);

// What the Duplicate button asks of the launchpad manager after its reload: open the "Duplicate
// Launchpad" window prefilled for this launchpad, or, at the maximum, keep it closed and show the
// error in the next manager window.
struct DuplicateRequest {
  bool open = false;
  std::string selected;
  std::string duplicate_name;
  std::optional<std::string> error;  // none: the error is cleared
  bool operator==(const DuplicateRequest&) const = default;
};
DuplicateRequest duplicate_request(const std::string& name, std::size_t stored_launchpads);

// Where the header row's parts go inside a card `inner_width` points wide (x from the inside's
// left edge): the name button from 0, the rename button right after it, the controls
// (`controls_width` wide) against the right edge, `gap` points between neighbours. The name button
// gets the room left between the edge and the rename button, its caption shortened to fit; when
// that room would be less than `min_name_width`, the controls move to a row of their own under the
// name (still against the right edge), so they never cover the name or the rename button.
struct CardHeaderLayout {
  float name_room = 0;          // the name button's greatest width
  float controls_x = 0;         // the controls' left edge
  bool controls_below = false;  // the controls take the row under the name
  bool operator==(const CardHeaderLayout&) const = default;
};
CardHeaderLayout card_header_layout(float inner_width, float rename_width, float controls_width, float gap,
                                    float min_name_width);

}  // namespace ovrex::window
