/*
 * Pure functions behind the layout designer's editing: they read or adjust vectors of ViewerBox
 * and return positions, numbers, strings or view records without drawing. Tiled placement builds
 * on box_rows, and drag snapping builds on snap_value through a per-axis helper. The zone filter
 * pairs zone_list with zone_on_enter and apply_zone_choice, with zone_list and zone_on_enter
 * sharing the same trim-and-lookup of the typed text. Positions and sizes are fractions of the
 * canvas, clamped or compared against 0 and 1.
 */
#include "designer/editing.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "config/box_clock.h"

namespace ovrex::designer {

// Scans upward from 1, so NdiSource numbers {1, 2, 4} give 3; numbers above kMaxViewers never
// block anything, and 32 used numbers give none.
std::optional<std::uint64_t> next_ndi_number_opt(const std::vector<ViewerBox>& boxes) {
  std::set<std::uint64_t> used;
  for (const auto& b : boxes)
    if (b.viewer_type == ViewerType::NdiSource) used.insert(b.viewer_number);
  for (std::uint64_t n = 1; n <= kMaxViewers; ++n)
    if (!used.count(n)) return n;
  return std::nullopt;
}

// Indices are grouped by number in ascending order; the first holder of each number keeps it and
// each later holder takes the next unused candidate. With numbers {1, 1, 2, 2}, the second 1
// becomes 3 and the second 2 becomes 4.
bool renumber_duplicates(std::vector<ViewerBox>& boxes) {
  std::map<std::uint64_t, std::vector<std::size_t>> holders;
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i].viewer_type == ViewerType::NdiSource) holders[boxes[i].viewer_number].push_back(i);
  std::set<std::uint64_t> used;
  for (const auto& [n, _] : holders) used.insert(n);
  std::uint64_t candidate = 1;  // shared by the whole pass, only moves forward
  bool changed = false;
  for (const auto& [n, indices] : holders) {
    for (std::size_t k = 1; k < indices.size(); ++k) {
      while (candidate <= kMaxViewers && used.count(candidate)) ++candidate;
      // Once free numbers run out the candidate stays above the limit, so every later group also
      // breaks at once and keeps its duplicates.
      if (candidate > kMaxViewers) break;
      boxes[indices[k]].viewer_number = candidate++;
      changed = true;
    }
  }
  return changed;
}

std::vector<BoxRow> box_rows(const std::vector<ViewerBox>& boxes) {
  std::vector<BoxRow> rows;
  for (const ViewerBox& b : boxes) {
    // Rows match by top within 0.01 rather than by exact equality, so tops of 0.5 and 0.505 share
    // a row.
    auto it = std::find_if(rows.begin(), rows.end(), [&](const BoxRow& r) { return std::fabs(r.y - b.y) < 0.01f; });
    if (it == rows.end()) {
      rows.push_back({b.y, b.height, b.x + b.width});
    } else {
      it->height = std::max(it->height, b.height);
      it->right = std::max(it->right, b.x + b.width);
    }
  }
  // Sorting comes after grouping, so each row's y stays the top of its first-seen box; stable_sort
  // keeps rows with equal tops in input order.
  std::stable_sort(rows.begin(), rows.end(), [](const BoxRow& a, const BoxRow& b) { return a.y < b.y; });
  return rows;
}

std::pair<float, float> compute_tiled_position(const std::vector<ViewerBox>& boxes, float w, float h) {
  const std::vector<BoxRow> rows = box_rows(boxes);
  // The 1.001 limit allows a small overshoot, so a third-wide box still fits a row ending at two
  // thirds despite float rounding.
  for (const auto& r : rows)
    if (r.right + w <= 1.001f) return {r.right, r.y};
  // A new row starts under the last one: a last row at y 0.5 with height 0.5 gives y 1.0, and for
  // h 0.25 that is pulled up to 0.75, never below 0.
  float y = rows.empty() ? 0.0f : rows.back().y + rows.back().height;
  if (y + h > 1.0f) y = std::max(1.0f - h, 0.0f);
  return {0.0f, y};
}

ViewerBox blank_box(ViewerType type, float x, float y, float w, float h) {
  // The box starts as a source with number 0 and then takes the requested type.
  ViewerBox b = ViewerBox::source(x, y, w, h, 0);
  b.viewer_type = type;
  return b;
}

ClockKindSpec clock_spec(ViewerType type) {
  switch (type) {
    case ViewerType::ClockDate: return {0.25f, 0.1f, 0.8f};
    case ViewerType::StudioClock: return {0.15f, 0.26f, 1.65f};
    default: return {0.175f, 0.1f, 1.1f};
  }
}

// Letters below Z step by one code point; Z and anything after it return Z.
char32_t advance_clock_letter(char32_t letter) { return letter < U'Z' ? letter + 1 : U'Z'; }

