// The slot table's rules on plain values, with a stepped clock.

#include "core/source_slots.h"

#include <gtest/gtest.h>

namespace ovrex::core {
namespace {

using namespace std::chrono_literals;
using ndi::NdiSource;

// Flattens a slot table into one entry per slot: the slot's URL, or "-" for a hole. A whole table
// can then be checked in one comparison, and each hole stays visible at its index.
std::vector<std::string> urls(const SourceSlots& slots) {
  std::vector<std::string> out;
  for (const auto& s : slots) out.push_back(s ? s->url : "-");
  return out;
}

TEST(SourceSlots, AVanishedSourceKeepsItsSlotFor60SecondsThenTheLowestHoleIsReused) {
  ManualClock clock;
  SourceSlots slots;
  const NdiSource a{"A", "10.0.0.1:1"}, b{"B", "10.0.0.2:1"}, c{"C", "10.0.0.3:1"}, d{"D", "10.0.0.4:1"};
  // The first reconcile fills the slots in listed order, A at 0, B at 1 and C at 2, and returns
  // true because the table changed.
  EXPECT_TRUE(reconcile_source_slots(slots, {a, b, c}, clock.now()));
  EXPECT_EQ(urls(slots), (std::vector<std::string>{a.url, b.url, c.url}));

  clock.advance(59s);
  // At 59 s B is unlisted but has not been gone for 60 s. Its slot stays with present cleared, and
  // the test expects false for this.
  EXPECT_FALSE(reconcile_source_slots(slots, {a, c}, clock.now())) << "a slot merely unseen is no change";
  ASSERT_TRUE(slots[1]);
  EXPECT_FALSE(slots[1]->present);
  clock.advance(1s);
  // B is listed again at 60 s, still within its keep time, so it goes back to index 1 instead of
  // taking a new slot.
  reconcile_source_slots(slots, {a, b, c}, clock.now());
  EXPECT_EQ(urls(slots), (std::vector<std::string>{a.url, b.url, c.url})) << "back within 60 s: same index";

  reconcile_source_slots(slots, {a, c}, clock.now());
  clock.advance(60s);
  // B was last listed at 60 s and this reconcile runs at 120 s. A full 60 s have passed, so its
  // slot becomes a hole.
  reconcile_source_slots(slots, {a, c}, clock.now());
  EXPECT_EQ(urls(slots), (std::vector<std::string>{a.url, "-", c.url})) << "a hole in the middle stays";
  reconcile_source_slots(slots, {a, c, d}, clock.now());
  // No slot holds D's URL, so D fills the lowest hole, index 1, rather than going after C.
  EXPECT_EQ(urls(slots), (std::vector<std::string>{a.url, d.url, c.url})) << "a new URL takes the lowest hole";
}

TEST(SourceSlots, ARenameAtTheSameUrlKeepsTheSlotAndTrailingHolesAreTrimmed) {
  ManualClock clock;
  SourceSlots slots;
  reconcile_source_slots(slots, {{"A", "u1"}, {"B", "u2"}, {"C", "u3"}}, clock.now());
  // u1 arrives under a new name. The slot at index 0 keeps its place, takes the new name, and the
  // call reports a change.
  EXPECT_TRUE(reconcile_source_slots(slots, {{"A renamed", "u1"}, {"B", "u2"}, {"C", "u3"}}, clock.now()));
  EXPECT_EQ(slots[0]->name, "A renamed");
  EXPECT_FALSE(reconcile_source_slots(slots, {{"A renamed", "u1"}, {"B", "u2"}, {"C", "u3"}}, clock.now()))
      << "nothing changed";

  clock.advance(60s);
  // B and C were last seen at 0 s and this call runs at 60 s, so both expire in the same call that
  // first finds them missing. As holes at the end, they are dropped and the table shrinks to one
  // slot.
  reconcile_source_slots(slots, {{"A renamed", "u1"}}, clock.now());
  EXPECT_EQ(urls(slots), (std::vector<std::string>{"u1"})) << "holes at the end are removed";
  clock.advance(60s);
  // u1 was last seen at 60 s. At 120 s, with nothing listed, it expires as well, which leaves an
  // empty table.
  reconcile_source_slots(slots, {}, clock.now());
  EXPECT_TRUE(slots.empty());
}

TEST(SourceSlots, TwoSourcesWithOneUrlShareASlotThatTakesTheLaterName) {
  ManualClock clock;
  SourceSlots slots;
  // Both entries share URL "u", so one slot is kept, and the later entry's name replaces the
  // earlier one.
  reconcile_source_slots(slots, {{"First", "u"}, {"Second", "u"}}, clock.now());
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0]->name, "Second");
  EXPECT_EQ(source_slot_index_by_name(slots, "Second"), 0u);
  EXPECT_EQ(source_slot_index_by_name(slots, "First"), std::nullopt);
}

