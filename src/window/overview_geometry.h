#pragma once
// The launchpad overview's page rules that need no drawing: the card grid's geometry, the
// thumbnail size inside a card, the card frame's colours, which card is highlighted when the page
// opens, and what a click on a card does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/launchpad.h"

namespace ovrex::window {

inline constexpr std::size_t kOverviewColumns = 3;
// Adding a launchpad is offered while fewer than this many are stored.
inline constexpr std::size_t kMaxLaunchpads = 9;
inline constexpr float kOverviewItemSpacing = 12.0f;
inline constexpr float kCardAreaMargin = 12.0f;
inline constexpr float kCardGap = 16.0f;
inline constexpr float kCardRowGap = 6.0f;
inline constexpr float kMinCardWidth = 120.0f;
inline constexpr float kMinCardHeight = 120.0f;
inline constexpr float kCardInnerMargin = 10.0f;
inline constexpr float kCardRounding = 6.0f;

// x rounded to the nearest whole number, halves away from zero.
float rnd(float x);

// The card grid for a page `available_width` points wide showing `count` cards.
struct OverviewGrid {
  float inner_width = 0;  // I: the width inside the two margins
  float card_width = 0;   // w (0 without cards)
  float card_height = 0;  // h
};
OverviewGrid overview_grid(float available_width, std::size_t count);

// Left edges of the cards of a row of `n` cards (row starting at `row_left`): a full row starts
// 12 points in, a shorter last row is centred within the inner width.
std::vector<float> overview_row_lefts(const OverviewGrid& grid, float row_left, std::size_t n);

// The cards' scroll area's greatest height: the remaining page height, or the first rows' height
// (one row up to 3 cards, else two) when that is larger.
float overview_scroll_max_height(const OverviewGrid& grid, float remaining_height, std::size_t count);

// The thumbnail box of a card W x H points: 16:9, limited by the height left under the header.
struct ThumbnailSize {
  float width = 0;
  float height = 0;
  bool operator==(const ThumbnailSize&) const = default;
};
ThumbnailSize thumbnail_size(float card_width, float card_height);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
struct CardColours {
  Rgb fill;
  Rgb stroke;
  bool operator==(const CardColours&) const = default;
};
// Selected (and enabled): blue; disabled (whether selected or not): near black; else grey.
CardColours card_colours(bool selected, bool disabled);

// The highlighted card's name after the page's selection step: the stored selection while it
// names a loaded launchpad, otherwise the active launchpad's name (none when that is missing,
// empty or only white space).
std::optional<std::string> resolve_overview_selection(const std::optional<std::string>& selected,
                                                      const std::vector<config::MultiviewerLaunchpad>& launchpads,
                                                      const std::optional<std::string>& active);

// What a click on a card does; the first that applies wins. A disabled card never opens.
enum class CardOutcome { Open, Highlight, Nothing };
CardOutcome card_outcome(bool disabled, bool selected, bool clicked, bool double_clicked);

// The selection a card sets: its name, or none when the name is blank.
std::optional<std::string> selection_of(const std::string& name);

}  // namespace ovrex::window
