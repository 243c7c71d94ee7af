#pragma once
// The About request of the application menu. On macOS the menu's "About" item is pointed at
// about_action; this platform has no application menu, so nothing is ever retargeted and the
// installed flag stays false, while the request flag and the host's per-frame exchange work the
// same (a test or a later menu can call about_action).
//
// Threading: the flags are process-wide atomics; about_action may run on any thread, the host
// step runs on the main thread once per frame.

namespace ovrex::framework::about_menu {

// Records that the About page was asked for.
void about_action();
// Whether the menu item has been retargeted (never on this platform).
bool installed();
// The host's step at the start of its About handling each frame: takes the request (exchanging
// the flag with false) and, when there was one, sets `about_open`. Several requests between two
// frames open the page once; a request while it is open leaves it open.
void host_step(bool& about_open);

}  // namespace ovrex::framework::about_menu
