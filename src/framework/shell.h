#pragma once
// The window shell: one native window with an OpenGL 3.3 context and a Dear ImGui context, an
// event loop on the main thread, and the services the window applications draw with. Only this
// library touches GLFW, OpenGL and the toolkit's backends; applications see ShellContext.
//
// The loop draws a frame when input arrives or a repaint is due ("repaint now", or "repaint
// after N ms" of which the shortest pending one wins) and otherwise sleeps in the window system's
// event wait, so an idle window uses no CPU. Keys, typed characters and pointer buttons reach the
// toolkit through a queue (framework/input_queue.h), one change of each key and button per
// frame; frames follow one another while any of it waits. Open menus and popups close on Escape
// (which then does nothing else) and when the window loses the focus (framework/popup_closer.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "framework/fonts.h"
#include "framework/input_log.h"
#include "framework/textures.h"

namespace ovrex::framework {

struct Icon {
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  int width = 0;
  int height = 0;
};

// Options not given keep the shell's defaults: a shown, not maximized window of 1280 x 720 points
// placed by the window system.
struct WindowOptions {
  std::string title;
  std::optional<float> inner_width, inner_height;  // points
  std::optional<int> x, y;                         // outer position
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<Icon> icon;
};

// What a frame may ask of the shell, and the shell's services. The requests are applied after the
// frame has been drawn.
//
// Threading: main thread only.
class ShellContext {
 public:
  using Clock = std::chrono::steady_clock;

  ShellContext(Fonts& fonts, TextureRegistry& textures, InputLog& input);

  Fonts& fonts() { return fonts_; }
  TextureRegistry& textures() { return textures_; }
  InputLog& input() { return input_; }

  // Draw another frame as soon as this one is done.
  void request_repaint();
  // Draw a frame after `delay` at the latest (the shortest pending delay wins).
  void request_repaint_after(std::chrono::milliseconds delay);
  void set_visible(bool visible);
  // Full screen on the monitor the window is on, or back to the window it was.
  void set_fullscreen(bool fullscreen);
  bool fullscreen() const { return fullscreen_; }
  bool visible() const { return visible_; }
  // Asks the loop to end after this frame (as the window's close control does).
  void close();
  // Frames drawn before this one.
  std::uint64_t frame_number() const { return frame_number_; }

  // ---- The shell's side ----
  struct Requests {
    bool repaint_now = false;
    std::optional<Clock::time_point> repaint_at;
    std::optional<bool> visible;
    std::optional<bool> fullscreen;
    bool close = false;
  };
  // The requests made since the last call; the pending repaint time stays until it has passed.
  Requests take_requests();
  void clear_repaint_at() { repaint_at_.reset(); }
  std::optional<Clock::time_point> repaint_at() const { return repaint_at_; }
  void set_state(bool visible, bool fullscreen) {
    visible_ = visible;
    fullscreen_ = fullscreen;
  }
  void finish_frame() { ++frame_number_; }

 private:
  Fonts& fonts_;
  TextureRegistry& textures_;
  InputLog& input_;
  bool repaint_now_ = false;
  std::optional<Clock::time_point> repaint_at_;
  std::optional<bool> visible_request_, fullscreen_request_;
  bool close_ = false;
  bool visible_ = true;
  bool fullscreen_ = false;
  std::uint64_t frame_number_ = 0;
};

// The shell context of the frame being drawn (set while the shell or a test harness runs
// frames); null outside.
ShellContext* current_shell();
void set_current_shell(ShellContext* shell);

// A window application: its hooks run once per frame on the main thread, in this order.
class App {
 public:
  virtual ~App() = default;
  // Per-frame logic, before any drawing.
  virtual void logic(ShellContext&) {}
  // Per-frame user interface.
  virtual void ui(ShellContext& shell) = 0;
  // The window's close control was used: true lets the window close; false keeps it open (the
  // application asks the user first and closes it later itself).
  virtual bool close_requested(ShellContext&) { return true; }
  // Once, when the loop has ended, while the window and its graphics still exist.
  virtual void on_exit() {}
};

// Called once, after the window and its graphics exist and before the first frame.
using AppCreator = std::function<std::unique_ptr<App>(ShellContext& shell)>;

// Opens the window (`app_name` is the X11 class and instance name), runs the creator and the event
// loop until the window closes. Errors: the window system's description (for example when there
// is no display). Test hook: OVREX_SCREENSHOT="<frame>:<file.png>" writes the window's pixels
// after that frame (0 = the first one).
Status run_native(std::string_view app_name, const WindowOptions& options, const AppCreator& creator);

// Decodes a PNG (or another image format stb reads) into 8-bit RGBA.
Result<Icon> decode_icon(std::string_view bytes);

}  // namespace ovrex::framework
