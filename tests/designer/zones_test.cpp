// Time-zone choice of clock boxes: the filtered quick list, the "Use" button, Enter, the label
// rule; names are only looked up in the time-zone database's list.
#include <gtest/gtest.h>

#include "designer/editing.h"

namespace ovrex::designer {
namespace {

using config::ViewerType;

TEST(DesignerZones, ValidNamesIncludeLinksAndAreExact) {
  EXPECT_TRUE(is_zone_name("Asia/Kathmandu"));
  // "Asia/Katmandu" is a link name; it is accepted as well as the zone it points to.
  EXPECT_TRUE(is_zone_name("Asia/Katmandu"));
  EXPECT_TRUE(is_zone_name("US/Eastern"));
  EXPECT_TRUE(is_zone_name("UTC"));
  // The match is exact: a name that differs only in case is refused, as are paths and file names.
  EXPECT_FALSE(is_zone_name("europe/london"));
  EXPECT_FALSE(is_zone_name(""));
  EXPECT_FALSE(is_zone_name("/etc/passwd"));
  EXPECT_FALSE(is_zone_name("../../../etc/passwd"));
  EXPECT_FALSE(is_zone_name("Europe/../Europe/London"));
  EXPECT_FALSE(is_zone_name("zone.tab"));
}

TEST(DesignerZones, FilterTable) {
  struct Case {
    std::string filter;
    std::optional<std::string> timezone;
    bool local;
    std::vector<std::string> zones;
    std::optional<std::string> highlighted, use;
  };
  // "lon" lists one zone; "loc" only the local entry; padded "  UTC " is trimmed and highlighted
  // as the box's zone; a full valid name lists nothing but offers "Use" with the typed name, link
  // names kept as typed.
  const Case cases[] = {
      {"lon", std::nullopt, false, {"Europe/London"}, std::nullopt, std::nullopt},
      {"loc", std::nullopt, true, {}, std::nullopt, std::nullopt},
      {"  UTC ", "UTC", false, {"UTC"}, "UTC", std::nullopt},
      {"Asia/Kathmandu", std::nullopt, false, {}, std::nullopt, "Asia/Kathmandu"},
      {"Asia/Katmandu", "Asia/Kathmandu", false, {}, std::nullopt, "Asia/Katmandu"},
      {"asia/kathmandu", std::nullopt, false, {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const ZoneListView view = zone_list(c.filter, c.timezone);
    // Every filter above is drawn; only a filter of blanks (checked at the end) hides the list.
    EXPECT_TRUE(view.drawn);
    EXPECT_EQ(view.local_entry, c.local) << c.filter;
    EXPECT_EQ(view.zones, c.zones) << c.filter;
    EXPECT_EQ(view.highlighted, c.highlighted) << c.filter;
    EXPECT_EQ(view.use_name, c.use) << c.filter;
  }
  const ZoneListView a = zone_list("a", std::nullopt);
  EXPECT_TRUE(a.local_entry);
  // With no zone set on the box, the local entry is the highlighted one.
  EXPECT_TRUE(a.local_highlighted);
  EXPECT_EQ(a.first_match, "Europe/Paris");
  // Matching ignores case: every listed zone holds "a" or "A".
  for (const auto& z : a.zones) EXPECT_NE(z.find_first_of("aA"), std::string::npos) << z;
  EXPECT_FALSE(zone_list("   ", std::nullopt).drawn);
}

TEST(DesignerZones, EnterTable) {
  struct Case {
    std::string typed;
    std::optional<ZoneChoice> expected;
  };
  // An empty entry clears the zone without the label rule; "lon" and "a" take their first list
  // match; "europe/london" resolves through the list, while "asia/kathmandu" is neither listed nor
  // an exact name and gives nothing.
  const Case cases[] = {
      {"", ZoneChoice{std::nullopt, false}},
      {"lon", ZoneChoice{"Europe/London", true}},
      {"loc", std::nullopt},
      {"a", ZoneChoice{"Europe/Paris", true}},
      {"Asia/Kathmandu", ZoneChoice{"Asia/Kathmandu", true}},
      {"europe/london", ZoneChoice{"Europe/London", true}},
      {"asia/kathmandu", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = zone_on_enter(c.typed, "UTC");
    // ASSERT, so `c.expected` is only dereferenced when a choice was expected.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.typed;
    if (got) {
      EXPECT_EQ(got->timezone, c.expected->timezone) << c.typed;
      EXPECT_EQ(got->label_rule, c.expected->label_rule) << c.typed;
    }
  }
}

TEST(DesignerZones, LabelRuleTurnsTheLabelOnOnlyWhenOff) {
  ViewerBox box = blank_box(ViewerType::Clock, 0, 0, 0.1f, 0.1f);
  box.tz_label_mode = config::TzLabelMode::TzName;
  // No label rule: the label stays off.
  apply_zone_choice(box, {std::nullopt, false});
  EXPECT_FALSE(box.show_tz_label);
  // With the rule and the label off, the label is turned on in City mode.
  apply_zone_choice(box, {"Europe/London", true});
  EXPECT_TRUE(box.show_tz_label);
  EXPECT_EQ(box.tz_label_mode, config::TzLabelMode::City);
  EXPECT_EQ(box.timezone, "Europe/London");
  // The label is already on, so the rule leaves its mode as TzName.
  box.tz_label_mode = config::TzLabelMode::TzName;
  apply_zone_choice(box, {"Asia/Tokyo", true});
  EXPECT_EQ(box.tz_label_mode, config::TzLabelMode::TzName);
  // Clearing the zone leaves the label switched on.
  apply_zone_choice(box, {std::nullopt, false});
  EXPECT_FALSE(box.timezone);
  EXPECT_TRUE(box.show_tz_label);
}

}  // namespace
}  // namespace ovrex::designer
