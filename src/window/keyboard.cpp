/*
 * Turns the frame's input into multiviewer actions. keyboard_first_block selects viewers with
 * Shift plus a digit or an arrow; keyboard_second_block handles Escape, the Cmd shortcuts and the
 * typed source number. Both skip their focus-sensitive parts while a text field has the focus. The
 * local helpers read the input log and ignore events already marked consumed.
 */
#include "window/keyboard.h"

#include <array>

#include "config/multiviewer_config.h"
#include "window/source_number_entry.h"
#include "window/viewer_navigation.h"
#include "window/viewer_tile.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {
namespace {

using framework::InputEvent;
using framework::Key;

// Index k holds the key of digit k + 1, so the loops turn a position into a 1-based number.
constexpr std::array<Key, 9> kDigitKeys = {Key::Num1, Key::Num2, Key::Num3, Key::Num4, Key::Num5,
                                           Key::Num6, Key::Num7, Key::Num8, Key::Num9};

bool is_press(const InputEvent& e, Key key) {
  return e.kind == InputEvent::Kind::KeyPress && e.key == key && !e.consumed;
}

// A press of `key` in this frame with Shift held and Alt and Ctrl not held.
bool shift_press(const framework::InputLog& input, Key key) {
  for (const InputEvent& e : input.events()) {
    // Alt and Ctrl must be up, so Shift+digit does not fire inside a larger combination.
    if (is_press(e, key) && e.modifiers.shift && !e.modifiers.alt && !e.modifiers.ctrl) return true;
  }
  return false;
}

// A press of `key` in this frame with Cmd held (other modifiers not tested).
bool cmd_press(const framework::InputLog& input, Key key) {
  for (const InputEvent& e : input.events()) {
    if (is_press(e, key) && e.modifiers.command()) return true;
  }
  return false;
}

bool plain_shift_held(const framework::InputLog& input) {
  const framework::Modifiers m = input.modifiers();
  return m.shift && !m.alt && !m.ctrl;
}

// Converts unconsumed text, Escape, Backspace and Enter events, in order, into the source-number
// entry's events; other keys are dropped.
std::vector<EntryEvent> entry_events(const framework::InputLog& input) {
  std::vector<EntryEvent> out;
  for (const InputEvent& e : input.events()) {
    if (e.consumed) continue;
    if (e.kind == InputEvent::Kind::Text) {
      out.push_back({EntryEvent::Kind::Text, e.text});
    } else if (e.kind == InputEvent::Kind::KeyPress) {
      if (e.key == Key::Escape) out.push_back({EntryEvent::Kind::Escape, {}});
      if (e.key == Key::Backspace) out.push_back({EntryEvent::Kind::Backspace, {}});
      if (e.key == Key::Enter) out.push_back({EntryEvent::Kind::Enter, {}});
    }
  }
  return out;
}

}  // namespace

std::optional<std::size_t> next_viewer_in_dir(core::MultiviewerApp& app, std::optional<std::size_t> current, int dir) {
  // Navigation needs the current layout's boxes; a layout name that does not resolve gives no
  // move.
  const std::optional<config::CustomLayout> layout = app.resolve_layout_by_name(app.config.layout.name());
  if (!layout) return std::nullopt;
  // The int is cast to Direction unchecked, so the arrow table's numbers must follow that enum.
  return next_viewer_in_dir(navigation_candidates(*layout, app.viewers.size()), current, static_cast<Direction>(dir));
}

std::optional<std::size_t> active_launchpad_index(core::MultiviewerApp& app) {
  // Reloads the ordered launchpads on every call; a failed read, no active launchpad or an active
  // name not found gives none.
  auto launchpads = config::MultiviewerConfig::load_launchpads_ordered(app.database);
  if (!launchpads.ok() || !app.active_launchpad) return std::nullopt;
  for (std::size_t i = 0; i < launchpads.value().size(); ++i) {
    if (launchpads.value()[i].name == *app.active_launchpad) return i;
  }
  return std::nullopt;
}

