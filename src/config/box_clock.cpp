/*
 * Turns a box's optional zone name into clock values: ClockContext captures one instant and the
 * local zone, so a label and a colour taken from the same context agree. A zone name that is
 * missing, empty or unlisted resolves to nullptr, and then the local zone is used. When the local
 * zone is unknown as well, UTC is used. The offset found this way feeds the label suffix and the
 * hue of the default background. Each member without a context reads the current one.
 */
#include "config/box_clock.h"

#include <date/tz.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/custom_layout.h"

namespace ovrex::config {

ClockContext ClockContext::current(const Clock& clock) {
  ClockContext context;
  context.now = clock.wall_now();
  // date::current_zone throws when the local zone cannot be determined, so the catch turns that
  // into nullptr, which stands for UTC.
  try {
    context.local_zone = date::current_zone();
  } catch (...) {
    context.local_zone = nullptr;
  }
  return context;
}

const date::time_zone* find_time_zone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    // locate_zone throws for a name the database does not list; that becomes nullptr here.
    return date::locate_zone(name);
  } catch (...) {
    return nullptr;
  }
}

std::string offset_text(std::int64_t offset_seconds) {
  // For -19800: magnitude 19800 gives hours 5 and minutes 19800 % 3600 / 60 = 30, so the result is
  // "-05:30".
  const std::int64_t magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  char text[32];
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", offset_seconds < 0 ? '-' : '+',
                static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude % 3600 / 60));
  return text;
}

std::array<std::uint8_t, 4> default_clock_bg_for_offset(std::int64_t offset_seconds) {
  // All in 32-bit floats: saturation 0.6 and value 0.35 give chroma 0.21 and base 0.14.
  constexpr float kChroma = 0.21000001f;
  constexpr float kBase = 0.13999999f;
  // At UTC+0 the hue is 12/26*360 ≈ 166.15, which is sector 2 with x ≈ 0.1615. After adding the
  // base and scaling, the colour is (36, 89, 77, 255).
  const float hours = std::clamp(static_cast<float>(offset_seconds) / 3600.0f, -12.0f, 14.0f);
  // UTC-12 gives 0 and UTC+14 gives 360, which fmod folds to 0, so both limits share one hue.
  float hue = std::fmod((hours + 12.0f) / 26.0f * 360.0f, 360.0f);
  if (hue < 0.0f) hue += 360.0f;
  const float e = hue / 60.0f;
  const int sector = static_cast<int>(std::floor(e));
  // e mod 2 computed with trunc. e is never negative here, so this matches floor-based modulo.
  const float e_mod_2 = e - 2.0f * std::trunc(e / 2.0f);
  const float x = kChroma * (1.0f - std::fabs(e_mod_2 - 1.0f));
  float r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = kChroma; g = x; break;
    case 1: r = x; g = kChroma; break;
    case 2: g = kChroma; b = x; break;
    case 3: g = x; b = kChroma; break;
    case 4: r = x; b = kChroma; break;
    // Sector 5 (hues 300 to 360), plus anything floor might push past it.
    default: r = kChroma; b = x; break;
  }
  auto byte = [](float component) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::round((component + kBase) * 255.0f)));
  };
  return {byte(r), byte(g), byte(b), 255};
}

namespace {

// The box's zone, or nullptr for the machine's local zone.
const date::time_zone* box_zone(const ViewerBox& box) {
  return box.timezone ? find_time_zone(*box.timezone) : nullptr;
}

// Seconds east of UTC of `zone` (the local zone when nullptr; UTC when that is unknown too).
std::int64_t offset_of(const date::time_zone* zone, const ClockContext& at) {
  if (zone == nullptr) zone = at.local_zone;
  if (zone == nullptr) return 0;
  // The offset in force at the instant, floored to whole seconds, so daylight saving time is
  // counted.
  return zone->get_info(std::chrono::floor<std::chrono::seconds>(at.now)).offset.count();
}

}  // namespace

std::string ViewerBox::format_in_timezone(std::string_view pattern, const ClockContext& at) const {
  const date::time_zone* zone = box_zone(*this);
  if (zone == nullptr) zone = at.local_zone;
  const auto instant = std::chrono::floor<std::chrono::seconds>(at.now);
  const std::string format(pattern);
  try {
    // Without any zone the instant is formatted as UTC.
    if (zone == nullptr) return date::format(format, instant);
    return date::format(format, date::make_zoned(zone, instant));
  } catch (...) {
    return {};  // a pattern the formatter cannot handle
  }
}

std::string ViewerBox::format_in_timezone(std::string_view pattern) const {
  return format_in_timezone(pattern, ClockContext::current());
}

std::optional<std::pair<std::string, std::optional<std::string>>> ViewerBox::tz_label_string(
    const ClockContext& at) const {
  if (!show_tz_label) return std::nullopt;
  std::string label;
  // The label uses the stored name even when the database does not list it, while the offset then
  // falls back to the local zone.
  if (!timezone) {
    label = "Local";
  } else if (tz_label_mode == TzLabelMode::TzName) {
    label = *timezone;
  } else {
    const std::size_t slash = timezone->rfind('/');
    // "America/New_York" becomes "New York"; a name without a slash is kept whole.
    label = slash == std::string::npos ? *timezone : timezone->substr(slash + 1);
    std::replace(label.begin(), label.end(), '_', ' ');
  }
  std::optional<std::string> suffix;
  const std::int64_t offset = offset_of(box_zone(*this), at);
  if (tz_offset_mode == TzOffsetMode::Utc) {
    suffix = "UTC" + offset_text(offset);
  } else if (tz_offset_mode == TzOffsetMode::Local) {
    // The difference from the machine's zone, so a box without its own zone always reads
    // "Local+00:00".
    suffix = "Local" + offset_text(offset - offset_of(nullptr, at));
  }
  return std::make_pair(std::move(label), std::move(suffix));
}

std::optional<std::pair<std::string, std::optional<std::string>>> ViewerBox::tz_label_string() const {
  return tz_label_string(ClockContext::current());
}

Rgba ViewerBox::default_clock_bg_by_timezone(const ClockContext& at) const {
  return default_clock_bg_for_offset(offset_of(box_zone(*this), at));
}

Rgba ViewerBox::default_clock_bg_by_timezone() const {
  return default_clock_bg_by_timezone(ClockContext::current());
}

}  // namespace ovrex::config
