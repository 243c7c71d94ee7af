// The native window shell over GLFW, OpenGL 3.3 core and the toolkit's GLFW and OpenGL 3 backends.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/utf8.h"
#include "framework/input_queue.h"
#include "framework/key_press_times.h"
#include "framework/popup_closer.h"
#include "framework/shell.h"
#include "framework/theme.h"
#include "framework/toolkit_input.h"

namespace ovrex::framework {
namespace {

// The last error the window system reported (main thread).
std::string g_glfw_error;

// The message is stored rather than logged so that run_native can return the window system's own
// words when starting it or creating the window fails; a null description leaves it empty, and a
// fixed message is used instead.
void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : ""; }

// Textures for the TextureRegistry as OpenGL objects; the handle returned and passed back is the
// texture's GL name. Every call needs the window's context current, which run_native makes current
// before the registry exists and keeps current until it is gone.
class GlTextureBackend : public TextureBackend {
 public:
  std::uintptr_t create(int width, int height, const std::uint8_t* rgba) override {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of tightly packed RGBA need no padding: alignment 1 and row length 0 make the upload
    // read width*4 bytes per row, whatever an earlier upload left in the unpack state.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
  }
  void update(std::uintptr_t id, int width, int height, bool same_size, const std::uint8_t* rgba) override {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // At the same size the pixels are replaced in the existing storage; otherwise glTexImage2D
    // reallocates the texture at the new size under the same name, so the handle the caller holds
    // stays the same.
    if (same_size) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
  }
  void destroy(std::uintptr_t id) override {
    const GLuint gl_id = static_cast<GLuint>(id);
    glDeleteTextures(1, &gl_id);
  }
};

// Relies on the runs A..Z, 0..9 and F1..F12 being contiguous both in GLFW's key codes and in Key:
// GLFW_KEY_C is GLFW_KEY_A + 2, giving Key::A + 2, which is Key::C. Keypad digits map to the same
// Num keys as the main row, and any key not listed gives Key::Unknown.
Key key_from_glfw(int key) {
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return static_cast<Key>(static_cast<int>(Key::A) + key - GLFW_KEY_A);
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) {
    return static_cast<Key>(static_cast<int>(Key::Num0) + key - GLFW_KEY_0);
  }
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) {
    return static_cast<Key>(static_cast<int>(Key::Num0) + key - GLFW_KEY_KP_0);
  }
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) return static_cast<Key>(static_cast<int>(Key::F1) + key - GLFW_KEY_F1);
  switch (key) {
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_ENTER: case GLFW_KEY_KP_ENTER: return Key::Enter;
    case GLFW_KEY_TAB: return Key::Tab;
    case GLFW_KEY_BACKSPACE: return Key::Backspace;
    case GLFW_KEY_INSERT: return Key::Insert;
    case GLFW_KEY_DELETE: return Key::Delete;
    case GLFW_KEY_SPACE: return Key::Space;
    case GLFW_KEY_LEFT: return Key::ArrowLeft;
    case GLFW_KEY_RIGHT: return Key::ArrowRight;
    case GLFW_KEY_UP: return Key::ArrowUp;
    case GLFW_KEY_DOWN: return Key::ArrowDown;
    case GLFW_KEY_HOME: return Key::Home;
    case GLFW_KEY_END: return Key::End;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    case GLFW_KEY_MINUS: case GLFW_KEY_KP_SUBTRACT: return Key::Minus;
    case GLFW_KEY_KP_ADD: return Key::Plus;
    case GLFW_KEY_EQUAL: return Key::Equals;
    case GLFW_KEY_COMMA: return Key::Comma;
    case GLFW_KEY_PERIOD: case GLFW_KEY_KP_DECIMAL: return Key::Period;
    default: return Key::Unknown;
  }
}

Modifiers modifiers_from_glfw(int mods) {
  return {.ctrl = (mods & GLFW_MOD_CONTROL) != 0, .shift = (mods & GLFW_MOD_SHIFT) != 0,
          .alt = (mods & GLFW_MOD_ALT) != 0, .super = (mods & GLFW_MOD_SUPER) != 0};
}

