/*
 * Holds the frame's timing and placement rules as plain functions. The only state they change is
 * what the caller passes by reference: the linger deadline, and the notice's text and deadline.
 * The caller keeps these between frames and hands them back each frame.
 */
#include "window/frame_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrex::window {

std::chrono::milliseconds active_repaint_interval(double highest_rate) {
  // The negated test also sends NaN to the fallback. E.g. 50 fps gives 1000 / 50 x 0.95 = 19 ms;
  // 240 fps gives 3.9 ms, raised to 8.
  if (!(highest_rate >= 1.0)) return kUnknownRateRepaint;
  const double ms = 1000.0 / highest_rate * 0.95;
  return std::chrono::milliseconds(std::max<std::int64_t>(static_cast<std::int64_t>(ms), 8));
}

std::chrono::milliseconds output_repaint_interval(std::uint32_t output_fps) {
  const std::uint32_t fps = std::max<std::uint32_t>(output_fps, 1);
  // Integer division: 60 fps gives 16 ms, 25 fps gives 40 ms; 0 fps counts as 1, giving 1000 ms.
  return std::chrono::milliseconds(std::max<std::uint32_t>(16, 1000 / fps));
}

std::chrono::milliseconds upload_interval(std::uint32_t texture_upload_fps) {
  const std::uint32_t fps = std::max<std::uint32_t>(texture_upload_fps, 1);
  // Above 1000 fps the quotient is 0, so it is raised to 1 ms.
  return std::chrono::milliseconds(std::max<std::uint32_t>(1000 / fps, 1));
}

Rect Rect::empty() {
  const float inf = std::numeric_limits<float>::infinity();
  // With these inverted bounds, min or max with any real coordinate yields that coordinate; width
  // and height are negative infinity.
  return Rect{inf, inf, -inf, -inf};
}

bool menu_bar_hot(std::optional<float> pointer_y, const Rect& top_bar) {
  // No pointer position is never hot; since an empty Rect's max_y is -infinity, the band is still
  // 8 points before any bar was drawn.
  return pointer_y && *pointer_y <= std::max(kHotZonePoints, top_bar.max_y);
}

bool ptz_panel_hot(std::optional<float> pointer_x, float content_width) {
  return pointer_x && *pointer_x >= content_width - kHotZonePoints;
}

bool lingering_visible(bool fullscreen, bool hot_or_popup, std::optional<TimePoint>& hide_at, TimePoint now,
                       std::chrono::seconds linger, bool shown_outside) {
  if (!fullscreen) {
    // Dropping the deadline means re-entering full screen starts hidden until the pointer reaches
    // the zone or a popup opens.
    hide_at.reset();
    return shown_outside;
  }
  // Each hot frame pushes the deadline out again, so the panel stays for linger after the pointer
  // last left.
  if (hot_or_popup) hide_at = now + linger;
  return hide_at && now <= *hide_at;
}

std::optional<std::size_t> choose_ptz_target(std::optional<std::size_t> selected, std::optional<std::size_t> previous,
                                             const std::vector<bool>& has_ptz) {
  auto ptz = [&](std::optional<std::size_t> v) { return v && *v < has_ptz.size() && has_ptz[*v]; };
  if (ptz(selected)) return selected;
  if (ptz(previous)) return previous;
  for (std::size_t i = 0; i < has_ptz.size(); ++i) {
    if (has_ptz[i]) return i;
  }
  return std::nullopt;
}

bool ptz_panel_auto_open(bool open, std::optional<std::size_t> selected, bool selected_has_ptz, bool has_target,
                         bool had_before, bool fullscreen) {
  // With no selection, losing the tracked target closes the panel; otherwise the flag is kept.
  if (!selected) return (had_before && !has_target) ? false : open;
  // Opens only when a target newly appears, the selected viewer has PTZ and the window is not in
  // full screen.
  if (has_target && selected_has_ptz && !had_before && !fullscreen) return true;
  if (!has_target && had_before) return false;
  return open;
}

int notice_alpha(float remaining_seconds) {
  // E.g. 3 s remaining gives 3 / 6 x 200 = 100; 6 s or more stays at 200.
  const float f = std::min(remaining_seconds / 6.0f, 1.0f);
  return static_cast<int>(f * 200.0f);
}

std::optional<int> notice_step(std::optional<std::string>& text, std::optional<TimePoint>& until, TimePoint now) {
  if (!until) return std::nullopt;
  // Both are cleared together, so later frames return at the first check until a new deadline is
  // set.
  if (now > *until) {
    until.reset();
    text.reset();
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  const float remaining = std::chrono::duration<float>(*until - now).count();
  return notice_alpha(remaining);
}

float centred_left(float available, float width) { return std::max((available - width) / 2, 0.0f); }

double frame_rate_of(std::int32_t numerator, std::int32_t denominator) {
  // A zero denominator gives 0 instead of dividing by zero.
  if (denominator == 0) return 0.0;
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

}  // namespace ovrex::window
