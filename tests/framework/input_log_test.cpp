// The per-frame input log: repeats, several presses in a frame, consumption, Ctrl as Command and
// the clipboard requests.

#include <gtest/gtest.h>

#include "framework/input_log.h"
#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

// Each key() call queues one press; the two with true as third argument are the repeats the test
// name speaks of, and count_presses counts them with the first press, giving 3 for ArrowRight.
TEST(InputLog, RepeatsAndSeveralPressesInOneFrameAreAllCounted) {
  test::NullGui gui;
  gui.key(Key::ArrowRight);
  gui.key(Key::ArrowRight, {}, true);
  gui.key(Key::ArrowRight, {}, true);
  gui.key(Key::Num4);
  int right = 0, four = 0, tab = 0;
  gui.frame([&] {
    right = gui.shell().input().count_presses(Key::ArrowRight);
    four = gui.shell().input().count_presses(Key::Num4);
    tab = gui.shell().input().count_presses(Key::Tab);
  });
  EXPECT_EQ(right, 3);
  EXPECT_EQ(four, 1);
  EXPECT_EQ(tab, 0);
  // The second frame receives no new input, so every count starts from zero again.
  gui.frame([&] { right = gui.shell().input().count_presses(Key::ArrowRight); });
  EXPECT_EQ(right, 0) << "presses belong to the frame they came in";
}

// Cmd+Shift+F is pressed but Cmd+F is asked for; the first consume_key takes the press, after
// which it is gone from the log (the second request fails and the count is 0) and from the
// toolkit's IsKeyPressed.
TEST(InputLog, ConsumingAShortcutTakesOnePressAwayFromEveryoneDrawnLater) {
  test::NullGui gui;
  gui.key(Key::F, Modifiers::cmd_shift());
  bool first = false, second = false, toolkit_before = false, toolkit_after = false;
  int left = -1;
  gui.frame([&] {
    toolkit_before = ImGui::IsKeyPressed(static_cast<int>(Key::F));
    first = gui.shell().input().consume_key(Modifiers::cmd(), Key::F);
    second = gui.shell().input().consume_key(Modifiers::cmd(), Key::F);
    left = gui.shell().input().count_presses(Key::F);
    toolkit_after = ImGui::IsKeyPressed(static_cast<int>(Key::F));
  });
  EXPECT_TRUE(first) << "Command matches with Shift held as well";
  EXPECT_FALSE(second);
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(toolkit_before);
  EXPECT_FALSE(toolkit_after) << "the toolkit's widgets no longer see the consumed press";
}

// Each case pairs the modifiers held with an O press and those a shortcut asks for. Ctrl+Alt
// satisfies a Command request and Shift a plain one, but an extra Command on a plain request, or a
// missing Shift, means no match.
TEST(InputLog, ShortcutModifiersMustMatchTheRequest) {
  const struct {
    Modifiers pressed;
    Modifiers wanted;
    bool consumed;
  } cases[] = {
      {Modifiers::none(), Modifiers::cmd(), false},  // a plain key is no Command shortcut
      {Modifiers::cmd(), Modifiers::none(), false},  // a plain request leaves Command presses
      {{.ctrl = true, .alt = true}, Modifiers::cmd(), true},
      {Modifiers::cmd(), Modifiers::cmd_shift(), false},
      {{.shift = true}, Modifiers::none(), true},
  };
  for (const auto& c : cases) {
    // A fresh log per case, so one case's consumed press cannot affect the next.
    InputLog log;
    log.begin_frame({make_key_event(Key::O, c.pressed, false, -1, nullptr)}, c.pressed);
    EXPECT_EQ(log.consume_key(c.wanted, Key::O), c.consumed)
        << c.pressed.ctrl << c.pressed.shift << c.pressed.alt << " / " << c.wanted.ctrl << c.wanted.shift;
  }
}

// make_key_event turns Ctrl+C, Ctrl+Shift+X and Ctrl+V into Copy, Cut and Paste events, the last
// carrying the clipboard text given as its final argument; without Ctrl, C stays a plain KeyPress.
TEST(InputLog, CtrlStandsForCommandAndItsClipboardKeysBecomeRequests) {
  EXPECT_TRUE(Modifiers::cmd().command());
  EXPECT_FALSE(Modifiers{.alt = true}.command());
  EXPECT_EQ(make_key_event(Key::C, Modifiers::cmd(), false, -1, nullptr).kind, InputEvent::Kind::Copy);
  EXPECT_EQ(make_key_event(Key::X, {.ctrl = true, .shift = true}, false, -1, nullptr).kind, InputEvent::Kind::Cut);
  const InputEvent paste = make_key_event(Key::V, Modifiers::cmd(), false, -1, "clip");
  EXPECT_EQ(paste.kind, InputEvent::Kind::Paste);
  EXPECT_EQ(paste.text, "clip");
  EXPECT_EQ(make_key_event(Key::C, Modifiers::none(), false, -1, nullptr).kind, InputEvent::Kind::KeyPress);

  // In a running frame Ctrl+V must show up only as a Paste request, so key_pressed(V) has to be
  // false.
  test::NullGui gui;
  gui.key(Key::V, Modifiers::cmd());
  bool pasted = false, key_seen = true;
  gui.frame([&] {
    pasted = gui.shell().input().has(InputEvent::Kind::Paste);
    key_seen = gui.shell().input().key_pressed(Key::V);
  });
  EXPECT_TRUE(pasted);
  EXPECT_FALSE(key_seen) << "a clipboard request is not also a key press";
}

}  // namespace
}  // namespace ovrex::framework
