#pragma once
// The designer's editing rules as plain functions over layout boxes: viewer numbering, the
// tiling rule for new boxes, the boxes each add button creates, drag snapping, canvas geometry,
// and the value rules of the properties editors. Nothing here draws or touches the file system.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/custom_layout.h"

namespace ovrex::designer {

using config::ViewerBox;
using config::ViewerType;

inline constexpr std::uint64_t kMaxViewers = 32;
inline constexpr char kViewerLimitText[] = "✗ Viewer limit reached (32)";

// Side of each viewer preset (index 0 to 5) and its button caption.
inline constexpr float kPresetSides[6] = {1.0f, 0.5f, 1.0f / 3.0f, 0.25f, 0.125f, 0.0625f};
inline constexpr const char* kPresetLabels[6] = {"Full (1/1)",    "Half (1/2)",    "Third (1/3)",
                                                 "Quarter (1/4)", "Eighth (1/8)", "Sixteenth (1/16)"};

// The lowest number 1..32 that no NdiSource box holds (widget boxes do not count).
std::optional<std::uint64_t> next_ndi_number_opt(const std::vector<ViewerBox>& boxes);

// Gives duplicate NdiSource numbers fresh ones from a single forward pass over 1..32 that skips
// every number in use; duplicates beyond the free numbers keep theirs. True when any changed.
bool renumber_duplicates(std::vector<ViewerBox>& boxes);

// One row of boxes: boxes whose tops lie within 0.01 of each other share a row.
struct BoxRow {
  float y;       // the top of the row's first box
  float height;  // the tallest box's height
  float right;   // the right end of the row's rightmost box
};
// The rows of `boxes`, top to bottom (rows with the same top keep their first-seen order).
std::vector<BoxRow> box_rows(const std::vector<ViewerBox>& boxes);

// Where a new box of w x h goes: at the right end of the first row (by y) it fits in, else at the
// start of a new row below the last one (pulled up so it ends inside the canvas).
std::pair<float, float> compute_tiled_position(const std::vector<ViewerBox>& boxes, float w, float h);

// A box with the defaults every added box has (no optional field set).
ViewerBox blank_box(ViewerType type, float x, float y, float w, float h);
// The size and font scale of a new clock widget of that kind (Clock, ClockDate, StudioClock).
struct ClockKindSpec {
  float width, height, font_scale;
};
ClockKindSpec clock_spec(ViewerType type);
inline constexpr float kLogoWidth = 0.25f, kLogoHeight = 0.14f;
inline constexpr float kAudioBarsWidth = 0.045f, kAudioBarsHeight = 0.3f;

// The letter after `letter` for the next clock widget ("Z" stays "Z").
char32_t advance_clock_letter(char32_t letter);

// Status text of a deletion: viewer numbers removed and widgets removed. None when both are empty.
std::optional<std::string> deletion_status(std::vector<std::uint64_t> viewer_numbers, int widgets);

// ---- Canvas geometry ----

// The canvas size in a free area of W x H: full width, 16:9 unless the area is lower.
std::pair<float, float> canvas_size(float free_width, float free_height);
// Fractions at which grid lines are drawn for a step (accumulated in 32-bit floats, below 1).
std::vector<float> grid_positions(float step);
inline float grid_step(bool coarse) { return coarse ? 0.05f : 0.01f; }

// The snapped value of one edge: grid or own-size multiple, or a candidate within 0.02.
float snap_value(float v, float size, float step, const std::vector<float>& candidates);
// The snapped and clamped top-left of box `index` when its raw top-left is (raw_x, raw_y).
std::pair<float, float> snap_drag(const std::vector<ViewerBox>& boxes, std::size_t index, float raw_x, float raw_y,
                                  float step);

// Colour components premultiplied by alpha, as the toolkit draws an unmultiplied colour.
config::Rgba premultiply(const config::Rgba& c);
// True when black reads on this (unmultiplied) colour, by the luma of its premultiplied form.
bool black_text_on(const config::Rgba& c);
// Bars drawn by an AudioBars preview: 2 when unset, 1 for 0, at most 16.
int preview_bar_count(const ViewerBox& box);

// ---- Properties editors ----

// Number typed for the edited viewer: clamped to 1..32, then the lowest free number when the
// value is held by another viewer box (and a free number exists).
std::uint64_t number_edit(int value, const std::set<std::uint64_t>& in_use,
                          std::optional<std::uint64_t> lowest_free);
// A percentage typed into X or Y, snapped to the grid step.
float position_edit(int percent, bool coarse);
// The integer percentage shown in X or Y (rounded toward zero).
int position_percent(float fraction);
// A percentage typed into Width or Height: clamped to 0.001..1.
float size_edit(float percent);
// The height the aspect lock gives a box of that kind and width (not clamped).
float locked_height(ViewerType type, float width);
// Preview bar count typed: clamped to 1..16.
std::uint64_t bar_count_edit(int value);
// Panel title of the box.
std::string box_title(const ViewerBox& box);

// ---- Time zones ----

// The quick list of zones offered while filtering.
const std::vector<std::string>& quick_zones();
// True when `name` is a zone or link name of the time-zone database, exactly as spelled. The name
// is only looked up in the database's list.
bool is_zone_name(const std::string& name);

// What the zone list shows for a filter text and the box's zone.
struct ZoneListView {
  bool drawn = false;        // filter not empty
  bool local_entry = false;  // "Local" listed
  bool local_highlighted = false;
  std::vector<std::string> zones;  // quick-list entries shown
  std::optional<std::string> highlighted;
  std::optional<std::string> first_match;
  std::optional<std::string> use_name;  // "Use " button for a typed valid name
};
ZoneListView zone_list(const std::string& filter_text, const std::optional<std::string>& timezone);

// The outcome of Enter in the filter field.
struct ZoneChoice {
  std::optional<std::string> timezone;  // absent: local time
  bool label_rule = false;
};
std::optional<ZoneChoice> zone_on_enter(const std::string& filter_text, const std::optional<std::string>& timezone);
// Stores a chosen zone and applies the label rule when asked.
void apply_zone_choice(ViewerBox& box, const ZoneChoice& choice);

// The colour the colour button shows for a stored clock colour.
config::Rgba shown_clock_color(const std::optional<config::Rgba>& stored);

}  // namespace ovrex::designer