TEST(SourceSlots, ANameFindsTheSlotListedNowBeforeOneKeptForASourceThatLeft) {
  const Clock::time_point t0{};
  // Builds a slot whose last-seen time is t0 plus the given seconds. These tables are only looked
  // up here and never reconciled.
  const auto slot = [&](const char* url, const char* name, std::chrono::seconds seen, bool present) {
    return std::optional<SourceSlot>(SourceSlot{url, name, t0 + seen, present});
  };
  struct Case {
    const char* what;
    SourceSlots slots;
    std::optional<std::size_t> found;
  };
  // The cases rank the candidates for one name. A present slot beats any kept one, whatever the
  // order. Among present slots, the lowest index wins. With none present, the latest last-seen
  // time wins: here 9 s at index 1 beats 7 s and 5 s.
  const Case cases[] = {
      {"the restarted source's new slot, after the stale one",
       {slot("old", "Cam", 10s, false), slot("new", "Cam", 12s, true)}, 1u},
      {"the slot listed now, wherever it is",
       {slot("new", "Cam", 12s, true), std::nullopt, slot("old", "Cam", 10s, false)}, 0u},
      {"none listed: the one seen last",
       {slot("a", "Cam", 5s, false), slot("b", "Cam", 9s, false), slot("c", "Cam", 7s, false)}, 1u},
      {"two listed under one name (two transports): the first",
       {slot("a", "Other", 12s, true), slot("full", "Cam", 12s, true), slot("hx", "Cam", 12s, true)}, 1u},
      {"no slot of that name", {slot("a", "Other", 12s, true), std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(source_slot_index_by_name(c.slots, "Cam"), c.found) << c.what;
}

TEST(SourceSlots, ASlotsListedSourceIsFoundByItsUrl) {
  const SourceSlots slots = {SourceSlot{"b:1", "Cam", {}, true}, std::nullopt, SourceSlot{"gone:1", "Old", {}, false}};
  const std::vector<NdiSource> sources = {{"Other", "a:1"}, {"Cam renamed", "b:1"}};
  // Slot 0 holds "b:1", which sits at position 1 of the current list under a new name. The result
  // is that list position, not the slot index.
  EXPECT_EQ(listed_source_index(slots, sources, 0), 1u) << "by URL, whatever the name";
  EXPECT_EQ(listed_source_index(slots, sources, 1), std::nullopt) << "a hole";
  EXPECT_EQ(listed_source_index(slots, sources, 2), std::nullopt) << "not listed now";
  EXPECT_EQ(listed_source_index(slots, sources, 3), std::nullopt) << "past the slots";
  EXPECT_EQ(listed_source_index(slots, {}, 0), std::nullopt) << "nothing listed";
}

TEST(BlockedSourceNames, TheTrimmedOutputNameIsBlockedBareAndInTheNetworkForm) {
  // White space is trimmed from both ends of the output name, and each launchpad name is joined to
  // it as "Studio - Page 1".
  const BlockedNames blocked = blocked_source_names("  Studio \t", {"Page 1"});
  EXPECT_EQ(blocked.names, (std::vector<std::string>{"Studio", "Studio - Page 1"}));
  struct Case {
    const char* name;
    bool blocked;
  };
  // A name is blocked when it equals a blocked name exactly, or is a non-empty host followed by
  // that name in parentheses. Case matters, so "studio" is not blocked. Longer names such as
  // "Studio 2" or "Studio - Page 1 copy" do not match either.
  const Case cases[] = {
      {"Studio", true},          {"Studio - Page 1", true}, {"HOST (Studio)", true},
      {"HOST (Studio - Page 1)", true}, {"my-mac.local (Studio)", true}, {"HOST (Studio 2)", false},
      {"studio", false},         {"(Studio)", false},       {"HOST (Studio - Page 2)", false},
      {"Studio - Page 1 copy", false},
  };
  for (const Case& c : cases) EXPECT_EQ(blocked.blocks(c.name), c.blocked) << c.name;

  EXPECT_EQ(blocked_source_names("Studio", {}).names, (std::vector<std::string>{"Studio"}));
}

TEST(BlockedSourceNames, EveryLaunchpadsProgramOutputIsBlockedInBothForms) {
  const BlockedNames blocked = blocked_source_names("Studio", {"Page 1", "Page 2", "Page 1"});
  // The repeated "Page 1" adds its name only once, and the names keep the order in which they
  // first appear.
  EXPECT_EQ(blocked.names, (std::vector<std::string>{"Studio", "Studio - Page 1", "Studio - Page 2"}))
      << "each name once";
  for (const char* name : {"Studio - Page 2", "HOST (Studio - Page 2)", "other.local (Studio - Page 1)"}) {
    EXPECT_TRUE(blocked.blocks(name)) << name;
  }
  EXPECT_FALSE(blocked.blocks("HOST (Studio - Page 3)"));
}

TEST(BlockedSourceNames, WithoutAnOutputNameTheLaunchpadOutputsAreBlockedUnderTheNamesTheyArePublishedAs) {
  // An output named " - Page 1" is published with its white space removed.
  const BlockedNames blocked = blocked_source_names(" \t ", {"Page 1"});
  // The blank output name trims to nothing, so only the launchpad form is listed and no bare name
  // is blocked.
  EXPECT_EQ(blocked.names, (std::vector<std::string>{"- Page 1"}));
  EXPECT_TRUE(blocked.blocks("HOST (- Page 1)"));
  EXPECT_FALSE(blocked.blocks(""));
  EXPECT_FALSE(blocked.blocks("HOST ()"));
  EXPECT_TRUE(blocked_source_names("   ", {}).names.empty());
}

TEST(TransportPreference, TheSameNameUnderThePreferredTransportIsChosen) {
  const std::vector<NdiSource> sources{{"CAM (Cam 1)", "10.0.0.1:5961"},
                                       {"CAM (Cam 1 HX)", "10.0.0.1:5962"},
                                       {"CAM (Cam 1)", "ndi-hx2://10.0.0.1:5963"},
                                       {"CAM (Cam 2)", "10.0.0.2:5961"}};
  // Index 2 is announced as HX through its URL.
  EXPECT_EQ(pick_source_index_by_transport_pref(sources, 0, TransportPreference::Hx), 2u);
  // Starting from the HX entry at 2 with full bandwidth preferred, the same name without the HX
  // mark, at 0, is chosen. "CAM (Cam 1 HX)" at 1 is a different name and is never a candidate.
  EXPECT_EQ(pick_source_index_by_transport_pref(sources, 2, TransportPreference::FullBandwidth), 0u);
  EXPECT_EQ(pick_source_index_by_transport_pref(sources, 0, TransportPreference::FullBandwidth), 0u);
  EXPECT_EQ(pick_source_index_by_transport_pref(sources, 2, TransportPreference::None), 2u);
  EXPECT_EQ(pick_source_index_by_transport_pref(sources, 3, TransportPreference::Hx), 3u) << "no HX variant";
  // An index past the end of the list is handed back as it is, neither clamped nor dropped.
  EXPECT_EQ(pick_source_index_by_transport_pref(sources, 9, TransportPreference::Hx), 9u) << "outside the list";
}

}  // namespace
}  // namespace ovrex::core
