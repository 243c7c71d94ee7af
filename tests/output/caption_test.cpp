/*
 * Tests resolve_caption, which expands a caption template. {viewer} gives the viewer index plus
 * one. {source} gives the source name, or "No Source" without one. {res} gives width×height, {fps}
 * the rate to one decimal, and {tally} PROGRAM, PREVIEW or nothing. {date} and {time} come from a
 * clock's wall time in the given zone. Anything else, including unknown, empty, unclosed or nested
 * braces and upper-case names, is copied as it stands. A template made only of blanks, Unicode
 * blanks included, resolves to an empty string.
 */
#include "output/caption.h"

#include <gtest/gtest.h>

#include "config/box_clock.h"

namespace ovrex::output {
namespace {

using ndi::TallyState;

struct CaptionCase {
  const char* name;
  std::string tmpl;
  std::size_t viewer_index;
  std::optional<std::string> source;
  TallyState tally;
  std::optional<Resolution> resolution;
  float fps;
  std::string expected;
};

TEST(ResolveCaption, ReplacesKnownTokensAndKeepsEverythingElse) {
  // An index of 2 shows as "Cam 3": the viewer number counts from one.
  const std::vector<CaptionCase> cases = {
      {"source and viewer", "Cam {viewer}: {source}", 2, "CAM-A", TallyState::None, {}, 25, "Cam 3: CAM-A"},
      {"no source", "Cam {viewer}: {source}", 2, {}, TallyState::None, {}, 25, "Cam 3: No Source"},
      {"missing resolution keeps the blank", "{res} at {fps}", 0, "S", TallyState::None, {}, 29.97f, " at 30.0"},
      {"resolution", "{res}", 0, "S", TallyState::None, Resolution{1920, 1080}, 0, "1920x1080"},
      {"fps whole", "{fps}", 0, {}, TallyState::None, {}, 25.0f, "25.0"},
      {"fps fraction", "{fps}", 0, {}, TallyState::None, {}, 59.94f, "59.9"},
      {"tokens are case-sensitive", "{SOURCE}", 0, "S", TallyState::None, {}, 0, "{SOURCE}"},
      {"unknown token", "{foo}", 0, "S", TallyState::None, {}, 0, "{foo}"},
      {"empty token", "{}", 0, "S", TallyState::None, {}, 0, "{}"},
      {"unclosed brace", "Tally {tally", 0, "S", TallyState::Program, {}, 0, "Tally {tally"},
      {"brace inside a token", "{{viewer}", 0, "S", TallyState::None, {}, 0, "{{viewer}"},
      {"blanks only", "   ", 0, "S", TallyState::None, {}, 0, ""},
      {"unicode blanks only", "\u3000\t\u00a0", 0, "S", TallyState::None, {}, 0, ""},
      {"blanks around a token stay", " {viewer} ", 0, "S", TallyState::None, {}, 0, " 1 "},
      {"no tally", "{tally}", 0, "S", TallyState::None, {}, 0, ""},
      {"program", "{tally}", 0, "S", TallyState::Program, {}, 0, "PROGRAM"},
      {"preview", "{tally}", 0, "S", TallyState::Preview, {}, 0, "PREVIEW"},
      {"other characters are copied", "Ünï {viewer} ✓", 4, "S", TallyState::None, {}, 0, "Ünï 5 ✓"},
      {"empty", "", 0, "S", TallyState::None, {}, 0, ""},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> source =
        c.source ? std::optional<std::string_view>(*c.source) : std::nullopt;
    EXPECT_EQ(resolve_caption(c.tmpl, c.viewer_index, source, c.tally, c.resolution, c.fps), c.expected) << c.name;
  }
}

TEST(ResolveCaption, TimeAndDateAreTheLocalWallClock) {
  ManualClock clock;
  // 22:34:56 on 1 July 2024 as the wall-clock instant.
  clock.set_wall(std::chrono::sys_days(std::chrono::year(2024) / 7 / 1) + std::chrono::hours(22) +
                 std::chrono::minutes(34) + std::chrono::seconds(56));
  const auto* berlin = config::find_time_zone("Europe/Berlin");
  ASSERT_NE(berlin, nullptr);
  // Berlin is two hours ahead in July, which carries the time past midnight into 2 July. Dates are
  // written day/month/year.
  EXPECT_EQ(resolve_caption("{date} {time}", 0, {}, TallyState::None, {}, 0, clock, berlin), "02/07/2024 00:34:56");
  // With no time zone the wall time is shown as it stands.
  EXPECT_EQ(resolve_caption("{time}|{date}", 0, {}, TallyState::None, {}, 0, clock, nullptr), "22:34:56|01/07/2024");
}

}  // namespace
}  // namespace ovrex::output
