// The keyboard's pure rules: navigation between viewers, the choice of a viewer by number and the
// source-number entry.
#include <gtest/gtest.h>

#include "window/source_number_entry.h"
#include "window/viewer_navigation.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

config::ViewerBox box(float x, float y, float w, float h, std::uint64_t n,
                      config::ViewerType type = config::ViewerType::NdiSource) {
  config::ViewerBox b;
  b.x = x, b.y = y, b.width = w, b.height = h, b.viewer_number = n, b.viewer_type = type;
  return b;
}

config::CustomLayout quad() {
  return config::CustomLayout{"2x2", {box(0, 0, .5f, .5f, 1), box(.5f, 0, .5f, .5f, 2), box(0, .5f, .5f, .5f, 3),
                                      box(.5f, .5f, .5f, .5f, 4)}};
}

TEST(Navigation, MovesWithinTheLayoutWithoutWrapping) {
  const auto c = navigation_candidates(quad(), 4);
  const struct {
    std::optional<std::size_t> from;
    Direction dir;
    std::optional<std::size_t> expected;
  } cases[] = {
      {0, Direction::Right, 1}, {1, Direction::Right, std::nullopt}, {0, Direction::Down, 2},
      {3, Direction::Up, 1},    {3, Direction::Left, 2},              {2, Direction::Left, std::nullopt},
      // Without a selection: the viewer nearest the edge opposite to the key.
      {std::nullopt, Direction::Right, 0}, {std::nullopt, Direction::Left, 3},
      {std::nullopt, Direction::Down, 0},  {std::nullopt, Direction::Up, 3},
      // A current viewer not in the layout starts from the first box.
      {7, Direction::Right, 1},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(next_viewer_in_dir(c, t.from, t.dir), t.expected) << (t.from ? int(*t.from) : -1) << " " << int(t.dir);
  }
}

TEST(Navigation, TiesGoToTheVerticallyCloserThenTheEarlierBox) {
  // From the left box (centre 0.125, 0.5), boxes at the same horizontal distance.
  const config::CustomLayout closer{"t", {box(0, .375f, .25f, .25f, 1), box(.5f, .125f, .25f, .25f, 2),
                                          box(.5f, .25f, .25f, .25f, 3), box(.5f, .625f, .25f, .25f, 4)}};
  EXPECT_EQ(next_viewer_in_dir(navigation_candidates(closer, 4), 0, Direction::Right), 2u);
  // Equally far both ways: the earlier box.
  const config::CustomLayout tie{"t", {box(0, .375f, .25f, .25f, 1), box(.5f, .625f, .25f, .25f, 2),
                                       box(.5f, .125f, .25f, .25f, 3)}};
  EXPECT_EQ(next_viewer_in_dir(navigation_candidates(tie, 3), 0, Direction::Right), 1u);
}

TEST(Navigation, CandidatesAreNdiBoxesWithExistingViewers) {
  config::CustomLayout layout = quad();
  layout.boxes.push_back(box(.9f, .9f, .1f, .1f, 0, config::ViewerType::Clock));
  layout.boxes.push_back(box(0, 0, 1, 1, 0));  // number 0 counts as viewer 0
  const auto c = navigation_candidates(layout, 3);
  ASSERT_EQ(c.size(), 4u);  // viewer 4 does not exist, the clock is no candidate
  EXPECT_EQ(c.back().viewer, 0u);
  EXPECT_TRUE(next_viewer_in_dir({}, 0, Direction::Left) == std::nullopt);
}

TEST(SelectByNumber, FollowsTheLayoutsNdiViewers) {
  EXPECT_EQ(select_viewer_number(5, {0, 1, 2, 3}, 4, 2), 2u);  // not in the layout: unchanged
  EXPECT_EQ(select_viewer_number(5, {}, 6, std::nullopt), 4u);
  EXPECT_EQ(select_viewer_number(7, {}, 6, 1), 1u);
  EXPECT_EQ(select_viewer_number(2, {0, 1}, 2, std::nullopt), 1u);
}

struct Entry {
  std::optional<std::string> text;
  Clock::time_point last{};
  SourceNumberEntry ref() { return SourceNumberEntry{text, last}; }
};

EntryEvent typed(std::string s) { return {EntryEvent::Kind::Text, std::move(s)}; }

TEST(SourceNumberEntry, CommitsWhenNoFurtherDigitCouldFollow) {
  ManualClock clock;
  const struct {
    std::size_t slots;
    std::vector<std::string> keys;  // one frame each
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {8, {"3"}, 3},         // 8 slots: at once
      {40, {"3"}, std::nullopt},  // 40 slots: 30..39 may follow
      {40, {"5"}, 5},        // 50 > 40
      {40, {"3", "2"}, 32},  // the second digit commits
      {150, {"1", "2"}, 12},
      {40, {"0", "7"}, 7},   // a leading zero is dropped
  };
  for (const auto& c : cases) {
    Entry e;
    std::optional<std::uint64_t> got;
    for (const std::string& k : c.keys) {
      got = process_source_number(e.ref(), {typed(k)}, c.slots, clock.now());
      clock.advance(100ms);
    }
    EXPECT_EQ(got, c.expected) << c.slots << " " << c.keys.size();
  }
}

TEST(SourceNumberEntry, TimesOutAfter800Milliseconds) {
  ManualClock clock;
  Entry e;
  EXPECT_EQ(process_source_number(e.ref(), {typed("3")}, 40, clock.now()), std::nullopt);
  clock.advance(800ms);
  EXPECT_EQ(process_source_number(e.ref(), {}, 40, clock.now()), std::nullopt);
  clock.advance(1ms);
  EXPECT_EQ(process_source_number(e.ref(), {}, 40, clock.now()), 3u);
  EXPECT_FALSE(e.text.has_value());
}

TEST(SourceNumberEntry, EscapeBackspaceAndEnter) {
  ManualClock clock;
  Entry e;
  process_source_number(e.ref(), {typed("3")}, 40, clock.now());
  EXPECT_EQ(process_source_number(e.ref(), {{EntryEvent::Kind::Escape, {}}}, 40, clock.now()), std::nullopt);
  EXPECT_FALSE(e.text.has_value());
  process_source_number(e.ref(), {typed("3")}, 40, clock.now());
  process_source_number(e.ref(), {{EntryEvent::Kind::Backspace, {}}}, 40, clock.now());
  EXPECT_FALSE(e.text.has_value());  // emptied: discarded
  process_source_number(e.ref(), {typed("2")}, 40, clock.now());
  EXPECT_EQ(process_source_number(e.ref(), {{EntryEvent::Kind::Enter, {}}}, 40, clock.now()), 2u);
  // Backspace keeps the entry alive for another 800 ms.
  process_source_number(e.ref(), {typed("3")}, 40, clock.now());
  clock.advance(700ms);
  process_source_number(e.ref(), {typed("x")}, 40, clock.now());  // not a digit: ignored
  clock.advance(200ms);
  EXPECT_EQ(process_source_number(e.ref(), {}, 40, clock.now()), 3u);
}

}  // namespace
}  // namespace ovrex::window
