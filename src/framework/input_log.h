#pragma once
// What the user typed during one frame, in order: key presses (with repeats, several per frame),
// typed characters and the copy, cut and paste requests. The toolkit keeps only the keys' current
// state, so the shell records each event as it arrives and hands the frame its log; a press comes
// in the same frame as the toolkit's change of that key (see framework/input_queue.h). Ctrl
// plays the part of the Command key and Alt that of Option.
//
// Threading: main thread only (filled between frames, read while the frame is drawn).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ovrex::framework {

enum class Key : std::uint8_t {
  Unknown,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Escape, Enter, Tab, Backspace, Insert, Delete, Space,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Home, End, PageUp, PageDown,
  Minus, Plus, Equals, Comma, Period,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // the Super (Windows) key
  // The platform's shortcut modifier (Ctrl here).
  bool command() const { return ctrl; }
  // The Option key (Alt here).
  bool option() const { return alt; }
  bool operator==(const Modifiers&) const = default;
  static Modifiers none() { return {}; }
  static Modifiers cmd() { return {.ctrl = true}; }
  static Modifiers cmd_shift() { return {.ctrl = true, .shift = true}; }
};

struct InputEvent {
  enum class Kind : std::uint8_t { KeyPress, Text, Copy, Cut, Paste };
  Kind kind = Kind::KeyPress;
  Key key = Key::Unknown;  // KeyPress
  Modifiers modifiers;     // KeyPress, Copy, Cut, Paste
  bool repeat = false;     // KeyPress: an auto-repeat of a held key
  std::string text;        // Text: the typed characters (UTF-8); Paste: the clipboard's text
  int toolkit_key = -1;    // KeyPress: the toolkit's index of the key, or -1
  bool consumed = false;
};

class InputLog {
 public:
  // Called by the shell before each frame: the events since the previous frame, the modifiers
  // held now and whether the window lost the input focus before them. Events of a consumed kind
  // stay in the list, marked.
  void begin_frame(std::vector<InputEvent> events, Modifiers held, bool focus_lost = false);

  const std::vector<InputEvent>& events() const { return events_; }
  Modifiers modifiers() const { return held_; }
  // The window lost the input focus (another window took it) since the previous frame.
  bool focus_lost() const { return focus_lost_; }

  // Presses of `key` in this frame (repeats included) that nobody consumed.
  int count_presses(Key key) const;
  bool key_pressed(Key key) const { return count_presses(key) > 0; }
  // Takes the first unconsumed press of `key` whose modifiers match: every modifier asked for is
  // held, Ctrl is held exactly when asked for, extra Shift or Alt are allowed. The press is
  // gone for everyone drawn later in the frame, the toolkit's widgets included. True when one
  // was taken.
  bool consume_key(Modifiers wanted, Key key);
  // Takes every unconsumed press of `key` in this frame (repeats included), whatever modifiers
  // were held, from everyone drawn later in the frame, the toolkit's widgets included. The number
  // taken.
  int consume_presses(Key key);
  // True when a copy, cut or paste request came in this frame (not consumed).
  bool has(InputEvent::Kind kind) const;
  // The clipboard text of this frame's first paste request, if any.
  const std::string* paste_text() const;

  // How a consumed press is hidden from the toolkit (set by the shell; empty: nothing to hide).
  std::function<void(int toolkit_key)> hide_from_toolkit;

 private:
  std::vector<InputEvent> events_;
  Modifiers held_;
  bool focus_lost_ = false;
};

// The event of a key press (or auto-repeat): the copy, cut or paste request when it is one (the
// key press itself is then not logged), else the press. `clipboard` is the paste request's text.
InputEvent make_key_event(Key key, Modifiers modifiers, bool repeat, int toolkit_key, const char* clipboard);

// Whether a key press with these modifiers is the platform's copy, cut or paste request
// (Ctrl+C, Ctrl+X, Ctrl+V; Shift or Alt held as well still counts).
InputEvent::Kind clipboard_kind(Key key, Modifiers modifiers);

}  // namespace ovrex::framework