std::optional<std::string> deletion_status(std::vector<std::uint64_t> numbers, int widgets) {
  // One number names that viewer; two or more are sorted and joined with commas, so {5, 2} reads
  // #2, 5. Widgets are reported only when no viewer number was given.
  if (numbers.size() == 1) return "☑ Deleted viewer #" + std::to_string(numbers[0]);
  if (numbers.size() >= 2) {
    std::sort(numbers.begin(), numbers.end());
    std::string joined;
    for (auto n : numbers) joined += (joined.empty() ? "" : ", ") + std::to_string(n);
    return "☑ Deleted selected viewers: #" + joined;
  }
  if (widgets > 0) return "☑ Deleted " + std::to_string(widgets) + " widget" + (widgets == 1 ? "" : "s");
  return std::nullopt;
}

std::pair<float, float> canvas_size(float free_width, float free_height) {
  // Width always fills the area; height is the 16:9 height unless the area is lower, so 1600x700
  // gives 1600x700 because 900 exceeds 700.
  return {free_width, std::min(free_width * 9.0f / 16.0f, free_height)};
}

std::vector<float> grid_positions(float step) {
  std::vector<float> out;
  // Values come from repeated addition, so they can drift from exact multiples of step; the first
  // line is at step, and 0 and 1 are never included.
  for (float t = step; t < 1.0f; t += step) out.push_back(t);
  return out;
}

float snap_value(float v, float size, float step, const std::vector<float>& candidates) {
  // g1 is the nearest grid line and g2 the nearest multiple of the box's own size; the closer one
  // wins, g2 on a tie, and then any candidate within 0.02 that is closer still replaces it. With v
  // 0.33, step 0.05 and size 0.25, g1 is 0.35 and g2 0.25, so 0.35; a candidate at 0.335 then wins
  // at distance 0.005.
  const float g1 = step * std::round(v / step);
  const float g2 = size > 0 ? size * std::round(v / size) : g1;
  float current = std::fabs(v - g2) > std::fabs(v - g1) ? g1 : g2;
  for (float c : candidates) {
    const float d = std::fabs(v - c);
    if (d < 0.02f && d < std::fabs(v - current)) current = c;
  }
  return current;
}

namespace {

float snap_axis(float raw, float size, float step, const std::vector<float>& list) {
  // The leading edge is snapped first, then the trailing edge at lead + size; the box follows the
  // trailing edge's snap, shifted back by size, only when that moves less than re-snapping the
  // leading edge would.
  const float lead = snap_value(raw, size, step, list);
  const float trail = lead + size;
  const float trail_snapped = snap_value(trail, size, step, list);
  const float lead_snapped = snap_value(lead, size, step, list);
  return std::fabs(trail - trail_snapped) < std::fabs(lead - lead_snapped) ? trail_snapped - size : lead;
}

}  // namespace

std::pair<float, float> snap_drag(const std::vector<ViewerBox>& boxes, std::size_t index, float raw_x, float raw_y,
                                  float step) {
  // index must be a valid position in boxes. Candidates are both edges of every other box on each
  // axis, plus the position that centres this box on the canvas.
  const ViewerBox& me = boxes[index];
  std::vector<float> xs, ys;
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    if (j == index) continue;
    xs.push_back(boxes[j].x);
    xs.push_back(boxes[j].x + boxes[j].width);
    ys.push_back(boxes[j].y);
    ys.push_back(boxes[j].y + boxes[j].height);
  }
  xs.push_back(0.5f - me.width / 2.0f);
  ys.push_back(0.5f - me.height / 2.0f);
  float x = snap_axis(raw_x, me.width, step, xs);
  float y = snap_axis(raw_y, me.height, step, ys);
  // Clamping after snapping keeps the whole box inside the canvas even when a snap target would
  // push it out.
  x = std::min(std::max(x, 0.0f), 1.0f - me.width);
  y = std::min(std::max(y, 0.0f), 1.0f - me.height);
  return {x, y};
}

config::Rgba premultiply(const config::Rgba& c) {
  // Rounds to nearest: 255 at alpha 128 gives (32640 + 127) / 255 = 128.
  auto mul = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * c[3] + 127) / 255); };
  return {mul(c[0]), mul(c[1]), mul(c[2]), c[3]};
}

bool black_text_on(const config::Rgba& c) {
  const auto p = premultiply(c);
  // The weights sum to 1000, so the threshold is a luma of 128 out of 255; a fully transparent
  // colour premultiplies to black and so gets white text.
  return p[0] * 299 + p[1] * 587 + p[2] * 114 >= 128000;
}

int preview_bar_count(const ViewerBox& box) {
  const std::uint64_t n = box.audio_bars_channel_count.value_or(2);
  if (n == 0) return 1;
  return static_cast<int>(std::min<std::uint64_t>(n, 16));
}

std::uint64_t number_edit(int value, const std::set<std::uint64_t>& in_use, std::optional<std::uint64_t> lowest_free) {
  // Out-of-range values clamp first, so 40 becomes 32; a taken number is then swapped for
  // lowest_free, or kept as typed when no free number is given.
  std::uint64_t n = static_cast<std::uint64_t>(std::clamp(value, 1, 32));
  if (in_use.count(n) && lowest_free) n = *lowest_free;
  return n;
}

float position_edit(int percent, bool coarse) {
  const float s = grid_step(coarse);
  // The fraction is rounded to whole grid steps: 37 with the coarse step 0.05 is 7.4 steps,
  // rounded to 7, so 0.35.
  return s * std::round((static_cast<float>(percent) / 100.0f) / s);
}

