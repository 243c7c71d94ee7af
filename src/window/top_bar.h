#pragma once
// The top panel's content: the launchpad notice (fading out over its 6 s) above the menu bar row.

#include "common/clock.h"
#include "core/multiviewer_app.h"

namespace ovrex::window {

// The notice (the engine's `launchpad_status` with its deadline `launchpad_status_until`) and the
// menu bar row. The menus themselves are drawn into the row by the menu bar's own code.
void draw_top_bar(core::MultiviewerApp& app, Clock::time_point now);

}  // namespace ovrex::window
