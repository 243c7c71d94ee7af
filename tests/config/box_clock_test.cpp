/*
 * Tests the clock helpers of ViewerBox and two free functions: formatting the current time in a
 * box's time zone, building the zone label with its offset text, and picking a background colour
 * from the UTC offset. Each check builds a ClockContext from a fixed instant and a named local
 * zone, so results do not depend on the machine; only the last test uses the overloads without a
 * context. For the time and the colour, a box zone that is missing, empty or unknown falls back to
 * the local zone.
 */
#include "config/box_clock.h"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <string>

#include "config/custom_layout.h"

namespace ovrex::config {
namespace {

using namespace std::chrono;
using namespace date::literals;

// Builds a UTC instant from a calendar day plus hours and minutes; for example, 2025-01-15 plus 12
// h is 12:00 UTC.
system_clock::time_point utc(date::year_month_day day, hours h, minutes m = minutes(0)) {
  return date::sys_days(day) + h + m;
}

// The EXPECT_NE flags a local zone name that find_time_zone could not resolve, since every local
// zone used here must exist.
ClockContext at(system_clock::time_point now, const char* local_zone) {
  ClockContext context{now, find_time_zone(local_zone)};
  EXPECT_NE(context.local_zone, nullptr) << local_zone;
  return context;
}

// A Clock-type box whose timezone is the given text; nullopt leaves the box without a zone.
ViewerBox clock_box(std::optional<std::string> zone) {
  ViewerBox box;
  box.viewer_type = ViewerType::Clock;
  box.timezone = std::move(zone);
  return box;
}

TEST(BoxClockTime, FormatsTheCurrentTimeInTheBoxZoneOrLocally) {
  const auto noon_jan = utc(2025_y / 1 / 15, hours(12));
  const auto late_dec = utc(2024_y / 12 / 31, hours(23), minutes(30));
  const auto summer = utc(2025_y / 7 / 1, hours(12), minutes(5)) + seconds(7) + milliseconds(900);
  // Tokyo is UTC+9, so 12:00 UTC shows as 21:00. 23:30 UTC on 31 December is 00:30 on 1 January in
  // Berlin (UTC+1), so the date rolls over. Dmy and Mdy both give 01/01/2025 because day and month
  // are equal; the UTC box with a Berlin local zone shows the day first as 31/12/2024. In summer
  // Berlin is UTC+2, and the 900 ms are dropped rather than rounded, giving 14:05:07.
  const struct {
    std::optional<std::string> zone;
    const char* local;
    system_clock::time_point now;
    std::string pattern;
    const char* text;
  } cases[] = {
      {"Asia/Tokyo", "Europe/London", noon_jan, "%H:%M:%S", "21:00:00"},
      {"Europe/Berlin", "UTC", late_dec, "%Y-%m-%d", "2025-01-01"},
      {"Europe/Berlin", "UTC", late_dec, std::string(date_format_pattern(DateFormat::Dmy)), "01/01/2025"},
      {"Europe/Berlin", "UTC", late_dec, std::string(date_format_pattern(DateFormat::Mdy)), "01/01/2025"},
      {"UTC", "Europe/Berlin", late_dec, std::string(date_format_pattern(DateFormat::Dmy)), "31/12/2024"},
      {"Europe/Berlin", "UTC", summer, "%H:%M:%S", "14:05:07"},
      {"America/New_York", "UTC", summer, "%H:%M", "08:05"},
      {"Asia/Kolkata", "UTC", summer, "%S", "07"},
      {std::nullopt, "America/New_York", noon_jan, "%H:%M:%S", "07:00:00"},
      {"", "America/New_York", noon_jan, "%H:%M:%S", "07:00:00"},
      {"Mars/Olympus_Mons", "Asia/Tokyo", noon_jan, "%H:%M:%S", "21:00:00"},
      {"asia/tokyo", "UTC", noon_jan, "%H:%M:%S", "12:00:00"},
  };
  // Missing and empty zones both use the local zone: 07:00 in New York, which is UTC-5 in January.
  // An unknown name gives the local Tokyo time. The lower-case name does not resolve to Tokyo and
  // gives 12:00, which here is also the UTC local time.
  for (const auto& c : cases) {
    EXPECT_EQ(clock_box(c.zone).format_in_timezone(c.pattern, at(c.now, c.local)), c.text)
        << c.zone.value_or("<none>") << " " << c.pattern;
  }
}

TEST(BoxClockLabel, NamesTheZoneAndItsOffset) {
  const auto winter = utc(2025_y / 1 / 15, hours(12));
  const auto summer = utc(2025_y / 7 / 1, hours(12));
  using Label = std::optional<std::pair<std::string, std::optional<std::string>>>;
  // The label is nullopt whenever show_tz_label is false, and the name is "Local" when the box has
  // no zone. City mode shows the last part of the name with underscores as spaces, so
  // America/Argentina/Buenos_Aires becomes Buenos Aires; TzName shows the whole name. A Local
  // offset is the box offset minus the local one: New York against Kolkata in January is -5:00 −
  // 5:30 = -10:30, and Kolkata against Berlin in summer is 5:30 − 2:00 = +3:30.
  const struct {
    std::optional<std::string> zone;
    bool show;
    TzLabelMode label_mode;
    TzOffsetMode offset_mode;
    const char* local;
    system_clock::time_point now;
    Label label;
  } cases[] = {
      {"Asia/Tokyo", false, TzLabelMode::TzName, TzOffsetMode::Utc, "UTC", winter, std::nullopt},
      {std::nullopt, true, TzLabelMode::City, TzOffsetMode::Utc, "Europe/Paris", winter,
       Label{{"Local", "UTC+01:00"}}},
      {std::nullopt, true, TzLabelMode::TzName, TzOffsetMode::None, "Europe/Paris", winter, Label{{"Local", std::nullopt}}},
      {std::nullopt, true, TzLabelMode::City, TzOffsetMode::Utc, "Europe/Paris", summer, Label{{"Local", "UTC+02:00"}}},
      {"Asia/Kolkata", true, TzLabelMode::TzName, TzOffsetMode::Utc, "UTC", winter, Label{{"Asia/Kolkata", "UTC+05:30"}}},
      {"America/New_York", true, TzLabelMode::City, TzOffsetMode::Local, "America/New_York", winter,
       Label{{"New York", "Local+00:00"}}},
      {"America/New_York", true, TzLabelMode::City, TzOffsetMode::Local, "Asia/Kolkata", winter,
       Label{{"New York", "Local-10:30"}}},
      {"Asia/Kolkata", true, TzLabelMode::City, TzOffsetMode::Local, "Europe/Berlin", summer,
       Label{{"Kolkata", "Local+03:30"}}},
      {"America/Argentina/Buenos_Aires", true, TzLabelMode::City, TzOffsetMode::None, "UTC", winter,
       Label{{"Buenos Aires", std::nullopt}}},
      {"UTC", true, TzLabelMode::City, TzOffsetMode::Utc, "Asia/Tokyo", winter, Label{{"UTC", "UTC+00:00"}}},
      {"America/St_Johns", true, TzLabelMode::City, TzOffsetMode::Utc, "UTC", winter, Label{{"St Johns", "UTC-03:30"}}},
      {"Mars/Olympus_Mons", true, TzLabelMode::City, TzOffsetMode::Utc, "Europe/Berlin", winter,
       Label{{"Olympus Mons", "UTC+01:00"}}},
      {"Mars/Olympus_Mons", true, TzLabelMode::City, TzOffsetMode::Local, "Europe/Berlin", winter,
       Label{{"Olympus Mons", "Local+00:00"}}},
      {"", true, TzLabelMode::TzName, TzOffsetMode::Utc, "America/New_York", winter, Label{{"", "UTC-05:00"}}},
      {"", true, TzLabelMode::City, TzOffsetMode::Local, "America/New_York", winter, Label{{"", "Local+00:00"}}},
  };
  // An unknown zone keeps its name text but takes the local zone's offset: Berlin's +01:00, which
  // is Local+00:00. An empty zone keeps an empty name rather than "Local", and its offset likewise
  // comes from the local zone.
  for (const auto& c : cases) {
    ViewerBox box = clock_box(c.zone);
    box.show_tz_label = c.show;
    box.tz_label_mode = c.label_mode;
    box.tz_offset_mode = c.offset_mode;
    EXPECT_EQ(box.tz_label_string(at(c.now, c.local)), c.label) << c.zone.value_or("<none>") << " in " << c.local;
  }
}

// Leftover seconds are truncated, not rounded, and the sign follows the offset even when the
// result is zero. So -59 s gives -00:00, and -5459 s (1 h 30 min 59 s) gives -01:30; 19800 s is 5
// h 30 min.
TEST(BoxClockLabel, OffsetTextKeepsHoursAndMinutesOnly) {
  EXPECT_EQ(offset_text(19800), "+05:30");
  EXPECT_EQ(offset_text(-18000), "-05:00");
  EXPECT_EQ(offset_text(0), "+00:00");
  EXPECT_EQ(offset_text(-59), "-00:00");
  EXPECT_EQ(offset_text(-(3600 + 30 * 60 + 59)), "-01:30");
  EXPECT_EQ(offset_text(50400), "+14:00");
}

// Offsets of -12 h and below, and those above +12 h (+14 h, -13 h, +15 h), all expect one shared
// colour, while +12 h itself has its own. The alpha is 255 in every case.
TEST(BoxClockColour, HueFollowsTheOffsetFromUtc) {
  const struct {
    std::int64_t offset;
    std::array<std::uint8_t, 4> colour;
  } cases[] = {
      {0, {36, 89, 77, 255}},
      {3600, {36, 89, 89, 255}},
      {7200, {36, 77, 89, 255}},
      {19800, {38, 36, 89, 255}},
      {32400, {81, 36, 89, 255}},
      {43200, {89, 36, 60, 255}},
      {-18000, {56, 89, 36, 255}},
      {-28800, {89, 85, 36, 255}},
      {-43200, {89, 36, 36, 255}},
      {50400, {89, 36, 36, 255}},
      {-13 * 3600, {89, 36, 36, 255}},
      {15 * 3600, {89, 36, 36, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(default_clock_bg_for_offset(c.offset), c.colour) << c.offset;
}

TEST(BoxClockColour, UsesTheBoxZoneOrTheLocalOne) {
  const auto winter = utc(2025_y / 1 / 15, hours(12));
  const auto summer = utc(2025_y / 7 / 1, hours(12));
  const struct {
    std::optional<std::string> zone;
    const char* local;
    system_clock::time_point now;
    Rgba colour;
  } cases[] = {
      {"Asia/Tokyo", "UTC", winter, {81, 36, 89, 255}},
      {"Asia/Kolkata", "UTC", winter, {38, 36, 89, 255}},
      {"Europe/Berlin", "UTC", winter, {36, 89, 89, 255}},
      {"Europe/Berlin", "UTC", summer, {36, 77, 89, 255}},
      {"America/New_York", "UTC", winter, {56, 89, 36, 255}},
      {"Pacific/Kiritimati", "UTC", winter, {89, 36, 36, 255}},
      {std::nullopt, "America/Los_Angeles", winter, {89, 85, 36, 255}},
      {"Mars/Olympus_Mons", "Asia/Tokyo", winter, {81, 36, 89, 255}},
      {"", "Europe/London", winter, {36, 89, 77, 255}},
  };
  // Each colour matches the one the test above expects for the zone's offset at that instant.
  // Berlin gives the +1 h colour in January and the +2 h one in July, and Kiritimati (+14 h) gives
  // the shared out-of-range colour. An unknown or empty zone gives the colour of the local zone's
  // offset (Tokyo +9 h, London 0).
  for (const auto& c : cases)
    EXPECT_EQ(clock_box(c.zone).default_clock_bg_by_timezone(at(c.now, c.local)), c.colour)
        << c.zone.value_or("<none>");
}

TEST(BoxClock, WithoutAContextReadsTheMachine) {
  // Only the shape can be checked against the real clock and zone.
  ViewerBox box = clock_box("Asia/Tokyo");
  box.show_tz_label = true;
  // HH:MM:SS is always eight characters, whatever the real time is.
  EXPECT_EQ(box.format_in_timezone("%H:%M:%S").size(), 8u);
  EXPECT_EQ(box.tz_label_string()->first, "Tokyo");
  // Tokyo keeps UTC+9 all year, so the expected colour holds on any day the test runs.
  EXPECT_EQ(box.default_clock_bg_by_timezone(), (Rgba{81, 36, 89, 255}));
}

}  // namespace
}  // namespace ovrex::config