// Input collected by the callbacks between two frames (main thread: GLFW calls back from its
// event functions).
struct Collector {
  // Keys, characters, buttons and focus loss in arrival order; the loop takes one frame's share at
  // a time.
  InputQueue queue;
  Modifiers held;  // after the latest key event (typed characters carry these)
  std::optional<std::pair<double, double>> pointer;  // the latest pointer position reported
  // Set by every callback, including those whose input goes straight to the toolkit; the frame
  // loop draws while it is set and clears it once per frame.
  bool activity = false;
};

// Valid only while run_native's Collector is the window's user pointer, which is set before any
// callback is registered.
Collector& collector_of(GLFWwindow* window) { return *static_cast<Collector*>(glfwGetWindowUserPointer(window)); }

// The modifiers held once a key event has happened: the window system reports those held before
// it, so a modifier key's own press or release is added here (a release leaves the modifier held
// while its twin on the other side still is).
Modifiers modifiers_after(GLFWwindow* window, int key, int action, int mods) {
  Modifiers m = modifiers_from_glfw(mods);
  const bool down = action != GLFW_RELEASE;
  auto held = [&](int left, int right, bool& flag) {
    if (key != left && key != right) return;
    const int twin = key == left ? right : left;
    // Releasing Left Shift while Right Shift is down: the reported mods still have Shift, down is
    // false and the twin reads as pressed, so Shift stays held. Pressing Left Ctrl sets Ctrl even
    // though mods lacks it.
    flag = down || glfwGetKey(window, twin) == GLFW_PRESS;
  };
  held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, m.ctrl);
  held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, m.shift);
  held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, m.alt);
  held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, m.super);
  return m;
}

void on_key(GLFWwindow* window, int key, int, int action, int mods) {
  Collector& c = collector_of(window);
  c.activity = true;
  QueuedInput q;
  // Codes outside 0..511, such as GLFW_KEY_UNKNOWN (-1), become -1, which InputLog treats as no
  // toolkit key, so hide_from_toolkit is not called for them.
  q.code = key >= 0 && key < 512 ? key : -1;
  q.modifiers = modifiers_after(window, key, action, mods);
  // Remembered so that characters typed after this key carry the modifiers held once it happened.
  c.held = q.modifiers;
  if (action == GLFW_RELEASE) {
    q.kind = QueuedInput::Kind::KeyUp;
  } else {
    const bool repeat = action == GLFW_REPEAT;
    q.kind = repeat ? QueuedInput::Kind::KeyRepeat : QueuedInput::Kind::KeyDown;
    const Key k = key_from_glfw(key);
    // The clipboard test uses the modifiers reported before the event rather than q.modifiers, so
    // V is a paste when Ctrl was already down. The clipboard is read only for a paste, at the
    // moment of the key press.
    const Modifiers m = modifiers_from_glfw(mods);
    const bool paste = clipboard_kind(k, m) == InputEvent::Kind::Paste;
    q.logged = make_key_event(k, m, repeat, q.code, paste ? glfwGetClipboardString(window) : nullptr);
  }
  c.queue.push(std::move(q));
}

void on_char(GLFWwindow* window, unsigned int code_point) {
  Collector& c = collector_of(window);
  c.activity = true;
  // Activity is set first, so an ignored code point (0 or beyond U+10FFFF) still causes a frame to
  // be drawn.
  if (code_point == 0 || code_point > 0x10FFFF) return;
  QueuedInput q;
  q.kind = QueuedInput::Kind::Character;
  q.code = static_cast<int>(code_point);
  q.modifiers = c.held;
  InputEvent e;
  e.kind = InputEvent::Kind::Text;
  append_utf8(e.text, code_point);
  q.logged = std::move(e);
  c.queue.push(std::move(q));
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
  Collector& c = collector_of(window);
  c.activity = true;
  // Pointer motion is not queued; a button event takes the latest position reported. Before any
  // motion has been reported, GLFW is asked for the position once and the answer is kept.
  if (!c.pointer) {
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    c.pointer = std::pair{x, y};
  }
  QueuedInput q;
  q.kind = action == GLFW_RELEASE ? QueuedInput::Kind::ButtonUp : QueuedInput::Kind::ButtonDown;
  q.code = button;
  q.modifiers = modifiers_from_glfw(mods);
  q.x = static_cast<float>(c.pointer->first);
  q.y = static_cast<float>(c.pointer->second);
  c.queue.push(std::move(q));
}

