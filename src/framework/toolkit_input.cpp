/*
 * Feeds queued window-system input into the toolkit's IO state. map_window_keys makes the
 * toolkit's named keys index the window system's key codes. ToolkitFeed::apply then replays one
 * frame's events onto the key array, modifiers, typed characters and pointer buttons. It keeps its
 * own button states across frames, because the platform backend overwrites the toolkit's live ones
 * each frame.
 */
#include "framework/toolkit_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace ovrex::framework {

void map_window_keys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

void ToolkitFeed::apply(const InputFrame& frame, ImGuiIO& io) {
  io.KeyCtrl = frame.modifiers.ctrl;
  io.KeyShift = frame.modifiers.shift;
  io.KeyAlt = frame.modifiers.alt;
  io.KeySuper = frame.modifiers.super;
  // Both bounds come from the arrays' own sizes, so a code outside them is ignored rather than
  // written past the end.
  constexpr int kKeys = static_cast<int>(sizeof io.KeysDown / sizeof io.KeysDown[0]);
  constexpr int kButtons = static_cast<int>(sizeof buttons / sizeof buttons[0]);
  for (const QueuedInput& e : frame.events) {
    switch (e.kind) {
      case QueuedInput::Kind::KeyDown:
      case QueuedInput::Kind::KeyUp:
        if (e.code >= 0 && e.code < kKeys) io.KeysDown[e.code] = e.kind == QueuedInput::Kind::KeyDown;
        break;
      case QueuedInput::Kind::ButtonDown:
      case QueuedInput::Kind::ButtonUp:
        if (e.code >= 0 && e.code < kButtons) {
          buttons[e.code] = e.kind == QueuedInput::Kind::ButtonDown;
          // The pointer position is only set on a button change, so a click is placed where it was
          // queued.
          io.MousePos = ImVec2(e.x, e.y);
        }
        break;
      case QueuedInput::Kind::Character:
        // Only positive codes are passed on; zero or negative codes are dropped.
        if (e.code > 0) io.AddInputCharacter(static_cast<unsigned>(e.code));
        break;
      case QueuedInput::Kind::KeyRepeat:
      case QueuedInput::Kind::FocusLost: break;
    }
  }
  // Written every frame, not only on events, so the backend's live re-read never wins; a button
  // stays down until its ButtonUp arrives.
  for (int i = 0; i < kButtons; ++i) io.MouseDown[i] = buttons[i];
}

}  // namespace ovrex::framework
