#include "framework/key_press_times.h"

#if defined(__linux__)
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

// The window system library's X display (its native interface; the header that declares it also
// wants the X extension headers).
extern "C" Display* glfwGetX11Display(void);
#endif

namespace ovrex::framework {
namespace {

// `a` no later than `b`, on the wrapping clock.
bool not_later(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

}  // namespace

std::uint32_t KeyPressTimes::press(unsigned keycode, std::uint32_t time) {
  if (keycode >= keys_.size()) return time;
  Key& key = keys_[keycode];
  if (key.pressed && key.released_at_once && not_later(time, key.last_press)) time = key.last_press + 1;
  key.pressed = true;
  key.last_press = time;
  key.released_at_once = false;
  return time;
}

void KeyPressTimes::release(unsigned keycode, std::uint32_t time) {
  if (keycode >= keys_.size()) return;
  Key& key = keys_[keycode];
  if (key.pressed && not_later(time, key.last_press)) key.released_at_once = true;
}

#if defined(__linux__)
namespace {

// The display's own conversions of key events, and the rule's state (main thread: the display's
// events are read there).
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent g_convert_press = nullptr;
WireToEvent g_convert_release = nullptr;
KeyPressTimes g_times;

Bool convert_press(Display* display, XEvent* event, xEvent* wire) {
  const Bool kept = g_convert_press(display, event, wire);
  if (kept) event->xkey.time = g_times.press(event->xkey.keycode, static_cast<std::uint32_t>(event->xkey.time));
  return kept;
}

Bool convert_release(Display* display, XEvent* event, xEvent* wire) {
  const Bool kept = g_convert_release(display, event, wire);
  if (kept) g_times.release(event->xkey.keycode, static_cast<std::uint32_t>(event->xkey.time));
  return kept;
}

}  // namespace

void space_key_presses(GLFWwindow* window) {
  Display* display = window ? glfwGetX11Display() : nullptr;
  if (!display) return;
  g_times = KeyPressTimes{};
  // The display is new with each window system session; a second window on it keeps the
  // conversions the first one installed.
  const WireToEvent press = XESetWireToEvent(display, KeyPress, convert_press);
  const WireToEvent release = XESetWireToEvent(display, KeyRelease, convert_release);
  if (press != convert_press) g_convert_press = press;
  if (release != convert_release) g_convert_release = release;
}
#else
void space_key_presses(GLFWwindow*) {}
#endif

}  // namespace ovrex::framework
