/*
 * Splits the pending input into frames. next_frame takes events from the front of the deque until
 * the next one would break a rule of the frame. Such an event stays at the front, to start the
 * following call's frame. The frame's modifiers are kept in held_, which an empty frame reports.
 */
#include "framework/input_queue.h"

#include <algorithm>
#include <utility>

namespace ovrex::framework {

// A key the toolkit has no index for (code -1) counts as no change, so it never ends a frame.
bool QueuedInput::is_change() const {
  switch (kind) {
    case Kind::KeyDown:
    case Kind::KeyUp:
    case Kind::ButtonDown:
    case Kind::ButtonUp: return code >= 0;
    default: return false;
  }
}

std::vector<InputEvent> InputFrame::log_events() const {
  std::vector<InputEvent> out;
  for (const auto& e : events) {
    if (e.logged) out.push_back(*e.logged);
  }
  return out;
}

InputFrame InputQueue::next_frame() {
  InputFrame frame;
  frame.modifiers = held_;
  std::vector<int> keys_changed;
  unsigned buttons_changed = 0;
  std::optional<std::pair<float, float>> pointer;
  bool key_pressed = false;
  while (!pending_.empty()) {
    const QueuedInput& e = pending_.front();
    // The first event sets the frame's modifiers below, so each later one must match them.
    if (!frame.events.empty() && !(e.modifiers == frame.modifiers)) break;
    const bool key = e.kind == QueuedInput::Kind::KeyDown || e.kind == QueuedInput::Kind::KeyUp;
    const bool button = e.kind == QueuedInput::Kind::ButtonDown || e.kind == QueuedInput::Kind::ButtonUp;
    if (key && e.is_change() && std::find(keys_changed.begin(), keys_changed.end(), e.code) != keys_changed.end()) {
      break;
    }
    // Button codes outside 0..31 get no bit, so a repeat of them never ends the frame by that
    // test.
    const unsigned button_bit = button && e.code >= 0 && e.code < 32 ? 1u << e.code : 0u;
    if (button && e.is_change()) {
      if ((buttons_changed & button_bit) != 0) break;
      // A change of another button at a different position ends the frame. For example, a down at
      // (10,20) and then a different button's up at (12,20) go to two frames.
      if (pointer && *pointer != std::pair{e.x, e.y}) break;
    }
    if (e.kind == QueuedInput::Kind::Character && key_pressed) break;
    if (e.kind == QueuedInput::Kind::FocusLost && !frame.events.empty()) break;

    if (frame.events.empty()) frame.modifiers = e.modifiers;
    if (key && e.is_change()) keys_changed.push_back(e.code);
    if (button && e.is_change()) {
      buttons_changed |= button_bit;
      pointer = std::pair{e.x, e.y};
    }
    if (e.kind == QueuedInput::Kind::KeyDown && e.is_change()) key_pressed = true;
    if (e.kind == QueuedInput::Kind::FocusLost) frame.focus_lost = true;
    frame.events.push_back(std::move(pending_.front()));
    pending_.pop_front();
  }
  held_ = frame.modifiers;
  return frame;
}

}  // namespace ovrex::framework
