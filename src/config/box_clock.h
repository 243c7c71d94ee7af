#pragma once
// What the clock operations of layout boxes read from the machine, and their pure parts.
// The operations themselves are members of ViewerBox (custom_layout.h): the time in a box's
// zone, the zone label with its offset suffix, and the zone's default background colour.
//
// A box's zone is the one its `timezone` names when that name is present, not empty and listed
// in the time-zone database (exact, case-sensitive); otherwise the machine's local zone.
// Offsets are seconds east of UTC in force at the instant, daylight saving time included.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace date {
class time_zone;
}

namespace ovrex::config {

// The current instant and the machine's local zone.
struct ClockContext {
  std::chrono::system_clock::time_point now;
  const date::time_zone* local_zone = nullptr;  // nullptr stands for UTC

  // The wall time of `clock` and the system's local zone (UTC when it cannot be determined).
  static ClockContext current(const Clock& clock = system_clock());
};

// The zone of that name in the system's time-zone database, or nullptr when it is not listed.
const date::time_zone* find_time_zone(std::string_view name);

// "+05:30", "-05:00", "+00:00": sign, whole hours and whole minutes; leftover seconds dropped.
std::string offset_text(std::int64_t offset_seconds);

// The background of a clock whose zone is `offset_seconds` east of UTC: a dark colour whose hue
// runs round the circle from UTC-12 to UTC+14 (offsets beyond take the nearer limit), as red,
// green, blue and alpha 255.
std::array<std::uint8_t, 4> default_clock_bg_for_offset(std::int64_t offset_seconds);

}  // namespace ovrex::config
