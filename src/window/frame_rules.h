#pragma once
// The frame's small timing and placement rules as plain functions: repaint intervals, the hot
// zones that bring back the menu bar and the PTZ panel in full screen, the PTZ target choice, the
// launchpad notice's fading and the texture-upload interval.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace ovrex::window {

using TimePoint = Clock::time_point;

inline constexpr std::chrono::milliseconds kIdleRepaint{100};
inline constexpr std::chrono::milliseconds kUnknownRateRepaint{16};
inline constexpr float kHotZonePoints = 8.0f;
inline constexpr std::chrono::seconds kMenuBarLinger{10};
inline constexpr std::chrono::seconds kPtzPanelLinger{5};
inline constexpr std::chrono::seconds kNoticeShown{6};

// Slightly faster than the fastest source (x 0.95), never faster than every 8 ms; 16 ms when no
// rate of at least 1 is known.
std::chrono::milliseconds active_repaint_interval(double highest_rate);
// While program outputs run: max(16, 1000 / max(fps, 1)) ms.
std::chrono::milliseconds output_repaint_interval(std::uint32_t output_fps);
// max(1000 / max(fps, 1), 1) ms.
std::chrono::milliseconds upload_interval(std::uint32_t texture_upload_fps);

// A rectangle in points; the empty one has min = +infinity and max = -infinity.
struct Rect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  static Rect empty();
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
};

// Whether the pointer is in the top band that shows the menu bar in full screen: down to the
// bottom of the bar last drawn, at least 8 points.
bool menu_bar_hot(std::optional<float> pointer_y, const Rect& top_bar);
// Whether the pointer is in the last 8 points of the content width.
bool ptz_panel_hot(std::optional<float> pointer_x, float content_width);

// A panel that shows in full screen while the pointer is in its hot zone or a popup is open, and
// for `linger` after. Outside full screen the timer is forgotten and `shown_outside` decides.
bool lingering_visible(bool fullscreen, bool hot_or_popup, std::optional<TimePoint>& hide_at, TimePoint now,
                       std::chrono::seconds linger, bool shown_outside);

// The PTZ target: the selected viewer when it has PTZ; else the previous target while it has;
// else the first viewer that has; else none. `has_ptz[i]` for every viewer.
std::optional<std::size_t> choose_ptz_target(std::optional<std::size_t> selected, std::optional<std::size_t> previous,
                                             const std::vector<bool>& has_ptz);
// The panel's automatic open flag after the choice (`had_before`: a target was tracked before).
bool ptz_panel_auto_open(bool open, std::optional<std::size_t> selected, bool selected_has_ptz, bool has_target,
                         bool had_before, bool fullscreen);

// The notice's alpha for `remaining` seconds before its deadline: min(remaining / 6, 1) x 200,
// truncated.
int notice_alpha(float remaining_seconds);
// One frame of the notice: clears text and deadline once `now` is past it (nothing drawn);
// otherwise the alpha to draw the text with, when there is a text.
std::optional<int> notice_step(std::optional<std::string>& text, std::optional<TimePoint>& until, TimePoint now);

// The offset from the left that centres an item `width` wide in `available` (0 when it is wider).
float centred_left(float available, float width);

// The highest frame rate over the viewers' frame information (n / d; 0 when d is 0).
double frame_rate_of(std::int32_t numerator, std::int32_t denominator);

}  // namespace ovrex::window