// Truncation shows 0.349 as 34.
int position_percent(float fraction) { return static_cast<int>(fraction * 100.0f); }

float size_edit(float percent) { return std::clamp(percent / 100.0f, 0.001f, 1.0f); }

// NDI sources are square, studio clocks 16:9 upright, audio bars six times their width, and other
// kinds 16:9 wide, so 0.25 wide gives 0.140625 by default.
float locked_height(ViewerType type, float width) {
  switch (type) {
    case ViewerType::NdiSource: return width;
    case ViewerType::StudioClock: return width * 16.0f / 9.0f;
    case ViewerType::AudioBars: return width * 6.0f;
    default: return width * 9.0f / 16.0f;
  }
}

std::uint64_t bar_count_edit(int value) { return static_cast<std::uint64_t>(std::clamp(value, 1, 16)); }

std::string box_title(const ViewerBox& box) {
  switch (box.viewer_type) {
    case ViewerType::NdiSource: return "Viewer #" + std::to_string(box.viewer_number);
    case ViewerType::Clock: return "Clock";
    case ViewerType::ClockDate: return "Clock Date";
    case ViewerType::StudioClock: return "Studio Clock";
    case ViewerType::Logo: return "Logo";
    case ViewerType::AudioBars: return "External Audio Bars";
  }
  // Reached only for a type value outside the listed cases, which gets an empty title.
  return {};
}

const std::vector<std::string>& quick_zones() {
  static const std::vector<std::string> zones = {
      "UTC",           "Europe/London",       "Europe/Paris",     "Europe/Berlin",     "Europe/Madrid",
      "Europe/Rome",   "Europe/Amsterdam",    "Europe/Zurich",    "Europe/Athens",     "Europe/Helsinki",
      "Europe/Moscow", "America/New_York",    "America/Chicago",  "America/Denver",    "America/Los_Angeles",
      "America/Toronto", "America/Vancouver", "America/Mexico_City", "America/Sao_Paulo", "America/Bogota",
      "America/Lima",  "Asia/Dubai",          "Asia/Kolkata",     "Asia/Bangkok",      "Asia/Singapore",
      "Asia/Hong_Kong", "Asia/Shanghai",      "Asia/Tokyo",       "Asia/Seoul",        "Australia/Sydney",
      "Australia/Melbourne", "Pacific/Auckland"};
  return zones;
}

bool is_zone_name(const std::string& name) { return config::find_time_zone(name) != nullptr; }

namespace {

std::string trimmed(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  // Only ASCII whitespace is trimmed; an all-space string returns empty.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

ZoneListView zone_list(const std::string& filter_text, const std::optional<std::string>& timezone) {
  ZoneListView view;
  const std::string typed = trimmed(filter_text);
  const std::string filter = lower(typed);
  // A blank filter returns the default view, with drawn false and no entries.
  if (filter.empty()) return view;
  view.drawn = true;
  // Local is listed when the filter is part of that word, so l, oca and local all list it.
  view.local_entry = std::string("local").find(filter) != std::string::npos;
  view.local_highlighted = view.local_entry && !timezone;
  for (const auto& z : quick_zones()) {
    if (lower(z).find(filter) == std::string::npos) continue;
    // first_match follows quick_zones order; zone_on_enter chooses it when the text is not an
    // exact zone name.
    if (!view.first_match) view.first_match = z;
    view.zones.push_back(z);
    if (timezone && *timezone == z) view.highlighted = z;
  }
  // use_name keeps the typed case because the lookup is exact, and is offered only when it differs
  // from the box's current zone.
  if (is_zone_name(typed) && (!timezone || *timezone != typed)) view.use_name = typed;
  return view;
}

std::optional<ZoneChoice> zone_on_enter(const std::string& filter_text, const std::optional<std::string>& timezone) {
  const std::string typed = trimmed(filter_text);
  // Blank text chooses local time without turning on the label.
  if (typed.empty()) return ZoneChoice{std::nullopt, false};
  // An exact zone name wins over filtering; otherwise the first quick-list match is chosen, and
  // with none, Enter gives no choice.
  if (is_zone_name(typed)) return ZoneChoice{typed, true};
  const ZoneListView view = zone_list(filter_text, timezone);
  if (view.first_match) return ZoneChoice{*view.first_match, true};
  return std::nullopt;
}

void apply_zone_choice(ViewerBox& box, const ZoneChoice& choice) {
  box.timezone = choice.timezone;
  // The label is switched on with City mode only when it was off; a label already shown keeps its
  // mode.
  if (choice.label_rule && !box.show_tz_label) {
    box.show_tz_label = true;
    box.tz_label_mode = config::TzLabelMode::City;
  }
}

config::Rgba shown_clock_color(const std::optional<config::Rgba>& stored) {
  // Unset shows opaque red; any fully transparent colour shows as all zeros, whatever its RGB.
  if (!stored) return {255, 0, 0, 255};
  if ((*stored)[3] == 0) return {0, 0, 0, 0};
  return *stored;
}

}  // namespace ovrex::designer