void on_pointer_moved(GLFWwindow* window, double x, double y) {
  Collector& c = collector_of(window);
  c.activity = true;
  // Only the latest position is kept: several moves between frames collapse into one.
  c.pointer = std::pair{x, y};
}

void on_activity(GLFWwindow* window) { collector_of(window).activity = true; }

void on_focus(GLFWwindow* window, int focused) {
  Collector& c = collector_of(window);
  c.activity = true;
  // The toolkit's backend was initialised without its own callbacks, so focus changes are passed
  // on here. Only a loss is also queued, so that the frame's InputLog can report focus_lost with
  // the modifiers held at that moment.
  ImGui_ImplGlfw_WindowFocusCallback(window, focused);
  if (focused) return;
  QueuedInput q;
  q.kind = QueuedInput::Kind::FocusLost;
  q.modifiers = c.held;
  c.queue.push(std::move(q));
}

// The screenshot hook: OVREX_SCREENSHOT="<frame>:<file.png>".
struct ScreenshotHook {
  std::uint64_t frame = 0;
  std::string path;
  bool pending = false;

  // "30:shot.png" gives frame 30 and path shot.png. A missing colon, an empty frame part or an
  // empty path leaves the hook off, as does a frame part std::stoull cannot parse.
  static ScreenshotHook from_environment() {
    ScreenshotHook hook;
    const char* value = std::getenv("OVREX_SCREENSHOT");
    if (!value) return hook;
    const std::string text = value;
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return hook;
    try {
      hook.frame = std::stoull(text.substr(0, colon));
    } catch (...) {
      return hook;
    }
    hook.path = text.substr(colon + 1);
    hook.pending = true;
    return hook;
  }

  void write(int width, int height) {
    // Cleared first, so a failed write is logged once and not retried on every frame.
    pending = false;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    // Called after rendering and before glfwSwapBuffers, so the back buffer holds the frame just
    // drawn. OpenGL's rows start at the bottom, hence the vertical flip when writing the PNG.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    stbi_flip_vertically_on_write(1);
    if (!stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4)) {
      log_line("Screenshot: cannot write " + path);
    }
  }
};

// Picks the monitor containing the window's centre: a window at (100, 50) sized 800 by 600 has its
// centre at (500, 350). Falls back to the first monitor when none contains it, and to null when
// there are none.
GLFWmonitor* monitor_of(GLFWwindow* window) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  int wx = 0, wy = 0, ww = 0, wh = 0;
  glfwGetWindowPos(window, &wx, &wy);
  glfwGetWindowSize(window, &ww, &wh);
  const int cx = wx + ww / 2, cy = wy + wh / 2;
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode && cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) return monitors[i];
  }
  return count > 0 ? monitors[0] : nullptr;
}

// Its destructor runs glfwTerminate on every return after a successful glfwInit, which comes after
// the window is destroyed at the end of run_native.
struct GlfwSession {
  ~GlfwSession() { glfwTerminate(); }
};

}  // namespace

