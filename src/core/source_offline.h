#pragma once
// When a shown source counts as offline. The engine's offline bookkeeping
// (MultiviewerApp::update_source_offline_since, a frame duty of the window and the headless loop)
// notes the instant from which it has seen a source offline; from 5 whole seconds after it the
// source counts as offline. Then the window's tile shows the offline slate without a tally, and the
// viewer's status record reports tally "none" and no picture. Main thread only.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "common/clock.h"

namespace ovrex::core {

class MultiviewerApp;

// A source seen offline since an instant counts as offline once this long has passed (and the
// bookkeeping counts a receiver whose last frame is this old as no longer receiving).
inline constexpr std::chrono::seconds kOfflineAfter{5};

// Offline once at least 5 whole seconds (elapsed seconds truncated, above 4) have passed since
// `offline_since`; never without an instant or with a clock reading before it.
bool offline_after(std::optional<Clock::time_point> offline_since, Clock::time_point now);

// The source named `name` counts as offline in `offline_since` (source name -> seen offline since).
bool source_offline(const std::map<std::string, Clock::time_point>& offline_since, const std::string& name,
                    Clock::time_point now);

// Viewer `viewer`'s saved source (its entry of the configuration's `quadrant_sources`) counts as
// offline; false for a viewer without a saved source.
bool viewer_offline(const MultiviewerApp& app, std::size_t viewer, Clock::time_point now);

}  // namespace ovrex::core
