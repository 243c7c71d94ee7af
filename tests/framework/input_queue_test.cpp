// The input queue's rule: each frame takes at most one change of every key and button, in the
// order the events came, with one set of modifiers; the rest waits for the following frames.

#include "framework/input_queue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace ovrex::framework {
namespace {

using Kind = QueuedInput::Kind;

// Key codes as the toolkit indexes them (any distinct numbers do for the queue).
constexpr int kA = 65, kB = 66, kC = 67, kEnter = 257, kBackspace = 259, kShift = 340, kCtrl = 341;

// The held-modifier sets attached to events in the cases below; only Ctrl and Shift are ever held.
const Modifiers kNone{};
const Modifiers kCtrlHeld{.ctrl = true};
const Modifiers kShiftHeld{.shift = true};

// Builds a queued event from its kind, code and the modifiers held after it; the helpers below
// only choose the kind, and the button helpers add the pointer position.
QueuedInput key(Kind kind, int code, Modifiers held = {}) {
  QueuedInput e;
  e.kind = kind;
  e.code = code;
  e.modifiers = held;
  return e;
}
QueuedInput down(int code, Modifiers held = {}) { return key(Kind::KeyDown, code, held); }
QueuedInput up(int code, Modifiers held = {}) { return key(Kind::KeyUp, code, held); }
QueuedInput repeat(int code) { return key(Kind::KeyRepeat, code); }
QueuedInput typed(char c, Modifiers held = {}) { return key(Kind::Character, c, held); }
QueuedInput button(Kind kind, int code, float x, float y) {
  QueuedInput e = key(kind, code);
  e.x = x;
  e.y = y;
  return e;
}
QueuedInput press(int b, float x = 10, float y = 20) { return button(Kind::ButtonDown, b, x, y); }
// Focus loss has no key, so it carries -1; describe() prints it without the code.
QueuedInput focus_lost() { return key(Kind::FocusLost, -1); }
QueuedInput release(int b, float x = 10, float y = 20) { return button(Kind::ButtonUp, b, x, y); }

// Names for the test's key codes, so expected frames read "+Enter" rather than "+257"; any other
// code prints as its number, which is how -1 becomes "+-1".
std::string name_of(int code) {
  switch (code) {
    case kA: return "A";
    case kB: return "B";
    case kC: return "C";
    case kEnter: return "Enter";
    case kBackspace: return "Backspace";
    case kShift: return "Shift";
    case kCtrl: return "Ctrl";
    default: return std::to_string(code);
  }
}

// Renders one event in the form the expected strings use: "+" down, "-" up, "*" repeat, a quoted
// character, "focus-out", and for buttons the sign, button number and position, so press(0, 10,
// 20) gives "+button0@10,20".
std::string describe(const QueuedInput& e) {
  switch (e.kind) {
    case Kind::KeyDown: return "+" + name_of(e.code);
    case Kind::KeyUp: return "-" + name_of(e.code);
    case Kind::KeyRepeat: return "*" + name_of(e.code);
    case Kind::Character: return std::string("'") + static_cast<char>(e.code) + "'";
    case Kind::FocusLost: return "focus-out";
    case Kind::ButtonDown:
    case Kind::ButtonUp: {
      char text[48];
      std::snprintf(text, sizeof text, "%cbutton%d@%g,%g", e.kind == Kind::ButtonDown ? '+' : '-', e.code,
                    static_cast<double>(e.x), static_cast<double>(e.y));
      return text;
    }
  }
  // Reached only for a kind that matches no case above.
  return "?";
}

// A frame as "<modifiers>: <event> <event> ...", with "lost focus" among the modifiers when the
// frame says the window lost the focus.
std::string describe(const InputFrame& frame) {
  // Only Ctrl and Shift are printed, as those are the only modifiers the cases hold; a frame with
  // Ctrl held and +Ctrl +A reads "ctrl: +Ctrl +A", and with nothing held the text starts at the
  // colon.
  std::string out = frame.modifiers.ctrl ? "ctrl" : "";
  if (frame.modifiers.shift) out += "shift";
  if (frame.focus_lost) out += "lost focus";
  out += ":";
  for (const auto& e : frame.events) out += " " + describe(e);
  return out;
}

// One scenario: a label that also names the test, the events pushed in one go, and the expected
// description of each frame handed out.
struct Case {
  const char* behaviour;
  std::vector<QueuedInput> poll;
  std::vector<std::string> frames;
};

// Lets gtest print a case by its label instead of by its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.behaviour; }

class QueueRule : public ::testing::TestWithParam<Case> {};

TEST_P(QueueRule, EventsOfOnePollAreSharedOutOverFramesInOrder) {
  const Case& c = GetParam();
  InputQueue queue;
  // Every event is pushed before any frame is taken, as if they all came in one poll.
  for (const auto& e : c.poll) queue.push(e);
  std::vector<std::string> frames;
  std::size_t handed_out = 0;
  // The bound ends a queue that never empties: each frame must take at least one event, so more
  // frames than events means input is stuck.
  while (!queue.empty() && frames.size() <= c.poll.size()) {
    const InputFrame frame = queue.next_frame();
    ASSERT_FALSE(frame.events.empty()) << "a frame with input queued takes some";
    // The events of all frames, read in turn, must match the pushed sequence one for one, tracked
    // through handed_out.
    for (const auto& e : frame.events) {
      ASSERT_LT(handed_out, c.poll.size());
      EXPECT_EQ(describe(e), describe(c.poll[handed_out++])) << "in the order they came";
    }
    frames.push_back(describe(frame));
  }
  EXPECT_EQ(frames, c.frames) << c.behaviour;
  // None may be left behind or dropped: the count handed out must equal the count pushed.
  EXPECT_EQ(handed_out, c.poll.size());
}

// The expected frames end where a key or button would change a second time, the held modifiers
// differ, a character follows a key press in the frame, a button changes at another position, or
// focus is lost. In the Ctrl+A case: +Ctrl +A share a frame with Ctrl held, -A waits as A already
// changed, -Ctrl held with nothing starts a new frame joined by +B, and 'b' follows +B so it
// waits.
INSTANTIATE_TEST_SUITE_P(
    InputQueue, QueueRule,
    ::testing::Values(
        Case{"a press and its release reach two frames", {down(kEnter), up(kEnter)}, {": +Enter", ": -Enter"}},
        Case{"different keys change in the same frame",
             {down(kA), down(kB), up(kA), up(kB)},
             {": +A +B", ": -A -B"}},
        Case{"typed characters stay in order with the keys between them",
             {down(kA), typed('a'), up(kA), down(kB), typed('b'), up(kB), down(kBackspace), up(kBackspace), down(kC),
              typed('c'), up(kC)},
             {": +A", ": 'a' -A +B", ": 'b' -B +Backspace", ": -Backspace +C", ": 'c' -C"}},
        Case{"a letter pressed while Backspace is still down is typed after the Backspace",
             {down(kBackspace), down(kC), typed('c'), up(kBackspace), up(kC)},
             {": +Backspace +C", ": 'c' -Backspace -C"}},
        Case{"characters with no key press among them share a frame",
             {typed('x'), typed('y'), down(kA), up(kA)},
             {": 'x' 'y' +A", ": -A"}},
        Case{"Ctrl+A keeps Ctrl held for the A",
             {down(kCtrl, kCtrlHeld), down(kA, kCtrlHeld), up(kA, kCtrlHeld), up(kCtrl, kNone), down(kB),
              typed('b'), up(kB)},
             {"ctrl: +Ctrl +A", "ctrl: -A", ": -Ctrl +B", ": 'b' -B"}},
        Case{"a change of modifiers starts a new frame",
             {down(kA), down(kShift, kShiftHeld), down(kB, kShiftHeld), typed('B', kShiftHeld), up(kB, kShiftHeld),
              up(kShift), up(kA)},
             {": +A", "shift: +Shift +B", "shift: 'B' -B", ": -Shift -A"}},
        Case{"a click reaches two frames at the pointer position it happened at",
             {press(0, 10, 20), release(0, 10, 20)},
             {": +button0@10,20", ": -button0@10,20"}},
        Case{"a double click reaches four frames",
             {press(0), release(0), press(0), release(0)},
             {": +button0@10,20", ": -button0@10,20", ": +button0@10,20", ": -button0@10,20"}},
        Case{"button changes at other positions wait",
             {press(0, 1, 1), press(1, 5, 5), release(0, 5, 5), release(1, 5, 5)},
             {": +button0@1,1", ": +button1@5,5 -button0@5,5", ": -button1@5,5"}},
        Case{"keys and buttons change together",
             {down(kA), press(0), up(kA), release(0)},
             {": +A +button0@10,20", ": -A -button0@10,20"}},
        Case{"repeats change nothing",
             {down(kA), repeat(kA), repeat(kA), typed('a'), up(kA)},
             {": +A *A *A", ": 'a' -A"}},
        Case{"keys the toolkit has no index for never wait", {down(-1), up(-1), down(-1)}, {": +-1 --1 +-1"}},
        Case{"the loss of the focus begins a frame after the input that came before it",
             {press(0), release(0), focus_lost(), up(kA), focus_lost(), down(kB)},
             {": +button0@10,20", ": -button0@10,20", "lost focus: focus-out -A", "lost focus: focus-out +B"}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // Builds the test name in CamelCase from the label: letters and digits kept, other
      // characters dropped, each kept character after them upper-cased, so "a press and its
      // release" gives "APressAndItsRelease".
      std::string name;
      bool upper = true;
      for (const char* p = info.param.behaviour; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
          name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
          upper = false;
        } else {
          upper = true;
        }
      }
      return name;
    });

// A frame taken with nothing queued still carries modifiers: none at first, then those last handed
// out, so Ctrl stays held over idle frames until its release is queued.
TEST(InputQueue, AFrameWithNothingQueuedKeepsTheModifiersLastHandedOut) {
  InputQueue queue;
  EXPECT_EQ(queue.next_frame().modifiers, kNone);
  queue.push(down(kCtrl, kCtrlHeld));
  EXPECT_EQ(queue.next_frame().modifiers, kCtrlHeld);
  const InputFrame idle = queue.next_frame();
  EXPECT_TRUE(idle.events.empty());
  EXPECT_EQ(idle.modifiers, kCtrlHeld) << "Ctrl is still held";
  queue.push(up(kCtrl, kNone));
  EXPECT_EQ(queue.next_frame().modifiers, kNone);
}

// Each frame's log events must be those attached to that frame's own queued events, in order: 'x'
// and the first Enter press share frame 1, the release logs nothing in frame 2, and the second
// press waits for frame 3 because Enter already changed in frame 2.
TEST(InputQueue, TheInputLogGetsEachFramesOwnEventsInOrder) {
  InputQueue queue;
  QueuedInput enter = down(kEnter);
  enter.logged = make_key_event(Key::Enter, {}, false, kEnter, nullptr);
  QueuedInput x = typed('x');
  InputEvent text;
  text.kind = InputEvent::Kind::Text;
  text.text = "x";
  x.logged = text;
  QueuedInput enter_again = enter;
  queue.push(x);
  queue.push(enter);
  queue.push(up(kEnter));
  queue.push(enter_again);

  const std::vector<InputEvent> first = queue.next_frame().log_events();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].kind, InputEvent::Kind::Text);
  EXPECT_EQ(first[0].text, "x");
  EXPECT_EQ(first[1].key, Key::Enter);
  EXPECT_TRUE(queue.next_frame().log_events().empty()) << "the release logs nothing";
  const std::vector<InputEvent> third = queue.next_frame().log_events();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].key, Key::Enter) << "the second press comes with the toolkit's second press";
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace ovrex::framework