Status run_native(std::string_view app_name, const WindowOptions& options, const AppCreator& creator) {
  // The error callback is set before glfwInit, so a failing start still leaves its message in
  // g_glfw_error.
  glfwSetErrorCallback(on_glfw_error);
  g_glfw_error.clear();
  if (!glfwInit()) {
    return make_error(g_glfw_error.empty() ? "The window system could not be started" : g_glfw_error);
  }
  GlfwSession session;

  const std::string name(app_name);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, options.visible.value_or(true) ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_MAXIMIZED, options.maximized.value_or(false) ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, name.c_str());

  // The default inner size is 1280 by 720; the position is set only when both coordinates are
  // given.
  const int width = static_cast<int>(options.inner_width.value_or(1280.0f));
  const int height = static_cast<int>(options.inner_height.value_or(720.0f));
  GLFWwindow* window = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
  if (!window) return make_error(g_glfw_error.empty() ? "The window could not be created" : g_glfw_error);
  if (options.x && options.y) glfwSetWindowPos(window, *options.x, *options.y);
  if (options.icon && !options.icon->rgba.empty()) {
    GLFWimage image{options.icon->width, options.icon->height,
                    const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  glfwMakeContextCurrent(window);
  // One swap per vertical refresh, which paces frames drawn back to back.
  glfwSwapInterval(1);
  space_key_presses(window);

  Collector collector;
  // The Collector must stay alive as long as the window can call back; it is declared in this
  // function's scope, and the window is destroyed before that scope ends.
  glfwSetWindowUserPointer(window, &collector);
  // Keys, characters, buttons and the loss of the focus reach the frames through the queue;
  // scrolling, focus and the pointer entering or leaving go to the toolkit's backend as they come.
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetCursorPosCallback(window, on_pointer_moved);
  glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
    on_activity(w);
    ImGui_ImplGlfw_ScrollCallback(w, x, y);
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    on_activity(w);
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  });
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { on_activity(w); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { on_activity(w); });

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // No settings file is read or written, and no log file either.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The backend installs no callbacks of its own (false); the shell's callbacks forward what it
  // needs.
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  map_window_keys(io);
  ImGui_ImplOpenGL3_Init("#version 330");
  ToolkitFeed feed;
  PopupCloser popups;

  Status status = Status::success();
  {
    // Fonts, textures, the input log and the app live in this block, so they are released while
    // the toolkit and the GL context still exist. A font failure skips the loop, but the shutdown
    // below still runs.
    auto fonts_result = Fonts::open(FontFiles::system());
    if (!fonts_result) {
      status = fonts_result.failure();
    } else {
      std::unique_ptr<Fonts> fonts = std::move(fonts_result).value();
      status = fonts->build(*io.Fonts);
      if (status) {
        TextureRegistry textures(std::make_unique<GlTextureBackend>());
        InputLog input;
        input.hide_from_toolkit = [](int key) {
          // Seen as held for a moment already: no press this frame, none when it is still held.
          ImGui::GetIO().KeysDownDuration[key] = 1e-4f;
        };
        ShellContext shell(*fonts, textures, input);
        shell.set_state(options.visible.value_or(true), false);
        set_current_shell(&shell);

        // A null app skips the loop entirely.
        std::unique_ptr<App> app = creator(shell);
        ScreenshotHook screenshot = ScreenshotHook::from_environment();
        int extra_frames = 2;  // the first frames settle the toolkit's layout
        int saved_x = 0, saved_y = 0, saved_w = width, saved_h = height;

        while (app) {
          glfwPollEvents();
          if (glfwWindowShouldClose(window)) {
            // A close request from the window system is offered to the app; when the app refuses,
            // the flag is reset and at least two more frames are drawn.
            if (app->close_requested(shell)) break;
            // Kept open: draw the frames that show why.
            glfwSetWindowShouldClose(window, GLFW_FALSE);
            extra_frames = std::max(extra_frames, 2);
          }
          const auto now = ShellContext::Clock::now();
          const auto repaint_at = shell.repaint_at();
          // Input still queued is due at once: each frame takes its share.
          const bool due = extra_frames > 0 || collector.activity || !collector.queue.empty() ||
                           (repaint_at && now >= *repaint_at);
          if (!due) {
            // Nothing to draw, so sleep until an event arrives or the repaint deadline passes:
            // with a deadline 40 ms away, the wait lasts at most 0.04 s.
            if (repaint_at) {
              glfwWaitEventsTimeout(std::chrono::duration<double>(*repaint_at - now).count());
            } else {
              glfwWaitEvents();
            }
            continue;
          }
          if (repaint_at && now >= *repaint_at) shell.clear_repaint_at();
          // A frame with activity sets two more frames; without activity the count falls by one.
          // Activity sets 2, the next two frames give 1 and then 0, and after that the loop waits.
          extra_frames = collector.activity ? 2 : std::max(0, extra_frames - 1);
          collector.activity = false;

          // A font added since the last build is rasterised between frames, and the GL font
          // texture is remade from the new atlas; a failed rebuild is only logged.
          if (fonts->needs_rebuild()) {
            const Status rebuilt = fonts->build(*io.Fonts);
            if (!rebuilt) log_line(rebuilt.error());
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
          }
          // The same share of the queue becomes both the InputLog's events and, through
          // feed.apply, the toolkit's input, so a press reaches both in the same frame.
          const InputFrame taken = collector.queue.next_frame();
          input.begin_frame(taken.log_events(), taken.modifiers, taken.focus_lost);

          ImGui_ImplOpenGL3_NewFrame();
          ImGui_ImplGlfw_NewFrame();
          // Applied after the backends' NewFrame and before ImGui::NewFrame, when the toolkit
          // takes in the frame's input.
          feed.apply(taken, io);
          ImGui::NewFrame();
          // The popup closer sees the frame's input before the app draws and finishes after it.
          popups.begin_frame(input);
          app->logic(shell);
          app->ui(shell);
          popups.end_frame();
          ImGui::Render();

          int fb_width = 0, fb_height = 0;
          glfwGetFramebufferSize(window, &fb_width, &fb_height);
          glViewport(0, 0, fb_width, fb_height);
          // The clear colour is the theme's window background, made opaque.
          const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
          glClearColor(clear.x, clear.y, clear.z, 1.0f);
          glClear(GL_COLOR_BUFFER_BIT);
          ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
          if (screenshot.pending && shell.frame_number() >= screenshot.frame) screenshot.write(fb_width, fb_height);
          glfwSwapBuffers(window);
          shell.finish_frame();

          const ShellContext::Requests requests = shell.take_requests();
          // A repaint request, or a screenshot not yet taken, keeps at least one more frame
          // coming.
          if (requests.repaint_now || screenshot.pending) extra_frames = std::max(extra_frames, 1);
          if (requests.visible) {
            if (*requests.visible) {
              glfwShowWindow(window);
            } else {
              glfwHideWindow(window);
            }
          }
          // Entering fullscreen saves the windowed position and size, which are restored on
          // leaving it; the request is dropped when there is no monitor.
          if (requests.fullscreen && *requests.fullscreen != shell.fullscreen()) {
            if (*requests.fullscreen) {
              if (GLFWmonitor* monitor = monitor_of(window)) {
                glfwGetWindowPos(window, &saved_x, &saved_y);
                glfwGetWindowSize(window, &saved_w, &saved_h);
                const GLFWvidmode* mode = glfwGetVideoMode(monitor);
                glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
              }
            } else {
              glfwSetWindowMonitor(window, nullptr, saved_x, saved_y, saved_w, saved_h, 0);
            }
          }
          // The shell is told the window's actual state, whether or not a request changed it.
          shell.set_state(glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE,
                          glfwGetWindowMonitor(window) != nullptr);
          if (requests.close) break;
        }
        // on_exit runs only when the loop ended with an app, which is then destroyed while the
        // shell is still current.
        if (app) app->on_exit();
        app.reset();
        set_current_shell(nullptr);
      }
    }
  }
  // The toolkit's backends shut down before the window they were bound to is destroyed.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  return status;
}

}  // namespace ovrex::framework
