/*
 * Decides whether a widget picture drawn earlier may be shown again. It looks at the widget's
 * type, at the picture's age on the steady clock and, for clocks, at the wall-clock second the
 * picture shows.
 */
#include "output/widget_reuse.h"

namespace ovrex::output {

bool widget_shows_time(config::ViewerType type) {
  return type == config::ViewerType::Clock || type == config::ViewerType::ClockDate ||
         type == config::ViewerType::StudioClock;
}

bool widget_picture_reusable(config::ViewerType type, Clock::time_point drawn_at,
                             std::chrono::system_clock::time_point drawn_for, Clock::time_point now,
                             std::chrono::system_clock::time_point wall_now) {
  if (type == config::ViewerType::AudioBars) return false;
  // A draw time later than `now` also forces a redraw, as does an age of one whole second or more.
  if (now < drawn_at || now - drawn_at >= std::chrono::seconds(1)) return false;
  if (!widget_shows_time(type)) return true;
  using std::chrono::floor;
  using std::chrono::seconds;
  return floor<seconds>(drawn_for) == floor<seconds>(wall_now);
}

}  // namespace ovrex::output