void keyboard_first_block(const framework::InputLog& input, bool text_focused, core::MultiviewerApp& app,
                          WindowState& window) {
  if (text_focused) return;
  // Row 1: Shift+1..9 (the digit keys first, then the shifted characters of a keyboard that
  // reports only those).
  int n = 0;
  // Stops at the first digit found, so Shift+2 and Shift+5 in one frame select viewer 2.
  for (std::size_t k = 0; k < kDigitKeys.size() && n == 0; ++k) {
    if (shift_press(input, kDigitKeys[k])) n = static_cast<int>(k) + 1;
  }
  if (n == 0 && plain_shift_held(input)) {
    // Position i in this string stands for digit i + 1; the first matching character of the first
    // matching text event wins.
    static constexpr std::string_view kShifted = "!@#$%^&*(";
    for (const InputEvent& e : input.events()) {
      if (e.kind != InputEvent::Kind::Text || e.consumed) continue;
      for (char ch : e.text) {
        const auto at = kShifted.find(ch);
        if (at != std::string_view::npos) {
          n = static_cast<int>(at) + 1;
          break;
        }
      }
      if (n != 0) break;
    }
  }
  if (n != 0) {
    window.selected_viewer = select_viewer_number(n, app.ndi_viewer_indices_in_layout(), app.viewers.size(),
                                                  window.selected_viewer);
  }
  // Row 2: every arrow starts from the same selection; the last one tested wins.
  const std::optional<std::size_t> from = window.selected_viewer;
  // Each arrow moves from the same original selection, so Shift+Right and Shift+Up together give
  // Up's neighbour of the original, not a two-step move.
  const std::array<std::pair<Key, int>, 4> arrows = {
      std::pair{Key::ArrowRight, 1}, std::pair{Key::ArrowLeft, 0}, std::pair{Key::ArrowDown, 3}, std::pair{Key::ArrowUp, 2}};
  for (const auto& [key, dir] : arrows) {
    if (shift_press(input, key)) window.selected_viewer = next_viewer_in_dir(app, from, dir);
  }
}

void keyboard_second_block(framework::ShellContext& shell, bool text_focused, core::MultiviewerApp& app,
                           WindowState& window, KeyboardTargets targets) {
  framework::InputLog& input = shell.input();
  const bool escape = input.key_pressed(Key::Escape);
  // Row 3: Escape ends a projection whatever has the focus.
  if (escape && app.projected_viewer) app.end_projection();
  // Row 4.
  if (escape && !text_focused) {
    // The first Escape clears the selection; only with nothing selected does it open the launchpad
    // overview.
    if (window.selected_viewer) {
      window.selected_viewer.reset();
    } else {
      app.launchpad_overview_open = true;
    }
  }
  // Rows 5 and 6 are consumed.
  if (input.consume_key(framework::Modifiers::cmd(), Key::F)) shell.set_fullscreen(!shell.fullscreen());
  if (input.consume_key(framework::Modifiers::cmd(), Key::O)) app.launchpad_overview_open = !app.launchpad_overview_open;
  // Row 7: the source-number entry.
  if (!text_focused) {
    core::MultiviewerApp& a = app;
    const std::optional<std::size_t> selected = window.selected_viewer;
    if (!selected) {
      // Without a selection, half-typed digits are dropped, so they never carry over to the next
      // selected viewer.
      window.typed_digits.reset();
    } else {
      const std::optional<std::uint64_t> n = process_source_number(
          SourceNumberEntry{window.typed_digits, window.typed_digit_at}, entry_events(input), a.source_slots.size(),
          a.clock().now());
      // The number is 1-based: typed 3 picks slot 2; 0, a number above the slot count, or a
      // selection no longer a valid viewer does nothing.
      if (n && *n >= 1 && *n <= a.source_slots.size() && *selected < a.viewers.size()) {
        const std::size_t slot = static_cast<std::size_t>(*n - 1);
        const auto& s = a.source_slots[slot];
        // Empty slots and slots whose source is not present leave the viewer unchanged.
        if (s && s->present) assign_source(a, *selected, slot);
      }
    }
  }
  // Rows 8 to 13, whatever has the focus.
  if (cmd_press(input, Key::Q)) shell.close();
  if (cmd_press(input, Key::L)) app.open_designer();
  if (cmd_press(input, Key::P)) targets.preferences_open = true;
  // Cmd+1..9 picks index digit - 1 after saving the current sources; with several digits pressed
  // each is applied in turn, so the last successful one stays active.
  for (std::size_t k = 0; k < kDigitKeys.size(); ++k) {
    if (!cmd_press(input, kDigitKeys[k])) continue;
    app.save_active_launchpad_sources();
    (void)app.select_launchpad_by_index(k);  // a failed read is logged by the engine
  }
  if (cmd_press(input, Key::PageUp)) {
    app.save_active_launchpad_sources();
    // At the first launchpad or with none active, Cmd+PageUp only saves.
    if (auto p = active_launchpad_index(app); p && *p > 0) (void)app.select_launchpad_by_index(*p - 1);
  }
  if (cmd_press(input, Key::PageDown)) {
    app.save_active_launchpad_sources();
    // With no active launchpad, Cmd+PageDown goes to the first one.
    const std::optional<std::size_t> p = active_launchpad_index(app);
    (void)app.select_launchpad_by_index(p ? *p + 1 : 0);  // past the last one nothing happens
  }
}

}  // namespace ovrex::window
