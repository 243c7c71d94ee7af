// Window-system input delivered within one poll reaches the toolkit's widgets: Enter in a text
// field, Ctrl+A then typing, Backspace between typed letters and pressed several times over, a
// click and a double click, each pressed and released before the next frame.

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/input_queue.h"
#include "support/null_gui.h"

namespace ovrex::framework {
namespace {

using Kind = QueuedInput::Kind;

// What the shell's callbacks queue for a key: its change with the modifiers held afterwards, and
// for a press the input log's event.
QueuedInput key_event(Kind kind, int code, Key key, Modifiers held = {}) {
  QueuedInput e;
  e.kind = kind;
  e.code = code;
  e.modifiers = held;
  if (kind == Kind::KeyDown) e.logged = make_key_event(key, held, false, code, nullptr);
  return e;
}

// A tap of a key: press, the character it types (if any), release.
std::vector<QueuedInput> tap(int code, Key key, char typed = 0, Modifiers held = {}) {
  std::vector<QueuedInput> out{key_event(Kind::KeyDown, code, key, held)};
  if (typed) {
    QueuedInput c;
    c.kind = Kind::Character;
    c.code = typed;
    c.modifiers = held;
    InputEvent text;
    text.kind = InputEvent::Kind::Text;
    text.text = std::string(1, typed);
    c.logged = text;
    out.push_back(c);
  }
  out.push_back(key_event(Kind::KeyUp, code, key, held));
  return out;
}

std::vector<QueuedInput> type_text(const std::string& text) {
  std::vector<QueuedInput> out;
  for (char ch : text) {
    const int code = ch >= 'a' && ch <= 'z' ? GLFW_KEY_A + (ch - 'a') : GLFW_KEY_PERIOD;
    const Key key = ch >= 'a' && ch <= 'z' ? static_cast<Key>(static_cast<int>(Key::A) + (ch - 'a')) : Key::Period;
    for (auto& e : tap(code, key, ch)) out.push_back(e);
  }
  return out;
}

std::vector<QueuedInput> operator+(std::vector<QueuedInput> a, const std::vector<QueuedInput>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A window holding one text field that takes the keyboard in its first frame.
struct TextField {
  explicit TextField(test::NullGui& gui, const char* start = "") : gui(gui) { std::strncpy(text, start, sizeof text - 1); }
  test::NullGui& gui;
  char text[64] = {};
  bool focus = true;
  int entered = 0;            // frames in which the field reported Enter
  int entered_with_log = 0;   // ... and the input log had the press in the same frame
  void frame() {
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 200));
      ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
      if (focus) ImGui::SetKeyboardFocusHere();
      focus = false;
      if (ImGui::InputText("##text", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue)) {
        ++entered;
        if (gui.shell().input().key_pressed(Key::Enter)) ++entered_with_log;
      }
      ImGui::End();
    });
  }
  // Frames until the field has the keyboard; true when it has.
  bool start() {
    for (int i = 0; i < 10 && !ImGui::GetIO().WantTextInput; ++i) frame();
    return ImGui::GetIO().WantTextInput;
  }
  // Frames until the queue is empty, and one more.
  void settle() {
    for (int i = 0; i < 200 && gui.input_queued(); ++i) frame();
    frame();
  }
};

TEST(QueuedInputFrames, EnterPressedAndReleasedWithinOnePollReachesTheTextField) {
  test::NullGui gui;
  TextField field(gui, "10.254.254.1");
  ASSERT_TRUE(field.start()) << "the field has the keyboard";
  gui.poll(tap(GLFW_KEY_ENTER, Key::Enter));
  field.settle();
  EXPECT_EQ(field.entered, 1);
  EXPECT_EQ(field.entered_with_log, 1) << "the toolkit and the input log see the press in the same frame";
  EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "Enter ended the edit";
}

