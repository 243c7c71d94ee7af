#pragma once
// The top panel's content: the launchpad notice's row (the notice centred in it, fading out over
// its 6 s) above the menu bar row.

#include <functional>

#include "common/clock.h"
#include "core/multiviewer_app.h"

namespace ovrex::window {

// The notice (the engine's `launchpad_status` with its deadline `launchpad_status_until`) and the
// menu bar row, a toolkit menu bar inside which `menus` draws the menus.
void draw_top_bar(core::MultiviewerApp& app, Clock::time_point now, const std::function<void()>& menus);

}  // namespace ovrex::window
