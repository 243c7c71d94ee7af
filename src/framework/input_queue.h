#pragma once
// The window system's key, character and pointer-button events on their way to the toolkit. The
// toolkit reads keys and buttons as states, once per frame, so a press and its release that
// arrive between two frames would cancel out and never reach a widget. The queue hands each
// frame at most one change of every key and button, in the order the events came; the rest wait
// for the following frames. Each event keeps the modifiers held when it happened, and a frame
// holds one set of modifiers, so Ctrl+A pressed and released at once still reaches the toolkit
// as Ctrl+A. The window losing the input focus is queued with them, so that it comes after the
// input that came before it.
//
// Threading: main thread only (filled by the window system's callbacks, emptied frame by frame).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "framework/input_log.h"

namespace ovrex::framework {

struct QueuedInput {
  enum class Kind : std::uint8_t { KeyDown, KeyUp, KeyRepeat, ButtonDown, ButtonUp, Character, FocusLost };
  Kind kind = Kind::KeyDown;
  // Keys: the toolkit's index of the key (-1: one the toolkit has none for); buttons: 0 primary,
  // 1 secondary, 2 middle, 3 and 4 the extra ones; characters: the Unicode code point; a loss of
  // the window's focus: unused.
  int code = -1;
  Modifiers modifiers;  // held once the event had happened
  float x = 0, y = 0;   // buttons: the pointer's position in the window
  std::optional<InputEvent> logged;  // what the program's input log receives with it

  // A key or button going down or up (a repeat changes nothing).
  bool is_change() const;
};

// What one frame takes from the queue.
struct InputFrame {
  std::vector<QueuedInput> events;  // in the order they came
  Modifiers modifiers;              // held throughout the frame
  bool focus_lost = false;          // the window lost the input focus before this frame's events
  // The input log's events of this frame, in order.
  std::vector<InputEvent> log_events() const;
};

class InputQueue {
 public:
  void push(QueuedInput event) { pending_.push_back(std::move(event)); }
  bool empty() const { return pending_.empty(); }
  std::size_t size() const { return pending_.size(); }

  // The events of the next frame: the longest run from the front of the queue in which no key or
  // button changes twice, every event has the modifiers of the first, no character follows a
  // key press (the toolkit takes a frame's characters before its keys) and every button change
  // happens at the same pointer position. A loss of the focus begins a frame, whose `focus_lost`
  // it sets, so it comes before that frame's other events. At least one event when the queue has
  // any. With none, the frame keeps the modifiers of the last event handed out.
  InputFrame next_frame();

 private:
  std::deque<QueuedInput> pending_;
  Modifiers held_;
};

}  // namespace ovrex::framework
