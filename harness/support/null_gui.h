#pragma once
// Toolkit frames with no window and no graphics: the real fonts, a texture registry that keeps
// nothing, and input injected by the test (pointer, buttons, key presses in the shell's log, the
// loss of the focus). Menus and popups close on Escape and on the loss of the focus as in the
// shell.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "framework/fonts.h"
#include "framework/input_log.h"
#include "framework/input_queue.h"
#include "framework/popup_closer.h"
#include "framework/shell.h"
#include "framework/textures.h"
#include "framework/toolkit_input.h"

namespace ovrex::test {

class NullGui {
 public:
  explicit NullGui(float width = 1280, float height = 800);
  ~NullGui();
  NullGui(const NullGui&) = delete;
  NullGui& operator=(const NullGui&) = delete;

  framework::ShellContext& shell() { return *shell_; }
  framework::Fonts& fonts() { return *fonts_; }
  framework::NullTextureBackend& texture_backend() { return *backend_; }
  ImGuiContext* context() { return context_; }

  // One frame: `body` runs between the toolkit's NewFrame and Render.
  void frame(const std::function<void()>& body);
  // A key press (or repeat) delivered with the next frame; the toolkit sees the key held for
  // that frame.
  void key(framework::Key key, framework::Modifiers modifiers = {}, bool repeat = false);
  void mouse_move(float x, float y);
  // A click at (x, y): a frame to hover, a frame with the button down, a frame releasing it
  // (the frame in which a button reports its click). `body` runs in each.
  void click(float x, float y, const std::function<void()>& body);
  // Window-system events as the shell's callbacks queue them during one poll (keys by the
  // window system's key codes); the following frames take them by the shell's rules, as many
  // frames as they need. The first call gives the toolkit the shell's key map.
  void poll(std::vector<framework::QueuedInput> events);
  bool input_queued() const { return !queue_.empty(); }
  // The window loses the input focus (another window takes it): queued as the shell queues it.
  void lose_focus();

 private:
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<framework::Fonts> fonts_;
  framework::NullTextureBackend* backend_ = nullptr;  // owned by textures_
  std::unique_ptr<framework::TextureRegistry> textures_;
  framework::InputLog input_;
  std::unique_ptr<framework::ShellContext> shell_;
  std::vector<framework::InputEvent> pending_;
  std::vector<int> held_keys_;
  framework::InputQueue queue_;
  framework::ToolkitFeed feed_;
  framework::PopupCloser popups_;
};

}  // namespace ovrex::test
