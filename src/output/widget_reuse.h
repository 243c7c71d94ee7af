#pragma once
// When a widget picture drawn earlier is shown again instead of drawing the widget anew: the
// compositor's program pictures and the window's widget boxes follow the same rule.

#include <chrono>

#include "common/clock.h"
#include "config/custom_layout.h"

namespace ovrex::output {

// Whether the widget shows the time (clocks, date clocks, studio clocks), so that its picture
// changes with every second.
bool widget_shows_time(config::ViewerType type);

// Whether a picture of an unchanged widget, drawn at `drawn_at` for the wall time `drawn_for`,
// may be shown again at `now` (wall time `wall_now`): pictures are drawn again once they are a
// whole second old, and a clock's also as soon as the second it shows has passed, so that no
// second is skipped whatever the frame rate; audio bars are drawn every time.
bool widget_picture_reusable(config::ViewerType type, Clock::time_point drawn_at,
                             std::chrono::system_clock::time_point drawn_for, Clock::time_point now,
                             std::chrono::system_clock::time_point wall_now);

}  // namespace ovrex::output
