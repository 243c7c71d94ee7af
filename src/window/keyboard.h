#pragma once
// The multiviewer window's keyboard: the first block (Shift+digit selection, Shift+arrow
// navigation) runs before the first-frame window commands, the second block (projection and
// Escape, full screen, overview, source-number entry, quit, designer, preferences, launchpads)
// after them. Only Cmd+F and Cmd+O are consumed; every other key stays for the widgets.

#include <cstddef>
#include <optional>

#include "core/multiviewer_app.h"
#include "framework/input_log.h"
#include "framework/shell.h"
#include "window/window_state.h"

namespace ovrex::window {

// What the keyboard may open or toggle besides the engine's state.
struct KeyboardTargets {
  bool& preferences_open;
};

// Both blocks move the window's selection and source-number entry.
void keyboard_first_block(const framework::InputLog& input, bool text_focused, core::MultiviewerApp& app,
                          WindowState& window);
void keyboard_second_block(framework::ShellContext& shell, bool text_focused, core::MultiviewerApp& app,
                           WindowState& window, KeyboardTargets targets);

// The layout's viewer in that direction from `current` (none when the layout cannot be resolved).
std::optional<std::size_t> next_viewer_in_dir(core::MultiviewerApp& app, std::optional<std::size_t> current, int dir);
// The active launchpad's position in the stored order.
std::optional<std::size_t> active_launchpad_index(core::MultiviewerApp& app);

}  // namespace ovrex::window
