/*
 * InputLog keeps one frame's events, replaced by begin_frame before each frame. Readers count
 * presses or consume them. Consuming marks the event, so readers later in the frame skip it, and
 * calls hide_from_toolkit so the toolkit's widgets miss it too. make_key_event and clipboard_kind
 * turn a raw key press into either a press or a copy, cut or paste request.
 */
#include "framework/input_log.h"

namespace ovrex::framework {

void InputLog::begin_frame(std::vector<InputEvent> events, Modifiers held, bool focus_lost) {
  events_ = std::move(events);
  held_ = held;
  focus_lost_ = focus_lost;
}

int InputLog::count_presses(Key key) const {
  int count = 0;
  for (const auto& e : events_) {
    // Only KeyPress events count: Ctrl+C was logged as Copy, so it is not a press of C.
    if (e.kind == InputEvent::Kind::KeyPress && e.key == key && !e.consumed) ++count;
  }
  return count;
}

// Ctrl must match exactly, Shift and Alt only when asked for, and Super is ignored. Wanting cmd()
// matches Ctrl+Shift+S but not plain S; wanting none() rejects Ctrl+S.
static bool matches(Modifiers wanted, Modifiers held) {
  if (wanted.ctrl != held.ctrl) return false;
  if (wanted.shift && !held.shift) return false;
  if (wanted.alt && !held.alt) return false;
  return true;
}

bool InputLog::consume_key(Modifiers wanted, Key key) {
  for (auto& e : events_) {
    if (e.kind != InputEvent::Kind::KeyPress || e.key != key || e.consumed) continue;
    if (!matches(wanted, e.modifiers)) continue;
    e.consumed = true;
    // A toolkit_key of -1 means the key has no toolkit index, so nothing is hidden.
    if (hide_from_toolkit && e.toolkit_key >= 0) hide_from_toolkit(e.toolkit_key);
    return true;
  }
  return false;
}

int InputLog::consume_presses(Key key) {
  int taken = 0;
  for (auto& e : events_) {
    if (e.kind != InputEvent::Kind::KeyPress || e.key != key || e.consumed) continue;
    e.consumed = true;
    if (hide_from_toolkit && e.toolkit_key >= 0) hide_from_toolkit(e.toolkit_key);
    ++taken;
  }
  return taken;
}

bool InputLog::has(InputEvent::Kind kind) const {
  for (const auto& e : events_) {
    if (e.kind == kind && !e.consumed) return true;
  }
  return false;
}

const std::string* InputLog::paste_text() const {
  for (const auto& e : events_) {
    if (e.kind == InputEvent::Kind::Paste && !e.consumed) return &e.text;
  }
  return nullptr;
}

InputEvent make_key_event(Key key, Modifiers modifiers, bool repeat, int toolkit_key, const char* clipboard) {
  InputEvent e;
  e.key = key;
  e.modifiers = modifiers;
  e.repeat = repeat;
  e.toolkit_key = toolkit_key;
  e.kind = clipboard_kind(key, modifiers);
  // A paste with no clipboard text carries an empty string; Copy and Cut carry no text.
  if (e.kind == InputEvent::Kind::Paste) e.text = clipboard ? clipboard : "";
  return e;
}

InputEvent::Kind clipboard_kind(Key key, Modifiers modifiers) {
  if (!modifiers.ctrl) return InputEvent::Kind::KeyPress;
  switch (key) {
    case Key::C: return InputEvent::Kind::Copy;
    case Key::X: return InputEvent::Kind::Cut;
    case Key::V: return InputEvent::Kind::Paste;
    default: return InputEvent::Kind::KeyPress;
  }
}

}  // namespace ovrex::framework
