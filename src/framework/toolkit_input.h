#pragma once
// How queued window-system input reaches the toolkit: its key map (the toolkit's key indices are
// the window system's key codes) and, frame by frame, the key and button states, modifiers,
// typed characters and the pointer position of a button change.
//
// Threading: main thread only.

#include <imgui.h>

#include "framework/input_queue.h"

namespace ovrex::framework {

// Points the toolkit's named keys (Tab, arrows, Enter, Ctrl+A's A, ...) at the window system's
// key codes, the indices the queue's key events carry.
void map_window_keys(ImGuiIO& io);

// Applies frames taken from the queue to the toolkit, once per frame before the toolkit's new
// frame (and after the platform backend's, which re-reads the live pointer buttons: the queue's
// button states replace them).
struct ToolkitFeed {
  bool buttons[5] = {};  // the queue's pointer-button states

  void apply(const InputFrame& frame, ImGuiIO& io);
};

}  // namespace ovrex::framework
