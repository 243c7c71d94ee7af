/*
 * Checks the helpers that choose a source: whether an address is local, grouping by host, menu
 * captions and the current-entry mark, switching to a same-named source of another transport kind,
 * and TypedSourceNumber. TypedSourceNumber gathers typed digits over successive feed calls; the
 * tests pass explicit time points, so its timeout is checked without waiting.
 */
#include "viewer/source_choice.h"

#include <gtest/gtest.h>

namespace ovrex::viewer {
namespace {

using framework::InputEvent;
using framework::Key;
using Clock = TypedSourceNumber::Clock;

TEST(IsLocalhostUrl, DecidesLocalHosts) {
  struct Case {
    const char* url;
    bool local;
  };
  // The cases fix the rules: a port is accepted after 192.168 and 127 addresses but makes
  // localhost and [::1] non-local, 172.16 is not local, case is ignored, and empty or host-less
  // input is not local.
  const Case cases[] = {
      {"192.168.1.20:5961", true},
      {"ndi://10.0.0.5/path", true},
      {"[::1]", true},
      {"[::1]:5961", false},  // the brackets stay when a port follows
      {"LOCALHOST", true},
      {"localhost:5961", false},
      {"172.16.0.1:5961", false},
      {"127.0.0.1:5000", true},
      {"", false},
      {"[]", false},
      {"http://", false},
      {"example.com?x#y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_localhost_url(c.url), c.local) << c.url;
}

TEST(HostGroups, GroupsByHostInFirstOccurrenceOrder) {
  const std::vector<ndi::NdiSource> sources = {
      {"CAM (A)", "10.0.0.2:5961"}, {"PC (B)", "10.0.0.9:5961"}, {"CAM (C)", "10.0.0.2:5962"}};
  // Members are indices into sources; the host is the url without its port, and groups follow the
  // order of first appearance.
  const auto groups = host_groups(sources);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].host, "10.0.0.2");
  EXPECT_EQ(groups[0].members, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(groups[1].members, (std::vector<std::size_t>{1}));
}

TEST(SourceMenuCaption, MarksTheConnectedEntryByTheStatusLine) {
  const ndi::NdiSource cam{"HOST (Cam)", "192.168.1.4:5961"};
  // A private address gets the house glyph, a public one the globe.
  EXPECT_EQ(host_glyph(cam.url), "🏠");
  EXPECT_EQ(host_glyph("203.0.113.9:5961"), "🌐");
  // Index 0 shows as [1]; a connected entry shows the check mark instead of the glyph.
  EXPECT_EQ(source_menu_caption(cam, 0, "🏠", false), "🏠 [1] HOST (Cam)");
  EXPECT_EQ(source_menu_caption(cam, 4, "", true), "✅ [5] HOST (Cam)");
  // The mark needs both the connected flag and a status line that still names the entry.
  EXPECT_TRUE(is_current_entry(cam, true, "Connected to: HOST (Cam)"));
  EXPECT_FALSE(is_current_entry(cam, true, "Active - Frame #1 | 0.0 fps | 0.00 Mbps"))
      << "the mark goes once pictures turn the status into statistics";
  EXPECT_FALSE(is_current_entry(cam, false, "Connected to: HOST (Cam)"));
}

TEST(TransportRepick, PrefersTheAskedKindWithTheSameName) {
  // Twins must share the name exactly, so entry 0 is never a candidate; entry 4 has no same-named
  // entry at all.
  const std::vector<ndi::NdiSource> sources = {
      {"CAM (HX)", "10.0.0.2:1|hx"}, {"CAM (A)", "10.0.0.2:1"}, {"CAM (A)", "10.0.0.2:2|hx3"},
      {"CAM (A)", "10.0.0.2:3"}, {"Solo HX2", "10.0.0.3:1"}};
  // Name-equal entries: 1 (high bandwidth), 2 (HX), 3 (high bandwidth).
  EXPECT_EQ(transport_repick(sources, 2, 1), 1u);  // HX picked, high bandwidth preferred
  EXPECT_EQ(transport_repick(sources, 3, 2), 2u);  // high bandwidth picked, HX preferred
  EXPECT_EQ(transport_repick(sources, 3, 7), 2u);  // any other value prefers HX
  EXPECT_EQ(transport_repick(sources, 2, 0), 2u);  // no preference: as picked
  EXPECT_EQ(transport_repick(sources, 2, 2), 2u);  // HX picked, HX preferred
  EXPECT_EQ(transport_repick(sources, 4, 1), 4u);  // no high-bandwidth twin
}

// A text event and a key event whose kind is left at its default.
InputEvent text(const char* t) {
  InputEvent e;
  e.kind = InputEvent::Kind::Text;
  e.text = t;
  return e;
}
InputEvent press(Key k) {
  InputEvent e;
  e.key = k;
  return e;
}

TEST(TypedSourceNumber, CommitsAsSoonAsTheNumberIsUnambiguous) {
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  {
    TypedSourceNumber typed;
    // With fewer than 10 sources one digit cannot grow, so it commits at once.
    EXPECT_EQ(typed.feed({text("3")}, 9, t0), 3u);  // fewer than 10 sources
  }
  {
    TypedSourceNumber typed;
    // With 25 sources a 2 could still become 20 to 25, so it waits; the next digit 300 ms later
    // makes 23.
    EXPECT_EQ(typed.feed({text("2")}, 25, t0), std::nullopt);  // 20 <= 25: may grow
    EXPECT_EQ(typed.feed({text("3")}, 25, t0 + std::chrono::milliseconds(300)), 23u);
  }
  {
    TypedSourceNumber typed;
    // Two digits in one feed commit even though 150 sources would allow a third.
    EXPECT_EQ(typed.feed({text("1"), text("2")}, 150, t0), 12u);  // a second digit commits
  }
  {
    TypedSourceNumber typed;
    // A leading 0 is dropped and leaves nothing pending, so the following 7 commits alone.
    EXPECT_EQ(typed.feed({text("0")}, 9, t0), std::nullopt);  // a leading 0 is ignored
    EXPECT_EQ(typed.feed({text("7")}, 9, t0), 7u);
  }
}

TEST(TypedSourceNumber, TimesOutCancelsAndDropsOutOfRangeNumbers) {
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  TypedSourceNumber typed;
  EXPECT_EQ(typed.feed({text("2")}, 25, t0), std::nullopt);
  // At 800 ms the digit still waits, and at 801 ms it commits by itself: the timeout needs more
  // than 800 ms to pass.
  EXPECT_EQ(typed.feed({}, 25, t0 + std::chrono::milliseconds(800)), std::nullopt);
  EXPECT_EQ(typed.feed({}, 25, t0 + std::chrono::milliseconds(801)), 2u);
  EXPECT_FALSE(typed.pending);

  // Backspace and Escape drop the pending digit; Enter commits it at once.
  EXPECT_EQ(typed.feed({text("2"), press(Key::Backspace)}, 25, t0), std::nullopt);  // cancelled
  EXPECT_FALSE(typed.pending);
  EXPECT_EQ(typed.feed({text("2"), press(Key::Escape)}, 25, t0), std::nullopt);
  EXPECT_FALSE(typed.pending);
  EXPECT_EQ(typed.feed({text("2"), press(Key::Enter)}, 25, t0), 2u);
  // 99 is above 25 sources, so it is dropped rather than clamped, and nothing stays pending.
  EXPECT_EQ(typed.feed({text("9"), text("9")}, 25, t0), std::nullopt);  // above the source count
  EXPECT_FALSE(typed.pending);
}

}  // namespace
}  // namespace ovrex::viewer