TEST(QueuedInputFrames, CtrlAThenTypingReplacesTheText) {
  test::NullGui gui;
  TextField field(gui, "10.254.254.1");
  ASSERT_TRUE(field.start());
  gui.poll(tap(GLFW_KEY_END, Key::End));  // the caret at the end, nothing selected
  field.settle();
  const Modifiers ctrl{.ctrl = true};
  gui.poll(std::vector<QueuedInput>{key_event(Kind::KeyDown, GLFW_KEY_LEFT_CONTROL, Key::Unknown, ctrl)} +
           tap(GLFW_KEY_A, Key::A, 0, ctrl) +
           std::vector<QueuedInput>{key_event(Kind::KeyUp, GLFW_KEY_LEFT_CONTROL, Key::Unknown, {})} + type_text("x"));
  field.settle();
  EXPECT_STREQ(field.text, "x");
}

TEST(QueuedInputFrames, BackspaceBetweenTypedLettersKeepsTheirOrder) {
  test::NullGui gui;
  TextField field(gui);
  ASSERT_TRUE(field.start());
  gui.poll(type_text("ab") + tap(GLFW_KEY_BACKSPACE, Key::Backspace) + type_text("c"));
  field.settle();
  EXPECT_STREQ(field.text, "ac");

  // Rolled over: C goes down before Backspace comes up.
  gui.poll(type_text("b") + std::vector<QueuedInput>{key_event(Kind::KeyDown, GLFW_KEY_BACKSPACE, Key::Backspace)} +
           tap(GLFW_KEY_D, Key::D, 'd') + std::vector<QueuedInput>{key_event(Kind::KeyUp, GLFW_KEY_BACKSPACE, Key::Backspace)});
  field.settle();
  EXPECT_STREQ(field.text, "acd");
}

TEST(QueuedInputFrames, EveryPressOfOneKeyWithinOnePollReachesTheTextField) {
  test::NullGui gui;
  TextField field(gui, "abcdefghij");
  ASSERT_TRUE(field.start());
  gui.poll(tap(GLFW_KEY_END, Key::End));
  field.settle();
  const auto taps = [](int n) {
    std::vector<QueuedInput> out;
    for (int i = 0; i < n; ++i) out = out + tap(GLFW_KEY_BACKSPACE, Key::Backspace);
    return out;
  };
  gui.poll(taps(3));
  field.settle();
  EXPECT_STREQ(field.text, "abcdefg") << "three presses delete three characters";
  gui.poll(taps(6));
  field.settle();
  EXPECT_STREQ(field.text, "a") << "six presses delete six";
}

// A button somewhere in a window; the pointer starts far from it.
struct OneButton {
  explicit OneButton(test::NullGui& gui) : gui(gui) {}
  test::NullGui& gui;
  ImVec2 centre;
  int clicks = 0, double_clicks = 0;
  void frame() {
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetCursorPos(ImVec2(200, 150));
      if (ImGui::Button("Take", ImVec2(120, 40))) ++clicks;
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++double_clicks;
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      centre = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
      ImGui::End();
    });
  }
  void settle() {
    for (int i = 0; i < 200 && gui.input_queued(); ++i) frame();
    frame();
  }
  QueuedInput button(Kind kind) const {
    QueuedInput e;
    e.kind = kind;
    e.code = 0;
    e.x = centre.x;
    e.y = centre.y;
    return e;
  }
};

TEST(QueuedInputFrames, AClickWithinOnePollRegistersWhereItHappened) {
  test::NullGui gui;
  OneButton ui(gui);
  gui.mouse_move(590, 390);
  ui.frame();
  gui.poll({ui.button(Kind::ButtonDown), ui.button(Kind::ButtonUp)});
  ui.settle();
  EXPECT_EQ(ui.clicks, 1);
  EXPECT_EQ(ui.double_clicks, 0);
}

TEST(QueuedInputFrames, ADoubleClickWithinOnePollIsSeenAsOne) {
  test::NullGui gui;
  OneButton ui(gui);
  gui.mouse_move(590, 390);
  ui.frame();
  gui.poll({ui.button(Kind::ButtonDown), ui.button(Kind::ButtonUp), ui.button(Kind::ButtonDown),
            ui.button(Kind::ButtonUp)});
  ui.settle();
  EXPECT_EQ(ui.clicks, 2);
  EXPECT_EQ(ui.double_clicks, 1);
}

}  // namespace
}  // namespace ovrex::framework
