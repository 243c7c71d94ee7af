// Key presses stamped with one time: a press released within the same millisecond and pressed
// again gets the next millisecond, so the window system library does not drop it as an input
// method's copy; a copy that follows a later release keeps its time.

#include "framework/key_press_times.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovrex::framework {
namespace {

struct Event {
  bool press;
  unsigned keycode;
  std::uint32_t time;
};

struct Case {
  std::string name;
  std::vector<Event> events;
  std::vector<std::uint32_t> press_times;  // what each press carries afterwards, in order
};

TEST(KeyPressTimes, PressesOfABurstGetDistinctTimesAndInputMethodCopiesKeepTheirs) {
  constexpr unsigned kBackspace = 22, kA = 38;
  const std::vector<Case> cases = {
      {"three taps in one millisecond",
       {{true, kBackspace, 500}, {false, kBackspace, 500}, {true, kBackspace, 500}, {false, kBackspace, 500},
        {true, kBackspace, 500}, {false, kBackspace, 500}},
       {500, 501, 502}},
      {"a burst that crosses a millisecond keeps counting up",
       {{true, kBackspace, 500}, {false, kBackspace, 500}, {true, kBackspace, 500}, {false, kBackspace, 501},
        {true, kBackspace, 501}, {false, kBackspace, 502}, {true, kBackspace, 503}},
       {500, 501, 502, 503}},
      {"taps a finger makes keep their times",
       {{true, kBackspace, 500}, {false, kBackspace, 580}, {true, kBackspace, 700}, {false, kBackspace, 760}},
       {500, 700}},
      {"an input method's copy after a later release keeps the time of the press it copies",
       {{true, kA, 500}, {false, kA, 590}, {true, kA, 500}}, {500, 500}},
      {"an input method's copy before the release keeps its time",
       {{true, kA, 500}, {true, kA, 500}, {false, kA, 500}}, {500, 500}},
      {"other keys do not count",
       {{true, kA, 500}, {false, kBackspace, 500}, {true, kA, 500}}, {500, 500}},
      {"the clock wrapping round",
       {{true, kA, 0xFFFFFFFFu}, {false, kA, 0xFFFFFFFFu}, {true, kA, 0xFFFFFFFFu}, {false, kA, 0}, {true, kA, 0}},
       {0xFFFFFFFFu, 0, 1}},
      {"a key code beyond the table passes unchanged",
       {{true, 300, 500}, {false, 300, 500}, {true, 300, 500}}, {500, 500}},
  };
  for (const Case& c : cases) {
    KeyPressTimes times;
    std::vector<std::uint32_t> got;
    for (const Event& e : c.events) {
      if (e.press) {
        got.push_back(times.press(e.keycode, e.time));
      } else {
        times.release(e.keycode, e.time);
      }
    }
    EXPECT_EQ(got, c.press_times) << c.name;
  }
}

}  // namespace
}  // namespace ovrex::framework
