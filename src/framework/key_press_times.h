#pragma once
// Key presses that the X window system stamps with one time. The window system library takes a
// press of a key stamped with the same time as that key's previous press for the copy an input
// method sends of it, and drops it (with its release). Presses sent in a burst (remote control,
// scripted input, a fast on-screen keyboard) come with one time too, pressed and released within
// the same millisecond, which no finger does, so each of those presses is given the millisecond
// after the one before: every press reaches the toolkit. An input method's copy, which follows
// the key's release at a later time, keeps its time and is still dropped.
//
// Threading: main thread only (the thread that reads the window system's events).

#include <array>
#include <cstdint>

struct GLFWwindow;

namespace ovrex::framework {

// The rule, over the times (milliseconds, wrapping at 2^32) of one display's key events as they
// are read, in order.
class KeyPressTimes {
 public:
  // The time a press of `keycode` at `time` is to carry.
  std::uint32_t press(unsigned keycode, std::uint32_t time);
  // A release of `keycode` at `time`.
  void release(unsigned keycode, std::uint32_t time);

 private:
  struct Key {
    bool pressed = false;        // a press has been seen
    std::uint32_t last_press = 0;  // the time the last press carries
    bool released_at_once = false;  // released since, no later than that time
  };
  std::array<Key, 256> keys_{};
};

// Applies the rule to the key events of the window's display from now on (X11 only; elsewhere
// nothing happens). Once per window, right after it is created.
void space_key_presses(GLFWwindow* window);

}  // namespace ovrex::framework
