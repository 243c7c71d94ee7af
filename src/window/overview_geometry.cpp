/*
 * Layout and click rules for the launchpad overview, with no drawing. overview_grid derives the
 * card size from the page width, and the row, scroll-height and thumbnail helpers work from that
 * grid. The selection helpers share blank, so a name made only of white space counts as no
 * selection.
 */
#include "window/overview_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ovrex::window {
namespace {

bool blank(const std::string& text) {
  // An empty string also counts as blank, because all_of over an empty range is true.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

float rnd(float x) { return std::round(x); }

OverviewGrid overview_grid(float available_width, std::size_t count) {
  OverviewGrid grid;
  grid.inner_width = std::max(available_width - 2 * kCardAreaMargin, 0.0f);
  grid.card_width =
      count == 0 ? 0.0f : std::max(std::max(grid.inner_width - 2 * kCardGap, 0.0f) / 3.0f, kMinCardWidth);
  grid.card_height = std::max(rnd(grid.card_width * 0.64f), kMinCardHeight);
  return grid;
}

std::vector<float> overview_row_lefts(const OverviewGrid& grid, float row_left, std::size_t n) {
  std::vector<float> lefts;
  if (n == 0) return lefts;
  const float nf = static_cast<float>(n);
  const float used = nf * grid.card_width + (nf - 1) * kCardGap;
  // Leftover inner width is split evenly on both sides, so a full row starts right at the margin.
  // Two cards in I = 976 use 645.33 points and start 165.33 points further in.
  const float first = row_left + kCardAreaMargin + std::max(grid.inner_width - used, 0.0f) / 2.0f;
  for (std::size_t k = 0; k < n; ++k) lefts.push_back(first + static_cast<float>(k) * (grid.card_width + kCardGap));
  return lefts;
}

float overview_scroll_max_height(const OverviewGrid& grid, float remaining_height, std::size_t count) {
  const float rows = count <= kOverviewColumns ? grid.card_height : 2 * grid.card_height + kCardRowGap;
  return std::max(remaining_height, rows);
}

ThumbnailSize thumbnail_size(float card_width, float card_height) {
  // Card 314.67 × 201: tw = 299, th = min(168, 109) = 109, then tw = min(194, 299) = 194. When the
  // height limits the box, the width shrinks with it and the box stays 16:9.
  float tw = rnd(card_width * 0.95f);
  const float th = std::min(rnd(tw / 16.0f * 9.0f), rnd(std::max(card_height - 92.0f, 70.0f)));
  tw = std::min(rnd(th * 16.0f / 9.0f), tw);
  return {tw, th};
}

CardColours card_colours(bool selected, bool disabled) {
  if (disabled) return {{10, 10, 10}, {40, 40, 40}};
  if (selected) return {{24, 60, 80}, {120, 200, 255}};
  return {{20, 20, 20}, {96, 96, 96}};
}

std::optional<std::string> resolve_overview_selection(const std::optional<std::string>& selected,
                                                      const std::vector<config::MultiviewerLaunchpad>& launchpads,
                                                      const std::optional<std::string>& active) {
  if (selected && !selected->empty()) {
    const bool loaded = std::any_of(launchpads.begin(), launchpads.end(),
                                    [&](const config::MultiviewerLaunchpad& l) { return l.name == *selected; });
    if (loaded) return selected;
  }
  if (!active || blank(*active)) return std::nullopt;
  return active;
}

CardOutcome card_outcome(bool disabled, bool selected, bool clicked, bool double_clicked) {
  // A single click opens only a card that is already highlighted, so a first click highlights and
  // a second one opens. A click on a disabled card falls through to Highlight.
  if (!disabled && (double_clicked || (clicked && selected))) return CardOutcome::Open;
  if (clicked) return CardOutcome::Highlight;
  return CardOutcome::Nothing;
}

std::optional<std::string> selection_of(const std::string& name) {
  if (blank(name)) return std::nullopt;
  return name;
}

}  // namespace ovrex::window
